// The scanner's output: token codes and operands exactly as written into the
// ActionString for operators, compound assignments, numbers, quoted constants,
// names, built-in names and keywords, comments and line markers.
#include "unit/compiler/helpers.h"

#include "regex/escape.h"

namespace orvik {
namespace {

using namespace testing_support;

struct TokenCase {
    const char* statements;  // the body of a BEGIN action
    const char* bytes;       // what it compiles to; variables count from 56 (0x38)
};

class ScannerBytes : public ::testing::TestWithParam<TokenCase> {};

TEST_P(ScannerBytes, StatementCompilesToTheseBytes) {
    const TokenCase& c = GetParam();
    EXPECT_EQ(to_hex(statement_bytes(c.statements)), to_hex(hex(c.bytes))) << c.statements;
}

INSTANTIATE_TEST_SUITE_P(
    Tokens, ScannerBytes,
    ::testing::Values(
        // After an operand `/` divides; where an operand is expected it starts a constant.
        TokenCase{"a / b;", "0a 38 00  1c  0a 39 00  0f"},
        TokenCase{"x = /b/;", "0a 38 00  19  06 06 00  0f"},
        TokenCase{"a /= 2;", "0a 38 00  1a 1c  08 02 00 00 00  0f"},
        TokenCase{"x++;", "0a 38 00  31  0f"},
        TokenCase{"x += 1;", "0a 38 00  1a 1e  08 01 00 00 00  0f"},
        TokenCase{"x = --a; y = b--;",
                  "0a 38 00 19 32 0a 39 00 0f   0a 3a 00 19 0a 3b 00 32 0f"},
        TokenCase{"x = a << 2 >> 1; x <<= 1; x >>= 1;",
                  "0a 38 00 19 0a 39 00 20 08 02 00 00 00 21 08 01 00 00 00 0f"
                  " 0a 38 00 1a 20 08 01 00 00 00 0f   0a 38 00 1a 21 08 01 00 00 00 0f"},
        TokenCase{"x = ~a ~~ b !~ c;", "0a 38 00 19 28 0a 39 00 2f 0a 3a 00 30 0a 3b 00 0f"},
        TokenCase{"x = a @ b | c & d; x @= 1; x |= 1; x &= 1;",
                  "0a 38 00 19 0a 39 00 2a 0a 3a 00 2b 0a 3b 00 29 0a 3c 00 0f"
                  " 0a 38 00 1a 2a 08 01 00 00 00 0f   0a 38 00 1a 2b 08 01 00 00 00 0f"
                  " 0a 38 00 1a 29 08 01 00 00 00 0f"},
        TokenCase{"x = a ^ b % c * d; x ^= 2; x %= 3; x *= 4; x -= 5;",
                  "0a 38 00 19 0a 39 00 34 0a 3a 00 1d 0a 3b 00 1b 0a 3c 00 0f"
                  " 0a 38 00 1a 34 08 02 00 00 00 0f   0a 38 00 1a 1d 08 03 00 00 00 0f"
                  " 0a 38 00 1a 1b 08 04 00 00 00 0f   0a 38 00 1a 1f 08 05 00 00 00 0f"},
        TokenCase{"x = a != b == c <= d >= e < f > g;",
                  "0a 38 00 19 0a 39 00 27 0a 3a 00 26 0a 3b 00 23 0a 3c 00 25 0a 3d 00 22"
                  " 0a 3e 00 24 0a 3f 00 0f"},
        TokenCase{"x = -a + !b - +c;", "0a 38 00 19 1f 0a 39 00 1e 2c 0a 3a 00 1f 1e 0a 3b 00 0f"},
        TokenCase{"x = $1 $$2;", "0a 38 00 19 04 08 01 00 00 00 05 08 02 00 00 00 0f"},
        // Byte 0xEF is explicit concatenation; implicit concatenation writes nothing.
        TokenCase{"x = a \xEF b; x \xEF= \"s\"; x = a b;",
                  "0a 38 00 19 0a 39 00 35 0a 3a 00 0f   0a 38 00 1a 35 03 00 00 0f"
                  " 0a 38 00 19 0a 39 00 0a 3a 00 0f"},
        TokenCase{"x = a[1, 2][3];",
                  "0a 38 00 19 0a 39 00 16 08 01 00 00 00 18 08 02 00 00 00 17"
                  " 16 08 03 00 00 00 17 0f"},
        // Numbers: octal, the switch to decimal at 8 or 9, hexadecimal, the
        // unsigned re-read, fractions, D exponents, three exponent digits.
        TokenCase{"x = 0123;", "0a 38 00 19 08 53 00 00 00 0f"},
        TokenCase{"x = 0128;", "0a 38 00 19 08 80 00 00 00 0f"},
        TokenCase{"x = 0x1F;", "0a 38 00 19 08 1f 00 00 00 0f"},
        TokenCase{"x = 4294967295;", "0a 38 00 19 08 ff ff ff ff 0f"},
        TokenCase{"x = 2147483648;", "0a 38 00 19 08 00 00 00 80 0f"},
        TokenCase{"x = 12 ;", "0a 38 00 19 08 0c 00 00 00 0f"},
        TokenCase{"x = .5;", "0a 38 00 19 09 00 00 00 00 00 00 e0 3f 0f"},
        TokenCase{"x = 1.5;", "0a 38 00 19 09 00 00 00 00 00 00 f8 3f 0f"},
        TokenCase{"x = 2.5D1;", "0a 38 00 19 09 00 00 00 00 00 00 39 40 0f"},
        TokenCase{"x = 1e1234;", "0a 38 00 19 09 f1 72 f8 a5 25 34 78 59 08 04 00 00 00 0f"},
        // Quoted constants: "" is the empty text; equal decoded texts share an
        // index however their escapes are written; three quotes are a quote.
        TokenCase{"x = \"\"; y = \"a\\n\"; z = \"a\\012\";",
                  "0a 38 00 19 03 00 00 0f  0a 39 00 19 03 01 00 0f  0a 3a 00 19 03 01 00 0f"},
        TokenCase{"x = 'a'; y = '''; z = '\\t';",
                  "0a 38 00 19 07 61 0f  0a 39 00 19 07 27 0f  0a 3a 00 19 07 09 0f"},
        TokenCase{"x = /a\\/b/; y = /a\\/b/; z = /a\\x2fb/;",
                  "0a 38 00 19 06 06 00 0f  0a 39 00 19 06 06 00 0f  0a 3a 00 19 06 07 00 0f"},
        // Built-in variables are table indexes 0..55, with C/M for the
        // shared names and the _CREATE/_LACCESS spellings.
        TokenCase{"NR = CLENGTH + MSTART + FILEDATE_CREATE + DELAY_INPUT_PARSE + Orvik_Path;",
                  "0a 0c 00 19 0a 01 00 1e 0a 05 00 1e 0a 2d 00 1e 0a 37 00 1e 0a 20 00 0f"},
        // Built-in names and the ids their letters select.
        TokenCase{"print 1; printf 2; fprint 3; fprintf(4, 5);",
                  "0c 01 00 08 01 00 00 00 0f   0c 03 00 08 02 00 00 00 0f"
                  " 0c 02 00 08 03 00 00 00 0f   0c 04 00 14 08 04 00 00 00 18 08 05 00 00 00 15 0f"},
        TokenCase{"x = srchrecord(a) fsrchrecord(a, b) log10(1) acos(1) rand();",
                  "0a 38 00 19  0c 0b 00 14 0a 39 00 15  0c 0c 00 14 0a 39 00 18 0a 3a 00 15"
                  " 0c 37 00 14 08 01 00 00 00 15  0c 35 00 14 08 01 00 00 00 15  0c 3b 00 14 15 0f"},
        TokenCase{"delete x[1]; deletea y;",
                  "3a 0a 38 00 16 08 01 00 00 00 17 0f   3b 0a 39 00 0f"},
        TokenCase{"next; cycle; endfile; exit; exit 3;",
                  "46 0f 39 0f 40 0f 41 0f 41 08 03 00 00 00 0f"}));

TEST(Scanner, InterningSharesDecodedTextsAcrossTheUtility) {
    statement_bytes("x = \"\"; y = \"a\\n\"; z = \"a\\012\";");
    ASSERT_EQ(g_string_constants.size(), 2u);
    EXPECT_EQ(g_string_constants.text(0)->view(), "");
    EXPECT_EQ(g_string_constants.text(1)->view(), "a\n");
    // Regular expressions keep their text as written: two spellings, two entries.
    statement_bytes("x = /a\\/b/; z = /a\\x2fb/;");
    ASSERT_EQ(g_regex_constants.size(), 8u);
    EXPECT_EQ(g_regex_constants.text(6)->view(), "a\\/b");
    EXPECT_EQ(g_regex_constants.text(7)->view(), "a\\x2fb");
}

TEST(Scanner, IdentifierOfMoreThan1024CharactersSplits) {
    std::string name(1030, 'q');
    Bytes b = statement_bytes("x = " + name + ";");
    EXPECT_EQ(to_hex(b), "0a 38 00 19 0a 39 00 0a 3a 00 0f");
    EXPECT_EQ(var_name(57)->view().size(), 1024u);
    EXPECT_EQ(var_name(58)->view(), "qqqqqq");
}

TEST(Scanner, CommentsAndLineMarkers) {
    fresh_compiler();
    compile("BEGIN {\nx = 1; # a comment }\n}");
    // Each line feed passed inside the action writes a marker for the line
    // that follows it; the comment hides the brace on line 2.
    EXPECT_EQ(to_hex(piece(g_utility.begin_actions.at(0))),
              to_hex(hex("02 01 00 00 12  02 02 00 00  0a 38 00 19 08 01 00 00 00 0f"
                         " 02 03 00 00 13 11 11")));
}

TEST(Scanner, CommentAtTheVeryEndOfTheTextIsEmpty) {
    fresh_compiler();
    compile("BEGIN { x; } #");
    EXPECT_EQ(g_utility.begin_actions.size(), 1u);
}

TEST(Scanner, LongQuotedConstantIsKeptWhole) {
    std::string text(3000, 'z');
    statement_bytes("x = \"" + text + "\";");
    ASSERT_EQ(g_string_constants.size(), 1u);
    EXPECT_EQ(g_string_constants.text(0)->view(), text);
}

TEST(Scanner, EscapedLineFeedContinuesAStringOnTheNextNonEmptyLine) {
    fresh_compiler();
    compile("BEGIN { x = \"ab\\\n   \n\t cd\"; }");
    ASSERT_EQ(g_string_constants.size(), 1u);
    EXPECT_EQ(g_string_constants.text(0)->view(), "abcd");
}

TEST(Scanner, ConstantsEndAtADecodedNul) {
    statement_bytes("x = \"ab\\0cd\"; y = '\\0';");
    ASSERT_EQ(g_string_constants.size(), 1u);
    EXPECT_EQ(g_string_constants.text(0)->view(), "ab");
}

struct EscapeCase {
    const char* text;
    int value;
    int consumed;  // characters up to and including the last one consumed
};

class Escapes : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(Escapes, DecodeOneCharacter) {
    const EscapeCase& c = GetParam();
    std::size_t used = 0;
    EXPECT_EQ(decode_escape(c.text, 0, used), c.value) << c.text;
    EXPECT_EQ(static_cast<int>(used), c.consumed) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, Escapes,
    ::testing::Values(EscapeCase{"a", 'a', 1}, EscapeCase{"\\n", 10, 2}, EscapeCase{"\\N", 10, 2},
                      EscapeCase{"\\T", 9, 2}, EscapeCase{"\\s", 32, 2}, EscapeCase{"\\S", 32, 2},
                      EscapeCase{"\\a", 7, 2}, EscapeCase{"\\b", 8, 2}, EscapeCase{"\\f", 12, 2},
                      EscapeCase{"\\r", 13, 2}, EscapeCase{"\\v", 11, 2},
                      EscapeCase{"\\012", 10, 4}, EscapeCase{"\\1011", 65, 4},
                      EscapeCase{"\\777", 0xFF, 4}, EscapeCase{"\\x41", 0x41, 4},
                      EscapeCase{"\\X4a", 0x4a, 4}, EscapeCase{"\\x001", 1, 5},
                      EscapeCase{"\\xg", 'x', 2}, EscapeCase{"\\.", '.', 2},
                      EscapeCase{"\\\\", '\\', 2}, EscapeCase{"\\8", '8', 2},
                      EscapeCase{"\\", 0, 1}));

}  // namespace
}  // namespace orvik
