#pragma once
// The clock texts of the log line, read from DOS: the date as MM-DD-YYYY and the time of day
// to the nearest second as HH:MM:SS.

#include "platform/dos/dos_calendar.h"
#include "services/text.h"

namespace varno {

struct Services;

Text dateText(Services& services);
Text timeText(Services& services);

// The texts of a given DOS date and time. The year is written with its four digits, which for
// 1900 to 2099 is the century 19 or 20 and the last two digits, and goes on the same way to
// 2107. A time of 23:59:59.50 or later rounds to 24:00:00: the carry reaches the hours and
// stops there, since the date, read by its own call, is not advanced with it.
Text formatDate(const DosDate& date);
Text formatTime(const DosTime& time);

}  // namespace varno
