// Compile failures: syntax errors that make the compile return nothing, unbalanced
// parentheses in expressions and in plain strings with their error-7000 texts, and the
// report that compile_regex_list makes of them.
#include <gtest/gtest.h>

#include "regex_test_util.h"

namespace orvik::test {
namespace {

// Compiles the texts under the expression numbers 10, 11 and so on, which differ from their
// positions in the list so that a mix-up of the two shows. It also checks that the compile returns
// null exactly when an error is set, then frees the result and hands back the error.
CompileError compile_error(const std::vector<std::string>& texts) {
    std::vector<ExpressionText> list;
    for (std::size_t i = 0; i < texts.size(); ++i) list.push_back({texts[i], static_cast<uint32_t>(10 + i)});
    ListSupplier supplier(list);
    CompileError error;
    CompiledRegex* r = try_compile_regex_list(supplier, error);
    EXPECT_EQ(r == nullptr, error.kind != CompileError::Kind::None) << texts[0];
    free_compiled_regex(r);
    return error;
}

TEST(CompileErrors, Table) {
    using K = CompileError::Kind;
    // The kind depends on the whole list: "(x" beside "ok" is an unbalanced literal, but beside
    // "a." it is an unbalanced expression. An opening parenthesis that is escaped or inside a
    // class does not count, and a surplus closing one is accepted.
    const std::pair<std::vector<std::string>, K> cases[] = {
        {{"*a"}, K::Syntax},
        {{"a|*b"}, K::Syntax},
        {{"(*a)"}, K::Syntax},
        {{"^*a"}, K::Syntax},
        {{"^+"}, K::Syntax},
        {{"a||b"}, K::Syntax},
        {{"a|"}, K::Syntax},
        {{"|a"}, K::Syntax},
        {{"(a|)"}, K::Syntax},
        {{"(|a)"}, K::Syntax},
        {{"()."}, K::Syntax},
        {{"()"}, K::None},  // no operator: an empty plain string
        {{"a(.)()"}, K::Syntax},
        {{"@*"}, K::Syntax},
        {{"a|@"}, K::Syntax},
        {{"(a.b"}, K::UnbalancedExpression},
        {{"((a)|b.c"}, K::UnbalancedExpression},
        {{"(a.\\0)"}, K::UnbalancedExpression},
        {{"(ab"}, K::UnbalancedLiteral},
        {{"a((b)"}, K::UnbalancedLiteral},
        {{"ok", "(x"}, K::UnbalancedLiteral},
        {{"a.", "(x"}, K::UnbalancedExpression},
        {{}, K::Empty},
        {{"a)b."}, K::None},
        {{"a\\(b."}, K::None},
        {{"[(]."}, K::None},
        {{"a**"}, K::None},
        {{"a+?"}, K::None},
        {{"(^)*a"}, K::None},
        {{"$*"}, K::None},
    };
    // The empty list has no texts[0], so it needs a label of its own.
    for (const auto& [texts, kind] : cases)
        EXPECT_EQ(compile_error(texts).kind, kind) << (texts.empty() ? std::string("(none)") : texts[0]);
}

TEST(CompileErrors, UnbalancedMessagesNameTheExpression) {
    CompileError e = compile_error({"a.", "b.", "(c."});
    ASSERT_EQ(e.kind, CompileError::Kind::UnbalancedExpression);
    // The faulty text is third in the list, hence sequence 3, and carries expression number 10 + 2
    // = 12.
    EXPECT_EQ(e.sequence, 3u);
    EXPECT_EQ(e.accept, 12u);
    EXPECT_EQ(e.message(),
              "\nUnbalanced Parenthesis in Regular Expression.\nSequence Number:      3, Expression Number:     12.\n");
    CompileError l = compile_error({"(ab"});
    EXPECT_EQ(l.message(),
              "\nUnbalanced Parenthesis in Expression Pattern.\nSequence Number:      1, Expression Number:     10.\n");
    // A syntax error has a kind but no message text.
    EXPECT_EQ(compile_error({"*a"}).message(), "");
}

TEST(CompileErrors, AnEmptyPlainStringNeverMatches) {
    RegexPtr r = compile_one("()");
    ASSERT_TRUE(r);
    MatchResult m;
    EXPECT_FALSE(search_string(*r, "", 0, flags(), m));
    EXPECT_FALSE(search_string(*r, "abc", 0, flags(), m));
}

// A syntax error comes back as a null pointer that the caller must check, whereas unbalanced
// parentheses end the process, as the death test below shows.
TEST(CompileErrors, SyntaxErrorsReturnNothingWithoutReport) {
    EXPECT_EQ(compile_regex("a||b"), nullptr);
    RegexPtr star(compile_regex("*"));  // one character: a plain string, compiles
    EXPECT_TRUE(star);
}

// EXPECT_EXIT runs each compile in a child process and matches its standard error against a
// pattern, so the parentheses around 7000 are escaped. Here the expression number is 1, since
// compile_regex is given only a text.
TEST(CompileErrorsDeathTest, UnbalancedParenthesisIsError7000) {
    EXPECT_EXIT(compile_regex("(a.b"), ::testing::ExitedWithCode(4),
                "Error \\(7000\\): \nUnbalanced Parenthesis in Regular Expression.\nSequence Number:      1, "
                "Expression Number:      1.");
    EXPECT_EXIT(compile_regex("(ab"), ::testing::ExitedWithCode(4),
                "Error \\(7000\\): \nUnbalanced Parenthesis in Expression Pattern.");
}

}  // namespace
}  // namespace orvik::test
