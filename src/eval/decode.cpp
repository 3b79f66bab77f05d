// Decoding of ActionStrings and pattern strings into executable trees: a
// recursive descent over the token codes that mirrors the expression and
// statement compilers level for level, run once per string. Operand sizes
// come from the one token table, the operator levels from the compiler's
// precedence table, and every node's routine is set with its kind. A form
// that breaks the rules the compiler keeps turns into a node that reports
// the error when it is reached.
#include <cstring>
#include <unordered_set>
#include <vector>

#include "compiler/actionstring.h"
#include "compiler/keywords.h"
#include "compiler/precedence.h"
#include "compiler/tokens.h"
#include "compiler/utility.h"
#include "driver/error_table.h"
#include "eval/fns.h"
#include "values/consts.h"
#include "values/reference.h"
#include "values/vars.h"

namespace orvik::ev {

// Sizes are rounded up to a multiple of 16, so a request for 20 bytes takes 32 and used_ stays a
// multiple of 16. When the current block can't hold the request, a new one of at least 16384 bytes
// is started and the tail of the old one is left unused. Old blocks stay in blocks_, so pointers
// handed out earlier remain valid. The bytes come back zeroed.
void* Arena::alloc(std::size_t size) {
    size = (size + 15) & ~std::size_t(15);
    if (used_ + size > size_) {
        std::size_t n = size > 16384 ? size : 16384;
        blocks_.emplace_back(new unsigned char[n]);
        used_ = 0;
        size_ = n;
    }
    void* p = blocks_.back().get() + used_;
    used_ += size;
    std::memset(p, 0, size);
    return p;
}

namespace {

// Thrown from any depth of the descent with the number of the error to report. guarded_statement,
// guarded_expression and decode_pattern catch it and turn it into an ERROR node, so a damaged form
// doesn't stop the caller from getting a tree.
struct DecodeFail {
    unsigned number;
};

// Reads the codes of one ActionString (its pieces) or pattern string as the
// run-time fetcher would: line markers and piece joins are consumed here,
// and the end code is returned again and again.
struct Reader {
    // Null while a pattern string is read; a piece join met in that state ends the input, since
    // there is no further piece to go on with.
    const std::vector<std::vector<uint8_t>>* pieces = nullptr;
    std::size_t piece = 0;
    const uint8_t* p = nullptr;
    const uint8_t* end = nullptr;
    uint8_t tok = T_END;
    // Points at the operand bytes of the current token inside the source string. The following
    // next() moves it, so operands must be read before advancing.
    const uint8_t* opnd = nullptr;
    // Set when a line marker is skipped and left set until a consumer clears it. With several
    // markers in a row, mline and mfile hold the last one.
    bool marker = false;
    uint16_t mline = 0;
    uint8_t mfile = 0;

    // Opening only positions the reader; next() has to be called once before tok means anything.
    void open(const ActionString& a) {
        pieces = &a.pieces;
        piece = 0;
        set_piece();
    }
    void open(const uint8_t* bytes, std::size_t size) {
        pieces = nullptr;
        p = bytes;
        end = bytes + size;
    }
    void set_piece() {
        if (piece < pieces->size()) {
            const std::vector<uint8_t>& b = (*pieces)[piece];
            p = b.data();
            end = b.data() + b.size();
        } else {
            // A string without pieces leaves both pointers null, which next() reads as the end.
            p = end = nullptr;
        }
    }
    void next() {
        for (;;) {
            if (p >= end) {
                tok = T_END;
                return;
            }
            uint8_t code = *p;
            // The end code is not stepped over, so p stays on it and every later call returns
            // T_END again.
            if (code == T_END) {
                tok = T_END;
                return;
            }
            ++p;
            if (code == T_PIECE) {
                // The join code is followed by a move to the next piece, and the loop then reads
                // its first code as if the bytes were contiguous. After the last piece it counts
                // as the end.
                if (pieces && piece + 1 < pieces->size()) {
                    ++piece;
                    set_piece();
                    continue;
                }
                p = end;
                tok = T_END;
                return;
            }
            std::size_t size = operand_size(code);
            // A token whose operands are cut short is treated as the end. Moving p to end keeps
            // the remaining bytes from being read as codes.
            if (static_cast<std::size_t>(end - p) < size) {
                p = end;
                tok = T_END;
                return;
            }
            opnd = p;
            p += size;
            // The marker's operand is a two-byte line followed by one byte for the file. It never
            // becomes the current token, so the grammar routines needn't know about it.
            if (code == T_LINE) {
                marker = true;
                mline = read_word(opnd);
                mfile = opnd[2];
                continue;
            }
            tok = code;
            return;
        }
    }
    // Operand word k starts at byte 2 * k, so word(1) reads bytes 2 and 3. There is no bounds
    // check: the current token must really have that many operand bytes.
    uint16_t word(int k) const { return read_word(opnd + 2 * k); }
};

// Nested blocks are each read by a Decoder of their own, so the set that detects cycles has to be
// shared between them rather than be a member. It is allocated once and not destroyed at exit.
std::unordered_set<const ActionString*>& blocks_in_progress() {
    static auto* s = new std::unordered_set<const ActionString*>();
    return *s;
}

class Decoder {
public:
    Decoder(Arena& arena) : ar_(arena) {}

