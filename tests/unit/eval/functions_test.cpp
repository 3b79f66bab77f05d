// User functions: parameters by value and arrays by reference, a scalar the
// function turns into an array coming back, variable argument lists, the
// argument checks, return values, recursion and its limits.
#include "unit/eval/cases.h"

namespace orvik::test {

TEST(Functions, Parameters) {
    expect_cases({
        {"function f(a, b) { a = 9; b[1] = 8; } BEGIN { x = 1; f(x, y); print x, y[1]; }", "1 8\n"},
        // g marks its parameter as an array; f does not, so f's copy comes back to x.
        {"function g(b) { b[1] = 7; } function f(a) { g(a); } BEGIN { f(x); print x[1]; }", "7\n"},
        {"function f(a, b) { print \"[\" b \"]\"; } BEGIN { f(1); }", "[]\n"},
        // Arguments are bound after the whole list is evaluated.
        {"function f(a, b) { return a b; } BEGIN { x = 1; print f(x, x = 5); }", "55\n"},
        {"function f(a) { a[2] = \"two\"; } BEGIN { f(arr); for (k in arr) print k, arr[k]; }",
         "2 two\n"},
    });
}

TEST(Functions, VariableArguments) {
    expect_cases({
        {"function v(a, ...) { print a, vargc, vargv[1], vargv[2], vargv[3]; } BEGIN { v(1, \"x\", \"y\", \"z\"); }",
         "1 3 x y z\n"},
        {"function v(a, ...) { print a, \"[\" vargc \"]\"; for (k in vargv) n++; print n + 0; } BEGIN { v(1); }",
         "1 []\n0\n"},
    });
}

TEST(Functions, ReturnValues) {
    expect_cases({
        {"function mk() { local t; t[1] = \"a\"; t[2] = \"b\"; return t; } BEGIN { z = mk(); print z[1], z[2]; }",
         "a b\n"},
        {"function g() { return arr; } BEGIN { arr[1] = 1; c = g(); c[1] = 9; print arr[1], c[1]; }",
         "1 9\n"},
        {"function f() { x = 1; } BEGIN { v = f(); print \"[\" v \"]\"; }", "[]\n"},
        {"function f(n) { return n * 2; } BEGIN { print f(f(3)) + f(1); }", "14\n"},
    });
}

TEST(Functions, Recursion) {
    expect_cases({
        {"function fib(n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); } BEGIN { print fib(20); }",
         "6765\n"},
        // Every activation has its own parameters and locals.
        {"function f(n) { local x; x = n; if (n > 0) f(n - 1); print x; } BEGIN { f(3); }",
         "0\n1\n2\n3\n"},
        {"function r(n) { return n == 0 ? 0 : 1 + r(n - 1); } BEGIN { print r(400); }", "400\n"},
    });
    // The value stack ends deep recursion that keeps values stacked...
    expect_error("function r(n) { return n == 0 ? 0 : 1 + r(n - 1); } BEGIN { print r(1000); }",
                 "Error (6070): Stack Overflow", 6);
    // ...and recursion that stacks nothing ends before the native stack does.
    expect_error("function f(n) { f(n + 1); } BEGIN { f(1); }", "Error (6070): Stack Overflow", 6);
    expect_error("function f(n) { local a; while (1) { switch (n) { default: f(n + 1); } } } BEGIN { f(1); }",
                 "Error (6070): Stack Overflow", 6);
}

TEST(Functions, ArgumentErrors) {
    expect_error("function f(a) { return 1; } BEGIN { f(1, 2); }",
                 "Error (4460): More Arguments For Function Than Defined. Function: f.", 4);
    expect_error("function f(a, b) { return 1; } BEGIN { _arg_chk = 1; f(1); }",
                 "Error (4470): Less Arguments For User Function Than Defined. Function: 'f'.", 4);
    expect_error("function f(a) { a[1] = 1; } BEGIN { f(1); }",
                 "Error (4480): Constant Passed For Function Array Parameter.", 4);
    expect_error("function f(a) { a[1] = 1; } BEGIN { f(x + 1); }",
                 "Error (4480): Constant Passed For Function Array Parameter.", 4);
}

}  // namespace orvik::test
