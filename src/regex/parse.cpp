// The expression parser: turns one expanded expression text into automaton nodes
// (Thompson fragments). Groups are tracked with an explicit stack, so deeply nested
// parentheses cost memory, never native stack.
#include <algorithm>
#include <map>

#include "regex/escape.h"
#include "regex/nfa.h"

namespace orvik::rx {

// The key holds the exact words and then the folded words, so two sets are shared only when both
// forms agree: a plain `a` and a class `[a]` have the same exact set but different folded ones.
// exact and folded grow together, which lets one id index both.
uint32_t Nfa::intern_set(const ByteSet& e, const ByteSet& f) {
    std::array<uint64_t, 8> key{e.w[0], e.w[1], e.w[2], e.w[3], f.w[0], f.w[1], f.w[2], f.w[3]};
    auto it = set_ids.find(key);
    if (it != set_ids.end()) return it->second;
    uint32_t id = static_cast<uint32_t>(exact.size());
    exact.push_back(e);
    folded.push_back(f);
    set_ids.emplace(key, id);
    return id;
}

namespace {

// Both ends are node indices. Joining overwrites the `out` edge of the exit node, so a fragment
// may be linked on only once, and whoever wraps it must hand back an exit that is still free.
struct Frag {
    uint32_t in = kNone;
    uint32_t out = kNone;  // a Split node without successors, to be linked on
};

// The kind decides what a repetition operator may do with the last element: after Bol it is a
// syntax error, and after Dollar it settles the `$` as a literal byte.
enum class LastKind { Normal, Bol, Dollar };

// One sequence being parsed: the elements joined so far, and the last element kept apart
// so that a repetition operator can still wrap it.
struct Seq {
    bool has_body = false;
    Frag body;
    bool has_last = false;
    Frag last;
    LastKind last_kind = LastKind::Normal;
    std::vector<uint32_t> last_dollars;  // `$` nodes that are still last in the expression
    uint32_t stops_after_last = 0;       // `@` marks written after the last element
    // Counts pushed elements but not `@` marks, so a sequence made only of `@` has a body and
    // still fails as empty.
    uint32_t elements = 0;
};

struct Group {
    Seq outer;  // the enclosing sequence, suspended while the group is parsed
    std::vector<Frag> alts;
    // Candidates from all alternatives of the group. They are handed to the enclosing sequence
    // with the closed group, because only what follows the `)` decides whether they are anchors.
    std::vector<uint32_t> dollars;
    bool tagged = false;
    uint32_t saved_groupset = 0;
};

// One parser handles one expression. run() takes the top-level alternatives in turn, and
// parse_alternative() reads the elements of each into cur_. An opening parenthesis parks cur_ on
// stack_ and starts an empty one; the closing one joins the group's alternatives and pushes the
// result as a single element of the restored sequence. Nodes go straight into the shared
// automaton, so a failure leaves partial nodes for parse_expression() to remove.
class Parser {
public:
    Parser(Nfa& nfa, std::string_view text, uint32_t index, uint32_t accept)
        : n_(nfa), t_(text), index_(index), accept_(accept) {}

