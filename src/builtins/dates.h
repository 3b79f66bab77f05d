// The date and time built-ins (stime, sdate, jdn, cal): Julian day numbers in
// the Gregorian or Julian calendar (the Gregorian variable), packed file-system
// date and time words, and formatting of a broken-down time in the "C" locale.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "eval/builtin.h"

namespace orvik {

// The current time; null means the system clock. Tests pin it.
extern std::time_t (*g_clock_now)();
// The current local date and time.
std::tm local_now();

// Julian day number of y-m-d by the calendar rule (Gregorian when true).
// January 1, 2000 is 2451545 in the Gregorian calendar.
int32_t julian_day(int64_t year, int64_t month, int64_t day, bool gregorian);

struct CivilDate {
    int64_t year = 0;
    int32_t month = 0;
    int32_t day = 0;
};
// The calendar date of a Julian day number.
CivilDate civil_from_julian(int32_t jdn, bool gregorian);

struct ClockTime {
    int32_t hour = 0;
    int32_t minute = 0;
    int32_t second = 0;
};
// The time of day carried by the fraction of a day number, to the nearest
// second (59.5 seconds and up carry into the next minute or hour).
ClockTime time_from_fraction(double fraction);

// Date and time fields to format; a 0 means "not given".
struct DateTimeFields {
    int64_t year = 0, month = 0, day = 0;
    int64_t hour = 0, minute = 0, second = 0;
};
// Packed words: date = day | month << 5 | (year - 1980) << 9;
// time = seconds / 2 | minutes << 5 | hours << 11.
DateTimeFields unpack_date(uint32_t word);
DateTimeFields unpack_time(uint32_t word);

// `now` with the given fields laid over it: a two-digit year gets the current
// century, the month is reduced modulo 13 and the day modulo the month's
// length plus one; weekday and day of the year follow from the Julian day.
// A month that reduces to 0 is December of the year before.
std::tm broken_down_time(const DateTimeFields& fields, const std::tm& now, bool gregorian);

// Formats `tm` with the conversions %a %A %b %B %c %d %H %I %j %m %M %p %S %U
// %w %W %x %X %y %Y, %z and %Z (the time-zone name) and %%; any other
// conversion is copied as it is written. Any byte, NUL included, may occur.
void format_time(std::string_view format, const std::tm& tm, std::string& out);

// ---- handlers ------------------------------------------------------------------
Cell* bi_stime(BuiltinArgs& args);  // stime(format [, t | , h, m, s])
Cell* bi_sdate(BuiltinArgs& args);  // sdate(format [, d | , y, m, d])
Cell* bi_jdn(BuiltinArgs& args);    // jdn [(d | y, m, d)]
Cell* bi_cal(BuiltinArgs& args);    // cal(format, j)

}  // namespace orvik
