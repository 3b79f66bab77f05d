// orvik-lint: turns the compiled Utility back into flat token lists. Each
// nested statement body (a separate ActionString in the block table) is
// inlined where its statement refers to it, so a check sees the statement's
// tokens in source order with the lines the line markers gave them.
#include <string>

#include "compiler/tokens.h"
#include "compiler/utility.h"
#include "lint/lint.h"
#include "values/consts.h"
#include "values/vars.h"

namespace orvik::lint {

namespace {

struct Walker {
    Stream* out = nullptr;
    uint16_t line = 0;
    uint8_t file = 0;
    int depth = 0;

    void block(uint16_t number) {
        if (number == 0 || number > g_utility.blocks.size() || depth > 500) return;
        ++depth;
        action(g_utility.blocks[number - 1]);
        --depth;
    }

    void action(const ActionString* a) {
        if (!a) return;
        for (const std::vector<uint8_t>& piece : a->pieces)
            if (!bytes(piece.data(), piece.size())) return;
    }

    // Appends the codes of one piece or pattern; false at its end code.
    bool bytes(const uint8_t* p, std::size_t size) {
        std::size_t pos = 0;
        while (pos < size) {
            uint8_t c = p[pos];
            if (!is_token_code(c)) return false;  // a damaged string: stop quietly
            std::size_t n = 1 + operand_size(c);
            if (pos + n > size) return false;
            const uint8_t* o = p + pos + 1;
            pos += n;
            if (c == T_END) return false;
            if (c == T_PIECE) return true;
            if (c == T_LINE) {
                line = read_word(o);
                file = o[2];
                continue;
            }
            Tok t;
            t.code = c;
            t.line = line;
            t.file = file;
            switch (operand_size(c)) {
                case 1: t.ival = o[0]; break;
                case 2: t.w1 = read_word(o); break;
                case 4:
                    if (c == T_INT) t.ival = read_long(o);
                    else { t.w1 = read_word(o); t.w2 = read_word(o + 2); }
                    break;
                case 5: t.ival = o[0]; t.w1 = read_word(o + 1); t.w2 = read_word(o + 3); break;
                default: break;
            }
            out->toks.push_back(t);
            if (c == T_IF || c == T_WHILE || c == T_FOR || c == T_SWITCH || c == T_CASE ||
                c == T_DEFAULT)
                headers.push_back(t);
            // The bodies: the header end stands where the body would be.
            switch (c) {
                case T_DO: block(read_word(o)); break;
                case T_HEADER_END: body_of_open_statement(); break;
                default: break;
            }
        }
        return false;
    }

    // Statements whose header has not ended yet, innermost last. A header
    // holds no statement, so a header end always closes the last one.
    std::vector<Tok> headers;
    void body_of_open_statement() {
        if (headers.empty()) return;
        Tok s = headers.back();
        headers.pop_back();
        block(s.w1);
        if (s.code == T_IF) block(s.w2);
    }
};

void add(std::vector<Stream>& all, const ActionString* a) {
    if (!a) return;
    Stream s;
    Walker w;
    w.out = &s;
    w.action(a);
    all.push_back(std::move(s));
}

void add_pattern(std::vector<Stream>& all, const PatternString* p) {
    if (!p || p->empty()) return;
    Stream s;
    Walker w;
    w.out = &s;
    w.bytes(p->data(), p->size());
    all.push_back(std::move(s));
}

}  // namespace

std::vector<Stream> collect_streams() {
    std::vector<Stream> all;
    for (auto* list : {&g_utility.begin_actions, &g_utility.end_actions, &g_utility.initial_actions,
                       &g_utility.final_actions, &g_utility.nomatch_actions})
        for (const ActionString* a : *list) add(all, a);
    for (const PatternEntry& e : g_utility.patterns) {
        add_pattern(all, e.start);
        add_pattern(all, e.stop);
        if (e.group) {
            for (const GroupMember& m : e.group->members) add(all, m.expression);
            for (const ActionString* a : e.group->actions) add(all, a);
        } else if (e.action != g_utility.default_action) {
            add(all, e.action);
        }
    }
    for (std::size_t i = 0; i < g_utility.functions.size(); ++i)
        add(all, g_utility.functions[i].body);
    return all;
}

std::string global_name(uint16_t index) {
    const StrRep* s = index < var_count() ? var_name(index) : nullptr;
    return s ? std::string(s->view()) : "?";
}

std::string string_constant(uint16_t index) {
    return index < g_string_constants.size() ? std::string(g_string_constants.text(index)->view())
                                             : std::string();
}

std::string regex_constant(uint16_t index) {
    return index < g_regex_constants.size() ? std::string(g_regex_constants.text(index)->view())
                                            : std::string();
}

}  // namespace orvik::lint
