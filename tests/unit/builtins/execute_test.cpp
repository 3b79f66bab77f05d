// execute: text compiled and run inside a running action. Each case compiles
// a small Utility with the real compiler and runs it in a child process (its
// BEGIN actions, then its main actions over a few records), so every case has
// fresh tables and a fatal error cannot end the test binary.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "builtins/execute.h"
#include "compiler/compiler.h"
#include "compiler/keywords.h"
#include "compiler/utility.h"
#include "driver/diag.h"
#include "eval/eval.h"
#include "values/consts.h"
#include "values/vars.h"

namespace orvik {
namespace {

struct Outcome {
    int status = -1;
    std::string out, err;
};

// print: its arguments joined by a blank, ended by a line feed.
Cell* print_stub(BuiltinArgs& args) {
    std::string line;
    for (int i = 0; i < args.count; ++i) {
        if (i) line += ' ';
        std::string scratch;
        line += cell_to_text(args.cell(i), scratch);
    }
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
    Cell* r = cell_new();
    cell_set_int(r, 1);
    return r;
}

// Extra probes a case may print: blocks() is the nested block count,
// actions() the count of owned ActionStrings, vars() the variable count.
Cell* probe_stub(BuiltinArgs& args) {
    std::string scratch;
    std::string what(cell_to_text(args.cell(0), scratch));
    Cell* r = cell_new();
    if (what == "blocks") cell_set_int(r, static_cast<int32_t>(g_utility.blocks.size()));
    if (what == "actions") cell_set_int(r, static_cast<int32_t>(g_utility.owned_actions.size()));
    if (what == "pools") cell_set_int(r, cell_pool_in_use() + ref_pool_in_use());
    return r;
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A minimal scan: each record runs the main actions (patterns are not used
// here) until one leaves a control code; `exit` ends everything.
void run_records(const std::vector<std::string>& records) {
    for (const std::string& rec : records) {
        set_record(rec);
        for (const PatternEntry& e : g_utility.patterns) {
            if (e.start && !eval_pattern(*e.start)) continue;
            if (e.action) run_action(*e.action);
            if (run_control()) break;
        }
        if (run_control() == kRunExit) return;
        set_run_control(0);
    }
}

Outcome run(const std::string& utility, const std::vector<std::string>& records = {}) {
    char out_name[] = "/tmp/orvik-exec-out-XXXXXX";
    char err_name[] = "/tmp/orvik-exec-err-XXXXXX";
    int out_fd = mkstemp(out_name);
    int err_fd = mkstemp(err_name);
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out_fd, 1);
        dup2(err_fd, 2);
        init_variables();
        seed_regex_constants();
        eval_init();
        compiler_startup();
        register_builtin(B_PRINT, print_stub);
        register_builtin(B_EXECUTE, bi_execute);
        register_builtin(B_SYSTEM, probe_stub);  // stands in as probe("...")
        g_diag.before_exit = [] { std::fflush(stdout); };
        compile_utility_text(utility, true);
        for (ActionString* a : g_utility.begin_actions) {
            run_action(*a);
            if (run_control()) break;
        }
        if (run_control() != kRunExit) {
            set_run_control(0);
            run_records(records);
        }
        std::fflush(stdout);
        std::fflush(stderr);
        _exit(exit_status() & 0xFF);
    }
    close(out_fd);
    close(err_fd);
    Outcome r;
    int status = 0;
    if (waitpid(pid, &status, 0) == pid)
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = slurp(out_name);
    r.err = slurp(err_name);
    unlink(out_name);
    unlink(err_name);
    return r;
}

struct Case {
    const char* name;
    const char* utility;
    const char* out;
};

// Cases that run cleanly: what they print is all there is to check.
TEST(Execute, RunsAndEvaluates) {
    const Case cases[] = {
        {"statement sets a global, result 1", "BEGIN { r = execute(\"x = 5;\"); print r, x; }",
         "1 5\n"},
        {"evaluate mode gives the value", "BEGIN { execute(\"x = 5;\"); print execute(\"x * 2;\", 1); }",
         "10\n"},
        {"evaluate mode on a variable gives its value",
         "BEGIN { s = \"abc\"; v = execute(\"s;\", 1); print v, e_type(v); }", "abc 2\n"},
        {"a compound statement runs all of it", "BEGIN { execute(\"{ a = 1; b = 2; }\"); print a, b; }",
         "1 2\n"},
        {"a line feed in a string ends the text",
         "BEGIN { execute(\"a = 1;\\n b = 2;\"); print a \"|\" b; }", "1|\n"},
        {"array elements are the lines",
         "BEGIN { t[1] = \"{\"; t[2] = \"n++;\"; t[3] = \"n++; }\"; execute(t); execute(t); print n; }",
         "4\n"},
        {"a function parameter is changed, not a global",
         "function f(p) { execute(\"p = p + 1;\"); return p; } BEGIN { print f(4) \"|\" p \"|\"; }",
         "5||\n"},
        {"a function local is seen by name",
         "function f(p) { local q; q = 2; return execute(\"p * q;\", 1); } BEGIN { print f(21); }",
         "42\n"},
        {"the text calls a user function",
         "function g(a) { return a + 1; } BEGIN { execute(\"y = g(2);\"); print y; }", "3\n"},
        {"new globals and constants stay",
         "BEGIN { execute(\"z = \\\"kept\\\";\"); print z; execute(\"{ w = z \\\"!\\\"; }\"); print w; }",
         "kept\nkept!\n"},
        {"nested blocks made by the text are gone",
         "BEGIN { b = system(\"blocks\"); a = system(\"actions\");"
         " execute(\"{ if (1) { k = 1; } while (k < 3) k++; }\");"
         " print k, system(\"blocks\") - b, system(\"actions\") - a; }",
         "3 0 0\n"},
        {"many calls leave no pool slots behind",
         "BEGIN { p = system(\"pools\"); for (i = 0; i < 300; i++) execute(\"n += i;\");"
         " print n, system(\"pools\") - p; }",
         "44850 0\n"},
        {"a top-level local does not stay open",
         "BEGIN { execute(\"local t;\"); t = 7; print t; }", "7\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome r = run(c.utility);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
    }
}

TEST(Execute, OwnLocalsInsideAFunction) {
    // The text's own `local` names come after the scopes open at the call:
    // t must not land on the parameter p.
    Outcome r = run("function f(p) { execute(\"{ local t; t = 5; p = p + t; }\"); return p; }"
                    " BEGIN { print f(1); }");
    EXPECT_EQ(r.out, "6\n");
    EXPECT_EQ(r.err, "");
}

TEST(Execute, ErrorReturnsToTheCall) {
    // Run-time error (division by zero) inside a loop of the text, deep in
    // an expression: the call returns empty, output made so far stays, the
    // run goes on and a second call works.
    Outcome r = run(
        "BEGIN { x = 0; v = execute(\"{ print \\\"in\\\"; for (i = 0; i < 3; i++) y = 1 + (2 * (3 / x)); }\", 0, 1);"
        " print \"type\", e_type(v); print execute(\"7 * 6;\", 1); print i; }");
    EXPECT_EQ(r.out, "in\ntype 0\n42\n0\n");
    EXPECT_NE(r.err.find("Error (4060)"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("From 'execute' Function.\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.status, 0);
}

TEST(Execute, ErrorInsideAFunctionCalledByTheText) {
    // The error comes from a user function's body: its scope and the value
    // stack must be unwound, so the caller's own parameter is still right.
    Outcome r = run(
        "function bad(n) { local a; a = n; return a / 0; }"
        " function f(p) { execute(\"q = 1 + bad(p);\", 0, 1); return p * 2; }"
        " BEGIN { print f(21); print f(5); }");
    EXPECT_EQ(r.out, "42\n10\n");
    EXPECT_EQ(r.status, 0);
}

TEST(Execute, SyntaxErrors) {
    // Without return on error a compile error ends the program (status 5).
    Outcome fatal = run("BEGIN { print \"before\"; execute(\"x = 1\"); print \"after\"; }");
    EXPECT_EQ(fatal.out, "before\n");
    EXPECT_EQ(fatal.err,
              "Error (5540): No ';' Terminating Statement.\nFrom 'execute' Function.\n"
              "Action File: Command_Line\n");
    EXPECT_EQ(fatal.status, 5);

    // With it the call returns empty; the compiler is usable again, both for
    // a second text with blocks and for the empty text.
    Outcome back = run(
        "BEGIN { v = execute(\"{ if (x) { y = ( ; } }\", 0, 1); print \"t\" e_type(v);"
        " execute(\"{ if (1) { z = 3; } }\"); print z; v = execute(\"\", 0, 1); print \"t\" e_type(v); }");
    EXPECT_EQ(back.out, "t0\n3\nt0\n");
    EXPECT_NE(back.err.find("Error (5540)"), std::string::npos) << back.err;
    EXPECT_EQ(back.status, 0);
}

TEST(Execute, NestingIsError4120) {
    // The nested call ends the outer one even though the outer did not ask
    // for errors to return; the text's statement after the call never runs.
    Outcome r = run(
        "function g() { execute(\"k = 1;\"); m = 1; return 1; }"
        " BEGIN { v = execute(\"{ n = g(); o = 1; }\"); print \"t\" e_type(v), k \"|\" m \"|\" n \"|\" o \"|\";"
        " print execute(\"2 + 2;\", 1); }");
    EXPECT_EQ(r.out, "t0 ||||\n4\n");
    EXPECT_NE(r.err.find("Error (4120): Cannot Nest 'execute' Function.\nFrom 'execute' Function.\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.status, 0);
}

TEST(Execute, NextAndExitLeaveTheCallingAction) {
    Outcome next = run("{ if ($1 == \"b\") execute(\"next;\"); print $1; }", {"a", "b", "c"});
    EXPECT_EQ(next.out, "a\nc\n");
    EXPECT_EQ(next.status, 0);

    Outcome ex = run("{ print $1; if ($1 == \"b\") execute(\"exit 3;\"); print \"after\", $1; }",
                     {"a", "b", "c"});
    EXPECT_EQ(ex.out, "a\nafter a\nb\n");
    EXPECT_EQ(ex.status, 3);
}

TEST(Execute, HostileTextGivesAnError) {
    // Deep nesting in the text is reported and returns to the call.
    std::string deep(20000, '(');
    deep += "1";
    deep += std::string(20000, ')');
    Outcome r = run("BEGIN { d = \"" + deep + ";\"; v = execute(d, 1, 1); print \"t\" e_type(v);"
                    " print execute(\"1 + 1;\", 1); }");
    EXPECT_EQ(r.out, "t0\n2\n");
    EXPECT_NE(r.err.find("From 'execute' Function."), std::string::npos) << r.err;
    EXPECT_EQ(r.status, 0);

    // Runaway recursion exhausts the stack: status 6 ends the program even
    // when errors were to return, with a report and no crash.
    Outcome rec = run("function r(n) { return r(n + 1); }"
                      " BEGIN { print \"go\"; execute(\"r(1);\", 0, 1); print \"after\"; }");
    EXPECT_EQ(rec.out, "go\n");
    EXPECT_NE(rec.err.find("Error (6070)"), std::string::npos) << rec.err;
    EXPECT_EQ(rec.status, 6);
}

}  // namespace
}  // namespace orvik
