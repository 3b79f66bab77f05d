// The cache of compiled forms for texts used as values: a text used again gets the form
// compiled before, a text whose expansion changed gets a new one, and a form still held
// by a user survives being pushed out of the cache.
#include <gtest/gtest.h>

#include <string>

#include "fake_names.h"
#include "regex/regex.h"
#include "regex_test_util.h"

namespace orvik::test {
namespace {

bool finds(CompiledRegex* r, std::string_view s) {
    MatchResult m;
    return search_string(*r, s, 0, flags(), m);
}

TEST(SharedRegex, SameTextSameForm) {
    CompiledRegex* a = shared_regex("ab+c");
    CompiledRegex* b = shared_regex("ab+c");
    ASSERT_TRUE(a);
    EXPECT_EQ(a, b);
    CompiledRegex* other = shared_regex("ab+d");
    EXPECT_NE(a, other);
    EXPECT_TRUE(finds(a, "xabbbc"));
    EXPECT_FALSE(finds(a, "xabbbd"));
    release_regex(a);
    release_regex(b);
    release_regex(other);
}

TEST(SharedRegex, ExpansionIsPartOfTheKey) {
    FakeNames names;
    set_name_source(&names);
    names.vars["w"] = "cat";
    CompiledRegex* a = shared_regex("^{w}$");
    names.vars["w"] = "dog";
    CompiledRegex* b = shared_regex("^{w}$");
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    EXPECT_TRUE(finds(a, "cat"));
    EXPECT_FALSE(finds(a, "dog"));
    EXPECT_TRUE(finds(b, "dog"));
    names.vars["w"] = "cat";
    CompiledRegex* c = shared_regex("^{w}$");
    EXPECT_EQ(a, c);
    // Unexpanded compiles are kept apart: there `{w}` is no name.
    CompileOptions plain;
    plain.expand = false;
    CompiledRegex* d = shared_regex("^{w}$", plain);
    ASSERT_TRUE(d);
    EXPECT_NE(a, d);
    EXPECT_FALSE(finds(d, "cat"));
    set_name_source(nullptr);
    for (CompiledRegex* r : {a, b, c, d}) release_regex(r);
}

TEST(SharedRegex, HeldFormOutlivesEviction) {
    CompiledRegex* held = shared_regex("(held)+");
    ASSERT_TRUE(held);
    // Far more texts than the cache keeps: the held form is pushed out.
    for (int i = 0; i < 2000; ++i) {
        CompiledRegex* r = shared_regex("t" + std::to_string(i) + "[xy]");
        ASSERT_TRUE(r);
        release_regex(r);
    }
    EXPECT_TRUE(finds(held, "a heldheld b"));
    CompiledRegex* again = shared_regex("(held)+");
    EXPECT_NE(again, held);  // compiled afresh after the eviction
    EXPECT_TRUE(finds(again, "held"));
    release_regex(held);
    release_regex(again);
}

}  // namespace
}  // namespace orvik::test
