// The tree dump (dump.h): walks decoded trees and prints one line per node,
// indented by depth: the kind, the routine (a specialised one as its template
// with the operator and operand classes) and the operands.
#include "eval/dump.h"

#include <memory>
#include <string>
#include <vector>

#include "compiler/keywords.h"
#include "compiler/tokens.h"
#include "compiler/utility.h"
#include "eval/fns.h"
#include "eval/nodes.h"
#include "values/consts.h"

namespace orvik {

namespace {

using ev::Expr;
using ev::SK;
using ev::Stmt;
using ev::XK;

// Operator 0 is handled before the token table is consulted and prints as a plain "=". A token
// whose table entry has no name falls back to its number, so the result is never empty for it.
std::string op_name(unsigned op) {
    if (op == 0) return "=";
    const TokenInfo& t = token_info(static_cast<uint8_t>(op));
    return t.name ? t.text : "op " + std::to_string(op);
}

// The operand class (ev::kind_of) as a letter: a constant (C), a global (V),
// NF (N), a local (L) or any other node (G).
char operand_class(const Expr* x) { return x ? "GCVLN"[ev::kind_of(x)] : 'G'; }

// Builds the label from the node's kind and the classes of its operands; nothing is called or
// looked up in a routine table. The labels therefore have to be kept in step by hand with the way
// routines are chosen for nodes.
std::string routine_of(const Expr* e) {
    // Formats the shared parameter list: a "+" with a local on the left and a constant on the
    // right gives "<+,L,C>".
    auto args = [&](char l, char r) {
        return "<" + op_name(e->op) + "," + std::string(1, l) + "," + std::string(1, r) + ">";
    };
    switch (e->kind) {
        case XK::ARITH2_DIRECT: return "ev_bin" + args(operand_class(e->a), operand_class(e->b));
        case XK::COMPARE2_DIRECT: {
            char l = operand_class(e->a);
            // A constant on the left is shown as G, so a constant compared with a local prints
            // G,L, while a constant on the right keeps its C.
            return "ev_cmp" + args(l == 'C' ? 'G' : l, operand_class(e->b));
        }
        case XK::ASSIGN_DIRECT: return "ev_set" + args(operand_class(e->a), operand_class(e->b));
        case XK::APPEND:
            // The destination is tested before the length of the chain, so appending three or more
            // items to an array element is still labelled ev_append_element. A missing right side
            // reaches operand_class as null and becomes G.
            if (e->a && (e->a->kind == XK::SUBSCRIPT || e->a->kind == XK::SUBSCRIPT_GLOBAL1))
                return "ev_append_element<" + std::string(1, operand_class(e->b ? e->b->b : nullptr)) + ">";
            // With n = 3 the chain form is used and only the destination's class is shown; with n
            // = 2 the code falls through to the two-class form below, which takes the class of the
            // right side's own b.
            if (e->b && e->b->n > 2) return "ev_append_chain<" + std::string(1, operand_class(e->a)) + ">";
            return "ev_append<" + std::string(1, operand_class(e->a)) + "," +
                   operand_class(e->b ? e->b->b : nullptr) + ">";
        case XK::BUILTIN_DIRECT:
            // The names builtin_call_routine gives its choices.
            if (e->op == B_LENGTH && e->n == 1 && !e->deferred)
                return e->items[0]->kind == XK::SUBSCRIPT_GLOBAL1 && e->items[0]->items[0]->kind == XK::GLOBAL
                           ? "length_element"
                           : "builtin_fixed<1,text_length>";
            // Two arguments give "builtin_fixed<2>", or "builtin_fixed<2,deferred>" when the node
            // is deferred. A length call lands here too if it is deferred or does not have exactly
            // one argument.
            return "builtin_fixed<" + std::to_string(e->n) + (e->deferred ? ",deferred>" : ">");
        case XK::USER_DIRECT: return "user_fixed<" + std::to_string(e->n) + ">";
        default: return std::string("ev_") + ev::kind_info(e->kind).name;
    }
}

std::string routine_of(const Stmt* s) {
    // The comparison sits in b for FOR3_COMPARE and in a for the others. The pointer may be null
    // for other kinds, because only the two compare cases below dereference it.
    const Expr* c = s->kind == SK::FOR3_COMPARE ? s->b : s->a;
    switch (s->kind) {
        case SK::STORE_DIRECT:
            return "ex_set<" + op_name(s->a->op) + "," + operand_class(s->a->b) + ">";
        case SK::IF_COMPARE:
        case SK::FOR3_COMPARE:
            return std::string(s->kind == SK::IF_COMPARE ? "if_cmp<" : "for3_cmp<") + op_name(c->op) +
                   "," + operand_class(c->a) + "," + operand_class(c->b) + ">";
        default: return std::string("ex_") + ev::kind_info(s->kind).name;
    }
}

// Gives the text after the routine name, or an empty string for kinds that have nothing to add.
// LOCAL is not handled here because its name depends on the open scopes, which only Printer knows.
std::string operands_of(const Expr* e) {
    char b[64];
    switch (e->kind) {
        case XK::INT: return std::to_string(e->k.i);
        // Seventeen significant digits are enough to tell any two doubles apart, at the price of
        // output such as 0.10000000000000001 for 0.1.
        case XK::FLOAT: std::snprintf(b, sizeof b, "%.17g", e->k.d); return b;
        case XK::CHAR: return "char " + std::to_string(e->k.ch);
        case XK::STRING: return quoted_text(e->k.str->view());
        case XK::REGEX: {
            std::string s = std::to_string(e->k.index);
            // The index is printed in every case, and the pattern text is added only when the
            // index lies within the constant table.
            if (e->k.index < g_regex_constants.size())
                s += " /" + std::string(g_regex_constants.text(e->k.index)->view()) + "/";
            return s;
        }
        case XK::GLOBAL:
        case XK::GLOBAL_NF:
            return e->k.cell && e->k.cell->owner ? std::string(e->k.cell->owner->view()) : "?";
        case XK::ERROR: return "error " + std::to_string(e->k.i);
        case XK::LINE: return "line " + std::to_string(e->line) + " file " + std::to_string(e->file);
        case XK::UNARY: case XK::NOT: case XK::COMPL: case XK::PREINC: case XK::POSTINC:
        case XK::ASSIGN: case XK::ASSIGN_DIRECT: case XK::APPEND:
        case XK::ARITH2: case XK::ARITH2_DIRECT: case XK::COMPARE2: case XK::COMPARE2_DIRECT:
            return op_name(e->op);
        case XK::ARITH_CHAIN: case XK::COMPARE_CHAIN: case XK::MATCH_CHAIN: {
            std::string s;
            // Operators are read from index 1, one fewer than the operands: n = 3 prints ops[1]
            // and ops[2] with a space between. A null ops array leaves the text empty.
            for (uint16_t i = 1; i < e->n && e->ops; ++i) s += (i > 1 ? " " : "") + op_name(e->ops[i]);
            return s;
        }
        case XK::BUILTIN:
        case XK::BUILTIN_DIRECT:
            return std::string(builtin_name(e->op)) + ", " + std::to_string(e->n) + " argument" +
                   (e->n == 1 ? "" : "s");
        case XK::USER:
        case XK::USER_DIRECT: {
            // Here op is an index into the user functions, not a token; an index beyond the name
            // table prints as, for example, "function 7".
            std::string name = e->op < g_utility.function_names.size() ? g_utility.function_names[e->op]
                                                                        : "function " + std::to_string(e->op);
            return name + ", " + std::to_string(e->n) + " argument" + (e->n == 1 ? "" : "s");
        }
        default: return "";
    }
}

// The op field changes meaning with the kind: an error number, an operator token or a frame
// number.
std::string operands_of(const Stmt* s) {
    switch (s->kind) {
        case SK::ERROR: return "error " + std::to_string(s->op);
        case SK::LEAVE: return op_name(s->op);
        case SK::LOCAL:
            return "frame " + std::to_string(s->op) + ", " + std::to_string(s->count) + " slot" +
                   (s->count == 1 ? "" : "s");
        default: return "";
    }
}

// Walks the decoded trees depth first and carries the one piece of state the walk needs, the names
// of the local scopes open at the current node.
class Printer {
public:
    explicit Printer(std::FILE* out) : out_(out) {}

