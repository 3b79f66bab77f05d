// Turning expression texts into a CompiledRegex: expansion of each text, the choice
// between an automaton and a literal set for the whole list, and the reporting of
// unbalanced parentheses.
#include <algorithm>
#include <cstdio>
#include <utility>

#include "driver/diag.h"
#include "regex/expand.h"
#include "regex/program.h"
#include "regex/regex.h"

namespace orvik {

namespace rx {

// Builds the automaton of a literal set on first demand. A list that was parsed has nfa_ready set
// already, so whenever the flag is false, literals must be present.
const Nfa& Program::automaton() {
    if (!nfa_ready) {
        // Only a literal set gets here: its strings become plain sequences.
        const std::vector<LiteralString>& s = literals->strings();
        // The index and accept number passed on are the ones parse_expression gets for a parsed
        // list.
        for (std::size_t i = 0; i < s.size(); ++i)
            add_literal_expression(nfa, s[i].bytes, static_cast<uint32_t>(i), s[i].accept);
        nfa_ready = true;
    }
    return nfa;
}

// Keeps up to four automata, one for each pair of fold and unanchored, each made on its first
// request and reused afterwards with the states it has gathered.
Dfa& Program::make_dfa(bool fold, bool unanchored) {
    std::unique_ptr<Dfa>& d = dfas[fold ? 1 : 0][unanchored ? 1 : 0];
    if (!d) d = std::make_unique<Dfa>(automaton(), fold, unanchored);
    return *d;
}

// Gives the largest number of bytes any path from an entry can consume, or kNone when there is no
// useful bound. A Byte node followed by a Split into chains of one and two Byte nodes gives 1 +
// max(1, 2) = 3. An explicit stack is used, so a long expression cannot exhaust the native one.
uint32_t longest_consuming_path(const Nfa& nfa) {
    // Depth-first over the edges with three colours; a node's value is the most bytes
    // consumed from it on. Any cycle makes the bound unknown, even one without bytes.
    constexpr uint32_t kUnseen = 0xFFFFFFFFu;
    constexpr uint32_t kOpen = 0xFFFFFFFEu;  // on the current path
    constexpr uint32_t kCap = 1u << 30;      // beyond this a bound is of no use
    std::vector<uint32_t> len(nfa.nodes.size(), kUnseen);
    std::vector<std::pair<uint32_t, uint8_t>> stack;  // node, successors already pushed
    uint32_t best = 0;
    for (uint32_t entry : nfa.entries) {
        if (entry >= nfa.nodes.size()) return kNone;
        if (len[entry] == kUnseen) stack.push_back({entry, 0});
        while (!stack.empty()) {
            auto& [n, done] = stack.back();
            const NfaNode& nd = nfa.nodes[n];
            // Marked before its edges are followed, so an edge from a node to itself also counts
            // as a cycle.
            if (done == 0) len[n] = kOpen;
            if (done < 2) {
                uint32_t next = done == 0 ? nd.out : nd.out2;
                // Must come before push_back, which may move the stack's storage and leave n and
                // done dangling.
                ++done;
                if (next == kNone) continue;
                if (next >= nfa.nodes.size() || len[next] == kOpen) return kNone;
                if (len[next] == kUnseen) stack.push_back({next, 0});
                continue;
            }
            uint32_t v = 0;
            for (uint32_t next : {nd.out, nd.out2})
                if (next != kNone) v = std::max(v, len[next]);
            if (nd.kind == NodeKind::Byte || nd.kind == NodeKind::Pair) ++v;
            // Checked before the value is stored, so a length can never be mistaken for kOpen or
            // kUnseen.
            if (v > kCap) return kNone;
            len[n] = v;
            stack.pop_back();
        }
        // Nodes shared between entries were valued once; the stack is empty here, so len[entry] is
        // final.
        best = std::max(best, len[entry]);
    }
    return best;
}

}  // namespace rx

// Hands out the list in order, one text a call. At the end it returns false and leaves text and
// accept as they were.
bool ListSupplier::next(std::string& text, uint32_t& accept) {
    if (at >= list_.size()) return false;
    text = list_[at].text;
    accept = list_[at].accept;
    ++at;
    return true;
}

CompiledRegex::CompiledRegex() = default;
CompiledRegex::~CompiledRegex() = default;

MatcherKind CompiledRegex::matcher_kind() const { return program ? program->kind : MatcherKind::Automaton; }
uint32_t CompiledRegex::expression_count() const { return program ? program->expression_count : 0; }
const std::string* CompiledRegex::source_subscript(uint32_t accept) const {
    // Accept numbers count from 1, so number 1 reads element 0, and 0 has no subscript.
    if (accept == 0 || accept > source_subscripts.size()) return nullptr;
    return &source_subscripts[accept - 1];
}

std::string CompileError::message() const {
    const char* what = nullptr;
    if (kind == Kind::UnbalancedExpression) what = "Regular Expression";
    if (kind == Kind::UnbalancedLiteral) what = "Expression Pattern";
    // Only the two unbalanced kinds have a text; any other kind gives an empty string.
    if (!what) return {};
    char buf[160];
    std::snprintf(buf, sizeof buf, "\nUnbalanced Parenthesis in %s.\nSequence Number: %6u, Expression Number: %6u.\n",
                  what, sequence, accept);
    return buf;
}

// An operator counts only after an even run of backslashes: "a\.b" has one before the dot and
// stays literal, while "a\\.b" has two, an escaped backslash and then a live dot. Parentheses are
// not in the list, because prepare_literal deals with groups itself.
bool needs_automaton(std::string_view text) {
    std::size_t backslashes = 0;
    for (char c : text) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (backslashes % 2 == 0) {
            switch (c) {
                case '$': case '^': case '.': case '*': case '+':
                case '?': case '|': case '@': case '[':
                    return true;
                default:
                    break;
            }
        }
        backslashes = 0;
    }
    return false;
}

