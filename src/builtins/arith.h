// The arithmetic built-ins: trigonometric (with DEGREES), hyperbolic,
// exponential and logarithmic functions, square root, int and fract with
// their type rules, pi, and the seeded pseudo-random generator.
#pragma once

#include <cstdint>

#include "eval/builtin.h"

namespace orvik {

// Degree/radian factors and pi, exactly as the angle conversions use them.
constexpr double kDegToRad = 0.0174532925199433;
constexpr double kRadToDeg = 57.2957795130823;
constexpr double kPi = 3.141592653589793;

// The random generator: seed = seed * 1103515245 + 12345 (mod 2^32); the
// result is bits 16..30 of the new seed divided by 32767, so 1.0 can occur.
// The seed starts at 1.
double random_next();
void random_seed(uint32_t seed);  // the whole 32-bit state
uint32_t random_state();

// int: the integer part of x (truncated) as an integer when it fits 32 bits;
// otherwise `fits` is false and the truncated double is the result.
double integer_part(double x, bool* fits);

// ---- handlers ------------------------------------------------------------------
Cell* bi_atan2(BuiltinArgs& args);  // atan2(y, x)
Cell* bi_cos(BuiltinArgs& args);
Cell* bi_sin(BuiltinArgs& args);
Cell* bi_acos(BuiltinArgs& args);
Cell* bi_asin(BuiltinArgs& args);
Cell* bi_cosh(BuiltinArgs& args);
Cell* bi_sinh(BuiltinArgs& args);
Cell* bi_exp(BuiltinArgs& args);
Cell* bi_log(BuiltinArgs& args);
Cell* bi_log10(BuiltinArgs& args);
Cell* bi_sqrt(BuiltinArgs& args);
Cell* bi_int(BuiltinArgs& args);
Cell* bi_fract(BuiltinArgs& args);
Cell* bi_pi(BuiltinArgs& args);     // pi()
Cell* bi_srand(BuiltinArgs& args);  // srand() or srand(s); returns the integer 1
Cell* bi_rand(BuiltinArgs& args);   // rand()

}  // namespace orvik