    void line(int depth, const char* label, const std::string& kind, const std::string& routine,
              const std::string& operands, const std::string& extra) {
        // The empty string padded to width 2 * depth makes the indent, six spaces at depth 3.
        // Program text is passed as an argument and never as the format, so a percent sign in it
        // prints as it is.
        std::fprintf(out_, "%*s%s%s %s%s%s%s\n", 2 * depth, "", label, kind.c_str(), routine.c_str(),
                     operands.empty() ? "" : "  ", operands.c_str(), extra.c_str());
    }

    // Prints a node before its children. Null is accepted, so callers can pass optional children
    // without testing them.
    void expr(const Expr* e, int depth, const char* label = "") {
        if (!e) return;
        // Bounds the recursion on deep trees. Statements and expressions share one depth count, so
        // nodes at 400 are still printed and a node at 401 becomes a placeholder with its subtree
        // skipped.
        if (depth > 400) return line(depth, label, "...", "", "(deeper nodes left out)", "");
        std::string operands = e->kind == XK::LOCAL ? local_text(e) : operands_of(e);
        line(depth, label, ev::kind_info(e->kind).name, routine_of(e), operands, "");
        if (e->kind == XK::LINE) return expr(e->a, depth + 1);
        // Nodes with an item array return from this branch, since going on to a, b and c would
        // print some operands twice.
        if (e->items) {
            for (uint16_t i = 0; i < e->n; ++i) expr(e->items[i], depth + 1);
            // A lookup's array is its a; a chain's a and b repeat its items.
            if (e->kind == XK::SUBSCRIPT || e->kind == XK::SUBSCRIPT_GLOBAL1) expr(e->a, depth + 1, "array: ");
            return;
        }
        expr(e->a, depth + 1);
        expr(e->b, depth + 1);
        expr(e->c, depth + 1);
    }