    Reader r;

    // ---- expressions ---------------------------------------------------------
    Expr* node(XK k) {
        Expr* e = ar_.make<Expr>();
        set_kind(e, k);
        return e;
    }
    // Copies the pointers into the arena because the vector that collected them dies with the
    // parsing routine, while the node must keep them.
    Expr** items(const std::vector<Expr*>& v) {
        Expr** a = ar_.array<Expr>(v.size());
        for (std::size_t i = 0; i < v.size(); ++i) a[i] = v[i];
        return a;
    }
    uint8_t* bytes(const std::vector<uint8_t>& v) {
        uint8_t* a = static_cast<uint8_t*>(ar_.alloc(v.size() ? v.size() : 1));
        for (std::size_t i = 0; i < v.size(); ++i) a[i] = v[i];
        return a;
    }

    // Reads comma-separated expressions. A single one is returned as it is, so callers can look at
    // its kind directly; two or more become one flat LIST node.
    Expr* list() {
        std::vector<Expr*> v{assign()};
        while (r.tok == T_COMMA) {
            r.next();
            v.push_back(assign());
        }
        if (v.size() == 1) return v[0];
        Expr* e = node(XK::LIST);
        e->items = items(v);
        e->n = static_cast<uint16_t>(checked_count(v.size()));
        return e;
    }

    // The right side is read by assign itself, so a = b = c becomes a = (b = c). Whether the left
    // side can be stored to isn't checked here.
    Expr* assign() {
        native_guard();
        Expr* l = cond();
        if (r.tok != T_ASSIGN && r.tok != T_OPASSIGN) return l;
        uint16_t op = 0;
        // A compound assignment is two codes: T_OPASSIGN and then the operator, which is kept in
        // op. Plain assignment leaves op at 0.
        if (r.tok == T_OPASSIGN) {
            r.next();
            op = r.tok;
        }
        r.next();
        Expr* e = node(XK::ASSIGN);
        e->a = l;
        e->b = assign();
        e->op = op;
        // Comes last because it is handed the whole node, with both operands and op already in
        // place.
        specialize(e, ar_);
        return e;
    }

    // The false arm is read by cond, so it takes a following ? itself: a ? b : c ? d : e groups as
    // a ? b : (c ? d : e). The middle arm may be an assignment.
    Expr* cond() {
        native_guard();
        Expr* c = logical(T_OR);
        while (r.tok == T_QUEST) {
            r.next();
            Expr* t = assign();
            if (r.tok != T_COLON) throw DecodeFail{E_RUN_UNDEFINED_SYMBOL};
            r.next();
            Expr* f = cond();
            Expr* e = node(XK::COND);
            e->a = c;
            e->b = t;
            e->c = f;
            c = e;
        }
        return c;
    }

    // One routine serves both levels: operands of T_OR are read by logical(T_AND), and those of
    // T_AND by level(L_BOR), so AND binds tighter. A run of the same operator gives one flat node;
    // a || b || c is an OR with n = 3, not two nested ones.
    Expr* logical(int op) {
        Expr* first = op == T_OR ? logical(T_AND) : level(L_BOR);
        if (r.tok != op) return first;
        std::vector<Expr*> v{first};
        while (r.tok == op) {
            r.next();
            v.push_back(op == T_OR ? logical(T_AND) : level(L_BOR));
        }
        Expr* e = node(op == T_OR ? XK::OR : XK::AND);
        e->items = items(v);
        e->n = static_cast<uint16_t>(checked_count(v.size()));
        return e;
    }

    // L_MULTIPLICATIVE is the tightest level handled by level(); below it the descent goes on to
    // power, which groups to the right and so can't share the chain loop.
    Expr* next_level(int level) { return level == L_MULTIPLICATIVE ? power() : this->level(level + 1); }

