/*
 * Converts between BIOS tick counts and times of day, and keeps a date that moves on with the
 * midnights the BIOS counts. Date and time requests take the same path: platform call, midnights
 * caught up, then the answer. The date is taken from the clock's boot time at the first request
 * and kept in the object; the time is worked out afresh from the machine's memory.
 */
#include "platform/dos/dos_calendar.h"

#include "platform/bios/data_area.h"
#include "platform/pc.h"

namespace varno {

namespace {

constexpr std::uint64_t pitHz = 1193182;
constexpr std::uint64_t ticksPerCycle = 65536;
constexpr std::uint64_t hundredthsPerHour = 360000;
constexpr std::uint64_t hundredthsPerMinute = 6000;
constexpr std::uint64_t hundredthsPerSecond = 100;

bool isLeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(int year, int month) {
  constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeapYear(year) ? 29 : days[month - 1];
}

}  // namespace

DosTime DosCalendar::timeOfTicks(std::uint32_t ticks) {
  // A count past the day's last tick is held there, so the hour never reaches 24: 1573039 ticks
  // give 8639979 hundredths, or 23:59:59.79. The product needs 64 bits.
  const std::uint64_t clamped = ticks < ticksPerDay ? ticks : ticksPerDay - 1;
  std::uint64_t hundredths = clamped * ticksPerCycle * hundredthsPerSecond / pitHz;
  DosTime time;
  time.hour = static_cast<std::uint8_t>(hundredths / hundredthsPerHour);
  hundredths %= hundredthsPerHour;
  time.minute = static_cast<std::uint8_t>(hundredths / hundredthsPerMinute);
  hundredths %= hundredthsPerMinute;
  time.second = static_cast<std::uint8_t>(hundredths / hundredthsPerSecond);
  time.hundredths = static_cast<std::uint8_t>(hundredths % hundredthsPerSecond);
  return time;
}

std::uint32_t DosCalendar::ticksOfTime(const DosTime& time) {
  const std::uint64_t hundredths = time.hour * hundredthsPerHour +
                                   time.minute * hundredthsPerMinute +
                                   time.second * hundredthsPerSecond + time.hundredths;
  const std::uint64_t scale = ticksPerCycle * hundredthsPerSecond;
  // Rounds up, since the tick below would still be too early: 6 hundredths make 1.09 ticks, so the
  // result is 2, which reads back as 10 hundredths where tick 1 reads back as 5.
  return static_cast<std::uint32_t>((hundredths * pitHz + scale - 1) / scale);
}

std::uint8_t DosCalendar::weekdayOf(std::uint16_t year, std::uint8_t month, std::uint8_t day) {
  // Days counted from a Sunday, with March as the first month of the year.
  constexpr int offsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  // January and February count with the year before, so a leap day falls last. For 1 January 1980,
  // 1979 + 494 - 19 + 4 + 0 + 1 = 2459, which leaves 2, a Tuesday.
  const int y = month < 3 ? year - 1 : year;
  return static_cast<std::uint8_t>((y + y / 4 - y / 100 + y / 400 + offsets[month - 1] + day) % 7);
}

DosDate DosCalendar::nextDay(const DosDate& date) {
  DosDate next = date;
  if (next.day < daysInMonth(next.year, next.month)) {
    ++next.day;
  } else if (next.month < 12) {
    ++next.month;
    next.day = 1;
  } else {
    ++next.year;
    next.month = 1;
    next.day = 1;
  }
  next.weekday = weekdayOf(next.year, next.month, next.day);
  return next;
}

void DosCalendar::catchUpMidnights() {
  if (!dateKnown_) {
    const CalendarTime boot = pc_.clock().bootTime();
    date_.year = static_cast<std::uint16_t>(boot.year);
    date_.month = static_cast<std::uint8_t>(boot.month);
    date_.day = static_cast<std::uint8_t>(boot.day);
    date_.weekday = weekdayOf(date_.year, date_.month, date_.day);
    dateKnown_ = true;
  }
  // DOS takes the flag as it reads the tick count, as INT 1Ah function 0 hands it over.
  const std::uint8_t midnights = pc_.memory.readByte(bda::midnightFlag);
  if (midnights == 0) {
    return;
  }
  // Cleared so that the same midnights are not counted twice. The value is a count: 2 moves the
  // date on two days.
  pc_.memory.writeByte(bda::midnightFlag, 0);
  for (std::uint8_t i = 0; i < midnights; ++i) {
    date_ = nextDay(date_);
  }
}

DosDate DosCalendar::getDate() {
  pc_.platformCall();
  catchUpMidnights();
  return date_;
}

DosTime DosCalendar::getTime() {
  pc_.platformCall();
  // A time request must move the date too, or a midnight seen between two date requests would wait
  // in the flag.
  catchUpMidnights();
  const std::uint32_t ticks =
      static_cast<std::uint32_t>(pc_.memory.readWord(bda::tickCount)) |
      (static_cast<std::uint32_t>(pc_.memory.readWord(bda::tickCount + 2)) << 16);
  return timeOfTicks(ticks);
}

}  // namespace varno
