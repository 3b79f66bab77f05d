// The automaton cache stays bounded for expressions whose deterministic automaton would
// explode: states are flushed and rebuilt on demand, and matching stays correct.
#include <gtest/gtest.h>

#include "regex/dfa.h"
#include "regex/program.h"
#include "regex_test_util.h"

namespace orvik::test {
namespace {

TEST(DfaCache, ExplodingExpressionStaysBounded) {
    std::size_t saved = rx::g_dfa_max_states;
    rx::g_dfa_max_states = 200;
    // "an a, then exactly 14 more characters before the end": 2^15 deterministic states.
    RegexPtr r = compile_one("a[ab]{14,14}$");
    ASSERT_TRUE(r);
    uint32_t seed = 7;
    std::string subject;
    for (int i = 0; i < 20000; ++i) {
        seed = seed * 1103515245 + 12345;
        subject += (seed >> 16) & 1 ? 'a' : 'b';
    }
    for (std::size_t cut : {std::size_t{20000}, std::size_t{19999}, std::size_t{5000}}) {
        std::string s = subject.substr(0, cut);
        std::size_t want = s.size() - 15;
        s[want] = 'a';  // the match starts 15 bytes before the end
        MatchResult m;
        ASSERT_TRUE(search_string(*r, s, 0, flags(), m));
        EXPECT_EQ(m.offset, want);
        EXPECT_EQ(m.length, 15u);
        std::string no = s;
        no[want] = 'b';
        EXPECT_FALSE(search_string(*r, no, 0, flags(), m));
    }
    rx::Dfa& d = r->program->dfa(false, true);
    EXPECT_LE(d.state_count(), 200u);
    EXPECT_GT(d.flushes(), 0u);
    rx::g_dfa_max_states = saved;
}

}  // namespace
}  // namespace orvik::test