    Expr* level(int lv) {
        Expr* first = next_level(lv);
        // Most operands stand alone at most levels: no lists to build then.
        if (!continues_level(lv, r.tok)) return first;
        // ops runs parallel to v, with ops[i] the operator in front of v[i] and a 0 filling the
        // first place. 1 - 2 + 3 gives items {1, 2, 3} and ops {0, T_MINUS, T_PLUS}, to be worked
        // from left to right.
        std::vector<Expr*> v{first};
        std::vector<uint8_t> ops{0};
        if (lv == L_IN) {
            while (r.tok == T_IN) {
                r.next();
                // The right side of T_IN is a lone primary, not an expression of the next level.
                v.push_back(primary());
                ops.push_back(T_IN);
            }
        } else if (lv == L_CONCAT) {
            // The concatenation code is optional: any token that starts_concatenated accepts
            // continues the chain. T_CONCAT is recorded either way, so both forms give the same
            // node.
            while (starts_concatenated(r.tok)) {
                if (r.tok == T_CONCAT) r.next();
                v.push_back(next_level(lv));
                ops.push_back(T_CONCAT);
            }
        } else {
            while (level_operator(lv, r.tok)) {
                ops.push_back(r.tok);
                r.next();
                v.push_back(next_level(lv));
            }
        }
        // Guards the reads of v[1] and ops[1] below in case the loop took no further operand.
        if (v.size() == 1) return first;
        XK k;
        // Comparisons and arithmetic have separate kinds for exactly two operands: a < b is
        // COMPARE2, while a < b < c is a COMPARE_CHAIN with n = 3. The T_IN and match levels use
        // their chain kind for two operands as well.
        switch (lv) {
            case L_IN: k = XK::IN_CHAIN; break;
            case L_MATCH: k = XK::MATCH_CHAIN; break;
            case L_EQUALITY:
            case L_RELATIONAL: k = v.size() == 2 ? XK::COMPARE2 : XK::COMPARE_CHAIN; break;
            default: k = v.size() == 2 ? XK::ARITH2 : XK::ARITH_CHAIN; break;
        }
        Expr* e = node(k);
        e->items = items(v);
        e->ops = bytes(ops);
        e->n = static_cast<uint16_t>(checked_count(v.size()));
        // The first pair is stored directly as well as in the arrays, which gives a two-operand
        // node its operands and operator without indexing. specialize is limited to that shape,
        // because in a longer chain these fields cover only the first step.
        e->a = v[0];
        e->b = v[1];
        e->op = ops[1];
        if (v.size() == 2) specialize(e, ar_);
        return e;
    }

    // Right-associative through the recursive call: 2 ^ 3 ^ 2 becomes 2 ^ (3 ^ 2), which is 512
    // and not 64. The node gets the same items, ops, a, b and op layout as a two-operand node from
    // level().
    Expr* power() {
        native_guard();
        Expr* l = primary();
        if (r.tok != T_POW) return l;
        r.next();
        Expr* e = node(XK::ARITH2);
        Expr* rr = power();
        std::vector<Expr*> v{l, rr};
        e->items = items(v);
        std::vector<uint8_t> ops{0, T_POW};
        e->ops = bytes(ops);
        e->n = 2;
        e->a = l;
        e->b = rr;
        e->op = T_POW;
        specialize(e, ar_);
        return e;
    }

    // Reads arguments up to the first token that isn't a comma and leaves the closing parenthesis
    // to the caller. Bit i of *deferred marks argument i, so f(a, b) with only b deferred sets it
    // to 2. The caller must pass it in as 0, since bits are only added.
    std::vector<Expr*> arguments(uint32_t* deferred) {
        std::vector<Expr*> v;
        for (;;) {
            if (r.tok == T_DEFERRED) {
                r.next();
                // v.size() is the index of the argument about to be read, so the bit must be set
                // before the push. The test keeps the shift within the 32 bits of the mask.
                if (v.size() < 32) *deferred |= 1u << v.size();
                v.push_back(assign());
            } else if (r.tok == T_SEMI || r.tok == T_END) {
                break;  // an empty argument passes nothing
            } else {
                v.push_back(assign());
            }
            if (r.tok != T_COMMA) break;
            r.next();
        }
        checked_count(v.size());
        return v;
    }

    // Without a parenthesis, only ids from B_PRINT to B_PRINTF read arguments; another builtin
    // written bare becomes a call with n = 0 and leaves the next token alone.
    Expr* builtin_call(uint16_t id) {
        Expr* e = node(XK::BUILTIN);
        e->op = id;
        std::vector<Expr*> v;
        uint32_t deferred = 0;
        if (r.tok == T_LPAREN) {
            r.next();
            // Empty parentheses must skip arguments(), because primary would reject the T_RPAREN
            // as an operand.
            if (r.tok != T_RPAREN) v = arguments(&deferred);
            if (r.tok != T_RPAREN) throw DecodeFail{E_BUILTIN_CALL_NO_RPAREN};
            r.next();
        } else if (id >= B_PRINT && id <= B_PRINTF) {
            v = arguments(&deferred);
        }
        e->items = items(v);
        e->n = static_cast<uint16_t>(v.size());
        e->deferred = deferred;
        // The choice is made from the finished node, so arguments and deferred bits must be set
        // first. If the general ev_builtin comes back, the node keeps the kind BUILTIN.
        EvalFn fn = builtin_call_routine(e);
        if (fn != ev_builtin) set_kind(e, XK::BUILTIN_DIRECT, fn);
        return e;
    }