    void stmt(const Stmt* s, int depth, const char* label = "") {
        if (!s) return;
        if (depth > 400) return line(depth, label, "...", "", "(deeper nodes left out)", "");
        // A `local` opens its scope for what follows it up to the end of
        // its block, its own list included; the block closes it again.
        std::size_t open = scopes_.size();
        if (s->kind == SK::LOCAL) {
            std::vector<std::string> names;
            // A nameless slot still gets a "?" entry, so that a name's position in the vector
            // stays equal to its slot number.
            for (uint16_t i = 0; s->names && i < s->count; ++i)
                names.emplace_back(s->names[i] ? std::string(s->names[i]->view()) : "?");
            // The scope is pushed even when it has no names, because scope numbers are positions
            // in scopes_ and a gap would shift the later ones.
            scopes_.push_back(std::move(names));
        }
        std::string extra;
        if (s->marked) extra += "  line " + std::to_string(s->line) + " file " + std::to_string(s->file);
        if (s->test) extra += "  (direct test)";
        line(depth, label, ev::kind_info(s->kind).name, routine_of(s), operands_of(s), extra);
        expr(s->a, depth + 1);
        expr(s->b, depth + 1);
        expr(s->c, depth + 1);
        for (uint32_t i = 0; s->items && i < s->n; ++i) stmt(s->items[i], depth + 1);
        bool is_if = s->kind == SK::IF || s->kind == SK::IF_COMPARE;
        stmt(s->body, depth + 1, is_if ? "then: " : "body: ");
        stmt(s->other, depth + 1, "else: ");
        // Drops whatever scopes were pushed while the children were printed: if one was open on
        // entry and two locals followed, the size goes from 3 back to 1. Other kinds leave scopes_
        // alone, so a local stays visible to its later siblings.
        if (s->kind == SK::BLOCK) scopes_.resize(open);
    }

    // The scope and slot of a local variable, and its name when the scopes
    // open at this point of the text tell it (a function's parameters are
    // scope 0 of its body).
    std::string local_text(const Expr* e) const {
        std::string s = "scope " + std::to_string(e->k.loc.scope) + " slot " + std::to_string(e->k.loc.slot);
        // Both indexes are checked, so an unknown scope or slot prints its numbers alone. With
        // parameters x and y in scope 0, slot 1 prints as "scope 0 slot 1 y".
        if (e->k.loc.scope < scopes_.size() && e->k.loc.slot < scopes_[e->k.loc.scope].size())
            s += " " + scopes_[e->k.loc.scope][e->k.loc.slot];
        return s;
    }

