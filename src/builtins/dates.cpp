// The date and time built-ins. Calendar arithmetic is done in doubles with
// truncation toward zero, as the day-number formulas are defined; formatting
// hands strftime one known conversion at a time, so no user text ever reaches
// it and NUL bytes in a format pass through.
#include "builtins/dates.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "builtins/args.h"
#include "values/number.h"
#include "values/vars.h"

namespace orvik {

// Formats dates and times and converts between calendar dates and Julian day numbers. stime, sdate
// and cal collect their values in a DateTimeFields; format_result completes it from the current
// time with broken_down_time and expands the format with format_time. A date or time group that is
// all zero means "not given" along this path. jdn returns a day number without formatting.
// local_now supplies the current time to them, from g_clock_now when that is set.
std::time_t (*g_clock_now)() = nullptr;

namespace {

// Each month's length plus one, January first (February: 28 + 1).
constexpr int kMonthTable[13] = {0, 32, 29, 32, 31, 32, 31, 32, 32, 31, 32, 31, 32};

// The % operator keeps the sign of the dividend, so negative remainders are moved up: -1 modulo 13
// gives 12. m must be positive.
inline int64_t floor_mod(int64_t v, int64_t m) {
    int64_t r = v % m;
    return r < 0 ? r + m : r;
}

inline int clamp_int(int64_t v) {
    if (v > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    if (v < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

inline bool is_leap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

bool gregorian() { return cell_truth(builtin_cell(V_GREGORIAN)); }

int32_t today_jdn() {
    std::tm now = local_now();
    return julian_day(now.tm_year + 1900LL, now.tm_mon + 1, now.tm_mday, gregorian());
}

Cell* format_result(BuiltinArgs& a, const DateTimeFields& f) {
    std::tm tm = broken_down_time(f, local_now(), gregorian());
    std::string scratch;
    std::string& out = work_buffer();
    format_time(arg_text(a, 0, scratch), tm, out);
    Cell* r = text_result(a, out);
    // Trimming clears the buffer that out refers to, so it has to follow text_result.
    trim_work_buffer();
    return r;
}

uint32_t packed_word(const BuiltinArgs& a, int i) {
    return static_cast<uint32_t>(arg_int(a, i)) & 0xFFFFu;
}

}  // namespace

std::tm local_now() {
    std::time_t t = g_clock_now ? g_clock_now() : std::time(nullptr);
    std::tm out{};
    if (const std::tm* p = std::localtime(&t)) {
        out = *p;
    } else {
        // localtime returns null for a time it cannot represent; the fallback is midnight on 1
        // January 1970. The day is set because tm_mday counts from 1.
        out.tm_year = 70;
        out.tm_mday = 1;
    }
    return out;
}

int32_t julian_day(int64_t year, int64_t month, int64_t day, bool greg) {
    // Counts the year from March, which puts the leap day last; January and February fall into the
    // year before. For 1 January 2000, y is 1999.83 and the Julian-calendar sum is 2451558; the
    // Gregorian correction 4 - 19 + 2 makes it 2451545.
    double y = static_cast<double>(year) + (static_cast<double>(month) - 3.0) / 12.0;
    double j = std::trunc(367.0 * y + 0.6) + std::trunc(y / 4.0) - 2.0 * std::trunc(y) +
               static_cast<double>(day) + 1721117.0;
    if (greg) j += std::trunc(y / 400.0) - std::trunc(y / 100.0) + 2.0;
    return double_to_int(j);
}

// Reverses julian_day. For 2451545 in the Gregorian calendar, g is 730441, year 1999, h 307 and k
// 10, which gives day 1, month 1 and, after the step below, year 2000.
CivilDate civil_from_julian(int32_t jdn, bool greg) {
    double a = static_cast<double>(jdn) - 1721119.0;
    double g;
    if (greg) {
        double c = std::trunc((a - 0.2) / 36524.25);
        g = a + c - std::trunc(c / 4.0);
    } else {
        g = a + 2.0;
    }
    double year = std::trunc((g - 0.2) / 365.25);
    double h = g - std::trunc(year * 365.25);
    double k = std::trunc((h - 0.5) / 30.6);
    CivilDate out;
    out.day = static_cast<int32_t>(std::trunc(h - 30.6 * k + 0.5));
    // k counts months from March: 0 to 9 are March to December, while 10 and 11 are January and
    // February of the next calendar year.
    if (k <= 9) {
        out.month = static_cast<int32_t>(k + 3);
    } else {
        out.month = static_cast<int32_t>(k - 9);
        year += 1;
    }
    out.year = static_cast<int64_t>(year);
    return out;
}

ClockTime time_from_fraction(double f) {
    ClockTime t;
    if (!std::isfinite(f)) return t;
    double hours = f * 24.0;
    t.hour = static_cast<int32_t>(std::trunc(hours));
    double minutes = 60.0 * (hours - std::trunc(hours));
    // Rounds up here so that minutes never show as 60. A fraction of 0.9999 is 23.9976 hours and
    // 59.856 minutes, so the hour becomes 24, which broken_down_time wraps to 0.
    if (minutes >= 59.5) {
        t.hour += 1;
        return t;
    }
    t.minute = static_cast<int32_t>(std::trunc(minutes));
    double seconds = 60.0 * (minutes - std::trunc(minutes));
    if (seconds >= 59.5) {
        t.minute += 1;
        return t;
    }
    t.second = static_cast<int32_t>(std::trunc(seconds));
    // Seconds are below 59.5 at this point, so rounding reaches 59 at most.
    if (seconds - std::trunc(seconds) >= 0.5) t.second += 1;
    return t;
}

// Day in bits 0 to 4, month in bits 5 to 8, years since 1980 above them: 0x5821 is 1 January 2024.
DateTimeFields unpack_date(uint32_t w) {
    DateTimeFields f;
    f.day = w & 31u;
    f.month = (w >> 5) & 15u;
    f.year = (w >> 9) + 1980;
    return f;
}

DateTimeFields unpack_time(uint32_t w) {
    DateTimeFields f;
    // Seconds are stored halved to fit five bits: 0x6D2F is 13:41:30.
    f.second = (w & 31u) * 2;
    f.minute = (w >> 5) & 63u;
    f.hour = w >> 11;
    return f;
}

std::tm broken_down_time(const DateTimeFields& f, const std::tm& now, bool greg) {
    std::tm tm = now;
    if (f.year != 0 || f.month != 0 || f.day != 0) {
        int64_t current = now.tm_year + 1900LL;
        // A year from 1 to 99 is placed in the current century: 5 becomes 2005 when the current
        // year is 2024.
        int64_t y = f.year;
        if (y == 0)
            y = current;
        else if (y < 100)
            y += current / 100 * 100;
        // Modulo 13 keeps 1 to 12 as they are. Month 13 becomes 0 and then December of the year
        // before, while 14 becomes January of the same year.
        int64_t m = f.month ? floor_mod(f.month, 13) : now.tm_mon + 1;
        if (m == 0) {  // the month before January
            m = 12;
            y -= 1;
        }
        // The table holds one more than each month's days, so the last day survives the remainder:
        // 31 January is 31 modulo 32, still 31.
        int64_t length = kMonthTable[m] + (m == 2 && is_leap(y) ? 1 : 0);
        int64_t d = f.day ? floor_mod(f.day, length) : now.tm_mday;
        tm.tm_year = clamp_int(y - 1900);
        tm.tm_mon = static_cast<int>(m - 1);
        tm.tm_mday = static_cast<int>(d);
        int64_t j = julian_day(y, m, d, greg);
        // Day number 0 is a Monday while tm_wday starts at Sunday, hence the 1: 2451546 modulo 7
        // is 6, a Saturday.
        tm.tm_wday = static_cast<int>(floor_mod(j + 1, 7));
        // Subtracting 31 December of the year before, and one more, makes 1 January day 0 as
        // tm_yday expects.
        tm.tm_yday = clamp_int(j - julian_day(y - 1, 12, 31, greg) - 1);
    }
    if (f.hour != 0 || f.minute != 0 || f.second != 0) {
        tm.tm_hour = static_cast<int>(floor_mod(f.hour, 24));
        tm.tm_min = static_cast<int>(floor_mod(f.minute, 60));
        tm.tm_sec = static_cast<int>(floor_mod(f.second, 60));
    }
    return tm;
}

void format_time(std::string_view format, const std::tm& tm, std::string& out) {
    out.clear();
    out.reserve(format.size() + 16);
    for (std::size_t i = 0; i < format.size(); ++i) {
        char c = format[i];
        if (c != '%' || i + 1 == format.size()) {
            out.push_back(c);
            continue;
        }
        char k = format[++i];
        if (k == '%') {
            out.push_back('%');
            continue;
        }
        // strftime would give a numeric offset for z; both letters give the zone name here.
        if (k == 'z') k = 'Z';
        // The NUL test comes first because strchr also finds the terminator of its string and
        // would accept a NUL as a known letter.
        if (k == '\0' || !std::strchr("aAbBcdHIjmMpSUwWxXyYZ", k)) {
            out.push_back('%');
            out.push_back(k);
            continue;
        }
        const char conversion[3] = {'%', k, '\0'};
        // One conversion gives a short text; a result of 0 is either empty
        // (an unnamed time zone) or too long for the buffer, so grow a little.
        std::string buf(64, '\0');
        std::size_t n = 0;
        // Tries 64, 512, 4096, 32768 and 262144 bytes; if the result is still 0, nothing is
        // appended.
        while ((n = std::strftime(buf.data(), buf.size(), conversion, &tm)) == 0 &&
               buf.size() < 65536)
            buf.resize(buf.size() * 8);
        out.append(buf.data(), n);
    }
}

// ---- handlers --------------------------------------------------------------------

Cell* bi_stime(BuiltinArgs& a) {
    DateTimeFields f;
    // With the format alone, the fields stay zero and the current time is used.
    if (a.count == 2) {
        f = unpack_time(packed_word(a, 1));
    } else if (a.count > 2) {
        f.hour = arg_int(a, 1);
        f.minute = arg_int(a, 2);
        if (a.count > 3) f.second = arg_int(a, 3);
    }
    return format_result(a, f);
}

Cell* bi_sdate(BuiltinArgs& a) {
    DateTimeFields f;
    if (a.count == 2) {
        uint32_t w = packed_word(a, 1);
        // Unpacking 0 would give the year 1980 with no month or day; skipping it keeps the current
        // date.
        if (w != 0) f = unpack_date(w);
    } else if (a.count > 2) {
        f.year = arg_int(a, 1);
        f.month = arg_int(a, 2);
        if (a.count > 3) f.day = arg_int(a, 3);
    }
    return format_result(a, f);
}

Cell* bi_jdn(BuiltinArgs& a) {
    int64_t y = 0, m = 0, d = 0;
    if (a.count == 1) {
        uint32_t w = packed_word(a, 0);
        if (w != 0) {
            DateTimeFields f = unpack_date(w);
            y = f.year;
            m = f.month;
            d = f.day;
        }
    } else if (a.count > 1) {
        y = arg_int(a, 0);
        m = arg_int(a, 1);
        if (a.count > 2) d = arg_int(a, 2);
    }
    // No arguments, a zero packed word and explicit zeros all mean today.
    if (y == 0 && m == 0 && d == 0) return int_result(a, today_jdn());
    return int_result(a, julian_day(y, m, d, gregorian()));
}

Cell* bi_cal(BuiltinArgs& a) {
    // The whole part is the day and the fraction the time counted from midnight: 2451545.25 is
    // 06:00 on 1 January 2000 in the Gregorian calendar.
    double j = arg_double(a, 1);
    int32_t day = double_to_int(j);
    double fraction = std::isfinite(j) ? j - std::trunc(j) : 0.0;
    CivilDate date = civil_from_julian(day, gregorian());
    ClockTime time = time_from_fraction(fraction);
    DateTimeFields f;
    f.year = date.year;
    f.month = date.month;
    f.day = date.day;
    f.hour = time.hour;
    f.minute = time.minute;
    f.second = time.second;
    return format_result(a, f);
}

}  // namespace orvik
