// The occurrence screen must say "absent" only where the member's own search finds no
// match: checked against search_string over many texts, with classes, paired classes,
// alternation, repetition, ignore case, more than 64 members and a flushed cache.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "regex/dfa.h"
#include "regex/screen.h"
#include "regex_test_util.h"

namespace orvik::test {
namespace {

// Expressions that never match only empty text, so the screen's verdict must equal
// the search's; the last ones have anchors or a stop mark and are not screened.
const std::vector<std::string> kScreened = {
    "band", "bem", "f[aeiou]n", "g[aeo][0-9lnr]", "ab|cd", "x+y", "(ab){2,2}",
    "[#<\"][a-z]*[#>\"]", "q.z", "\\x41b", "a{2,3}c", "zz", "[#ab]q[#cd]",
};
const std::vector<std::string> kUnscreened = {"^ab", "ab$", "a@b"};

std::vector<std::string> texts() {
    std::vector<std::string> out = {"",        "band",      "xbandx",   "fun gel",  "bem fin g5",
                                    "cd",      "xxxy",      "abab",     "aba",      "<ab\"",
                                    "<ab>",    "qxz",       "Ab",       "aac aaac", "FUN BAND ZZ",
                                    "abzz",    "y x",       "\"x\"",    "ab",       "xab",
                                    "aqc",     "bqd",       "aqd",      "AQC"};
    // Random texts over the bytes the expressions use.
    const std::string alphabet = "abcdefgnqxyzABFNU0579<>\" ";
    uint32_t seed = 12345;
    for (int i = 0; i < 400; ++i) {
        seed = seed * 1103515245 + 12345;
        std::size_t len = (seed >> 16) % 24;
        std::string t;
        for (std::size_t k = 0; k < len; ++k) {
            seed = seed * 1103515245 + 12345;
            t += alphabet[(seed >> 16) % alphabet.size()];
        }
        out.push_back(t);
    }
    return out;
}

// Compiles each text alone, as a rule's constant is compiled.
std::vector<RegexPtr> compile_members(const std::vector<std::string>& list) {
    std::vector<RegexPtr> out;
    for (const std::string& t : list) out.push_back(compile_one(t));
    return out;
}

void expect_agrees(const std::vector<std::string>& list, std::size_t screened, bool icase) {
    std::vector<RegexPtr> owned = compile_members(list);
    std::vector<CompiledRegex*> members;
    for (RegexPtr& r : owned) members.push_back(r.get());
    OccurrenceScreen screen(members);
    EXPECT_EQ(screen.screened(), screened);
    for (const std::string& t : texts()) {
        screen.scan(t, icase);
        for (std::size_t i = 0; i < list.size(); ++i) {
            MatchResult m;
            bool found = search_string(*owned[i], t, 0, flags(true, icase), m);
            if (!screen.screens(i)) continue;
            EXPECT_EQ(screen.occurs(i), found) << "/" << list[i] << "/ on \"" << t << "\" icase=" << icase;
        }
    }
}

TEST(OccurrenceScreen, AgreesWithEachMembersSearch) {
    std::vector<std::string> list = kScreened;
    list.insert(list.end(), kUnscreened.begin(), kUnscreened.end());
    for (bool icase : {false, true}) expect_agrees(list, kScreened.size(), icase);
}

TEST(OccurrenceScreen, UnscreenedMembersAreLeftOut) {
    std::vector<RegexPtr> owned = compile_members({"^ab", "band", "ab$", "a@b", "zz"});
    std::vector<CompiledRegex*> members;
    for (RegexPtr& r : owned) members.push_back(r.get());
    members.push_back(nullptr);  // a member without a compiled form
    OccurrenceScreen screen(members);
    std::vector<bool> want = {false, true, false, false, true, false};
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(screen.screens(i), want[i]) << i;
}

TEST(OccurrenceScreen, ManyMembersSpanSeveralWords) {
    // 150 members: bits beyond the first and second word of the set.
    std::vector<std::string> list;
    for (int i = 0; i < 150; ++i) {
        std::string w;
        for (int k = i; k > 0 || w.empty(); k /= 5) w += static_cast<char>('a' + k % 5);
        list.push_back("q" + w + (i % 5 == 0 ? "[xy]" : "z"));
    }
    std::vector<RegexPtr> owned = compile_members(list);
    std::vector<CompiledRegex*> members;
    for (RegexPtr& r : owned) members.push_back(r.get());
    OccurrenceScreen screen(members);
    ASSERT_EQ(screen.screened(), list.size());
    for (std::size_t j : {std::size_t{0}, std::size_t{63}, std::size_t{64}, std::size_t{130}, std::size_t{149}}) {
        std::string text = "- " + list[j].substr(0, list[j].size() - (j % 5 == 0 ? 4 : 1)) +
                           (j % 5 == 0 ? "y" : "z") + " -";
        screen.scan(text, false);
        for (std::size_t i = 0; i < list.size(); ++i) {
            MatchResult m;
            EXPECT_EQ(screen.occurs(i), search_string(*owned[i], text, 0, flags(), m))
                << "/" << list[i] << "/ on \"" << text << "\"";
        }
        EXPECT_TRUE(screen.occurs(j)) << text;
    }
}

TEST(OccurrenceScreen, FlushedCacheKeepsVerdicts) {
    std::size_t saved = rx::g_dfa_max_states;
    rx::g_dfa_max_states = 8;  // the scans flush the automaton over and over
    std::vector<std::string> list = kScreened;
    expect_agrees(list, list.size(), false);
    expect_agrees(list, list.size(), true);
    rx::g_dfa_max_states = saved;
}

TEST(OccurrenceScreen, SwellsOnCombinationsOfLoopsNotOnWords) {
    // Each /x.*y.*z/ is in one of several stages at every byte: merged, the
    // automaton needs a state per combination of stages.
    const std::string letters = "abcdefghijklmnopqrstuvwxyz";
    std::vector<std::string> loops, words;
    for (std::size_t i = 0; i < 24; ++i) {
        loops.push_back(std::string(1, letters[i]) + ".*" + letters[(i + 7) % 26] + ".*" + letters[(i + 13) % 26]);
        words.push_back(letters.substr(i, 3) + letters.substr((i * 7) % 23, 3));
    }
    // Short records, each scanned from the start state, as the record loop does.
    std::vector<std::string> texts;
    uint32_t seed = 99;
    for (int i = 0; i < 3000; ++i) {
        std::string t;
        for (int k = 0; k < 40; ++k) {
            seed = seed * 1103515245 + 12345;
            t += letters[(seed >> 16) % 26];
        }
        texts.push_back(t);
    }
    for (auto* list : {&loops, &words}) {
        std::vector<RegexPtr> owned = compile_members(*list);
        std::vector<CompiledRegex*> members;
        for (RegexPtr& r : owned) members.push_back(r.get());
        OccurrenceScreen screen(members);
        for (const std::string& t : texts) {
            screen.scan(t, false);
            // The verdicts of a scan that swelled still hold.
            for (std::size_t i = 0; i < list->size(); ++i) {
                MatchResult m;
                ASSERT_EQ(screen.occurs(i), search_string(*owned[i], t, 0, flags(), m)) << (*list)[i] << " on " << t;
            }
        }
        EXPECT_EQ(screen.swollen(), list == &loops);
    }
}

}  // namespace
}  // namespace orvik::test
