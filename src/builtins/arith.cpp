// The arithmetic built-ins. Arguments are read as doubles and results are
// doubles, except for int (an integer when the value fits), srand (the
// integer 1) and the integer shortcuts of int and fract.
#include "builtins/arith.h"

#include <cmath>
#include <ctime>

#include "builtins/args.h"
#include "builtins/dates.h"
#include "values/number.h"
#include "values/vars.h"

namespace orvik {

namespace {

// Evaluates the numeric built-ins by reading arguments as doubles, calling the C math library and
// wrapping the result. The trigonometric handlers read DEGREES on each call: sine and cosine
// convert the argument, the inverse functions the result. int and fract first try integer_value
// and use doubles only when it declines. g_seed is shared by srand and rand, so equal seeds repeat
// the same sequence.
uint32_t g_seed = 1;

bool degrees() { return cell_truth(builtin_cell(V_DEGREES)); }

// An argument that is an integer, or a text written as an integer constant
// (decimal, octal or hexadecimal), which int and fract take as it is.
bool integer_value(const Cell* c, int32_t* value) {
    if (c->type == VT_INT) {
        *value = c->v.i;
        return true;
    }
    if (is_string_type(c->type)) {
        int kind = number_kind(c->text());
        // Beyond 32 bits the text is a float and takes the float path.
        if ((kind == 8 || kind == 10 || kind == 16) && integer_fits(c->text(), kind)) {
            *value = read_integer(c->text(), kind);
            return true;
        }
    }
    return false;
}

Cell* unary(BuiltinArgs& a, double (*fn)(double)) { return float_result(a, fn(arg_double(a, 0))); }

}  // namespace

double random_next() {
    // Unsigned arithmetic wraps modulo 2^32 as the generator needs. From seed 1 the new seed is
    // 1103527590, its upper bits give 16838, and the result is about 0.51387.
    g_seed = g_seed * 1103515245u + 12345u;
    uint32_t r = (g_seed >> 16) & 0x7FFFu;
    return r * 3.051850947599719e-05;
}

void random_seed(uint32_t seed) { g_seed = seed; }
uint32_t random_state() { return g_seed; }

double integer_part(double x, bool* fits) {
    // Truncating before the range test lets 2147483647.9 still fit.
    double t = std::trunc(x);
    *fits = t >= -2147483648.0 && t <= 2147483647.0;  // false for NaN too
    return t;
}

Cell* bi_atan2(BuiltinArgs& a) {
    double r = std::atan2(arg_double(a, 0), arg_double(a, 1));
    return float_result(a, degrees() ? r * kRadToDeg : r);
}

Cell* bi_cos(BuiltinArgs& a) {
    double x = arg_double(a, 0);
    return float_result(a, std::cos(degrees() ? x * kDegToRad : x));
}

Cell* bi_sin(BuiltinArgs& a) {
    double x = arg_double(a, 0);
    return float_result(a, std::sin(degrees() ? x * kDegToRad : x));
}

Cell* bi_acos(BuiltinArgs& a) {
    double r = std::acos(arg_double(a, 0));
    return float_result(a, degrees() ? r * kRadToDeg : r);
}

Cell* bi_asin(BuiltinArgs& a) {
    double r = std::asin(arg_double(a, 0));
    return float_result(a, degrees() ? r * kRadToDeg : r);
}

Cell* bi_cosh(BuiltinArgs& a) { return unary(a, [](double x) { return std::cosh(x); }); }
Cell* bi_sinh(BuiltinArgs& a) { return unary(a, [](double x) { return std::sinh(x); }); }
Cell* bi_exp(BuiltinArgs& a) { return unary(a, [](double x) { return std::exp(x); }); }
Cell* bi_log(BuiltinArgs& a) { return unary(a, [](double x) { return std::log(x); }); }
Cell* bi_log10(BuiltinArgs& a) { return unary(a, [](double x) { return std::log10(x); }); }
Cell* bi_sqrt(BuiltinArgs& a) { return unary(a, [](double x) { return std::sqrt(x); }); }

Cell* bi_int(BuiltinArgs& a) {
    int32_t v;
    if (integer_value(a.cell(0), &v)) return int_result(a, v);
    bool fits;
    double t = integer_part(arg_double(a, 0), &fits);
    // The cast is made only when the value fits, because converting an out-of-range double is
    // undefined. So 3.7 gives the integer 3, while 3e9 stays a double.
    return fits ? int_result(a, static_cast<int32_t>(t)) : float_result(a, t);
}

Cell* bi_fract(BuiltinArgs& a) {
    int32_t v;
    if (integer_value(a.cell(0), &v)) return float_result(a, 0.0);
    double whole;
    // modf keeps the sign: -2.75 gives -0.75.
    return float_result(a, std::modf(arg_double(a, 0), &whole));
}

Cell* bi_pi(BuiltinArgs& a) { return float_result(a, kPi); }

Cell* bi_srand(BuiltinArgs& a) {
    if (a.count > 0) {
        // Only the low 16 bits count, so 1 and 65537 start the same sequence.
        random_seed(static_cast<uint32_t>(arg_int(a, 0)) & 0xFFFFu);
    } else {
        std::tm now = local_now();
        random_seed(static_cast<uint32_t>(now.tm_sec + now.tm_min + now.tm_hour));
    }
    return int_result(a, 1);
}

Cell* bi_rand(BuiltinArgs& a) { return float_result(a, random_next()); }

}  // namespace orvik
