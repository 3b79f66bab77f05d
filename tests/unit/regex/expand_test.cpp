// The textual stages: {n,m} with operands of every kind, named expressions from
// variables, fields and the predefined {_x} names, and references that refer to
// themselves.
#include <gtest/gtest.h>

#include "fake_names.h"
#include "regex/expand.h"
#include "regex_test_util.h"

namespace orvik::test {
namespace {

// Gives each test its own set of names, so a test may add or replace entries freely. The set holds
// plain values, chains such as deep to deep2 to x, and names that lead back to themselves, such as
// self and the pair a and b.
class Expand : public ::testing::Test {
protected:
    void SetUp() override {
        names.vars = {{"x", "[0-9]+"},      {"y", "{x}-{x}"},   {"self", "a{self}"}, {"a", "<{b}>"},
                      {"b", "[{a}]"},        {"n", "3"},         {"w", "ab"},         {"rep", "5,6"},
                      {"deep", "{deep2}"},   {"deep2", "{x}"},   {"both", "{self}{x}"}};
        // Field 2 is left out on purpose for the lookups that must fail. The variable n holds 3,
        // so {$n} reaches field 3.
        names.fields = {{1, "foo"}, {3, "bar"}};
    }
    // Passes the fixture's names explicitly, so the result does not depend on the global name
    // source.
    std::string expand(std::string text) {
        CompileOptions o;
        o.names = &names;
        return expand_expression_text(text, o);
    }
    FakeNames names;
};

TEST_F(Expand, CountedRepetition) {
    // {n,m} becomes n copies of the operand followed by m - n optional ones, so a{2,4} gives two
    // plain and two optional copies. The operand is the last complete unit: an escape, a class, a
    // group, a quoted string or a named value. In "\\1011{2,2}" the octal escape ends after three
    // digits, so only the final 1 is doubled. A zero, missing or reversed bound leaves the text as
    // it was.
    const std::pair<std::string, std::string> cases[] = {
        {"a{2,4}", "aaa?a?"},
        {"a{1,1}", "a"},
        {"(ab){1,2}", "(ab)(ab)?"},
        {"x(a(b)c){2,2}", "x(a(b)c)(a(b)c)"},
        {"[0-9]{2,2}", "[0-9][0-9]"},
        {"[]a]{1,2}", "[]a]]?"},  // `[]` is an empty class: the operand is the `]`
        {"[a)]{1,2}", "[a)][a)]?"},
        {"\"ab\"{2,3}", "\"abab(ab)?\""},
        {"\\t{1,2}", "\\t\\t?"},
        {"\\x41{2,2}", "\\x41\\x41"},
        {"\\101{1,2}", "\\101\\101?"},
        {"\\\\{2,2}", "\\\\\\\\"},
        {"\\.{2,3}", "\\.\\.\\.?"},
        {"\\1011{2,2}", "\\10111"},
        {"a{0,2}", "a{0,2}"},
        {"a{3,2}", "a{3,2}"},
        {"a{2}", "a{2}"},
        {"a{2,}", "a{2,}"},
        {"a{,2}", "a{,2}"},
        {"a\\{2,3}", "a\\{2,3}"},
        {"a\\\\{2,2}", "a\\\\\\\\"},
        {"{2,3}", "{2,3}"},
        {"ab{1,2}c{2,2}", "abb?cc"},
        {"a{1,2}{2,2}", "aa??"},  // the second operand is the `?`
        {"{_d}{1,3}", "[0-9]([0-9])?([0-9])?"},
        {"{x}{2,2}", "[0-9]+[0-9]+"},
        {"{nope}{1,2}", "{nope}}?"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(expand(in), out) << in;
}

TEST_F(Expand, NamedExpressions) {
    // A name that cannot be resolved stays in the text with its braces. {$n} takes two steps, from
    // the variable n to 3 and then to field 3, while {$2} stays because there is no such field.
    const std::pair<std::string, std::string> cases[] = {
        {"{x}", "[0-9]+"},
        {"<{y}>", "<[0-9]+-[0-9]+>"},
        {"{deep}", "[0-9]+"},
        {"{$1}", "foo"},
        {"{$n}", "bar"},
        {"{$2}", "{$2}"},
        {"{$zz}", "{$zz}"},
        {"{undefinedname}", "{undefinedname}"},
        {"\\{x}", "\\{x}"},
        {"\\\\{x}", "\\\\[0-9]+"},
        {"{1x}", "{1x}"},
        {"{}", "{}"},
        {"{w}{2,3}", "abab(ab)?"},
        {"a{{rep}}", "aaaaaa?"},  // the value completes a{5,6}
        {"{_d}", "[0-9]"},
        {"{_j}", "{_j}"},
        {"{_dd}", "{_dd}"},
        {"{_e}", "[DdEe][-+]?[0-9]([0-9])?([0-9])?"},
        {"{_q}", "(^|[!\\\\](\\\\\\\\)*)[\"'`]"},
        {"{_z}", "[\\t-\\r\\s]"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(expand(in), out) << in;
}

TEST_F(Expand, SelfReferencesStayLiteral) {
    EXPECT_EQ(expand("{self}"), "a{self}");
    EXPECT_EQ(expand("{a}"), "<[{a}]>");  // a -> b -> a stops at the second a
    EXPECT_EQ(expand("{b}"), "[<{b}>]");
    EXPECT_EQ(expand("{both}"), "a{self}[0-9]+");
    names.vars["loop"] = "{loop}{loop}";
    EXPECT_EQ(expand("{loop}"), "{loop}{loop}");
    // The inner {grow} is not expanded again, yet it still counts as one operand, so all of it is
    // repeated. An unknown name differs: in {nope}{1,2} only the closing brace is repeated.
    names.vars["grow"] = "x{grow}{1,3}";
    EXPECT_EQ(expand("{grow}"), "x{grow}({grow})?({grow})?");
}

TEST_F(Expand, ShortTextsAndTheEmptyText) {
    // The empty text becomes a pair of anchors, which can match an empty subject.
    EXPECT_EQ(expand(""), "^$");
    EXPECT_EQ(expand("{}"), "{}");
    names.vars["q"] = "Q";
    // Without its closing brace the reference stays as text, although q is defined.
    EXPECT_EQ(expand("{q"), "{q");
}

TEST_F(Expand, RunawayGrowthFailsTheCompile) {
    std::string big = "a{1,999999999}";
    EXPECT_EQ(rx::expand_text(big, &names), rx::ExpandStatus::TooLarge);
    // Each level doubles the next, so one {p} leads to 16 uses of t and the eight below to 128.
    // Every t alone would grow to almost two million characters, so the limit has to stop growth
    // that is spread over nested names as well as a single huge count.
    names.vars = {{"p", "{q}{q}"}, {"q", "{r}{r}"}, {"r", "{s}{s}"}, {"s", "{t}{t}"}, {"t", "x{1,999999}"}};
    std::string t = "{p}{p}{p}{p}{p}{p}{p}{p}";
    EXPECT_EQ(rx::expand_text(t, &names), rx::ExpandStatus::TooLarge);
    std::vector<ExpressionText> list{{"{p}{p}{p}{p}{p}{p}{p}{p}", 1}};
    ListSupplier supplier(list);
    CompileError error;
    CompileOptions o;
    o.names = &names;
    // The same growth must reach the caller of a compile as a null result with its own error kind.
    EXPECT_EQ(try_compile_regex_list(supplier, error, o), nullptr);
    EXPECT_EQ(error.kind, CompileError::Kind::TooLarge);
}

TEST_F(Expand, ExpandedTextsCompileAndMatch) {
    RegexPtr r = compile_one("^{y}$", &names);
    ASSERT_TRUE(r);
    MatchResult m;
    EXPECT_TRUE(search_string(*r, "12-345", 0, flags(), m));
    // The second {x} needs at least one digit, so the text may not end at the dash.
    EXPECT_FALSE(search_string(*r, "12-", 0, flags(), m));
    RegexPtr f = compile_one("<{$1}>", &names);  // no operator after expansion: a plain string
    ASSERT_TRUE(f);
    EXPECT_EQ(f->matcher_kind(), MatcherKind::LongLiteral);
    EXPECT_TRUE(search_string(*f, "x<foo>", 0, flags(), m));
    EXPECT_EQ(m.offset, 1u);
}

TEST_F(Expand, TheDefaultNameSourceIsUsedWhenNoneIsGiven) {
    set_name_source(&names);
    EXPECT_EQ(expand_expression_text("{x}"), "[0-9]+");
    // The source is a global pointer to this fixture's member, so it has to be cleared before the
    // fixture is destroyed.
    set_name_source(nullptr);
    EXPECT_EQ(expand_expression_text("{x}"), "{x}");
    std::string v;
    // The third argument decides whether the predefined names are considered: _d is found with
    // true and not with false. The field lookup of $3 works with false.
    EXPECT_TRUE(lookup_named_expression("_d", nullptr, true, v));
    EXPECT_FALSE(lookup_named_expression("_d", nullptr, false, v));
    EXPECT_TRUE(lookup_named_expression("$3", &names, false, v));
    EXPECT_EQ(v, "bar");
}

}  // namespace
}  // namespace orvik::test
