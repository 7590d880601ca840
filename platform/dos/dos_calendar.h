#pragma once
// DOS's date and time (INT 21h functions 2Ah and 2Ch). The time of day is the BIOS tick count
// at 0040:006C, ticks since midnight at 1193182/65536 per second. DOS keeps the date: the day
// the machine was switched on, moved on a day each time the BIOS has flagged a midnight.

#include <cstdint>

namespace varno {

class Pc;

struct DosDate {
  std::uint16_t year = 1980;
  std::uint8_t month = 1;
  std::uint8_t day = 1;
  std::uint8_t weekday = 2;  // 0 = Sunday
};

struct DosTime {
  std::uint8_t hour = 0;
  std::uint8_t minute = 0;
  std::uint8_t second = 0;
  std::uint8_t hundredths = 0;
};

class DosCalendar {
 public:
  static constexpr std::uint32_t ticksPerDay = 0x1800B0;

  explicit DosCalendar(Pc& pc) : pc_(pc) {}

  // 2Ah
  DosDate getDate();
  // 2Ch
  DosTime getTime();

  static DosTime timeOfTicks(std::uint32_t ticks);
  // The first tick count at which the time of day reaches `time`.
  static std::uint32_t ticksOfTime(const DosTime& time);
  static DosDate nextDay(const DosDate& date);
  static std::uint8_t weekdayOf(std::uint16_t year, std::uint8_t month, std::uint8_t day);

 private:
  void catchUpMidnights();

  Pc& pc_;
  bool dateKnown_ = false;
  DosDate date_;
};

}  // namespace varno