    // scope 0 of the function whose body comes next: its parameters.
    void action(const ActionString* a, const std::string& title, const std::vector<std::string>* params = nullptr) {
        if (!a) return;
        scopes_.clear();
        // With a parameter list, even an empty one, the first local statement becomes scope 1;
        // without one it becomes scope 0.
        if (params) scopes_.push_back(*params);
        std::fprintf(out_, "%s\n", title.c_str());
        // The tree is held here until the walk over its nodes has finished.
        std::unique_ptr<ev::Tree> t = ev::decode_action(*a);
        stmt(t->root, 1);
    }

    // Used for a bare expression, which is printed without a statement around it and starts with
    // no scopes open.
    void value(const ActionString* a, const std::string& title) {
        if (!a) return;
        scopes_.clear();
        std::fprintf(out_, "%s\n", title.c_str());
        std::unique_ptr<ev::Tree> t = ev::decode_value(*a);
        expr(t->expr, 1);
    }

    void pattern(const PatternString* p, const std::string& title) {
        if (!p) return;
        // Decoding comes before the title is printed because the title line reports lone_regex,
        // which is negative when the note does not apply.
        std::unique_ptr<ev::Tree> t = ev::decode_pattern(p->data(), p->size());
        std::fprintf(out_, "%s%s\n", title.c_str(),
                     t->lone_regex >= 0 ? " (one regular expression: matched without evaluation)" : "");
        expr(t->expr, 1);
    }

    void list(const char* name, const std::vector<ActionString*>& v) {
        // The number is the position in the list, so a null entry prints nothing but still uses up
        // its number.
        for (std::size_t i = 0; i < v.size(); ++i) action(v[i], std::string(name) + " #" + std::to_string(i));
    }

private:
    // Borrowed from the caller; Printer never closes it.
    std::FILE* out_;
    std::vector<std::vector<std::string>> scopes_;  // names of the open local scopes
};

}  // namespace

std::string quoted_text(std::string_view s) {
    std::string out = "\"";
    // Reading the bytes as unsigned keeps those above 127 positive, so they pass the range test
    // and print as exactly two hex digits: the byte 0xC3 becomes \xc3.
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 32 || c >= 127) {
            char b[8];
            std::snprintf(b, sizeof b, "\\x%02x", c);
            out += b;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

void dump_utility_trees(std::FILE* out) {
    Printer p(out);
    p.list("BEGIN", g_utility.begin_actions);
    p.list("INITIAL", g_utility.initial_actions);
    for (std::size_t i = 0; i < g_utility.patterns.size(); ++i) {
        const PatternEntry& e = g_utility.patterns[i];
        std::string n = "entry " + std::to_string(i);
        p.pattern(e.start, n + " pattern");
        p.pattern(e.stop, n + " stop pattern");
        // For a grouped entry the expressions and actions of its members are printed in place of
        // the entry's own action.
        if (e.group) {
            for (std::size_t m = 0; m < e.group->members.size(); ++m) {
                std::string t = n + " member " + std::to_string(e.group->members[m].number);
                p.value(e.group->members[m].expression, t + " expression");
                // Actions are matched to members by position, and the check allows for fewer
                // actions than members. The title shows the member's stored number, which need not
                // equal m.
                if (m < e.group->actions.size()) p.action(e.group->actions[m], t + " action");
            }
        } else {
            p.action(e.action, n + " action");
        }
    }
    p.list("NOMATCH", g_utility.nomatch_actions);
    p.list("FINAL", g_utility.final_actions);
    p.list("END", g_utility.end_actions);
    for (std::size_t i = 0; i < g_utility.functions.size(); ++i) {
        std::string name = i < g_utility.function_names.size() ? g_utility.function_names[i] : "?";
        const UserFunction& f = g_utility.functions[i];
        // The frame's names serve as the parameter scope, passed by address; action copies them
        // before the walk starts.
        p.action(f.body, "function " + name, f.frame < g_utility.frames.size() ? &g_utility.frames[f.frame] : nullptr);
    }
}

}  // namespace orvik
