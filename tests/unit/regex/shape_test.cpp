// The shape a search learns from the automaton: the most bytes any match can consume
// (searches look back from the first match end by at most that much) and whether it has
// anchors or stop marks (without them, the lean byte-only path runs).
#include <gtest/gtest.h>

#include "regex/program.h"
#include "regex_test_util.h"

namespace orvik::test {
namespace {

TEST(AutomatonShape, LongestPathAndPlainness) {
    struct Case {
        std::string re;
        uint32_t longest;  // rx::kNone: unbounded
        bool plain;
    };
    const Case cases[] = {
        {"[aeiou][rnst]", 2, true},
        {"ab|c.de", 4, true},
        {"a(bc|b)d?", 4, true},
        {"x[ab]{1,3}y", 5, true},
        {"ab?c?", 3, true},
        {"a*b", rx::kNone, true},
        {"(ab)+", rx::kNone, true},
        {"^ab", 2, false},
        {"ab$", 2, false},
        {"ab@c", 3, false},
        {"[#ab]x[#ab]", 3, true},
    };
    for (const Case& c : cases) {
        RegexPtr r = compile_one(c.re);
        ASSERT_TRUE(r);
        ASSERT_EQ(r->matcher_kind(), MatcherKind::Automaton) << c.re;
        rx::Program& pg = *r->program;
        pg.learn_shape();
        EXPECT_EQ(pg.longest, c.longest) << c.re;
        EXPECT_EQ(pg.plain, c.plain) << c.re;
    }
}

TEST(AutomatonShape, ListTakesItsLongestMember) {
    RegexPtr r = compile_list({"ab", "c.{2,5}", "d"});
    ASSERT_TRUE(r);
    r->program->learn_shape();
    EXPECT_EQ(r->program->longest, 6u);
}

}  // namespace
}  // namespace orvik::test