    Expr* user_call(uint16_t f) {
        Expr* e = node(XK::USER);
        e->op = f;
        std::vector<Expr*> v;
        uint32_t deferred = 0;
        if (r.tok == T_LPAREN) {
            r.next();
            if (r.tok != T_RPAREN) v = arguments(&deferred);
            if (r.tok != T_RPAREN) throw DecodeFail{E_USER_CALL_NO_RPAREN};
            r.next();
        }
        e->items = items(v);
        e->n = static_cast<uint16_t>(v.size());
        // The routine depends only on the number of arguments. Anything other than the general
        // ev_user turns the node into USER_DIRECT.
        EvalFn fn = user_call_routine(e->n);
        if (fn != ev_user) set_kind(e, XK::USER_DIRECT, fn);
        return e;
    }

    // Builds an operand from the inside out: the base form, then subscripts, then one postfix
    // step, then the LINE wrapper. The operand of a prefix operator or of T_FIELD is again a
    // primary, so it takes its own subscripts first.
    Expr* primary() {
        native_guard();
        // The marker is saved and cleared before anything nested is read; otherwise an inner
        // primary would find it still set and wrap itself with the same line.
        bool marked = r.marker;
        uint16_t line = r.mline;
        uint8_t file = r.mfile;
        r.marker = false;
        Expr* e = nullptr;
        switch (r.tok) {
            case T_STRING: {
                uint16_t ix = r.word(0);
                // Constant and variable indexes are checked while decoding, so a bad one becomes
                // an error node instead of an access past the table.
                if (ix >= g_string_constants.size()) throw DecodeFail{E_RUN_UNDEFINED_SYMBOL};
                e = node(XK::STRING);
                e->k.str = g_string_constants.text(ix);
                r.next();
                break;
            }
            case T_REGEX: {
                uint16_t ix = r.word(0);
                if (ix >= g_regex_constants.size()) throw DecodeFail{E_RUN_UNDEFINED_SYMBOL};
                e = node(XK::REGEX);
                e->k.index = ix;
                r.next();
                break;
            }
            case T_CHAR:
                e = node(XK::CHAR);
                e->k.ch = r.opnd[0];
                r.next();
                break;
            case T_INT:
                e = node(XK::INT);
                e->k.i = read_long(r.opnd);
                r.next();
                break;
            case T_FLOAT:
                e = node(XK::FLOAT);
                e->k.d = read_double_operand(r.opnd);
                r.next();
                break;
            case T_GLOBAL: {
                uint16_t ix = r.word(0);
                if (ix >= var_count()) throw DecodeFail{E_RUN_UNDEFINED_SYMBOL};
                // V_NF gets its own kind, which the field and subscript choices further down test
                // for separately. A check for XK::GLOBAL therefore doesn't match it.
                e = node(ix == V_NF ? XK::GLOBAL_NF : XK::GLOBAL);
                // The cell's address is fixed while decoding, so the node depends on that cell
                // staying in place for as long as the tree is used.
                e->k.cell = var_cell(ix);
                r.next();
                break;
            }
            case T_LOCAL:
                e = node(XK::LOCAL);
                e->k.loc.scope = r.word(0);
                e->k.loc.slot = r.word(1);
                r.next();
                break;
            case T_FIELD:
            case T_MATCHPART: {
                XK k = r.tok == T_FIELD ? XK::FIELD : XK::MATCHPART;
                r.next();
                Expr* inner = primary();
                // $ of a constant or a variable has its own routines, which the
                // reference path leaves to the general one.
                if (k == XK::FIELD && !g_reference_path) {
                    // The choice rests on the kind of the inner node, so an operand wrapped in
                    // LINE, or one with a subscript, keeps the general FIELD.
                    if (inner->kind == XK::INT) k = XK::FIELD_INT;
                    else if (inner->kind == XK::GLOBAL) k = XK::FIELD_GLOBAL;
                    else if (inner->kind == XK::GLOBAL_NF) k = XK::FIELD_NF;
                    else if (inner->kind == XK::LOCAL) k = XK::FIELD_LOCAL;
                }
                e = node(k);
                e->a = inner;
                break;
            }
            case T_BUILTIN: {
                // The id has to be taken before next(), which replaces opnd. The same order holds
                // for every operand read in this switch.
                uint16_t id = r.word(0);
                r.next();
                e = builtin_call(id);
                break;
            }
            case T_FUNC: {
                uint16_t f = r.word(0);
                r.next();
                e = user_call(f);
                break;
            }
            case T_LPAREN:
                r.next();
                // Empty parentheses give an EMPTY node with op = 1, which sets it apart from the
                // EMPTY with op 0 made where an operand is absent. Otherwise list() is used, so
                // (a, b) yields a LIST node for the group.
                if (r.tok == T_RPAREN) {
                    e = node(XK::EMPTY);
                    e->op = 1;  // a grouping: pushes an empty value
                } else {
                    e = list();
                    if (r.tok != T_RPAREN) throw DecodeFail{E_RUN_UNDEFINED_SYMBOL};
                }
                r.next();
                break;
            case T_PLUS:
            case T_MINUS:
            case T_NOT:
            case T_COMPL:
            case T_INCR:
            case T_DECR: {
                uint8_t op = r.tok;
                r.next();
                // Reading only a primary makes prefix operators bind tighter than T_POW, which is
                // handled one level up in power.
                Expr* inner = primary();
                XK k = op == T_NOT ? XK::NOT
                          : op == T_COMPL ? XK::COMPL
                          : (op == T_INCR || op == T_DECR) ? XK::PREINC
                                                           : XK::UNARY;
                e = node(k);
                e->a = inner;
                e->op = op;
                break;
            }
            // An absent operand is accepted as EMPTY. The token is not consumed, so the statement
            // routines still see their terminator.
            case T_SEMI:
            case T_END:
                e = node(XK::EMPTY);
                break;
            default:
                throw DecodeFail{E_RUN_UNDEFINED_SYMBOL};
        }
        // Consecutive brackets are gathered into one node: a[i][j] is a single SUBSCRIPT with n =
        // 2. Empty brackets add nothing, so a[] alone leaves the base node unwrapped.
        if (r.tok == T_LBRACKET) {
            std::vector<Expr*> subs;
            while (r.tok == T_LBRACKET) {
                r.next();
                if (r.tok != T_RBRACKET) subs.push_back(list());
                if (r.tok != T_RBRACKET) throw DecodeFail{E_RUN_UNDEFINED_SYMBOL};
                r.next();
            }
            if (subs.size() > 255) throw DecodeFail{E_INTERNAL_ARRAY};
            if (!subs.empty()) {
                // The special kind needs exactly one subscript on a plain global; locals, V_NF and
                // the reference path use the general SUBSCRIPT.
                bool one_global = subs.size() == 1 && e->kind == XK::GLOBAL && !g_reference_path;
                Expr* s = node(one_global ? XK::SUBSCRIPT_GLOBAL1 : XK::SUBSCRIPT);
                s->a = e;
                s->items = items(subs);
                s->n = static_cast<uint16_t>(subs.size());
                e = s;
            }
        }
        if (r.tok == T_INCR || r.tok == T_DECR) {
            Expr* p = node(XK::POSTINC);
            p->a = e;
            p->op = r.tok;
            r.next();
            e = p;
        }
        // The wrapper goes on last, so the line covers the subscripts and the postfix step too.
        if (marked) {
            Expr* m = node(XK::LINE);
            m->a = e;
            m->line = line;
            m->file = file;
            e = m;
        }
        return e;
    }

