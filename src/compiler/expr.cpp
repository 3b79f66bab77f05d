// The expression compiler: a recursive descent with one routine per
// precedence level that checks the syntax, tracks operand kinds on the scan
// stack, inserts the skip offsets of && || ?: and deferred arguments, and
// checks built-in calls against their signatures. The tokens themselves are
// already in the ActionString where the scanner wrote them.
#include "compiler/keywords.h"
#include "compiler/precedence.h"
#include "compiler/state.h"
#include "driver/diag.h"

namespace orvik::cc {

namespace {

// Operand kinds.
constexpr uint16_t K_STRING = 3, K_NUMBER = 8, K_VARIABLE = 10, K_LOCAL = 11;

// These are the kinds that can be assigned, incremented, subscripted or searched with `in`. Fields
// and match parts also carry K_VARIABLE, so `$2 = x` passes.
bool is_variable(uint16_t k) { return k == K_VARIABLE || k == K_LOCAL; }

// Marks the parameters named like the local just scanned as used as arrays.
void mark_array_parameter() {
    if (g.current_function < 0) return;
    UserFunction& f = g_utility.functions[g.current_function];
    const std::vector<std::string>& names = g_utility.frames[f.frame];
    std::size_t n = f.param_count;
    // With `...` the last two counted parameters are left out, so a count of 4 leaves the first 2
    // to be marked; a count below 2 gives 0 instead of wrapping the unsigned value.
    if (f.varargs) n = n >= 2 ? n - 2 : 0;
    for (std::size_t i = 0; i < n && i < names.size(); ++i)
        if (names[i] == g.last_local) f.array_flags[i] = 1;
}

// The flag matters to the scanner for `/` alone: true makes it open a regular expression, false
// makes it division or `/=`.
void scan(bool operand_expected) { next_token(operand_expected); }

// ---- the two-operand levels ------------------------------------------------

void compile_conditional();
void compile_exponent();

void compile_level(int level);

void compile_next(int level) {
    if (level == L_MULTIPLICATIVE) compile_exponent();
    else compile_level(level + 1);
}

void compile_level(int level) {
    compile_next(level);
    if (level == L_IN) {
        while (g.current == T_IN) {
            g.in_seen = true;
            scan(false);
            // Operators chain to the left: in `a in b in c` the second `in` finds the number
            // pushed for the first one, which does not set in_left_var.
            if (is_variable(pop_kind())) g.in_left_var = true;
            compile_primary();
            uint16_t k = pop_kind();
            if (!is_variable(k)) report_error(E_IN_NEEDS_ARRAY);
            if (g.in_function && k == K_LOCAL) mark_array_parameter();
            push_kind(K_NUMBER);
        }
        return;
    }
    if (level == L_CONCAT) {
        while (starts_concatenated(g.current)) {
            pop_kind();
            // With implicit concatenation the current token already starts the next operand, so
            // only an explicit operator is stepped over. Plus and minus do not start such an
            // operand: `a -1` is a subtraction.
            if (g.current == T_CONCAT) scan(true);
            compile_next(level);
            pop_kind();
            push_kind(K_STRING);
        }
        return;
    }
    while (level_operator(level, g.current)) {
        pop_kind();
        scan(true);
        compile_next(level);
        pop_kind();
        push_kind(K_NUMBER);
    }
}

// Levels 4 and 5: only the first operator of a chain carries the distance to
// the first code after the whole chain; the words of the later ones stay 0.
void compile_logical(int op) {
    if (op == T_OR) compile_logical(T_AND);
    else compile_level(L_BOR);
    std::size_t w = 0;
    bool first = true;
    while (g.current == op) {
        // The word must be reserved before the next scan, which writes the right operand's first
        // token straight behind it.
        std::size_t word = reserve_word();
        if (first) w = word;
        first = false;
        bool saved = g.deferred;
        // Set before the scan and restored only after the token following the operand is read, so
        // both ends of the distance stay in one piece. The saved value keeps an enclosing deferred
        // part in force.
        g.deferred = true;
        pop_kind();
        scan(true);
        if (op == T_OR) compile_logical(T_AND);
        else compile_level(L_BOR);
        pop_kind();
        push_kind(K_NUMBER);
        g.deferred = saved;
        // Patched again after each operand, so the last one decides. For `a && b && c` with 3-byte
        // globals from offset 0, the word is at 4; it gets 9 - 4 = 5 first, then 15 - 4 = 11.
        patch_word(w, g.out->token_start - w);
    }
}

// Level 3, right-associative: both words count from the first one.
void compile_conditional() {
    compile_logical(T_OR);
    while (g.current == T_QUEST) {
        std::size_t f = reserve_word();
        reserve_word();
        bool saved = g.deferred;
        g.deferred = true;
        scan(true);
        pop_kind();
        compile_assignment();
        pop_kind();
        if (g.current != T_COLON) report_error(E_CONDITIONAL_NO_COLON);
        // The colon is already written, so write() is the start of the third operand, while
        // token_start would be the colon itself. For `a ? b : c` with 3-byte globals from offset
        // 0, f is 4 and this word gets 12 - 4 = 8.
        patch_word(f, g.out->write() - f);
        scan(true);
        {
            NestingGuard guard;
            // The third operand is a conditional, not an assignment: in `a ? b : c = d` the `=`
            // meets the finished conditional, whose kind is K_NUMBER, and is rejected.
            compile_conditional();
        }
        g.deferred = saved;
        patch_word(f + 2, g.out->token_start - f);
        pop_kind();
        push_kind(K_NUMBER);
    }
}

// Level 17, right-associative.
void compile_exponent() {
    compile_primary();
    while (g.current == T_POW) {
        pop_kind();
        scan(true);
        NestingGuard guard;
        // Recursing for the right operand groups `2^3^2` as `2^(3^2)`.
        compile_exponent();
        pop_kind();
        push_kind(K_NUMBER);
    }
}

// ---- built-in calls ----------------------------------------------------------

bool is_deferred(const BuiltinSignature& sig, int number) {
    // Argument n is bit n - 1, so a mask of 6 defers arguments 2 and 3. The range test keeps the
    // shift within the 16-bit mask.
    return number >= 1 && number <= 16 && (sig.deferred & (1u << (number - 1))) != 0;
}

// Scans the first token of argument `number` (1-based); a deferred argument
// keeps its first token in the current piece, since code 82 goes before it.
void scan_argument_start(const BuiltinSignature& sig, int number) {
    bool saved = g.deferred;
    if (is_deferred(sig, number)) g.deferred = true;
    scan(true);
    g.deferred = saved;
}

// The argument list of a built-in call; returns the number of arguments
// (their kinds stay on the scan stack).
int compile_arguments(const BuiltinSignature& sig) {
    std::size_t base = g.scan_stack.size();
    for (int i = 1;; ++i) {
        bool deferred_arg = is_deferred(sig, i);
        std::size_t d = 0;
        bool saved = g.deferred;
        if (deferred_arg) {
            static const uint8_t code[3] = {T_DEFERRED, 0, 0};
            std::size_t at = g.out->token_start;
            // The argument's first token is already written, so the code and its word are pushed
            // in before it. Inserted at 10 before a 3-byte global, the word is at 11 and the next
            // token at 16, giving a distance of 5.
            insert_at(at, code, 3);
            d = at + 1;
            g.deferred = true;
        }
        compile_assignment();
        if (deferred_arg) {
            patch_word(d, g.out->token_start - d);
            g.deferred = saved;
        }
        if (g.current != T_COMMA) break;
        scan_argument_start(sig, i + 1);
    }
    // An empty expression pushes no kind, so `print;` counts 0 arguments.
    return static_cast<int>(g.scan_stack.size() - base);
}

uint16_t argument_kind(int argc, int i) { return g.scan_stack[g.scan_stack.size() - argc + i]; }

void compile_builtin_call(int id) {
    const BuiltinSignature* sig = builtin_signature(id);
    if (!sig) report_error(E_BAD_FUNCTION_CALL);
    bool bare = false;
    int argc = 0;
    if (g.current == T_LPAREN) {
        scan_argument_start(*sig, 1);
        if (g.current != T_RPAREN) argc = compile_arguments(*sig);
        if (g.current != T_RPAREN) report_error(E_CALL_NO_RPAREN);
        scan(false);
    } else {
        if (!sig->bare) report_error(E_CALL_WITHOUT_PARENS, sig->name);
        bare = true;
    }
    // Bit argc of the mask allows that count: 6 allows one or two arguments. The mask has 8 bits,
    // hence the limit. The error waits until the end, and the checks below test `wrong` first so
    // that argument_kind is not asked for an argument that was not given.
    bool wrong = argc >= 8 || !(sig->counts & (1u << argc));
    if (!sig->special) {
        if (sig->counts == 0) wrong = false;
        switch (id) {
            case B_PRINT:
            case B_FPRINT:
                if (bare) argc = compile_arguments(*sig);
                if (id == B_FPRINT && argc == 0) report_error(E_FPRINT_NEEDS_ARGUMENT);
                break;
            case B_PRINTF:
            case B_SPRINTF:
                if (bare) argc = compile_arguments(*sig);
                if (argc == 0) report_error(E_PRINTF_NEEDS_ARGUMENT);
                break;
            case B_FPRINTF:
                if (argc < 2) report_error(E_FPRINTF_NEEDS_TWO);
                break;
            case B_GETLINE:
                if (!wrong && argc == 1 && !is_variable(argument_kind(argc, 0))) report_error(E_GETLINE_NEEDS_VARIABLE);
                break;
            case B_FGETLINE:
                if (!wrong && argc == 2 && !is_variable(argument_kind(argc, 1))) report_error(E_FGETLINE_NEEDS_VARIABLE);
                break;
            case B_SPLIT:
                if (!wrong && !is_variable(argument_kind(argc, 1))) report_error(E_SPLIT_NEEDS_VARIABLE);
                break;
            case B_JUSTIFY:
                if (!wrong && !is_variable(argument_kind(argc, 0))) report_error(E_JUSTIFY_NEEDS_VARIABLE);
                break;
            case B_ROTATE:
                if (!wrong && !is_variable(argument_kind(argc, 0))) report_error(E_ROTATE_NEEDS_VARIABLE);
                break;
            case B_PD_SYM:
            case B_UD_SYM:
                if (!wrong && argc == 2 && !is_variable(argument_kind(argc, 1))) report_error(E_SYM_NEEDS_VARIABLE);
                break;
            default:
                break;
        }
    }
    for (int i = 0; i < argc; ++i) pop_kind();
    if (wrong) report_error(E_ARGUMENT_COUNT, sig->name);
    push_kind(sig->result);
}

}  // namespace

void push_kind(uint16_t kind) {
    if (g.scan_stack.size() >= kMaxScanStack) report_error(E_SCAN_STACK_OVERFLOW);
    g.scan_stack.push_back(kind);
}

uint16_t pop_kind() {
    // A missing operand can surface here: in `a + ;` the right side pushes nothing, so with
    // nothing beneath it this pop finds the stack empty.
    if (g.scan_stack.empty()) report_error(E_SCAN_STACK_UNDERFLOW);
    uint16_t k = g.scan_stack.back();
    g.scan_stack.pop_back();
    return k;
}

void compile_expression_list() {
    bool have = false;
    uint16_t last = 0;
    for (;;) {
        std::size_t depth = g.scan_stack.size();
        compile_assignment();
        // Only the last value of the list counts, and an empty expression adds none. The list
        // therefore leaves one kind at most, however many commas it has.
        if (g.scan_stack.size() > depth) {
            last = pop_kind();
            have = true;
        }
        if (g.current != T_COMMA) break;
        scan(true);
    }
    if (have) push_kind(last);
}

void compile_assignment() {
    compile_conditional();
    if (g.current == T_ASSIGN || g.current == T_OPASSIGN) {
        // The right side of an assignment declares no locals.
        int saved = g.declaring;
        // Cleared before the scan, because that scan would otherwise declare a name on the right
        // as the next local instead of looking it up.
        g.declaring = 0;
        scan(true);
        NestingGuard guard;
        compile_assignment();
        g.declaring = saved;
        pop_kind();
        uint16_t left = pop_kind();
        if (!is_variable(left)) report_error(E_ASSIGN_LEFT_NOT_VARIABLE);
        push_kind(left);
    }
}

void compile_primary() {
    NestingGuard guard;
    uint16_t kind = 0;
    switch (g.current) {
        case T_STRING: case T_REGEX: case T_CHAR: case T_INT: case T_FLOAT: case T_GLOBAL:
        case T_LOCAL:
            // The token code doubles as the operand kind, so K_VARIABLE and K_LOCAL must equal
            // T_GLOBAL and T_LOCAL.
            kind = static_cast<uint16_t>(g.current);
            scan(false);
            break;
        case T_FIELD:
        case T_MATCHPART:
            scan(false);
            // The inner call also takes subscripts and postfix operators, so `$i++` groups as
            // `$(i++)` and `$a[1]` as `$(a[1])`.
            compile_primary();
            pop_kind();
            kind = K_VARIABLE;
            break;
        case T_BUILTIN: {
            // Read before the scan, since the next token may be a built-in name too and would
            // overwrite it.
            int id = g.last_builtin;
            scan(false);
            compile_builtin_call(id);
            kind = pop_kind();
            break;
        }
        case T_SEMI:
        case T_END:
            return;  // an empty expression
        case T_LPAREN:
            scan(true);
            if (g.current != T_RPAREN) {
                compile_expression_list();
                kind = pop_kind();
            } else {
                // A call of a user function parses here as a global name followed by a
                // parenthesised operand, so `f()` needs the empty pair to be accepted.
                kind = K_NUMBER;
            }
            if (g.current != T_RPAREN) report_error(E_GROUP_NO_RPAREN);
            scan(false);
            break;
        case T_PLUS:
        case T_MINUS:
        case T_COMPL:
        case T_NOT:
            scan(true);
            // Unary operators bind tighter than the power operator: `-2^2` groups as `(-2)^2`.
            compile_primary();
            pop_kind();
            kind = K_NUMBER;
            break;
        case T_INCR:
        case T_DECR:
            scan(false);
            compile_primary();
            kind = pop_kind();
            if (!is_variable(kind)) report_error(E_PRE_INCR_NEEDS_VARIABLE);
            break;
        default:
            report_error(E_UNDEFINED_SYMBOL);
            return;
    }
    push_kind(kind);

    if (g.current == T_LBRACKET) {
        uint16_t k = pop_kind();
        if (!is_variable(k)) report_error(E_SUBSCRIPT_NEEDS_VARIABLE);
        // Must come before the index is scanned: in `p[i]` a local `i` would replace `p` in
        // last_local.
        if (g.in_function && k == K_LOCAL) mark_array_parameter();
        int groups = 0;
        for (;;) {
            scan(false);
            if (g.current == T_RBRACKET) report_error(E_MISSING_INDEX);
            compile_expression_list();
            if (g.current != T_RBRACKET) report_error(E_INDEX_NO_RBRACKET);
            scan(false);
            ++groups;
            if (g.current != T_LBRACKET) break;
        }
        // Stored after the groups are compiled, because primaries inside the brackets set it as
        // well: `a[b[1]][2]` ends with 2.
        g.subscript_count = groups;
        for (int i = 0; i < groups; ++i) pop_kind();
        push_kind(k);
    } else {
        g.subscript_count = 0;
    }
    // Coming after the subscripts, this applies to the element in `a[1]++`.
    if (g.current == T_INCR || g.current == T_DECR) {
        uint16_t k = pop_kind();
        if (!is_variable(k)) report_error(E_POST_INCR_NEEDS_VARIABLE);
        scan(true);
        push_kind(k);
    }
}

}  // namespace orvik::cc
