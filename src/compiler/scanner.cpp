// The lexical scanner: reads Utility text from the line source and writes
// every token's code and inline operand straight into the ActionString being
// assembled (there is no token list). Names become variable indexes or local
// slots, constants become table indexes, line breaks become line markers.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "regex/escape.h"
#include "compiler/keywords.h"
#include "compiler/state.h"
#include "driver/diag.h"
#include "values/consts.h"
#include "values/number.h"
#include "values/vars.h"

namespace orvik::cc {

namespace {

// get_char's value for a NUL byte inside a line: it starts no token, and it
// must not be taken for the end of the text.
constexpr int kNulByte = 0x100;

bool is_ident_start(int c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool is_ident_char(int c) { return is_ident_start(c) || (c >= '0' && c <= '9'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_blank(int c) { return c == ' ' || c == '\t'; }

void put_long(int32_t v) {
    uint32_t u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) put_byte(static_cast<uint8_t>(u >> (8 * i)));
}

void put_double(double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    for (int i = 0; i < 8; ++i) put_byte(static_cast<uint8_t>(bits >> (8 * i)));
}

uint16_t table_index(uint32_t ix) {
    // Constants are referred to by 16-bit words.
    if (ix >= kMaxTableEntries) report_error(E_NO_MEMORY);
    return static_cast<uint16_t>(ix);
}

// ---- names -------------------------------------------------------------------

bool find_local(const std::string& name, int* scope, int* slot) {
    for (int d = g.scope_depth - 1; d >= 0; --d) {
        if (d >= static_cast<int>(g.scope_frames.size()) || g.scope_frames[d] < 0) continue;
        const std::vector<std::string>& names = g_utility.frames[g.scope_frames[d]];
        for (std::size_t i = 0; i < names.size(); ++i)
            if (names[i] == name) {
                *scope = d;
                *slot = static_cast<int>(i);
                return true;
            }
    }
    // An `execute` text also sees the locals open where it was called.
    if (g.mode == SourceMode::List && g_local_lookup) {
        LocalHit hit;
        if (g_local_lookup(name, &hit) && hit.scope != 0) {
            *scope = hit.scope - 1;
            *slot = hit.slot;
            return true;
        }
    }
    return false;
}

void write_local(int scope, int slot) {
    put_byte(T_LOCAL);
    put_word(static_cast<uint16_t>(scope));
    put_word(static_cast<uint16_t>(slot));
    g.current = T_LOCAL;
}

void declare_local(const std::string& name) {
    std::size_t slot = static_cast<std::size_t>(g.declaring - 1);
    if (slot >= kMaxLocalNames) report_error(g.ellipsis_allowed ? E_TOO_MANY_PARAMETERS : E_TOO_MANY_LOCALS);
    write_local(g.scope_depth, static_cast<int>(slot));
    if (g.local_names.size() <= slot) g.local_names.resize(slot + 1);
    g.local_names[slot] = name;
    ++g.declaring;
}

void ordinary_name(const std::string& name) {
    if (g.declaring) {
        declare_local(name);
        return;
    }
    int scope, slot;
    if (find_local(name, &scope, &slot)) {
        write_local(scope, slot);
        g.last_local = name;
        return;
    }
    int number = global_lookup(name);
    if (number == 0) number = var_add(name);
    put_byte(T_GLOBAL);
    put_word(static_cast<uint16_t>(number - 1));
    g.current = T_GLOBAL;
}

void scan_identifier(int first) {
    if (g.pushback_count) report_error(E_PARSE_1001);
    std::string name(1, static_cast<char>(first));
    while (name.size() < kMaxIdentifier && g.cursor < g.line.size() &&
           is_ident_char(static_cast<unsigned char>(g.line[g.cursor])))
        name += g.line[g.cursor++];

    int id = reserved_id(name);
    if (id == 0) {
        ordinary_name(name);
        return;
    }
    if (g.declaring) report_error(E_LOCAL_RESERVED_NAME);
    if (id < 100) {
        g.last_builtin = id;
        put_byte(T_BUILTIN);
        put_word(static_cast<uint16_t>(id));
        g.current = T_BUILTIN;
    } else if (id < 200) {
        int code = id - 46;
        if (id == 104 && name.size() >= 7) code = T_DELETEA;
        if (id == 119 && g.do_pending) code = T_DO_WHILE;
        put_byte(static_cast<uint8_t>(code));
        g.current = code;
    } else if (id < 300) {
        if (!g.pattern_mode) report_error(E_KEYWORD_MISUSED);
        put_byte(static_cast<uint8_t>(id - 125));
        g.current = id - 125;
    } else if (id < 400) {
        put_byte(T_GLOBAL);
        put_word(static_cast<uint16_t>(id - 300));
        g.current = T_GLOBAL;
    } else {
        // vargc and vargv: the two extra parameters of a function with `...`.
        if (!g.in_function || g.current_function < 0) report_error(E_VARARGS_OUTSIDE_FUNCTION);
        if (!g_utility.functions[g.current_function].varargs) report_error(E_VARARGS_NOT_DECLARED);
        int scope, slot;
        if (find_local(name, &scope, &slot)) {
            write_local(scope, slot);
            g.last_local = name;
            return;
        }
        report_error(global_lookup(name) ? E_VARARGS_NAME_GLOBAL : E_VARARGS_NAME_UNDEFINED);
    }
}

// ---- numbers -----------------------------------------------------------------

// Scans the numeric constant at the read cursor (it starts with a digit or
// with a point followed by a digit). `float_error` is the error number of a
// floating constant out of range.
void scan_number_text(unsigned float_error) {
    std::string_view rest(g.line.data() + g.cursor, g.line.size() - g.cursor);
    std::size_t matched = 0;
    int kind = number_kind(rest, &matched);
    if (kind == 0 || matched == 0) report_error(E_LEXICAL);  // cannot happen at a digit
    std::string_view text = rest.substr(0, matched);
    g.cursor += matched;
    std::string_view form = text;
    while (!form.empty() && is_blank(static_cast<unsigned char>(form.back())))
        form.remove_suffix(1);

    if (kind == 1 || kind == 2) {
        std::string s(form);
        for (char& c : s)
            if (c == 'd' || c == 'D') c = 'e';
        errno = 0;
        double d = std::strtod(s.c_str(), nullptr);
        if (errno == ERANGE) report_error(float_error, text);
        put_byte(T_FLOAT);
        put_double(d);
        g.current = T_FLOAT;
        return;
    }
    std::string_view digits = form;
    if (kind == 16) digits.remove_prefix(2);
    else if (kind == 8) digits.remove_prefix(1);
    uint64_t v = 0;
    bool too_big = false;
    for (char c : digits) {
        int d = is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
        v = v * static_cast<uint64_t>(kind) + static_cast<uint64_t>(d);
        if (v > 0xFFFFFFFFull) {
            too_big = true;
            break;
        }
    }
    // Above the signed range the text is read as unsigned and its bit
    // pattern kept (4294967295 is stored as -1).
    if (too_big) report_error(E_INT_CONSTANT_RANGE, text);
    put_byte(T_INT);
    put_long(static_cast<int32_t>(static_cast<uint32_t>(v)));
    g.current = T_INT;
}

void scan_number(int first) {
    unget_char(first);
    if (g.pushback_count) report_error(E_PARSE_1002);
    scan_number_text(E_FLOAT_CONSTANT_RANGE);
}

// ---- quoted constants --------------------------------------------------------

// Copies one quoted text from the read cursor up to (not including) the
// terminator or the end of the line; the first character is always taken. A
// backslash keeps the character after it, so an escaped terminator does not
// end the text; a backslash before a line feed continues the text on the
// next non-empty line.
void copy_quoted(std::string& dest, char terminator) {
    for (;;) {
        if (g.cursor >= g.line.size()) return;
        char c = g.line[g.cursor++];
        dest += c;
        if (c == '\\' && g.cursor < g.line.size()) {
            if (g.line[g.cursor] == '\n') {
                dest.pop_back();
                if (g.pattern_mode) report_error(E_QUOTED_LINE_IN_PATTERN);
                for (;;) {
                    if (read_utility_line()) report_error(E_UTILITY_ENDS_EARLY);
                    while (g.cursor < g.line.size() && is_blank(static_cast<unsigned char>(g.line[g.cursor])))
                        ++g.cursor;
                    if (g.cursor < g.line.size() && g.line[g.cursor] != '\n') break;
                }
            } else {
                dest += g.line[g.cursor++];
            }
        }
        if (g.cursor >= g.line.size() || g.line[g.cursor] == terminator) return;
    }
}

// The text with its escapes decoded; it ends at the first character that
// decodes to 0.
std::string decode_text(const std::string& raw) {
    std::string out;
    std::size_t pos = 0, used = 0;
    while (pos < raw.size()) {
        unsigned char v = decode_escape(raw, pos, used);
        if (v == 0) break;
        out += static_cast<char>(v);
        pos += used;
    }
    return out;
}

bool at_line_end() { return g.cursor >= g.line.size(); }

void scan_string() {
    if (g.pushback_count) report_error(E_PARSE_1004);
    put_byte(T_STRING);
    std::string raw;
    if (g.cursor < g.line.size() && g.line[g.cursor] == '"') {
        ++g.cursor;
    } else {
        copy_quoted(raw, '"');
        if (at_line_end()) report_error(E_STRING_UNENDED);
        ++g.cursor;
    }
    put_word(table_index(intern_string(decode_text(raw))));
    g.current = T_STRING;
}

void scan_char() {
    if (g.pushback_count) report_error(E_PARSE_1005);
    put_byte(T_CHAR);
    std::string raw;
    copy_quoted(raw, '\'');
    if (at_line_end()) report_error(E_CHAR_UNENDED);
    ++g.cursor;
    std::string text = decode_text(raw);
    if (text.size() > 1) report_error(E_CHAR_TOO_LONG);
    put_byte(text.empty() ? 0 : static_cast<uint8_t>(text[0]));
    g.current = T_CHAR;
}

void scan_regex() {
    if (g.pushback_count) report_error(E_PARSE_1003);
    put_byte(T_REGEX);
    if (g.cursor < g.line.size() && g.line[g.cursor] == '/') report_error(E_EMPTY_REGEX);
    std::string raw;
    copy_quoted(raw, '/');
    if (at_line_end()) report_error(E_REGEX_UNENDED);
    ++g.cursor;
    // The text is kept as written; like every constant it ends at a NUL.
    std::size_t nul = raw.find('\0');
    if (nul != std::string::npos) raw.resize(nul);
    put_word(table_index(intern_regex(raw)));
    g.current = T_REGEX;
}

// ---- operators ---------------------------------------------------------------

// True when the next character is `c` (consumed); otherwise it is pushed back.
bool follows(int c) {
    int n = get_char(false);
    if (n == c) return true;
    unget_char(n);
    return false;
}

void op(int code) {
    put_byte(static_cast<uint8_t>(code));
    g.current = code;
}

// `code` alone, or the compound assignment 26 `code` when '=' follows.
void op_or_assign(int code) {
    if (follows('=')) {
        put_byte(T_OPASSIGN);
        put_byte(static_cast<uint8_t>(code));
        g.current = T_OPASSIGN;
    } else {
        op(code);
    }
}

// Returns false when the token is returned without being written (and so
// without the piece check).
bool scan_other(int c, bool operand_expected) {
    switch (c) {
        case '(':
        case '[':
            if (g.pattern_mode) ++g.pattern_nesting;
            op(c == '(' ? T_LPAREN : T_LBRACKET);
            return true;
        case ')':
        case ']':
            if (g.pattern_mode && g.pattern_nesting > 0) --g.pattern_nesting;
            op(c == ')' ? T_RPAREN : T_RBRACKET);
            return true;
        case '}': op(T_RBRACE); return true;
        case ';': op(T_SEMI); return true;
        case ':': op(T_COLON); return true;
        case '?': op(T_QUEST); return true;
        case '{':
        case ',':
            if (g.pattern_mode && (c == '{' || g.pattern_nesting == 0)) {
                // They end the pattern; the structure parser reads them again.
                unget_char(c);
                g.current = c == '{' ? T_LBRACE : T_COMMA;
                return false;
            }
            op(c == '{' ? T_LBRACE : T_COMMA);
            return true;
        case '=': op(follows('=') ? T_EQ : T_ASSIGN); return true;
        case '!':
            if (follows('=')) op(T_NE);
            else if (follows('~')) op(T_NOT_MATCH);
            else op(T_NOT);
            return true;
        case '~': op(follows('~') ? T_MATCH : T_COMPL); return true;
        case '$': op(follows('$') ? T_MATCHPART : T_FIELD); return true;
        case '<':
            if (follows('=')) op(T_LE);
            else if (follows('<')) op_or_assign(T_SHL);
            else op(T_LT);
            return true;
        case '>':
            if (follows('=')) op(T_GE);
            else if (follows('>')) op_or_assign(T_SHR);
            else op(T_GT);
            return true;
        case '+':
            if (follows('+')) op(T_INCR);
            else op_or_assign(T_PLUS);
            return true;
        case '-':
            if (follows('-')) op(T_DECR);
            else op_or_assign(T_MINUS);
            return true;
        case '*': op_or_assign(T_MUL); return true;
        case '/':
            if (operand_expected) scan_regex();
            else op_or_assign(T_DIV);
            return true;
        case '%': op_or_assign(T_MOD); return true;
        case '^': op_or_assign(T_POW); return true;
        case '@': op_or_assign(T_BXOR); return true;
        case '&':
            if (follows('&')) op(T_AND);
            else op_or_assign(T_BAND);
            return true;
        case '|':
            if (follows('|')) op(T_OR);
            else op_or_assign(T_BOR);
            return true;
        case 0xEF: op_or_assign(T_CONCAT); return true;
        case '"': scan_string(); return true;
        case '\'': scan_char(); return true;
        case '.': {
            if (g.ellipsis_allowed) {
                if (follows('.') && follows('.')) {
                    g.current = T_ELLIPSIS;
                    return false;
                }
                report_error(E_ILLEGAL_POINT);
            }
            int n = get_char(false);
            if (!is_digit(n)) report_error(E_ILLEGAL_POINT);
            unget_char(n);
            unget_char('.');
            if (g.pushback_count) report_error(E_PARSE_1002);
            scan_number_text(E_POINT_CONSTANT_RANGE);
            return true;
        }
        default:
            report_error(E_LEXICAL);
            return false;
    }
}

}  // namespace

int get_char(bool skip_blanks) {
    if (g.pushback_count > 0) return g.pushback[--g.pushback_count];
    if (!g.has_text) return 0;
    if (skip_blanks)
        while (g.cursor < g.line.size() && is_blank(static_cast<unsigned char>(g.line[g.cursor])))
            ++g.cursor;
    if (g.cursor >= g.line.size()) return 0;
    unsigned char c = static_cast<unsigned char>(g.line[g.cursor++]);
    return c == 0 ? kNulByte : c;
}

void unget_char(int c) {
    if (c == 0) {
        g.pushback_count = 0;
        return;
    }
    if (g.cursor > 0) {
        --g.cursor;
        g.line[g.cursor] = c == kNulByte ? '\0' : static_cast<char>(c);
        return;
    }
    if (g.pushback_count < 15) g.pushback[g.pushback_count++] = c;
}

int next_token(bool operand_expected) {
    Assembly& a = *g.out;
    a.token_start = a.write();
    a.token_closed = false;
    g.current = T_END;
    for (;;) {
        int c = get_char(true);
        if (c == 0) return g.current;
        if (is_ident_start(c)) {
            scan_identifier(c);
            break;
        }
        if (is_digit(c)) {
            scan_number(c);
            break;
        }
        if (c == '\n') {
            if (g.pattern_mode) {
                // The line ends the pattern; the structure parser sees it again.
                unget_char('\n');
                g.current = T_LINE;
                return g.current;
            }
            read_utility_line();
            write_line_marker();
            continue;
        }
        if (c == '#') {
            g.pushback_count = 0;
            std::size_t lf = g.line.find('\n', g.cursor);
            g.cursor = lf == std::string::npos ? g.line.size() : lf;
            continue;
        }
        if (!scan_other(c, operand_expected)) return g.current;
        break;
    }
    check_piece();
    return g.current;
}

}  // namespace orvik::cc