    // Node counts are stored in 16 bits. Without this limit, 65536 operands would be cut to a
    // count of 0 by the casts.
    static std::size_t checked_count(std::size_t n) {
        if (n > 65535) throw DecodeFail{E_STACK_OVERFLOW};
        return n;
    }

    // ---- statements --------------------------------------------------------------
    Stmt* stmt(SK k) {
        Stmt* s = ar_.make<Stmt>();
        set_kind(s, k);
        return s;
    }

    // Takes at most one terminator and accepts its absence, as before a closing brace or at the
    // end of the string.
    void end_of_statement() {
        if (r.tok == T_SEMI || r.tok == T_HEADER_END) r.next();
    }

    // A nested block: one statement, or with `loop` the statements up to its end.
    Stmt* block(uint16_t number, bool loop) {
        // Block numbers start at 1, so 1 refers to blocks[0]. Zero means there is no block and
        // gives null, which is how an if without an else ends up with a null other.
        if (number == 0) return nullptr;
        if (number > g_utility.blocks.size()) throw DecodeFail{E_INTERNAL_200};
        const ActionString* a = g_utility.blocks[number - 1];
        if (!a) throw DecodeFail{E_INTERNAL_200};
        auto& busy = blocks_in_progress();
        // A block that contains itself, directly or through others, would recurse without end; the
        // failed insert turns that into an error. Using a block twice side by side is fine,
        // because its entry is gone once the first decoding ends.
        if (!busy.insert(a).second) throw DecodeFail{E_INTERNAL_200};
        // Removes the entry on every way out, exceptions included. It is created only after a
        // successful insert, so a rejected inner use doesn't erase the entry of the outer one.
        struct Done {
            const ActionString* a;
            ~Done() { blocks_in_progress().erase(a); }
        } done{a};
        // The nested decoder has its own reader, leaving the position in the enclosing string
        // untouched, but shares the arena, so the nodes belong to the same tree.
        Decoder d(ar_);
        d.r.open(*a);
        d.r.next();
        if (loop) return d.sequence(true);
        // An empty block gives an EMPTY statement, distinct from the null of an absent one. In
        // this mode, only the first statement of the string is read.
        if (d.r.tok == T_END) return d.stmt(SK::EMPTY);
        return d.guarded_statement();
    }

