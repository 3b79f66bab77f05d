// The date and time built-ins under a pinned clock (2025-03-15 10:20:30,
// a Saturday, in UTC): day numbers in both calendars checked against an
// independent formula, the argument forms of stime/sdate/jdn/cal, the
// field reductions, the conversions of the formatter and its odd inputs.
#include <gtest/gtest.h>

#include <cstdlib>

#include "builtins/dates.h"
#include "call.h"

namespace orvik {
namespace {

using namespace test;

// Both constants name one moment: 1742034030 / 86400 is day 20162 with 37230 seconds left, which
// is 10:20:30, and 2440588 (1970-01-01) + 20162 = 2460750. Change them together.
constexpr std::time_t kNow = 1742034030;  // 2025-03-15 10:20:30 UTC
constexpr int32_t kToday = 2460750;        // its Julian day number

class DateBuiltins : public ::testing::Test {
protected:
    void SetUp() override {
        init_variables();
        setenv("TZ", "UTC0", 1);
        // Makes the new TZ take effect even if the process has already used another zone. TearDown
        // does not put TZ back.
        tzset();
        g_clock_now = [] { return kNow; };
    }
    void TearDown() override {
        g_clock_now = nullptr;
        // Tests that switch to the Julian calendar leave the variable at 0; this keeps that out of
        // the next test.
        cell_set_int(builtin_cell(V_GREGORIAN), 1);
    }
};

// The usual integer day-number formulas, written independently of the
// floating ones under test.
int64_t reference_jdn(int64_t y, int64_t m, int64_t d, bool gregorian) {
    // a is 1 for January and February, else 0, so the year starts in March and the leap day falls
    // at its end. For 2000-01-01: yy = 6799, mm = 10, j = 1 + 306 + 2481635 + 1699 = 2483641;
    // Gregorian gives j - 67 + 16 - 32045 = 2451545, Julian j - 32083 = 2451558. Adding 4800 keeps
    // yy positive, so the truncating divisions round down.
    int64_t a = (14 - m) / 12;
    int64_t yy = y + 4800 - a;
    int64_t mm = m + 12 * a - 3;
    int64_t j = d + (153 * mm + 2) / 5 + 365 * yy + yy / 4;
    return gregorian ? j - yy / 100 + yy / 400 - 32045 : j - 32083;
}

int days_in_month(int64_t y, int m, bool gregorian) {
    static const int len[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = gregorian ? (y % 4 == 0 && y % 100 != 0) || y % 400 == 0 : y % 4 == 0;
    return m == 2 && leap ? 29 : len[m - 1];
}

TEST_F(DateBuiltins, DayNumbersMatchAnIndependentFormulaBothWays) {
    for (bool gregorian : {true, false}) {
        SCOPED_TRACE(gregorian ? "Gregorian" : "Julian");
        int failures = 0;
        // The failure count is tested once a year, so a broken formula stops after the year in
        // which it reaches five instead of reporting millions of days.
        for (int64_t y = 1; y <= 9999 && failures < 5; ++y)
            for (int m = 1; m <= 12; ++m)
                for (int d = 1; d <= days_in_month(y, m, gregorian); ++d) {
                    int64_t want = reference_jdn(y, m, d, gregorian);
                    int32_t got = julian_day(y, m, d, gregorian);
                    // The way back starts from got, not want, so the two functions must also agree
                    // with each other.
                    CivilDate back = civil_from_julian(got, gregorian);
                    if (got != want || back.year != y || back.month != m || back.day != d) {
                        ADD_FAILURE() << y << "-" << m << "-" << d << ": " << got << " vs "
                                      << want << ", back " << back.year << "-" << back.month
                                      << "-" << back.day;
                        ++failures;
                    }
                }
    }
}

TEST_F(DateBuiltins, JdnArgumentForms) {
    // Day in bits 0-4, month in bits 5-8, years since 1980 from bit 9: 29 + 64 + 12288 = 12381.
    const int32_t packed_2004_02_29 = 29 | 2 << 5 | 24 << 9;
    run_cases({
        {BI(bi_jdn), {I(2000), I(1), I(1)}, I(2451545)},
        {BI(bi_jdn), {I(1970), I(1), I(1)}, I(2440588)},
        {BI(bi_jdn), {}, I(kToday)},
        {BI(bi_jdn), {I(0)}, I(kToday)},
        {BI(bi_jdn), {I(0), I(0), I(0)}, I(kToday)},
        {BI(bi_jdn), {I(packed_2004_02_29)}, I(2453065)},
        // A packed word is its low 16 bits.
        {BI(bi_jdn), {I(packed_2004_02_29 + 65536)}, I(2453065)},
        {BI(bi_jdn), {S("2000"), F(1.9), C('\1')}, I(2451545)},
    });
    // The same civil date has a day number 13 higher when read as Julian: 2451558 - 2451545.
    cell_set_int(builtin_cell(V_GREGORIAN), 0);
    run_cases({{BI(bi_jdn), {I(2000), I(1), I(1)}, I(2451558)}});
}

TEST_F(DateBuiltins, CalFormatsTheDateAndTimeOfADayNumber) {
    // The fraction counts from midnight, so .75 is 18:00 and .5 is noon. 2451910 is 365 days after
    // 2000-01-01, the last day of a leap year, hence day 366.
    run_cases({
        {BI(bi_cal), {S("%Y-%m-%d"), I(2451545)}, S("2000-01-01")},
        {BI(bi_cal), {S("%H:%M:%S"), F(2451545.75)}, S("18:00:00")},
        {BI(bi_cal), {S("%Y-%m-%d %H:%M"), F(2451545.5)}, S("2000-01-01 12:00")},
        // a whole day number keeps the current time of day
        {BI(bi_cal), {S("%H:%M:%S"), I(2451545)}, S("10:20:30")},
        {BI(bi_cal), {S("%A %j"), I(2451910)}, S("Sunday 366")},
        {BI(bi_cal), {S("%Y-%m-%d"), S("2453065.25")}, S("2004-02-29")},
    });
    cell_set_int(builtin_cell(V_GREGORIAN), 0);
    run_cases({{BI(bi_cal), {S("%Y-%m-%d"), I(2451558)}, S("2000-01-01")}});
}

TEST_F(DateBuiltins, SdateAndStimeArgumentForms) {
    const int32_t packed_2004_02_29 = 29 | 2 << 5 | 24 << 9;
    // February 2003 has 28 days, so day 29 becomes 29 % 29 = 0; January gives 33 % 32 = 1. Month
    // 13 % 13 = 0 steps back to December of the year before. A packed time holds hours from bit
    // 11, minutes from bit 5 and halved seconds below: 31776 = 15 << 11 | 33 << 5, and 17 more
    // means 34 seconds. Separate time fields wrap: 25 to 1, -1 to 23.
    run_cases({
        {BI(bi_sdate), {S("%Y-%m-%d %H:%M:%S")}, S("2025-03-15 10:20:30")},
        {BI(bi_sdate), {S("%d.%m.%Y"), I(2004), I(2), I(29)}, S("29.02.2004")},
        {BI(bi_sdate), {S("%Y-%m-%d %H:%M"), I(packed_2004_02_29)}, S("2004-02-29 10:20")},
        {BI(bi_sdate), {S("%Y-%m-%d"), I(0)}, S("2025-03-15")},
        // fields left at 0 come from today
        {BI(bi_sdate), {S("%a %Y-%m-%d"), I(0), I(0), I(1)}, S("Sat 2025-03-01")},
        {BI(bi_sdate), {S("%Y-%m-%d"), I(0), I(7), I(0)}, S("2025-07-15")},
        {BI(bi_sdate), {S("%Y"), I(99), I(1), I(1)}, S("2099")},
        {BI(bi_sdate), {S("%j"), I(2000), I(1), I(1)}, S("001")},
        {BI(bi_sdate), {S("%j %a"), I(2000), I(12), I(31)}, S("366 Sun")},
        // reductions: day modulo the month's length plus one, month modulo 13
        {BI(bi_sdate), {S("%d"), I(2003), I(2), I(29)}, S("00")},
        {BI(bi_sdate), {S("%d"), I(2001), I(1), I(33)}, S("01")},
        {BI(bi_sdate), {S("%m-%d"), I(2001), I(15), I(3)}, S("02-03")},
        {BI(bi_sdate), {S("%Y-%m-%d"), I(2001), I(13), I(5)}, S("2000-12-05")},
        {BI(bi_stime), {S("%H:%M:%S")}, S("10:20:30")},
        {BI(bi_stime), {S("%H:%M"), I(31776)}, S("15:33")},
        {BI(bi_stime), {S("%H:%M:%S"), I(31776 + 17)}, S("15:33:34")},
        {BI(bi_stime), {S("%H:%M:%S"), I(0)}, S("10:20:30")},
        {BI(bi_stime), {S("%H:%M:%S"), I(25), I(61), I(59)}, S("01:01:59")},
        {BI(bi_stime), {S("%H:%M:%S"), I(-1), I(0), I(0)}, S("23:00:00")},
        {BI(bi_stime), {S("%Y-%m-%d %H"), I(5), I(0), I(0)}, S("2025-03-15 05")},
    });
}

TEST_F(DateBuiltins, EveryConversionOfTheFormatter) {
    // The zero time fields are filled from the clock, hence 10:20:30. This Saturday comes before
    // the year's first Sunday and Monday, so %U and %W both give 00; %z prints the zone name just
    // as %Z does.
    std::tm tm = broken_down_time({2000, 1, 1, 0, 0, 0}, local_now(), true);
    std::string out;
    format_time("%a|%A|%b|%B|%c|%d|%H|%I|%j|%m|%M|%p|%S|%U|%w|%W|%x|%X|%y|%Y|%z|%Z|%%", tm, out);
    EXPECT_EQ(out,
              "Sat|Saturday|Jan|January|Sat Jan  1 10:20:30 2000|01|10|10|001|01|20|AM|30|00|6|"
              "00|01/01/00|10:20:30|00|2000|UTC|UTC|%");
    // Week numbers count from the first Sunday (%U) and Monday (%W).
    tm = broken_down_time({2025, 3, 15, 22, 5, 9}, local_now(), true);
    format_time("%U %W %w %I%p", tm, out);
    EXPECT_EQ(out, "10 10 6 10PM");
}

TEST_F(DateBuiltins, FormatterPassesOtherTextThrough) {
    std::tm tm = broken_down_time({2000, 1, 1, 0, 0, 0}, local_now(), true);
    std::string out;
    // %e, %n and %s mean something to strftime, so handing unknown conversions on to it would fail
    // here.
    format_time("%Q %e %n %s", tm, out);  // not among the conversions: kept as written
    EXPECT_EQ(out, "%Q %e %n %s");
    format_time("100%", tm, out);  // a lone % at the end
    EXPECT_EQ(out, "100%");
    // Lengths are given because the text holds zero bytes. The expected literal is split after \0,
    // since \02000 would be read as the octal escape \020 followed by 00.
    format_time(std::string("a\0%Y\0", 5), tm, out);
    EXPECT_EQ(out, std::string("a\0" "2000\0", 7));
    format_time(std::string("%\0", 2), tm, out);
    EXPECT_EQ(out, std::string("%\0", 2));
    format_time("", tm, out);
    EXPECT_EQ(out, "");
    // A long format gives a long result: no size limit.
    std::string big;
    for (int i = 0; i < 3000; ++i) big += "%Y";
    format_time(big, tm, out);
    EXPECT_EQ(out.size(), 12000u);
}

TEST(TimeOfDay, FractionsRoundToTheNearestSecond) {
    struct Row {
        double seconds;  // since midnight
        int h, m, s;
    } rows[] = {
        {18 * 3600, 18, 0, 0},
        {12 * 3600 + 30 * 60 + 15.6, 12, 30, 16},
        {12 * 3600 + 30 * 60 + 15.4, 12, 30, 15},
        {12 * 3600 + 30 * 60 + 59.7, 12, 31, 0},
        {12 * 3600 + 59 * 60 + 35, 13, 0, 0},  // 59.58 minutes carry into the hour
        {23 * 3600 + 59 * 60 + 40, 24, 0, 0},
        {0, 0, 0, 0},
    };
    for (const Row& r : rows) {
        // The hour is not wrapped: 23:59:40 is 59.67 minutes, rounds up to a full hour and comes
        // out as 24:00:00, so a caller can meet hour 24.
        ClockTime t = time_from_fraction(r.seconds / 86400.0);
        EXPECT_EQ(t.hour, r.h) << r.seconds;
        EXPECT_EQ(t.minute, r.m) << r.seconds;
        EXPECT_EQ(t.second, r.s) << r.seconds;
    }
    ClockTime t = time_from_fraction(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(t.hour + t.minute + t.second, 0);
}

TEST(PackedWords, UnpackDateAndTime) {
    DateTimeFields d = unpack_date(29 | 2 << 5 | 24 << 9);
    EXPECT_EQ(d.year, 2004);
    EXPECT_EQ(d.month, 2);
    EXPECT_EQ(d.day, 29);
    DateTimeFields t = unpack_time(31 | 59 << 5 | 23 << 11);
    EXPECT_EQ(t.hour, 23);
    EXPECT_EQ(t.minute, 59);
    EXPECT_EQ(t.second, 62);  // the word holds seconds / 2; 31 is beyond a minute
}

TEST_F(DateBuiltins, ExtremeArgumentsStayDefined) {
    // Day numbers and years far outside any calendar still give some text.
    for (double j : {-2147483648.0, 2147483647.0, 1e300, -0.5}) {
        // 1e300 fits no integer type, and converting it directly would be undefined. Only
        // non-empty text is required, as no calendar defines these results.
        Call call({S("%Y-%m-%d %H:%M:%S %j %a %U"), F(j)});
        Cell* r = call.run(bi_cal);
        EXPECT_FALSE(r->text().empty()) << j;
        cell_release(r);
    }
    Call call({S("%Y %j %a"), I(2147483647), I(-2147483647 - 1), I(2147483647)});
    Cell* r = call.run(bi_sdate);
    EXPECT_FALSE(r->text().empty());
    cell_release(r);
}

}  // namespace
}  // namespace orvik
