// Assembly of ActionStrings: writing codes and operands at the write cursor,
// closing full pieces (3072 bytes, code 14 and a zero byte), finishing an
// ActionString with its end code, compiling statement bodies into nested
// ActionStrings of their own, and the code walker.
#include "compiler/state.h"
#include "driver/diag.h"

namespace orvik::cc {

namespace {

// The current piece may grow past the close mark while closing is deferred;
// it must still fit a 16-bit length with its two closing bytes.
constexpr std::size_t kMaxContent = kMaxPieceBytes - 2;

void ensure_room(std::size_t n) {
    if (g.out->bytes.size() + n > kMaxContent) report_error(E_ACTION_TOO_LONG);
}

// Codes whose operands the compilers fill in after the scanner wrote them:
// a piece is never closed right behind one, or the operand would land in the
// next piece.
bool operands_pending(int code) {
    switch (code) {
        case T_AND:
        case T_OR:
        case T_QUEST:
        case T_CASE:
        case T_DEFAULT:
        case T_DO:
        case T_FOR:
        case T_IF:
        case T_LOCAL_DECL:
        case T_SWITCH:
        case T_WHILE:
            return true;
        default:
            return false;
    }
}

}  // namespace

void put_byte(uint8_t b) {
    ensure_room(1);
    g.out->bytes.push_back(b);
}

void put_word(uint16_t w) {
    put_byte(static_cast<uint8_t>(w));
    put_byte(static_cast<uint8_t>(w >> 8));
}

std::size_t reserve_word() {
    std::size_t pos = g.out->bytes.size();
    put_word(0);
    return pos;
}

void patch_word(std::size_t pos, std::size_t value) {
    // Distances stay inside one piece, whose length fits a word.
    store_word(g.out->bytes.data() + pos, static_cast<uint16_t>(value));
}

void drop_last_byte() {
    if (!g.out->bytes.empty()) g.out->bytes.pop_back();
}

void insert_at(std::size_t pos, const uint8_t* p, std::size_t n) {
    ensure_room(n);
    std::vector<uint8_t>& b = g.out->bytes;
    b.insert(b.begin() + static_cast<std::ptrdiff_t>(pos), p, p + n);
}

void write_line_marker() {
    put_byte(T_LINE);
    put_word(marker_line());
    put_byte(marker_file());
}

void check_piece() {
    Assembly& a = *g.out;
    if (g.pattern_mode) {
        // A pattern string is a single piece.
        if (a.write() >= kPieceSize) report_error(E_ACTION_TOO_LONG);
        return;
    }
    if (g.deferred || operands_pending(g.current) || a.write() < kPieceSize) return;
    if (a.closed.size() + 1 >= kMaxPieces) report_error(E_ACTION_TOO_LONG);
    std::vector<uint8_t> piece;
    piece.reserve(a.bytes.size() + 2);
    piece = a.bytes;
    piece.push_back(T_PIECE);
    piece.push_back(0);
    a.closed.push_back(std::move(piece));
    a.token_closed = true;
    a.closed_token_offset = a.token_start;
    a.bytes.clear();
    a.token_start = 0;
}

ActionString* finish_action_string(Assembly& a, std::size_t end) {
    ActionString s;
    s.pieces = std::move(a.closed);
    a.closed.clear();
    std::vector<uint8_t> last(a.bytes.begin(), a.bytes.begin() + static_cast<std::ptrdiff_t>(end));
    last.push_back(T_END);
    s.pieces.push_back(std::move(last));
    return g_utility.own(std::move(s));
}

ActionString* compile_nested(bool case_body) {
    Assembly* outer = g.out;
    Assembly inner;
    g.out = &inner;
    next_token(true);
    if (!case_body) {
        compile_statement(false);
    } else {
        while (g.current != T_RBRACE && g.current != kNextCase && g.current != kNextDefault)
            compile_statement(false);
        if (g.current == kNextCase) g.current = T_CASE;
        else if (g.current == kNextDefault) g.current = T_DEFAULT;
    }

    // The token that ended the body (with the line markers before it) belongs
    // to the enclosing ActionString, even when a piece was closed behind it.
    std::vector<uint8_t> body, tail;
    if (inner.token_closed) {
        std::vector<uint8_t>& p = inner.closed.back();
        auto off = static_cast<std::ptrdiff_t>(inner.closed_token_offset);
        body.assign(p.begin(), p.begin() + off);
        tail.assign(p.begin() + off, p.end() - 2);
        inner.closed.pop_back();
        tail.insert(tail.end(), inner.bytes.begin(), inner.bytes.end());
    } else {
        auto off = static_cast<std::ptrdiff_t>(inner.token_start);
        body.assign(inner.bytes.begin(), inner.bytes.begin() + off);
        tail.assign(inner.bytes.begin() + off, inner.bytes.end());
    }
    ActionString* result = nullptr;
    if (!(case_body && body.empty() && inner.closed.empty())) {
        inner.bytes = std::move(body);
        result = finish_action_string(inner, inner.bytes.size());
    }

    g.out = outer;
    std::size_t pos = outer->write();
    ensure_room(tail.size());
    outer->bytes.insert(outer->bytes.end(), tail.begin(), tail.end());
    outer->token_start = pos;
    outer->token_closed = false;
    return result;
}

std::size_t new_block() {
    if (g_utility.blocks.size() >= kMaxTableEntries) report_error(E_NO_MEMORY);
    g_utility.blocks.push_back(nullptr);
    return g_utility.blocks.size();
}

void set_block(std::size_t number, ActionString* a) { g_utility.blocks[number - 1] = a; }

NestingGuard::NestingGuard() {
    if (++g.nesting > kMaxNesting) report_error(E_SCAN_STACK_OVERFLOW);
}

}  // namespace orvik::cc

namespace orvik {

std::size_t next_code(const uint8_t* bytes, std::size_t size, std::size_t pos, uint8_t* code) {
    while (pos < size) {
        uint8_t c = bytes[pos++];
        if (c == T_GLOBAL || c == T_PIECE || c == T_END) {
            *code = c;
            return pos;
        }
        pos += operand_size(c);
    }
    *code = 0;
    return size;
}

std::size_t pattern_length(const uint8_t* bytes, std::size_t size) {
    std::size_t pos = 0;
    while (pos < size) {
        uint8_t c = bytes[pos++];
        if (c == T_END) return pos;
        pos += operand_size(c);
    }
    return 0;
}

std::size_t counted_pieces(const ActionString& a) {
    for (std::size_t i = 0; i < a.pieces.size(); ++i)
        if (!a.pieces[i].empty() && a.pieces[i].back() == T_END) return i + 1;
    return a.pieces.size();
}

ActionString* Utility::own(ActionString a) {
    owned_actions.push_back(std::make_unique<ActionString>(std::move(a)));
    return owned_actions.back().get();
}

PatternString* Utility::own(PatternString p) {
    owned_patterns.push_back(std::make_unique<PatternString>(std::move(p)));
    return owned_patterns.back().get();
}

GroupDescriptor* Utility::own(GroupDescriptor gd) {
    owned_groups.push_back(std::make_unique<GroupDescriptor>(std::move(gd)));
    return owned_groups.back().get();
}

Utility g_utility;

}  // namespace orvik