    // Statements until the end code (or the end of a switch body's label run).
    Stmt* sequence(bool loop) {
        std::vector<Stmt*> v;
        // With loop set, a closing brace ends the run and is left unread. Without it, the brace
        // reaches statement() and becomes an error node, which also ends the run.
        while (r.tok != T_END && !(loop && r.tok == T_RBRACE)) {
            Stmt* s = guarded_statement();
            v.push_back(s);
            if (s->kind == SK::ERROR) break;
        }
        Stmt* s = stmt(SK::SEQ);
        s->items = ar_.array<Stmt>(v.size());
        for (std::size_t i = 0; i < v.size(); ++i) s->items[i] = v[i];
        s->n = static_cast<uint32_t>(v.size());
        return s;
    }

    // A statement; a damaged form ends the decoding here with an error node.
    Stmt* guarded_statement() {
        // Copied up front because statement() clears the marker and later ones may overwrite the
        // line; the error must carry the place where the statement began.
        bool marked = r.marker;
        uint16_t line = r.mline;
        uint8_t file = r.mfile;
        try {
            return statement();
        } catch (const DecodeFail& f) {
            Stmt* s = stmt(SK::ERROR);
            s->op = static_cast<uint16_t>(f.number);
            s->marked = marked;
            s->line = line;
            s->file = file;
            // Both settings are needed: tok stops the loops that are already testing it, and p
            // makes any later next() return the end, even if more pieces follow. Statements
            // decoded before the damage are kept.
            r.tok = T_END;
            r.p = r.end;
            return s;
        }
    }