    ParseStatus run();

private:
    // push_back may move the node array, so callers keep the returned index and never a reference
    // across a call.
    uint32_t node(NodeKind kind, uint32_t arg = 0, uint32_t groups = 0) {
        NfaNode nd;
        nd.kind = kind;
        nd.arg = arg;
        nd.groups = groups;
        n_.nodes.push_back(nd);
        return static_cast<uint32_t>(n_.nodes.size() - 1);
    }
    // Only the consuming or anchoring node carries the current group set; the Split behind it is a
    // mere joint. groupset_ must therefore be up to date before the element is made.
    Frag element(NodeKind kind, uint32_t arg) {
        uint32_t a = node(kind, arg, groupset_);
        uint32_t e = node(NodeKind::Split);
        n_.nodes[a].out = e;
        return {a, e};
    }
    Frag byte_element(const ByteSet& exact, const ByteSet& folded) {
        return element(NodeKind::Byte, n_.intern_set(exact, folded));
    }
    Frag literal(unsigned char c) {
        ByteSet e, f;
        e.set(c);
        f.set(c);
        f.set(other_case(c));
        return byte_element(e, f);
    }
    void append(Seq& s, Frag f) {
        if (!s.has_body) {
            s.body = f;
            s.has_body = true;
        } else {
            n_.nodes[s.body.out].out = f.in;
            s.body.out = f.out;
        }
    }
    // The slot is taken at the first mark of a top-level alternative and reused by later ones, so
    // in `a@b@c` both Stop nodes write to the same slot.
    Frag stop_fragment() {
        if (stop_slot_ == kNone) stop_slot_ = n_.stop_slots++;
        uint32_t a = node(NodeKind::Stop, stop_slot_);
        uint32_t e = node(NodeKind::Split);
        n_.nodes[a].out = e;
        return {a, e};
    }
    // Moves the last element into the body. At the end of a sequence its pending dollars
    // go back to the caller; otherwise something follows them and they stay literal.
    std::vector<uint32_t> flush_last(Seq& s, bool at_end) {
        // The marks are joined after the element, not inside it: in `a@*` the star wraps `a` alone
        // and the Stop node follows the whole loop.
        std::vector<uint32_t> dollars;
        if (s.has_last) {
            append(s, s.last);
            for (uint32_t k = 0; k < s.stops_after_last; ++k) append(s, stop_fragment());
            s.stops_after_last = 0;
            if (at_end) dollars = std::move(s.last_dollars);
            s.last_dollars.clear();
            s.has_last = false;
        }
        return dollars;
    }
    // Flushing with at_end false drops the dollars of the previous element, which is how the `$`
    // in `a$b` stays a byte.
    void push_element(Frag f, LastKind kind, std::vector<uint32_t> dollars = {}) {
        flush_last(cur_, false);
        cur_.last = f;
        cur_.has_last = true;
        cur_.last_kind = kind;
        cur_.last_dollars = std::move(dollars);
        ++cur_.elements;
        parsed_any_ = true;
    }
    bool end_seq(Seq& s, Frag& f, std::vector<uint32_t>& dollars) {
        dollars = flush_last(s, true);
        if (s.elements == 0) return false;  // empty alternative or group
        f = s.body;
        return true;
    }
    // Builds a chain of Splits in order of writing: for a, b, c the first Split leads to a and the
    // second, the second to b and c. The last alternative needs no Split of its own. All exits
    // meet in `join`.
    Frag alternation(const std::vector<Frag>& alts) {
        if (alts.size() == 1) return alts[0];
        uint32_t join = node(NodeKind::Split);
        uint32_t first = kNone, prev = kNone;
        for (std::size_t k = 0; k < alts.size(); ++k) {
            n_.nodes[alts[k].out].out = join;
            uint32_t target = alts[k].in;
            if (k + 1 < alts.size()) {
                uint32_t s = node(NodeKind::Split);
                n_.nodes[s].out = alts[k].in;
                target = s;
            }
            if (prev == kNone)
                first = target;
            else
                n_.nodes[prev].out2 = target;
            prev = target;
        }
        return {first, join};
    }
    Frag repeat(Frag f, char op) {
        if (op == '*') {
            // The body's exit now leads back to s, so it can't serve as the exit of the loop; e is
            // added as the free end. Entering at s allows zero passes, while `+` enters at the
            // body and reaches its Split only after one pass.
            uint32_t s = node(NodeKind::Split), e = node(NodeKind::Split);
            n_.nodes[s].out = f.in;
            n_.nodes[s].out2 = e;
            n_.nodes[f.out].out = s;
            return {s, e};
        }
        if (op == '+') {
            uint32_t s = node(NodeKind::Split), e = node(NodeKind::Split);
            n_.nodes[f.out].out = s;
            n_.nodes[s].out = f.in;
            n_.nodes[s].out2 = e;
            return {f.in, e};
        }
        // Nothing loops here, so the body's own exit stays free and serves both the taken and the
        // skipped path.
        uint32_t s = node(NodeKind::Split);  // '?'
        n_.nodes[s].out = f.in;
        n_.nodes[s].out2 = f.out;
        return {s, f.out};
    }
    // Id 0 is the empty set that the automaton starts with. The index within a depth stays at 31
    // or below, so depth * 32 + index is unique: depth 2, index 3 gives 67, and no other pair
    // does.
    uint32_t intern_groupset() {
        if (open_tags_.empty()) return 0;
        std::vector<uint16_t> key;
        for (GroupTag t : open_tags_) key.push_back(static_cast<uint16_t>(t.depth * 32 + t.index));
        auto it = groupset_ids_.find(key);
        if (it != groupset_ids_.end()) return it->second;
        n_.group_sets.push_back(GroupSet{index_, open_tags_});
        uint32_t id = static_cast<uint32_t>(n_.group_sets.size() - 1);
        groupset_ids_.emplace(std::move(key), id);
        return id;
    }
    void parse_class();
    ParseStatus close_alternative();
    ParseStatus parse_alternative();

