/*
 * Turns a DOS date and a DOS time of day into text of fixed width. dateText and timeText fetch the
 * value from the calendar and pass it to the formatter.
 */
#include "services/files/clock_texts.h"

#include "services/services.h"

namespace varno {

namespace {

constexpr int roundingHundredths = 50;
constexpr int secondsPerMinute = 60;
constexpr int minutesPerHour = 60;

// Fills the field from its right end, so a short value keeps leading zeros: in two places 7 gives
// 07.
void appendDigits(Text& text, int value, int digits) {
  Text field(static_cast<std::size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i) {
    field[static_cast<std::size_t>(i)] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  text += field;
}

}  // namespace

Text formatDate(const DosDate& date) {
  Text text;
  appendDigits(text, date.month, 2);
  text += '-';
  appendDigits(text, date.day, 2);
  text += '-';
  appendDigits(text, date.year, 4);
  return text;
}

Text formatTime(const DosTime& time) {
  int hour = time.hour;
  int minute = time.minute;
  int second = time.second;
  if (time.hundredths >= roundingHundredths) {
    ++second;
  }
  // Seconds carry before minutes, since one carry can set off the next: 12:59:59.50 goes through
  // 12:59:60 and 12:60:00 to 13:00:00.
  if (second == secondsPerMinute) {
    second = 0;
    ++minute;
  }
  if (minute == minutesPerHour) {
    minute = 0;
    ++hour;
  }
  Text text;
  appendDigits(text, hour, 2);
  text += ':';
  appendDigits(text, minute, 2);
  text += ':';
  appendDigits(text, second, 2);
  return text;
}

Text dateText(Services& services) {
  return formatDate(services.pc.dos.calendar.getDate());
}

Text timeText(Services& services) {
  return formatTime(services.pc.dos.calendar.getTime());
}

}  // namespace varno