    Stmt* statement() {
        native_guard();
        Stmt* s = nullptr;
        bool marked = r.marker;
        uint16_t line = r.mline;
        uint8_t file = r.mfile;
        // Cleared so that the first operand doesn't get a LINE node for the same marker; the
        // statement records the line itself.
        r.marker = false;
        switch (r.tok) {
            case T_SEMI:
            case T_HEADER_END:
                s = stmt(SK::EMPTY);
                r.next();
                break;
            case T_LBRACE: {
                r.next();
                std::vector<Stmt*> v;
                while (r.tok != T_END && r.tok != T_RBRACE) {
                    Stmt* x = guarded_statement();
                    v.push_back(x);
                    // The error node stays in place as the last statement of the block. Since the
                    // reader is now at its end, the enclosing loops stop too.
                    if (x->kind == SK::ERROR) break;
                }
                if (r.tok == T_RBRACE) r.next();
                s = stmt(SK::BLOCK);
                s->items = ar_.array<Stmt>(v.size());
                for (std::size_t i = 0; i < v.size(); ++i) s->items[i] = v[i];
                s->n = static_cast<uint32_t>(v.size());
                break;
            }
            case T_BREAK:
            case T_CONTINUE:
                s = stmt(r.tok == T_BREAK ? SK::BREAK : SK::CONTINUE);
                r.next();
                end_of_statement();
                break;
            case T_IF: {
                uint16_t w1 = r.word(0), w2 = r.word(1);
                r.next();
                s = stmt(SK::IF);
                s->a = list();
                s->test = pick_test(s->a);
                // The comparison form is tried only when pick_test found a test for the condition.
                // If pick_if then offers nothing, the node stays a plain IF that still has its
                // test.
                if (ExecFn f = s->test ? pick_if(s->a) : nullptr) set_kind(s, SK::IF_COMPARE, f);
                end_of_statement();
                // The operands are the numbers of the two branches, whose code lies in separate
                // strings. A failed lookup throws and makes the whole if an error, while damage
                // inside a branch stays an error node within it.
                s->body = block(w1, false);
                s->other = block(w2, false);
                break;
            }
            case T_WHILE: {
                uint16_t w1 = r.word(0);
                r.next();
                s = stmt(SK::WHILE);
                s->a = list();
                s->test = pick_test(s->a);
                end_of_statement();
                s->body = block(w1, false);
                break;
            }
            case T_DO: {
                uint16_t w1 = r.word(0);
                r.next();
                // The separator before the condition is skipped if present. Only the condition is
                // in this string; the body comes from its block, although it runs first.
                if (r.tok == T_DO_WHILE) r.next();
                s = stmt(SK::DO);
                s->a = list();
                end_of_statement();
                s->body = block(w1, false);
                break;
            }
            case T_FOR: {
                // The operand is one byte for the form of the loop, then the block number in bytes
                // 1 and 2, so word(0) would read the wrong pair.
                uint8_t kind = r.opnd[0];
                uint16_t w1 = read_word(r.opnd + 1);
                r.next();
                if (r.tok != T_LPAREN) throw DecodeFail{E_INTERNAL_200};
                r.next();
                if (kind == kForThreePart) {
                    s = stmt(SK::FOR3);
                    // Each part may be left out and then stays null, so for (;;) gives three null
                    // parts and no test.
                    if (r.tok != T_SEMI) s->a = list();
                    if (r.tok != T_SEMI) throw DecodeFail{E_INTERNAL_200};
                    r.next();
                    if (r.tok != T_SEMI) s->b = list();
                    if (s->b) s->test = pick_test(s->b);
                    if (r.tok != T_SEMI) throw DecodeFail{E_INTERNAL_200};
                    r.next();
                    if (r.tok != T_RPAREN) s->c = list();
                    if (r.tok != T_RPAREN) throw DecodeFail{E_INTERNAL_200};
                    r.next();
                    if (ExecFn f = s->test ? pick_for3(s->b) : nullptr) set_kind(s, SK::FOR3_COMPARE, f);
                } else {
                    s = stmt(SK::FORIN);
                    // Both sides must be read with primary: list() would take k in a as one
                    // membership expression and leave no T_IN to find.
                    s->a = primary();
                    if (r.tok != T_IN) throw DecodeFail{E_INTERNAL_200};
                    r.next();
                    s->b = primary();
                    if (r.tok != T_RPAREN) throw DecodeFail{E_INTERNAL_200};
                    r.next();
                }
                end_of_statement();
                s->body = block(w1, false);
                break;
            }
            case T_SWITCH: {
                uint16_t w1 = r.word(0);
                r.next();
                s = stmt(SK::SWITCH);
                s->a = list();
                end_of_statement();
                s->body = block(w1, false);
                break;
            }
            case T_CASE:
            case T_DEFAULT: {
                bool is_case = r.tok == T_CASE;
                uint16_t w1 = r.word(0);
                r.next();
                s = stmt(is_case ? SK::CASE : SK::DEFAULT);
                if (is_case) s->a = list();
                if (r.tok != T_COLON) throw DecodeFail{E_INTERNAL_200};
                r.next();
                end_of_statement();
                // The label's statements run to the end of their block or to a closing brace, not
                // just one as with other bodies.
                s->body = block(w1, true);
                break;
            }
            case T_CYCLE:
            case T_NEXT:
            case T_ENDFILE:
                s = stmt(r.tok == T_CYCLE ? SK::CYCLE : SK::LEAVE);
                // T_NEXT and T_ENDFILE share the kind LEAVE, so op is what tells them apart.
                s->op = r.tok;
                r.next();
                end_of_statement();
                break;
            case T_EXIT:
            case T_RETURN:
                s = stmt(r.tok == T_EXIT ? SK::EXIT : SK::RETURN);
                r.next();
                // Without a value, the expression stays null; testing here avoids the EMPTY node
                // that list() would make at a terminator.
                if (r.tok != T_SEMI && r.tok != T_END && r.tok != T_RBRACE) s->a = list();
                if (!g_reference_path) {
                    // Returning a bare variable gets its own kind. The statement's marker was
                    // cleared above, so it doesn't hide the variable inside a LINE node.
                    if (s->kind == SK::RETURN && s->a && s->a->kind == XK::LOCAL) set_kind(s, SK::RETURN_LOCAL);
                    if (s->kind == SK::RETURN && s->a && s->a->kind == XK::GLOBAL) set_kind(s, SK::RETURN_GLOBAL);
                }
                end_of_statement();
                break;
            case T_DELETE:
            case T_DELETEA:
                s = stmt(r.tok == T_DELETE ? SK::DELETE : SK::DELETEA);
                r.next();
                s->a = primary();
                end_of_statement();
                break;
            case T_LOCAL_DECL: {
                uint16_t frame = r.word(0), slots = r.word(1);
                r.next();
                s = stmt(SK::LOCAL);
                uint16_t count = 0;
                s->names = frame_names(frame, &count);
                // slots is one more than the number of names, so 3 slots give a count of 2. Zero
                // needs its own test: slots - 1 would be -1, which passes the comparison and would
                // then be stored as 65535.
                if (!s->names || slots == 0 || slots - 1 > count) throw DecodeFail{E_INTERNAL_200};
                s->op = frame;
                s->count = static_cast<uint16_t>(slots - 1);
                s->a = list();
                end_of_statement();
                break;
            }
            default:
                s = stmt(SK::EXPR);
                s->a = list();
                // An expression statement that is_direct_store accepts becomes a store:
                // STORE_DIRECT when pick_store has a routine for its shape, otherwise the general
                // STORE.
                if (is_direct_store(s->a)) {
                    ExecFn f = pick_store(s->a);
                    if (f) set_kind(s, SK::STORE_DIRECT, f);
                    else set_kind(s, SK::STORE);
                }
                end_of_statement();
                break;
        }
        s->marked = marked;
        s->line = line;
        s->file = file;
        return s;
    }