namespace {

// Algorithm of the list: expand each text and decide whether any needs the automaton.
bool prepare_text(std::string& text, NameSource* names, bool expand, bool& needs) {
    if (text.empty()) {
        text = "^$";  // an empty expression matches only an empty line
        needs = true;
        return true;
    }
    // Expansion comes before the operator test, since the expanded text may contain operators that
    // the original did not.
    if (expand && text.size() >= 3 && rx::expand_text(text, names) != rx::ExpandStatus::Ok) return false;
    // A single character, or a backslash and one character, does not call for the automaton even
    // if it is an operator. Once one text has set needs, later ones are not tested.
    if (!needs && text.size() > 1 && !(text.size() == 2 && text[0] == '\\')) needs = needs_automaton(text);
    return true;
}

}  // namespace

// Reads the whole list before building anything, because one text that needs the automaton decides
// for all: "abc" and "a*" together are both parsed into it, while "abc" alone becomes a literal
// set. On success the caller owns the result; on failure it gets null and error tells which text
// failed and why.
CompiledRegex* try_compile_regex_list(ExpressionSupplier& supplier, CompileError& error,
                                      const CompileOptions& options) {
    error = CompileError{};
    NameSource* names = options.names ? options.names : name_source();
    std::vector<ExpressionText> list;
    bool needs = false;
    std::string text;
    uint32_t accept = 0;
    while (supplier.next(text, accept)) {
        if (!prepare_text(text, names, options.expand, needs)) {
            // The failing text is not in the list yet, so its position counted from 1 is size + 1.
            error = {CompileError::Kind::TooLarge, static_cast<uint32_t>(list.size() + 1), accept};
            return nullptr;
        }
        list.push_back({std::move(text), accept});
        // The string was moved from and its content is unspecified; clearing gives the supplier a
        // known start.
        text.clear();
    }
    if (list.empty()) {
        error.kind = CompileError::Kind::Empty;
        return nullptr;
    }
    auto program = std::make_unique<rx::Program>();
    program->expression_count = static_cast<uint32_t>(list.size());
    if (needs) {
        for (std::size_t i = 0; i < list.size(); ++i) {
            rx::ParseStatus st = rx::parse_expression(program->nfa, list[i].text, static_cast<uint32_t>(i), list[i].accept);
            if (st != rx::ParseStatus::Ok) {
                // The parser gets the index from 0, the error reports it from 1.
                error.sequence = static_cast<uint32_t>(i + 1);
                error.accept = list[i].accept;
                error.kind = st == rx::ParseStatus::Unbalanced ? CompileError::Kind::UnbalancedExpression
                             : st == rx::ParseStatus::TooLarge ? CompileError::Kind::TooLarge
                                                               : CompileError::Kind::Syntax;
                return nullptr;
            }
        }
        program->nfa_ready = true;
        program->kind = MatcherKind::Automaton;
        program->has_groups = program->nfa.has_groups;
    } else {
        std::vector<rx::LiteralString> strings(list.size());
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (rx::prepare_literal(list[i].text, list[i].accept, strings[i]) != rx::PrepareStatus::Ok) {
                error = {CompileError::Kind::UnbalancedLiteral, static_cast<uint32_t>(i + 1), list[i].accept};
                return nullptr;
            }
            if (!strings[i].groups.empty()) program->has_groups = true;
        }
        program->literals = std::make_unique<rx::LiteralSet>(std::move(strings));
        // The literal set chooses its own matcher kind. nfa_ready stays false, so automaton() can
        // still build nodes later if they are wanted.
        program->kind = program->literals->kind();
    }
    auto* regex = new CompiledRegex;
    regex->program = std::move(program);
    return regex;
}

CompiledRegex* compile_regex_list(ExpressionSupplier& supplier, const CompileOptions& options) {
    CompileError error;
    CompiledRegex* regex = try_compile_regex_list(supplier, error, options);
    // Only unbalanced parentheses are reported here; the other failures return null silently.
    if (!regex && (error.kind == CompileError::Kind::UnbalancedExpression ||
                   error.kind == CompileError::Kind::UnbalancedLiteral))
        report_error_text(7000, error.message(), 4);
    return regex;
}

CompiledRegex* compile_regex(std::string_view text, const CompileOptions& options) {
    std::vector<ExpressionText> list{{std::string(text), 1}};
    ListSupplier supplier(list);
    return compile_regex_list(supplier, options);
}

// Deletes whatever ref_count says, so a regex with other holders must go through release_regex
// instead.
void free_compiled_regex(CompiledRegex* regex) { delete regex; }

void retain_regex(CompiledRegex* regex) {
    if (regex) ++regex->ref_count;
}

void release_regex(CompiledRegex* regex) {
    if (!regex) return;
    // Counts of 0 and 1 both delete, so a regex that was never retained is freed by one release.
    if (regex->ref_count <= 1)
        delete regex;
    else
        --regex->ref_count;
}

std::string expand_expression_text(std::string_view text, const CompileOptions& options) {
    std::string t(text);
    bool needs = false;
    NameSource* names = options.names ? options.names : name_source();
    // A failed expansion gives back the original text, not the partly changed copy. An empty text
    // comes back as "^$".
    if (!prepare_text(t, names, options.expand, needs)) return std::string(text);
    return t;
}

}  // namespace orvik
