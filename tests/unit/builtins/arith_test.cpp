// The arithmetic built-ins: int and fract with their type rules, DEGREES for
// the angle functions, domain errors left to the floating-point library, and
// the random generator's sequence from known seeds.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "builtins/arith.h"
#include "builtins/dates.h"
#include "call.h"

namespace orvik {
namespace {

using namespace test;

class ArithBuiltins : public ::testing::Test {
protected:
    void SetUp() override { init_variables(); }
    void TearDown() override {
        cell_set_int(builtin_cell(V_DEGREES), 0);
        g_clock_now = nullptr;
    }
};

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

TEST_F(ArithBuiltins, IntAndFractTypeRules) {
    run_cases({
        {BI(bi_int), {F(-3.7)}, I(-3)},
        {BI(bi_int), {F(3.99)}, I(3)},
        {BI(bi_int), {F(1e12)}, F(1e12)},
        {BI(bi_int), {F(-1e12)}, F(-1e12)},
        {BI(bi_int), {F(2147483647.9)}, I(2147483647)},
        {BI(bi_int), {F(-2147483648.5)}, I(-2147483647 - 1)},
        {BI(bi_int), {F(2147483648.0)}, F(2147483648.0)},
        {BI(bi_int), {S("12.9")}, I(12)},
        {BI(bi_int), {I(7)}, I(7)},
        {BI(bi_int), {S("0x1F")}, I(31)},
        {BI(bi_int), {S("010", VT_INT_STRING)}, I(8)},
        {BI(bi_int), {S("-2.5e3", VT_FLOAT_STRING)}, I(-2500)},
        {BI(bi_int), {S("abc")}, I(0)},
        {BI(bi_int), {C('A')}, I(65)},
        {BI(bi_int), {E()}, I(0)},
        {BI(bi_int), {F(kInf)}, F(kInf)},
        {BI(bi_int), {F(kNaN)}, F(kNaN)},
        {BI(bi_fract), {F(-3.25)}, F(-0.25)},
        {BI(bi_fract), {F(2.75)}, F(0.75)},
        {BI(bi_fract), {I(7)}, F(0.0)},
        {BI(bi_fract), {S("12")}, F(0.0)},
        {BI(bi_fract), {S("0x10", VT_INT_STRING)}, F(0.0)},
        {BI(bi_fract), {S("2.5", VT_FLOAT_STRING)}, F(0.5)},
        {BI(bi_fract), {F(kInf)}, F(0.0)},
    });
}

TEST_F(ArithBuiltins, FunctionsInRadians) {
    run_cases({
        {BI(bi_sin), {F(kPi / 2)}, F(1.0)},
        {BI(bi_cos), {I(0)}, F(1.0)},
        {BI(bi_atan2), {I(1), I(1)}, F(std::atan(1.0))},
        {BI(bi_atan2), {I(1), I(-1)}, F(3 * std::atan(1.0))},
        {BI(bi_atan2), {I(-1), I(-1)}, F(-3 * std::atan(1.0))},
        {BI(bi_asin), {I(1)}, F(kPi / 2)},
        {BI(bi_acos), {I(-1)}, F(kPi)},
        {BI(bi_sinh), {I(1)}, F((std::exp(1.0) - std::exp(-1.0)) / 2)},
        {BI(bi_cosh), {I(1)}, F((std::exp(1.0) + std::exp(-1.0)) / 2)},
        {BI(bi_exp), {S("1")}, F(2.718281828459045)},
        {BI(bi_log), {F(2.718281828459045)}, F(1.0)},
        {BI(bi_log10), {I(1000)}, F(3.0)},
        {BI(bi_sqrt), {I(16)}, F(4.0)},
        {BI(bi_sqrt), {C('1')}, F(7.0)},  // the character code 49
        {BI(bi_pi), {}, F(3.141592653589793)},
        // outside the domain: whatever the library gives, no message
        {BI(bi_sqrt), {I(-1)}, F(kNaN)},
        {BI(bi_log), {I(0)}, F(-kInf)},
        {BI(bi_asin), {I(2)}, F(kNaN)},
    });
}

TEST_F(ArithBuiltins, DegreesSwitchesTheAngleUnit) {
    cell_set_int(builtin_cell(V_DEGREES), 1);
    run_cases({
        {BI(bi_sin), {I(90)}, F(1.0)},
        {BI(bi_cos), {I(60)}, F(std::cos(60 * 0.0174532925199433))},
        {BI(bi_atan2), {I(1), I(1)}, F(std::atan(1.0) * 57.2957795130823)},
        {BI(bi_asin), {F(0.5)}, F(std::asin(0.5) * 57.2957795130823)},
        {BI(bi_acos), {I(0)}, F(std::acos(0.0) * 57.2957795130823)},
        // not angles: unchanged by DEGREES
        {BI(bi_sinh), {I(0)}, F(0.0)},
        {BI(bi_exp), {I(0)}, F(1.0)},
    });
    Call call({I(1), I(1)});
    Cell* r = call.run(bi_atan2);
    EXPECT_NEAR(r->v.d, 45.0, 1e-12);
    cell_release(r);
}

// The expected values were worked out from the recurrence
// seed = seed * 1103515245 + 12345 (mod 2^32), r = (seed >> 16) & 0x7FFF,
// independently of this code.
TEST_F(ArithBuiltins, RandomSequenceFromKnownSeeds) {
    run_cases({{BI(bi_srand), {I(1)}, I(1)}});
    for (int r : {16838, 5758, 10113, 17515, 31051})
        run_cases({{BI(bi_rand), {}, F(r / 32767.0)}});

    // Only the low 16 bits of the argument count: 65537 is seed 1 again.
    run_cases({{BI(bi_srand), {I(65537)}, I(1)}, {BI(bi_rand), {}, F(16838 / 32767.0)}});
    EXPECT_EQ(random_state(), 1u * 1103515245u + 12345u);

    run_cases({{BI(bi_srand), {F(0.9)}, I(1)}, {BI(bi_rand), {}, F(0.0)}});

    // 24884 leads to r = 32767: the top of the range is exactly 1.
    run_cases({{BI(bi_srand), {S("24884")}, I(1)}, {BI(bi_rand), {}, F(1.0)}});
}

TEST_F(ArithBuiltins, SrandWithoutArgumentSeedsFromTheClock) {
    // 10:20:30 gives the seed 10 + 20 + 30 = 60, whose first r is 27258.
    setenv("TZ", "UTC0", 1);
    tzset();
    g_clock_now = [] { return std::time_t{1742034030}; };  // 2025-03-15 10:20:30 UTC
    run_cases({{BI(bi_srand), {}, I(1)}});
    EXPECT_EQ(random_state(), 60u);
    run_cases({{BI(bi_rand), {}, F(27258 / 32767.0)}});
}

TEST(IntegerPart, FitsOnlyInsideThe32BitRange) {
    bool fits = false;
    EXPECT_EQ(integer_part(-0.5, &fits), 0.0);
    EXPECT_TRUE(fits);
    EXPECT_EQ(integer_part(-2147483649.0, &fits), -2147483649.0);
    EXPECT_FALSE(fits);
}

}  // namespace
}  // namespace orvik