    // A decode failure in an expression becomes an expression that reports it.
    Expr* guarded_expression() {
        try {
            return list();
        } catch (const DecodeFail& f) {
            Expr* e = node(XK::ERROR);
            // An expression error carries its number in k.i, a statement error in op. The reader
            // isn't moved to the end here, since decode_value reads nothing after this expression.
            e->k.i = static_cast<int32_t>(f.number);
            return e;
        }
    }

private:
    Arena& ar_;
};

}  // namespace

// All nodes are made in the arena of the returned Tree and live exactly as long as it does. A root
// with one statement is unwrapped, so the root may be any kind of statement, ERROR included; an
// empty action keeps a SEQ with n = 0.
std::unique_ptr<Tree> decode_action(const ActionString& a) {
    auto t = std::make_unique<Tree>();
    Decoder d(t->arena);
    d.r.open(a);
    d.r.next();
    t->root = d.sequence(false);
    if (t->root->n == 1) t->root = t->root->items[0];
    return t;
}

// Reads a single assign-level expression, so a comma ends it and whatever follows is not looked
// at.
std::unique_ptr<Tree> decode_pattern(const uint8_t* bytes, std::size_t size) {
    auto t = std::make_unique<Tree>();
    Decoder d(t->arena);
    d.r.open(bytes, size);
    d.r.next();
    Expr* e;
    try {
        bool marked = d.r.marker;
        uint16_t line = d.r.mline;
        uint8_t file = d.r.mfile;
        // Taking the marker away from the first operand lets the LINE node wrap the whole pattern
        // instead of only its first part.
        d.r.marker = false;
        e = d.assign();
        if (marked) {
            Expr* m = d.node(XK::LINE);
            m->a = e;
            m->line = line;
            m->file = file;
            e = m;
        }
    } catch (const DecodeFail& f) {
        e = d.node(XK::ERROR);
        e->k.i = static_cast<int32_t>(f.number);
    }
    t->expr = e;
    if (!g_reference_path) {
        // Looks through a LINE wrapper to find a pattern that is just a regular expression, and
        // copies its constant index to the tree. lone_line and lone_file come from the outer node,
        // so they carry a position only when lone_marked is set.
        const Expr* x = e->kind == XK::LINE ? e->a : e;
        if (x->kind == XK::REGEX) {
            t->lone_regex = x->k.index;
            t->lone_marked = x != e;
            t->lone_line = e->line;
            t->lone_file = e->file;
        }
    }
    return t;
}

// Reads a full list, so commas are allowed. Because guarded_expression catches the failure itself,
// a marked string that is damaged still gets its LINE wrapper around the ERROR node; in
// decode_pattern the error node stands bare.
std::unique_ptr<Tree> decode_value(const ActionString& a) {
    auto t = std::make_unique<Tree>();
    Decoder d(t->arena);
    d.r.open(a);
    d.r.next();
    bool marked = d.r.marker;
    uint16_t line = d.r.mline;
    uint8_t file = d.r.mfile;
    d.r.marker = false;
    Expr* e = d.guarded_expression();
    if (marked) {
        Expr* m = d.node(XK::LINE);
        m->a = e;
        m->line = line;
        m->file = file;
        e = m;
    }
    t->expr = e;
    return t;
}

}  // namespace orvik::ev
