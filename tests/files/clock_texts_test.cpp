/*
 * Checks how DOS dates and times become text, first with fixed values and then on a modelled PC.
 * There the time comes from the BIOS tick count in low memory, while DOS keeps the date and moves
 * it on when a time read finds the midnight flag. The two are therefore linked: the order of time
 * and date reads matters after midnight. Rounding the time to a whole second is a matter of text
 * only and can give 24:00:00 without a new date.
 */
#include "services/files/clock_texts.h"

#include <gtest/gtest.h>

#include "platform/bios/data_area.h"
#include "tests/files/file_machine.h"

namespace varno {
namespace {

// The fields of `time` are hour, minute, second and hundredths, in that order.
struct TimeCase {
  DosTime time;
  const char* text;
};

// From 50 hundredths the second goes up. 09:59:59.75 becomes second 60, which carries to minute 60
// and then to hour 10.
TEST(TimeText, RoundsToTheNearestSecondWithCarries) {
  const TimeCase cases[] = {
      {{14, 5, 9, 49}, "14:05:09"},
      {{14, 5, 9, 50}, "14:05:10"},
      {{9, 59, 59, 75}, "10:00:00"},
      {{0, 0, 0, 0}, "00:00:00"},
      {{12, 34, 59, 50}, "12:35:00"},
      {{23, 59, 59, 49}, "23:59:59"},
      // The carry reaches the hours and stops: the date is not moved with it.
      {{23, 59, 59, 50}, "24:00:00"},
      {{23, 59, 59, 99}, "24:00:00"},
  };
  for (const TimeCase& c : cases) {
    EXPECT_EQ(formatTime(c.time), c.text) << c.text;
  }
}

// The fourth number of `date` is the weekday, with 6 for Saturday; it does not show in the text.
struct DateCase {
  DosDate date;
  const char* text;
};

TEST(DateText, MonthDayAndTheFourDigitYear) {
  const DateCase cases[] = {
      {{2000, 1, 1, 6}, "01-01-2000"},   {{1999, 12, 31, 5}, "12-31-1999"},
      {{1994, 3, 7, 1}, "03-07-1994"},   {{1980, 1, 1, 2}, "01-01-1980"},
      {{2099, 12, 31, 4}, "12-31-2099"}, {{2107, 12, 31, 6}, "12-31-2107"},
  };
  for (const DateCase& c : cases) {
    EXPECT_EQ(formatDate(c.date), c.text) << c.text;
  }
}

// The count is 32 bits, stored low word first: 0x00120034 puts 0x0034 at tickCount and 0x0012 two
// bytes on. The midnight flag is left alone, so a test that crosses midnight sets it as well.
void setTicks(Pc& pc, std::uint32_t ticks) {
  pc.memory.writeWord(bda::tickCount, static_cast<std::uint16_t>(ticks & 0xFFFF));
  pc.memory.writeWord(bda::tickCount + 2, static_cast<std::uint16_t>(ticks >> 16));
}

TEST(DateText, TheBootDateFromDos) {
  testing::FileMachine newYear({}, "", {}, CalendarTime{.year = 2000, .month = 1, .day = 1});
  EXPECT_EQ(dateText(newYear.services), "01-01-2000");
  EXPECT_EQ(newYear.pc.dos.calendar.getDate().weekday, 6);  // a Saturday
  testing::FileMachine newYearsEve({}, "", {}, CalendarTime{.year = 1999, .month = 12, .day = 31});
  EXPECT_EQ(dateText(newYearsEve.services), "12-31-1999");
}

// A flag of 1 with a count of 0 is the state the BIOS leaves at midnight. The time read clears the
// flag and moves the date; the second date read shows that one flag counts for one day only.
TEST(DateText, DosMovesOnADayAtEachMidnightTheBiosFlags) {
  testing::FileMachine machine({}, "", {}, CalendarTime{.year = 1999, .month = 12, .day = 31});
  EXPECT_EQ(dateText(machine.services), "12-31-1999");
  machine.pc.memory.writeByte(bda::midnightFlag, 1);
  setTicks(machine.pc, 0);
  EXPECT_EQ(timeText(machine.services), "00:00:00");
  EXPECT_EQ(machine.pc.memory.readByte(bda::midnightFlag), 0);  // taken by the time read
  EXPECT_EQ(dateText(machine.services), "01-01-2000");
  EXPECT_EQ(dateText(machine.services), "01-01-2000");
}

// 2000 divides by 400 and has a 29 February; 1900 divides by 100 only and has none.
TEST(DateText, DayAfterCoversMonthEndsAndLeapYears) {
  EXPECT_EQ(formatDate(DosCalendar::nextDay({2000, 2, 28, 1})), "02-29-2000");
  EXPECT_EQ(formatDate(DosCalendar::nextDay({1900, 2, 28, 3})), "03-01-1900");
  EXPECT_EQ(formatDate(DosCalendar::nextDay({1996, 2, 29, 4})), "03-01-1996");
  EXPECT_EQ(formatDate(DosCalendar::nextDay({1994, 4, 30, 6})), "05-01-1994");
  EXPECT_EQ(DosCalendar::nextDay({1999, 12, 31, 5}).weekday, 6);
}

TEST(TimeText, TheBiosTickCountGivesTheTimeOfDay) {
  testing::FileMachine machine;
  const DosTime cases[] = {{14, 5, 9, 49}, {14, 5, 9, 50}, {9, 59, 59, 75}, {23, 59, 59, 50}};
  for (const DosTime& wanted : cases) {
    // Wanted times seldom fall on a tick, so the result is checked as a range, in hundredths since
    // midnight: 14:05:09.49 is 5070949, and 5070949 to 5070954 are accepted.
    setTicks(machine.pc, DosCalendar::ticksOfTime(wanted));
    const DosTime time = machine.pc.dos.calendar.getTime();
    // A tick is 5.49 hundredths: the first tick at or after the wanted time is within it.
    const int wantedHundredths =
        ((wanted.hour * 60 + wanted.minute) * 60 + wanted.second) * 100 + wanted.hundredths;
    const int gotHundredths =
        ((time.hour * 60 + time.minute) * 60 + time.second) * 100 + time.hundredths;
    EXPECT_GE(gotHundredths, wantedHundredths);
    EXPECT_LT(gotHundredths, wantedHundredths + 6);
  }
  // Landing up to 5 hundredths late does not alter these texts: .00 stays below the half second
  // and .50 stays at or above it.
  setTicks(machine.pc, DosCalendar::ticksOfTime({14, 5, 9, 0}));
  EXPECT_EQ(timeText(machine.services), "14:05:09");
  setTicks(machine.pc, DosCalendar::ticksOfTime({14, 5, 9, 50}));
  EXPECT_EQ(timeText(machine.services), "14:05:10");
  // The last tick lies in the final half second, so the text rounds up although the day is not
  // over.
  setTicks(machine.pc, DosCalendar::ticksPerDay - 1);
  EXPECT_EQ(timeText(machine.services), "24:00:00");
}

struct BootCase {
  std::uint8_t hundredths;  // of 23:59:59 on 7 March 1994
  const char* date;
  const char* time;
};

// The last tick of the day: a boot late enough that the tick count reaches a whole day has
// passed midnight, and DOS is on the next day.
TEST(DateText, ABootInTheLastTickOfTheDayIsOnTheNextDay) {
  // 85 and 86 are the two sides of the limit. At 85 the count is still inside the day and only the
  // rounding shows 24:00:00; at 86 the day is full, so the count starts again and the date moves.
  const BootCase cases[] = {
      {85, "03-07-1994", "24:00:00"},  // the nearest second carries; the date does not
      {86, "03-08-1994", "00:00:00"},
      {90, "03-08-1994", "00:00:00"},
      {99, "03-08-1994", "00:00:00"},
  };
  for (const BootCase& c : cases) {
    SCOPED_TRACE(c.hundredths);
    // The boot moment is fixed when the machine is built, so each case needs a new one.
    testing::FileMachine machine({}, "", {},
                                 CalendarTime{.year = 1994,
                                              .month = 3,
                                              .day = 7,
                                              .hour = 23,
                                              .minute = 59,
                                              .second = 59,
                                              .hundredths = c.hundredths});
    // The date is read first, so 8 March cannot be the result of an earlier timeText call.
    EXPECT_EQ(dateText(machine.services), c.date);
    EXPECT_EQ(timeText(machine.services), c.time);
  }
}

}  // namespace
}  // namespace varno
