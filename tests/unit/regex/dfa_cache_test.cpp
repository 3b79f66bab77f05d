// The automaton cache stays bounded for expressions whose deterministic automaton would
// explode: states are flushed and rebuilt on demand, and matching stays correct.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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


// An alternation of thousands of words: every unanchored state stands for all the words'
// first bytes, which are kept once, not in every state, so the cache holds the states the
// text needs without being flushed. Matches agree with a direct search of the words.
TEST(DfaCache, ManyWordAlternationNeedsNoFlush) {
    uint32_t seed = 11;
    auto next = [&](uint32_t n) {
        seed = seed * 1103515245 + 12345;
        return (seed >> 16) % n;
    };
    auto word = [&] {
        std::string w;
        for (uint32_t k = 0, len = 4 + next(5); k < len; ++k) w += static_cast<char>('a' + next(26));
        return w;
    };
    std::vector<std::string> words;
    std::string text;
    for (int i = 0; i < 2000; ++i) {
        words.push_back(word());
        text += (i ? "|" : "") + words.back();
    }
    RegexPtr r = compile_one(text);
    ASSERT_TRUE(r);
    for (int i = 0; i < 3000; ++i) {
        std::string line;
        for (int k = 0; k < 6; ++k) line += (k ? " " : "") + (next(3) == 0 ? words[next(2000)] : word());
        for (bool longest : {true, false}) {
            // Leftmost start, then the longest (or shortest) word there.
            bool found = false;
            std::size_t at = 0, len = 0;
            for (std::size_t s = 0; s < line.size() && !found; ++s)
                for (const std::string& w : words)
                    if (line.compare(s, w.size(), w) == 0 &&
                        (!found || (longest ? w.size() > len : w.size() < len))) {
                        found = true;
                        at = s;
                        len = w.size();
                    }
            MatchResult m;
            ASSERT_EQ(search_string(*r, line, 0, flags(longest), m), found) << line;
            if (!found) continue;
            EXPECT_EQ(m.offset, at) << line;
            EXPECT_EQ(m.length, len) << line;
        }
    }
    EXPECT_EQ(r->program->dfa(false, true).flushes(), 0u);
}

}  // namespace
}  // namespace orvik::test
