// The statement compiler: checks statement syntax, fills in the operands that
// statements carry (nested block numbers, header and label lengths, local
// frames) and sends every compound-statement body into an ActionString of
// its own in the nested block table.
#include "compiler/state.h"
#include "driver/diag.h"

namespace orvik::cc {

namespace {

// The result is dropped because the statement code reads the token from g.current.
void scan(bool operand_expected) { next_token(operand_expected); }

// Tests the current token without moving past it; the caller decides when to scan on.
void expect(int token, unsigned error) {
    if (g.current != token) report_error(error);
}

// The parenthesised expression of if, while, switch and do-while, with
// closing deferred throughout; the current token is its keyword or `while`.
void compile_header(unsigned no_open, unsigned no_close) {
    // Deferral keeps the header in one piece, so positions a caller noted before it still hold
    // when it patches a length. The closing parenthesis is still the current token on return.
    bool saved = g.deferred;
    g.deferred = true;
    scan(false);
    expect(T_LPAREN, no_open);
    scan(true);
    compile_expression_list();
    g.deferred = saved;
    pop_kind();
    expect(T_RPAREN, no_close);
}

// Compiles statements up to the closing brace. If the text ends first, the missing semicolon check
// in compile_statement reports it. At top level the brace stays the current token for the caller;
// otherwise the token after it is read.
void compile_compound(bool top_level) {
    bool saved_do = g.do_pending;
    bool saved_switch_body = g.switch_body;
    int saved_depth = g.scope_depth;
    // A do waiting outside has no claim on a `while` inside the braces. The flag is put back
    // before the token after the brace is scanned, since that token may be the `while` the do
    // waits for.
    g.do_pending = false;
    g.switch_body = g.in_switch;  // a compound statement directly under switch is its body
    scan(true);
    while (g.current != T_RBRACE) compile_statement(false);
    g.do_pending = saved_do;
    g.scope_depth = saved_depth;  // closes the scopes that `local` opened inside
    if (!top_level) scan(true);
    g.switch_body = saved_switch_body;
}

// The labels of one switch body; the current token is `case` or `default`.
void compile_labels() {
    // While this is set, compile_statement answers a further label with kNextCase or kNextDefault
    // instead of recursing, so this one loop handles the labels of the body in turn.
    // compile_switch restores the flag.
    g.labels_active = true;
    for (;;) {
        bool is_default = g.current == T_DEFAULT;
        // Two words precede the label: the block number of its statements and the length of the
        // label's code. Both are known only later and are patched in.
        std::size_t w1 = reserve_word();
        std::size_t w2 = reserve_word();
        if (is_default) {
            if (g.default_seen) report_error(E_SECOND_DEFAULT);
            g.default_seen = true;
        }
        std::size_t p = g.out->write();
        bool saved = g.deferred;
        g.deferred = true;
        scan(true);
        if (!is_default) {
            compile_expression_list();
            pop_kind();
        }
        g.deferred = saved;
        expect(T_COLON, E_CASE_NO_COLON);
        // The length runs from just after the two words and leaves out the header end byte: with p
        // at 12 and the write cursor at 19, the word gets 7.
        patch_word(w2, g.out->write() - p);
        put_byte(T_HEADER_END);
        ActionString* body = compile_nested(true);
        // A label without a body of its own keeps block number 0 and takes no entry in the block
        // table.
        std::size_t block = 0;
        if (body) {
            block = new_block();
            set_block(block, body);
        }
        patch_word(w1, block);
        // Without braces, as in `switch (x) case 1: s`, switch_body is false and a single label is
        // compiled; with braces the loop runs to the closing one.
        if (!(g.switch_body && g.current != T_RBRACE)) break;
    }
}

// The body is compiled before the condition, but its block number is written first, so the number
// is taken before compile_nested runs.
void compile_do() {
    bool saved_loop = g.in_loop, saved_do = g.do_pending;
    g.in_loop = true;
    // Stays set through body and condition, so that the `while` after the body arrives as
    // T_DO_WHILE, which is checked below.
    g.do_pending = true;
    std::size_t block = new_block();
    put_word(static_cast<uint16_t>(block));
    std::size_t w2 = reserve_word();
    std::size_t p = g.out->write();
    set_block(block, compile_nested(false));
    expect(T_DO_WHILE, E_DO_NO_WHILE);
    bool saved = g.deferred;
    g.deferred = true;
    scan(false);
    expect(T_LPAREN, E_DO_WHILE_NO_LPAREN);
    scan(true);
    compile_expression_list();
    g.deferred = saved;
    pop_kind();
    expect(T_RPAREN, E_DO_WHILE_NO_RPAREN);
    // Patched before the semicolon is scanned, so the length covers the condition up to its
    // closing parenthesis and no more. The semicolon is left for compile_statement to consume.
    patch_word(w2, g.out->write() - p);
    scan(true);
    expect(T_SEMI, E_DO_WHILE_NO_SEMI);
    g.do_pending = saved_do;
    g.in_loop = saved_loop;
}

void compile_for() {
    bool saved_loop = g.in_loop;
    g.in_loop = true;
    // Which form of `for` this is shows only after the first expression, so the kind byte starts
    // as kForIn and is overwritten through this position once a semicolon is met.
    std::size_t kind_pos = g.out->write();
    put_byte(kForIn);
    std::size_t block = new_block();
    put_word(static_cast<uint16_t>(block));
    std::size_t w2 = reserve_word();
    std::size_t p = g.out->write();
    bool saved = g.deferred;
    g.deferred = true;
    scan(false);
    expect(T_LPAREN, E_FOR_NO_LPAREN);
    // Cleared before the first expression so that an `in` from earlier code cannot make this
    // header look like a for-in.
    g.in_seen = false;
    g.in_left_var = false;
    scan(false);
    // The first and third parts may be empty, and are then skipped; the condition is passed to the
    // expression compiler in any case.
    if (g.current != T_SEMI) {
        compile_expression_list();
        pop_kind();
    }
    if (g.current == T_SEMI) {
        g.out->bytes[kind_pos] = kForThreePart;
        scan(true);
        compile_expression_list();
        pop_kind();
        expect(T_SEMI, E_FOR_CONDITION_NO_SEMI);
        scan(true);
        if (g.current != T_RPAREN) {
            compile_expression_list();
            pop_kind();
        }
        expect(T_RPAREN, E_FOR_STEP_NO_RPAREN);
    } else if (g.current == T_RPAREN && g.in_seen) {
        if (!g.in_left_var) report_error(E_FOR_IN_NEEDS_VARIABLE);
        g.in_seen = false;
    } else {
        // Reached, for example, by `for (x)`: the parenthesis closes without a semicolon or an
        // `in`.
        report_error(E_FOR_BAD_HEADER);
    }
    g.in_left_var = false;
    g.deferred = saved;
    patch_word(w2, g.out->write() - p);
    put_byte(T_HEADER_END);
    set_block(block, compile_nested(false));
    g.in_loop = saved_loop;
}

void compile_if() {
    std::size_t then_block = new_block();
    put_word(static_cast<uint16_t>(then_block));
    // Holds the number of the else block. It is patched only when an `else` follows, after the
    // first branch has been compiled.
    std::size_t w2 = reserve_word();
    compile_header(E_IF_NO_TEST, E_IF_NO_RPAREN);
    put_byte(T_HEADER_END);
    set_block(then_block, compile_nested(false));
    if (g.current == T_ELSE) {
        // The else branch is expressed by the patched word alone, so the last byte written is
        // taken out of the piece again.
        drop_last_byte();
        std::size_t else_block = new_block();
        patch_word(w2, else_block);
        set_block(else_block, compile_nested(false));
    }
}

void compile_local() {
    if (g_utility.frames.size() >= kMaxFrames) report_error(E_TOO_MANY_LOCALS);
    // Counts 1 plus the names declared. After `local a, b` it is 3: n is 2, the frame takes the
    // first two entries of local_names, and the reserved word gets 3.
    g.declaring = 1;
    std::size_t frame = g_utility.frames.size();
    put_word(static_cast<uint16_t>(frame));
    std::size_t w2 = reserve_word();
    // The name count is filled in after the list: keep it in this piece.
    bool saved = g.deferred;
    g.deferred = true;
    scan(false);
    compile_expression_list();
    g.deferred = saved;
    if (g.declaring == 1) report_error(E_LOCAL_WITHOUT_NAMES);
    std::size_t n = static_cast<std::size_t>(g.declaring - 1);
    g_utility.frames.emplace_back(g.local_names.begin(),
                                  g.local_names.begin() + static_cast<std::ptrdiff_t>(n));
    // Slots for depths not used before are filled with -1, meaning no frame.
    if (g.scope_frames.size() <= static_cast<std::size_t>(g.scope_depth))
        g.scope_frames.resize(g.scope_depth + 1, -1);
    g.scope_frames[g.scope_depth] = static_cast<int>(frame);
    patch_word(w2, n + 1);
    // The scope opens after the list has been compiled. A second `local` in the same braces goes
    // one level deeper, and compile_compound closes both by restoring the depth.
    ++g.scope_depth;
    g.declaring = 0;
}

void compile_switch() {
    std::size_t block = new_block();
    put_word(static_cast<uint16_t>(block));
    std::size_t w2 = reserve_word();
    std::size_t p = g.out->write();
    compile_header(E_SWITCH_NO_LPAREN, E_SWITCH_NO_RPAREN);
    patch_word(w2, g.out->write() - p);
    put_byte(T_HEADER_END);
    // Saved after the header and reset for the body, so a nested switch may have its own default,
    // and its first label starts a new compile_labels instead of ending the outer label. in_loop
    // is left alone, so `continue` still works in a switch inside a loop.
    bool saved_in_switch = g.in_switch, saved_labels = g.labels_active;
    bool saved_body = g.switch_body, saved_default = g.default_seen;
    g.in_switch = true;
    g.default_seen = false;
    g.labels_active = false;
    g.switch_body = false;
    set_block(block, compile_nested(false));
    g.in_switch = saved_in_switch;
    g.labels_active = saved_labels;
    g.switch_body = saved_body;
    g.default_seen = saved_default;
}

void compile_while() {
    bool saved_loop = g.in_loop, saved_do = g.do_pending;
    g.in_loop = true;
    // A while loop that is itself the body of a do must not pass the waiting do on to its own
    // body.
    g.do_pending = false;
    std::size_t block = new_block();
    put_word(static_cast<uint16_t>(block));
    compile_header(E_WHILE_NO_LPAREN, E_WHILE_NO_RPAREN);
    put_byte(T_HEADER_END);
    set_block(block, compile_nested(false));
    g.do_pending = saved_do;
    g.in_loop = saved_loop;
}

}  // namespace

// Starts with the statement's first token current and normally ends with the token after the
// statement current. Exceptions are a top-level compound, which stays on its brace, and a label
// that ends the previous label's statements.
void compile_statement(bool top_level) {
    NestingGuard guard;
    // Kinds an expression leaves on the stack beyond this depth are removed at the end, so
    // statements do not build on each other's leftovers.
    std::size_t depth = g.scan_stack.size();
    bool needs_semicolon = true;
    switch (g.current) {
        case T_SEMI:
        case T_END:
            break;  // an empty statement; at the end of the text the `;` is missing
        case T_LBRACE:
            compile_compound(top_level);
            needs_semicolon = false;
            break;
        case T_BREAK:
        case T_CONTINUE:
            // `break` is accepted in a loop or a switch, `continue` in a loop only.
            if (!g.in_loop && !(g.current == T_BREAK && g.in_switch)) report_error(E_BREAK_OUTSIDE_LOOP);
            scan(false);
            break;
        case T_CASE:
        case T_DEFAULT:
            if (!g.in_switch) report_error(E_CASE_OUTSIDE_SWITCH);
            needs_semicolon = false;
            if (g.labels_active) {
                // The next label ends the statements of the previous one.
                g.current = g.current == T_CASE ? kNextCase : kNextDefault;
                break;
            }
            compile_labels();
            break;
        case T_CYCLE:
        case T_NEXT:
        case T_ENDFILE:
            scan(true);
            break;
        case T_RETURN:
            if (!g.in_function) report_error(E_RETURN_OUTSIDE_FUNCTION);
            [[fallthrough]];
        case T_EXIT:
            scan(true);
            // The value is optional: `exit;` and `return;` compile no expression.
            if (g.current != T_SEMI) {
                compile_expression_list();
                pop_kind();
            }
            break;
        case T_DELETE: {
            scan(false);
            compile_primary();
            uint16_t k = pop_kind();
            if (k != 10 && k != 11) report_error(E_DELETE_NEEDS_VARIABLE);
            break;
        }
        case T_DELETEA: {
            scan(false);
            compile_primary();
            // Tested before the kind, so an operand with subscripts gets its own error.
            if (g.subscript_count != 0) report_error(E_DELETEA_INDEXED);
            uint16_t k = pop_kind();
            if (k != 10 && k != 11) report_error(E_DELETEA_NEEDS_VARIABLE);
            break;
        }
        case T_DO:
            compile_do();
            break;
        case T_FOR:
            compile_for();
            needs_semicolon = false;
            break;
        case T_IF:
            compile_if();
            needs_semicolon = false;
            break;
        case T_LOCAL_DECL:
            compile_local();
            break;
        case T_SWITCH:
            compile_switch();
            needs_semicolon = false;
            break;
        case T_WHILE:
            compile_while();
            needs_semicolon = false;
            break;
        default:
            compile_expression_list();
            pop_kind();
            break;
    }
    while (g.scan_stack.size() > depth) g.scan_stack.pop_back();
    // These statements end with a body that has already consumed its own semicolon or brace, or
    // stop at a label.
    if (!needs_semicolon) return;
    if (g.current != T_SEMI) report_error(E_NO_SEMICOLON);
    scan(true);
}

}  // namespace orvik::cc
