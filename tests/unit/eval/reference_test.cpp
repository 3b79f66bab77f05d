// The reference path (ORVIK_REFERENCE=1): the decoder builds trees from the
// general routines only. A Utility with every construct that has a fast form
// is decoded on both paths and the routines and kinds of its nodes are checked.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "compiler/utility.h"
#include "eval/eval.h"
#include "eval/fns.h"
#include "eval/nodes.h"
#include "values/consts.h"
#include "values/reference.h"
#include "values/vars.h"

namespace orvik::test {

namespace {

using ev::EvalFn;
using ev::ExecFn;

// The general routine of every kind of node: what the reference path may use.
const std::set<EvalFn>& general_expressions() {
    using namespace ev;
    static const std::set<EvalFn> s{
        ev_int, ev_float, ev_char, ev_string, ev_regex, ev_global, ev_global_nf, ev_local,
        ev_empty, ev_error, ev_line, ev_field, ev_matchpart, ev_list, ev_unary, ev_not,
        ev_compl, ev_preinc, ev_postinc, ev_subscript, ev_arith2, ev_arith_chain, ev_compare2,
        ev_compare_chain, ev_match_chain, ev_in_chain, ev_and, ev_or, ev_cond, ev_assign,
        ev_builtin, ev_user};
    return s;
}

const std::set<ExecFn>& general_statements() {
    using namespace ev;
    static const std::set<ExecFn> s{
        ex_empty, ex_error, ex_expr, ex_block, ex_seq, ex_break, ex_continue, ex_if,
        ex_while, ex_do, ex_for3, ex_forin, ex_switch, ex_case, ex_default, ex_cycle,
        ex_leave, ex_exit, ex_return, ex_delete, ex_deletea, ex_local};
    return s;
}

struct Census {
    int nodes = 0;
    int special = 0;  // nodes whose routine is no general one, or with a direct test
    int special_kinds = 0;  // nodes whose kind is no general one
    int special_routines = 0;  // nodes whose routine is no general one
    int disagree = 0;  // nodes whose kind does not name their routine
};

// A routine that some kind names as its own.
template <typename Info, typename Fn>
bool named_routine(const Info* table, int count, Fn fn) {
    for (int i = 0; i < count; ++i)
        if (table[i].routine == fn) return true;
    return false;
}

void walk(const ev::Expr* e, Census& c, std::set<const void*>& seen) {
    if (!e || !seen.insert(e).second) return;
    ++c.nodes;
    if (!general_expressions().count(e->fn)) ++c.special, ++c.special_routines;
    const ev::ExprKindInfo& k = ev::kind_info(e->kind);
    if (!k.general) ++c.special_kinds;
    // A kind with a routine of its own names exactly it; a family's routine
    // is none that a kind names.
    if (k.routine ? k.routine != e->fn : named_routine(ev::kExprKindTable, ev::kExprKinds, e->fn))
        ++c.disagree;
    walk(e->a, c, seen);
    walk(e->b, c, seen);
    walk(e->c, c, seen);
    if (e->items)
        for (uint16_t i = 0; i < e->n; ++i) walk(e->items[i], c, seen);
}

void walk(const ev::Stmt* s, Census& c, std::set<const void*>& seen) {
    if (!s || !seen.insert(s).second) return;
    ++c.nodes;
    if (!general_statements().count(s->fn) || s->test) ++c.special;
    if (!general_statements().count(s->fn)) ++c.special_routines;
    const ev::StmtKindInfo& k = ev::kind_info(s->kind);
    if (!k.general) ++c.special_kinds;
    if (k.routine ? k.routine != s->fn : named_routine(ev::kStmtKindTable, ev::kStmtKinds, s->fn))
        ++c.disagree;
    walk(s->a, c, seen);
    walk(s->b, c, seen);
    walk(s->c, c, seen);
    walk(s->body, c, seen);
    walk(s->other, c, seen);
    if (s->items)
        for (uint32_t i = 0; i < s->n; ++i) walk(s->items[i], c, seen);
}

// Constructs the decoder has a fast form for: direct arithmetic, comparison
// and store operands, compare-if, loop tests and steps, $ of a constant or
// variable, one-key lookups, length of an element, returns of a variable,
// built-in and user calls with few arguments.
const char* kUtility =
    "function sq(n) { return n * n; }\n"
    "function g() { return gv; }\n"
    "function h(p) { local t; t = p + 1; return t; }\n"
    "BEGIN {\n"
    "  x = 1 + 2; y = x * 3; z = x y; x += 2; gv = 7;\n"
    "  if (x < y) print x; else print y;\n"
    "  for (i = 0; i < 3; i++) s = s + i;\n"
    "  while (i > 0) i--;\n"
    "  a[x] = $1; b = a[x] + $i + $NF + $2; n = length(a[x]); n = length(s);\n"
    "  print sq(3), g(), h(1), substr(\"abc\", 2, 1);\n"
    "  sub(/a/, \"b\", s);\n"
    "}\n";

// In a child process: compiles the Utility, decodes its BEGIN action and its
// functions on the given path, and writes "nodes special" to fd.
void census_in_child(bool reference, int fd) {
    init_variables();
    seed_regex_constants();
    eval_init();
    compiler_startup();
    compile_utility_text(kUtility, true);
    g_reference_path = reference;
    Census c;
    std::set<const void*> seen;
    std::vector<std::unique_ptr<ev::Tree>> trees;
    for (ActionString* a : g_utility.begin_actions) {
        trees.push_back(ev::decode_action(*a));
        walk(trees.back()->root, c, seen);
    }
    for (const UserFunction& f : g_utility.functions) {
        trees.push_back(ev::decode_action(*f.body));
        walk(trees.back()->root, c, seen);
    }
    std::string line = std::to_string(c.nodes) + " " + std::to_string(c.special) + " " +
                       std::to_string(c.special_kinds) + " " + std::to_string(c.special_routines) +
                       " " + std::to_string(c.disagree);
    if (write(fd, line.data(), line.size()) < 0) _exit(99);
    _exit(0);
}

Census census(bool reference) {
    int p[2];
    if (pipe(p) != 0) return {};
    pid_t pid = fork();
    if (pid == 0) {
        close(p[0]);
        census_in_child(reference, p[1]);
    }
    close(p[1]);
    char buf[64] = {};
    ssize_t got = read(p[0], buf, sizeof buf - 1);
    close(p[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    Census c;
    if (got > 0)
        std::sscanf(buf, "%d %d %d %d %d", &c.nodes, &c.special, &c.special_kinds, &c.special_routines,
                    &c.disagree);
    return c;
}

}  // namespace

TEST(ReferencePath, DecodesOnlyGeneralRoutines) {
    Census normal = census(false);
    Census reference = census(true);
    ASSERT_GT(normal.nodes, 50);
    // The normal path picks fast forms for most of these constructs...
    EXPECT_GE(normal.special, 15);
    // ...the reference path for none, with the same tree shape.
    EXPECT_EQ(reference.special, 0);
    EXPECT_EQ(reference.nodes, normal.nodes);
}

TEST(ReferencePath, KindsNameTheRoutines) {
    Census normal = census(false);
    Census reference = census(true);
    ASSERT_GT(normal.nodes, 50);
    EXPECT_EQ(normal.disagree, 0);
    EXPECT_EQ(reference.disagree, 0);
    // The kind says "specialised" exactly where the routine is one.
    EXPECT_EQ(normal.special_kinds, normal.special_routines);
    EXPECT_GE(normal.special_kinds, 15);
    EXPECT_EQ(reference.special_kinds, 0);
}

// Names are unique, a routine is the kind of one node only, the effect on
// the stack count is the node type's, and the general kinds are exactly the
// general routines.
template <typename Info, int N, typename Fn>
void check_kind_table(const Info (&table)[N], const std::set<Fn>& general, int net) {
    std::set<std::string> names;
    std::set<Fn> routines;
    for (const Info& k : table) {
        EXPECT_TRUE(names.insert(k.name).second) << k.name;
        if (k.routine) {
            EXPECT_TRUE(routines.insert(k.routine).second) << k.name;
        }
        EXPECT_EQ(k.net, net) << k.name;
        if (k.general) {
            EXPECT_TRUE(general.count(k.routine)) << k.name;
        }
    }
    for (Fn fn : general) {
        bool found = false;
        for (const Info& k : table) found |= k.routine == fn && k.general;
        EXPECT_TRUE(found);
    }
}

TEST(NodeKinds, TableNamesEveryRoutineOnce) {
    check_kind_table(ev::kExprKindTable, general_expressions(), 1);
    check_kind_table(ev::kStmtKindTable, general_statements(), 0);
}

}  // namespace orvik::test
