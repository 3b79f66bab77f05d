// Damaged internal form and hostile nesting: every one ends in a clear error
// report (or runs), never in a crash; the value-stack limit stops deep
// expressions.
#include <cstdint>
#include <random>

#include "compiler/tokens.h"
#include "unit/eval/cases.h"

namespace orvik::test {

namespace {

using Bytes = std::vector<uint8_t>;

Bytes word(uint16_t w) { return {static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8)}; }

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

}  // namespace

TEST(Robustness, StackedValuesOverflowTheValueStack) {
    // 500 arguments stack 500 values; the copy of the last one's left operand
    // into a temporary needs one more.
    auto arguments = [](int n) {
        std::string list;
        for (int i = 0; i < n; ++i) list += i ? ", x + 1" : "x + 1";
        return list;
    };
    expect_error("BEGIN { print " + arguments(500) + "; }", "Error (6070): Stack Overflow", 6);
    Outcome r = run_utility("BEGIN { x = 1; print " + arguments(499) + "; }");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.size(), 499u * 2);
    // Nesting as deep as the compiler accepts runs.
    std::string nested = "x";
    for (int i = 0; i < 90; ++i) nested = "x = 1 + (" + nested + ")";
    r = run_utility("BEGIN { " + nested + "; print x; }");
    EXPECT_EQ(r.out, "90\n");
    EXPECT_EQ(r.status, 0);
}

TEST(Robustness, DamagedForms) {
    struct Row {
        Bytes action;
        std::vector<Bytes> blocks;
        std::string error;
    };
    const std::vector<Row> rows = {
        // A code that cannot start an operand.
        {{T_LBRACE, T_COLON, T_SEMI, T_RBRACE, T_END}, {}, "Error (4070): Undefined Symbol."},
        {{T_LBRACE, 0xC8, T_SEMI, T_RBRACE, T_END}, {}, "Error (4070): Undefined Symbol."},
        // An `if` whose block does not exist, and a block that contains itself.
        {cat({{T_IF}, word(7), word(0), {T_LPAREN, T_INT, 1, 0, 0, 0, T_RPAREN, T_HEADER_END, T_END}}),
         {},
         "Error (4080): Internal Error #200"},
        {cat({{T_WHILE}, word(1), {T_LPAREN, T_INT, 1, 0, 0, 0, T_RPAREN, T_HEADER_END, T_END}}),
         {cat({{T_WHILE}, word(1), {T_LPAREN, T_INT, 1, 0, 0, 0, T_RPAREN, T_HEADER_END, T_END}})},
         "Error (4080): Internal Error #200"},
        // A built-in call whose argument list does not end with `)`.
        {{T_BUILTIN, 17, 0, T_LPAREN, T_INT, 1, 0, 0, 0, T_SEMI, T_END}, {},
         "Error (4140): Missing ')' for Function Call."},
        // deletea of a subscripted reference (the compiler never writes one).
        {{T_LBRACE, T_DELETEA, T_GLOBAL, 0, 0, T_LBRACKET, T_INT, 1, 0, 0, 0, T_RBRACKET, T_SEMI,
          T_RBRACE, T_END},
         {},
         "Error (4095): Attempt To Delete Array Element With 'deletea' Statement."},
        // A user-function call whose argument list does not end with `)`.
        {{T_FUNC, 0, 0, T_LPAREN, T_INT, 1, 0, 0, 0, T_SEMI, T_END}, {},
         "Error (4450): Missing ')' for Function Call."},
        // A built-in id outside 1..65.
        {{T_BUILTIN, 66, 0, T_LPAREN, T_RPAREN, T_SEMI, T_END}, {},
         "Error (4440): Bad Function Call - Internal Error."},
        // A local reference to a scope that is not open.
        {cat({{T_LOCAL}, word(3), word(0), {T_SEMI, T_END}}), {},
         "Error (4490): Internal Error - Misalignment Of Local List (  3)."},
    };
    for (const Row& row : rows) {
        std::vector<std::vector<uint8_t>> pieces{row.action};
        std::vector<std::vector<std::vector<uint8_t>>> blocks;
        for (const Bytes& b : row.blocks) blocks.push_back({b});
        Outcome r = run_form(pieces, blocks);
        EXPECT_EQ(first_error_line(r), row.error);
        EXPECT_EQ(r.status, 4);
    }
}

TEST(Robustness, BuiltinWithoutHandler) {
    // These tests register no string built-ins: the call reports which one is missing.
    expect_error("BEGIN { x = length(\"abc\"); }",
                 "Error (4440): Bad Function Call - Internal Error. Function not available: length", 4);
}

TEST(Robustness, TruncatedAndRandomFormsNeverCrash) {
    // Token codes with plausible operands, cut at random places.
    std::mt19937 rng(20240601);
    std::uniform_int_distribution<int> code(0, 90), byte(0, 255), len(1, 60);
    for (int round = 0; round < 150; ++round) {
        Bytes b;
        int n = len(rng);
        for (int i = 0; i < n; ++i) {
            int c = code(rng);
            b.push_back(static_cast<uint8_t>(c));
            for (int k = 0; k < operand_size(static_cast<uint8_t>(c)); ++k)
                b.push_back(static_cast<uint8_t>(byte(rng) & 3));
        }
        Outcome r = run_form({b}, {{b}});
        // A run ends normally or with an error status; never with a signal
        // (128 + n) or a sanitizer report (status 1).
        EXPECT_TRUE(r.status == 0 || (r.status >= 2 && r.status <= 6)) << "round " << round << " status "
                                                                      << r.status << "\n" << r.err;
    }
}

}  // namespace orvik::test