    Nfa& n_;
    std::string_view t_;
    std::size_t i_ = 0;
    uint32_t index_;
    uint32_t accept_;
    bool parsed_any_ = false;
    uint32_t depth_ = 0;
    uint32_t tagged_count_[9] = {};
    std::vector<GroupTag> open_tags_;
    std::vector<GroupTag> all_tags_;
    uint32_t groupset_ = 0;
    std::map<std::vector<uint16_t>, uint32_t> groupset_ids_;  // this expression's group sets
    std::vector<Group> stack_;
    Seq cur_;
    uint32_t stop_slot_ = kNone;
};

// Reads from `[` to past the closing `]`; the end of the text closes the class too. Members are
// kept in order with duplicates, since a paired class matches by position. `[]` gives an empty set
// that matches no byte, and its negation matches every byte, newline included.
void Parser::parse_class() {
    ++i_;  // '['
    int kind = 0;  // 0 members, 1 negated, 2 paired
    if (i_ < t_.size() && (t_[i_] == '!' || t_[i_] == '^')) {
        kind = 1;
        ++i_;
    } else if (i_ < t_.size() && t_[i_] == '#') {
        kind = 2;
        ++i_;
    }
    std::vector<unsigned char> members;
    if (i_ < t_.size() && t_[i_] == ']') {
        ++i_;  // empty class
    } else {
        while (i_ < t_.size()) {
            if (t_[i_] == ']') {
                ++i_;
                break;
            }
            // A hyphen makes a range only between two members. First in the class, just before `]`
            // or at the end of the text, it falls through and is a member itself.
            if (t_[i_] == '-' && !members.empty() && i_ + 1 < t_.size() && t_[i_ + 1] != ']') {
                std::size_t len = 0;
                unsigned char right = decode_escape(t_, i_ + 1, len);
                if (right == 0 && t_[i_ + 1] == '\\') {  // an escape of 0 ends the text
                    members.push_back('-');
                    i_ = t_.size();
                    break;
                }
                unsigned char left = members.back();
                if (right >= left) {
                    // The left end is already a member, so `a-c` adds just b and c, and `a-a` adds
                    // nothing. The counter is wider than a byte, so a range up to 255 ends instead
                    // of wrapping round.
                    for (unsigned c = left + 1u; c <= right; ++c) members.push_back(static_cast<unsigned char>(c));
                    i_ += 1 + len;
                    continue;
                }
                // A descending range is no range: for `z-a` the hyphen becomes a member and the
                // next turn reads `a`, giving z, hyphen, a.
                members.push_back('-');
                ++i_;
                continue;
            }
            std::size_t len = 0;
            unsigned char c = decode_escape(t_, i_, len);
            // A zero byte written raw in the text also decodes to 0 but is an ordinary member;
            // testing for the backslash tells the two apart.
            if (c == 0 && t_[i_] == '\\') {
                i_ = t_.size();
                break;
            }
            members.push_back(c);
            i_ += len;
        }
    }
    if (kind == 2) {
        PairClass pc;
        pc.members = members;
        for (unsigned char c : members) pc.folded.push_back(fold_byte(c));
        n_.pairs.push_back(std::move(pc));
        push_element(element(NodeKind::Pair, static_cast<uint32_t>(n_.pairs.size() - 1)), LastKind::Normal);
        return;
    }
    ByteSet exact, folded;
    for (unsigned char c : members) exact.set(c);
    if (kind == 0) {
        folded = exact;
    } else {
        // The complement is taken over lower-cased bytes. Under ignore case `[!a]` must reject
        // both a and A, whereas its exact form rejects only a and still accepts A.
        ByteSet low;
        for (unsigned char c : members) low.set(fold_byte(c));
        for (unsigned c = 0; c < 256; ++c)
            if (!low.test(fold_byte(static_cast<unsigned char>(c)))) folded.set(c);
        exact.flip();
    }
    push_element(byte_element(exact, folded), LastKind::Normal);
}

// Ends the current alternative of the innermost group.
ParseStatus Parser::close_alternative() {
    Frag f;
    std::vector<uint32_t> dollars;
    // Needs an open group on stack_. The fresh cur_ below gives the next alternative an empty
    // start, so `(a|)` and `()` fail here as syntax errors.
    if (!end_seq(cur_, f, dollars)) return ParseStatus::Syntax;
    Group& g = stack_.back();
    g.alts.push_back(f);
    g.dollars.insert(g.dollars.end(), dollars.begin(), dollars.end());
    cur_ = Seq{};
    return ParseStatus::Ok;
}

// Parses up to a top-level `|` or the end of the text.
ParseStatus Parser::parse_alternative() {
    while (i_ < t_.size()) {
        if (n_.nodes.size() > kMaxNfaNodes) return ParseStatus::TooLarge;
        unsigned char c = static_cast<unsigned char>(t_[i_]);
        if (c == '|') {
            // The bar is left unread, because run() looks at it to tell another alternative from
            // the end of the text.
            if (stack_.empty()) return ParseStatus::Ok;
            if (close_alternative() != ParseStatus::Ok) return ParseStatus::Syntax;
            ++i_;
            continue;
        }
        // A `)` with no open group fails this test and ends up as a literal byte in the default
        // case.
        if (c == ')' && !stack_.empty()) {
            if (close_alternative() != ParseStatus::Ok) return ParseStatus::Syntax;
            Group g = std::move(stack_.back());
            stack_.pop_back();
            Frag f = alternation(g.alts);
            --depth_;
            // The tag and the group set are restored before the group is pushed, so later elements
            // are no longer marked as inside it. cur_ must be the outer sequence by then, since
            // push_element() works on cur_.
            if (g.tagged) open_tags_.pop_back();
            groupset_ = g.saved_groupset;
            cur_ = std::move(g.outer);
            push_element(f, LastKind::Normal, std::move(g.dollars));
            ++i_;
            continue;
        }
        switch (c) {
            case '^':
                // parsed_any_ is never reset between alternatives, so only a caret before every
                // other element of the text is an anchor. Opening a parenthesis doesn't set it: in
                // `(^a)` the caret is still an anchor, in `a|^b` it is a byte.
                if (!parsed_any_ && cur_.elements == 0)
                    push_element(element(NodeKind::Bol, 0), LastKind::Bol);
                else
                    push_element(literal('^'), LastKind::Normal);
                ++i_;
                break;
            case '$': {
                Frag f = literal('$');
                // Starts as a literal byte, with its node remembered. run() turns the node into an
                // anchor if nothing has followed it by the end of the top-level alternative.
                push_element(f, LastKind::Dollar, {f.in});
                ++i_;
                break;
            }
            case '.': {
                ByteSet s;
                s.set_all();
                ByteSet nl;
                nl.set('\n');
                for (int k = 0; k < 4; ++k) s.w[k] &= ~nl.w[k];
                push_element(byte_element(s, s), LastKind::Normal);
                ++i_;
                break;
            }
            case '[':
                parse_class();
                break;
            case '(': {
                n_.has_groups = true;
                Group g;
                ++depth_;
                g.saved_groupset = groupset_;
                // Groups that are too deep or too numerous still group but get no tag, and their
                // elements keep the group set of the enclosing group. depth_ counts them anyway,
                // so it matches the nesting when they close.
                if (depth_ <= 7 && tagged_count_[depth_] < 31) {
                    GroupTag tag{static_cast<uint8_t>(depth_), static_cast<uint8_t>(++tagged_count_[depth_])};
                    open_tags_.push_back(tag);
                    all_tags_.push_back(tag);
                    g.tagged = true;
                    groupset_ = intern_groupset();
                }
                // The last element before the parenthesis stays pending in the saved sequence and
                // is flushed when the closed group is pushed after it.
                g.outer = std::move(cur_);
                cur_ = Seq{};
                stack_.push_back(std::move(g));
                ++i_;
                break;
            }
            case '*':
            case '+':
            case '?':
                if (!cur_.has_last || cur_.last_kind == LastKind::Bol) return ParseStatus::Syntax;
                // The wrapped fragment stays the last element, so operators stack: `a+?` is an
                // optional `a+`.
                cur_.last = repeat(cur_.last, static_cast<char>(c));
                if (cur_.last_kind == LastKind::Dollar) cur_.last_dollars.clear();  // a literal `$`
                cur_.last_kind = LastKind::Normal;
                ++i_;
                break;
            case '@':
                // The mark has its meaning only at top level; inside parentheses `@` is a plain
                // byte.
                if (stack_.empty()) {
                    if (cur_.has_last)
                        ++cur_.stops_after_last;
                    else
                        append(cur_, stop_fragment());
                } else {
                    push_element(literal('@'), LastKind::Normal);
                }
                ++i_;
                break;
            case '\\': {
                std::size_t len = 0;
                unsigned char v = decode_escape(t_, i_, len);
                if (v == 0) {  // an escape of 0 ends the text
                    // Skipping to the end also hides any `)` or `|` that follows, so a group still
                    // open at this point is reported as Unbalanced.
                    i_ = t_.size();
                    break;
                }
                push_element(literal(v), LastKind::Normal);
                i_ += len;
                break;
            }
            default:
                push_element(literal(c), LastKind::Normal);
                ++i_;
                break;
        }
    }
    if (!stack_.empty()) return ParseStatus::Unbalanced;
    return ParseStatus::Ok;
}

// Each top-level alternative gets its own Final node, because the stop slot is recorded per
// alternative. For that reason their exits are not merged as alternation() does for groups.
ParseStatus Parser::run() {
    std::vector<uint32_t> alt_entries;
    for (;;) {
        cur_ = Seq{};
        stop_slot_ = kNone;
        ParseStatus st = parse_alternative();
        if (st != ParseStatus::Ok) return st;
        Frag f;
        std::vector<uint32_t> dollars;
        if (!end_seq(cur_, f, dollars)) return ParseStatus::Syntax;
        // Only the kind changes; the node keeps its place and its outgoing edge, so the links
        // already made remain valid.
        for (uint32_t d : dollars) n_.nodes[d].kind = NodeKind::Eol;  // the `$` ends the expression
        uint32_t fi = static_cast<uint32_t>(n_.finals.size());
        n_.finals.push_back(FinalInfo{index_ + 1, accept_, stop_slot_});
        uint32_t fn = node(NodeKind::Final, fi);
        n_.nodes[f.out].out = fn;
        alt_entries.push_back(f.in);
        if (i_ < t_.size() && t_[i_] == '|') {
            ++i_;
            continue;
        }
        break;
    }
    uint32_t entry = alt_entries[0];
    // Chains the entries from the back: for e0, e1, e2 the first Split made leads to e1 and e2,
    // the next to e0 and that Split. `entry` still holds e0 on the first turn, hence the special
    // case for the last entry. A single alternative needs no Split.
    for (std::size_t k = alt_entries.size(); k-- > 1;) {
        uint32_t s = node(NodeKind::Split);
        n_.nodes[s].out = alt_entries[k - 1];
        n_.nodes[s].out2 = (k == alt_entries.size() - 1) ? alt_entries[k] : entry;
        entry = s;
    }
    if (n_.expr_groups.size() <= index_) n_.expr_groups.resize(index_ + 1);
    // Tags were collected in the order the parentheses open: `((a)(b))(c)` gives 1.1, 2.1, 2.2,
    // 1.2, sorted here to 1.1, 1.2, 2.1, 2.2.
    std::sort(all_tags_.begin(), all_tags_.end(), [](GroupTag a, GroupTag b) {
        return a.depth != b.depth ? a.depth < b.depth : a.index < b.index;
    });
    n_.expr_groups[index_] = all_tags_;
    // Entries are appended in call order while expr_groups is addressed by index, so the two line
    // up only if expressions are added in ascending index order without gaps.
    n_.entries.push_back(entry);
    n_.expression_count = std::max(n_.expression_count, index_ + 1);
    return ParseStatus::Ok;
}

}  // namespace

ParseStatus parse_expression(Nfa& nfa, std::string_view text, uint32_t index, uint32_t accept) {
    std::size_t mark = nfa.nodes.size();
    std::size_t finals = nfa.finals.size();
    Parser p(nfa, text, index, accept);
    ParseStatus st = p.run();
    if (st != ParseStatus::Ok) {  // drop what the failed expression added
        // Truncating leaves no dangling edges: new nodes link only among themselves, and the entry
        // is recorded only on success.
        nfa.nodes.resize(mark);
        nfa.finals.resize(finals);
    }
    return st;
}

// Needs no Splits, since each byte node points straight at the next. For `ab` the nodes are Final,
// b, a, and the entry is a. An empty string makes the Final node itself the entry.
void add_literal_expression(Nfa& nfa, std::string_view bytes, uint32_t index, uint32_t accept) {
    uint32_t fi = static_cast<uint32_t>(nfa.finals.size());
    nfa.finals.push_back(FinalInfo{index + 1, accept, kNone});
    NfaNode fin;
    fin.kind = NodeKind::Final;
    fin.arg = fi;
    nfa.nodes.push_back(fin);
    uint32_t next = static_cast<uint32_t>(nfa.nodes.size() - 1);
    for (std::size_t k = bytes.size(); k-- > 0;) {  // built back to front
        unsigned char c = static_cast<unsigned char>(bytes[k]);
        ByteSet e, f;
        e.set(c);
        f.set(c);
        f.set(other_case(c));
        NfaNode nd;
        nd.kind = NodeKind::Byte;
        nd.arg = nfa.intern_set(e, f);
        nd.out = next;
        nfa.nodes.push_back(nd);
        next = static_cast<uint32_t>(nfa.nodes.size() - 1);
    }
    if (nfa.expr_groups.size() <= index) nfa.expr_groups.resize(index + 1);
    nfa.entries.push_back(next);
    nfa.expression_count = std::max(nfa.expression_count, index + 1);
}

}  // namespace orvik::rx
