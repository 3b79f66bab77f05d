// Random expressions checked against an independent reference: the expression is built
// as a small tree, printed as text for the engine, and evaluated by the reference as sets
// of end positions. Run once with the normal automaton cache and once with a tiny one, so
// that cache flushes happen in the middle of searches.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "regex/dfa.h"
#include "regex_test_util.h"

namespace orvik::test {
namespace {

// The tree form of an expression. Char uses c, the two class kinds use members, Seq and Alt hold
// any number of kids, and Star, Plus and Opt hold exactly one. kind has no default value, so it
// must be set before a node reaches print or ends.
struct Node {
    enum Kind { Char, Any, Class, NClass, Pair, Alt, Seq, Star, Plus, Opt } kind;
    char c = 0;
    std::string members;
    std::vector<Node> kids;
};

// A small xorshift generator with a fixed seed, so a failing round comes back on the next run. The
// seed must not be zero, because the shifts would then give zero forever, and n must not be zero
// because of the modulo. Adding or removing a single draw changes every expression and subject
// generated after it.
class Rng {
public:
    explicit Rng(uint32_t seed) : s_(seed) {}
    uint32_t operator()(uint32_t n) {
        s_ ^= s_ << 13;
        s_ ^= s_ >> 17;
        s_ ^= s_ << 5;
        return s_ % n;
    }

private:
    uint32_t s_;
};

Node gen(Rng& r, int depth) {
    Node n;
    // At depth 0 only values 0 to 5 can be drawn, which are all leaves, and this ends the
    // recursion. With depth left, 6, 7 and 8 also occur and build a group of one to three
    // alternatives, each a sequence of one to three nodes.
    uint32_t k = depth <= 0 ? r(6) : r(9);
    switch (k) {
        case 0: case 1: case 2:
            n.kind = Node::Char;
            n.c = "abcA"[r(4)];
            break;
        case 3:
            n.kind = Node::Any;
            break;
        case 4: {
            n.kind = r(2) ? Node::Class : Node::NClass;
            const char* sets[] = {"ab", "b", "a-c", "Ab", "c"};
            n.members = sets[r(5)];
            break;
        }
        case 5:
            n.kind = Node::Char;
            n.c = "ab"[r(2)];
            break;
        default: {
            n.kind = Node::Alt;
            uint32_t alts = 1 + r(3);
            for (uint32_t i = 0; i < alts; ++i) {
                Node seq;
                seq.kind = Node::Seq;
                uint32_t len = 1 + r(3);
                for (uint32_t j = 0; j < len; ++j) seq.kids.push_back(gen(r, depth - 1));
                n.kids.push_back(seq);
            }
        }
    }
    // Three draws out of seven wrap the node in a repetition. Only one wrapper is added, and its
    // operand is a single character, a class or a group, so the printed text never needs extra
    // parentheses.
    uint32_t op = r(7);
    if (op < 3) {
        Node w;
        w.kind = op == 0 ? Node::Star : op == 1 ? Node::Plus : Node::Opt;
        w.kids.push_back(n);
        return w;
    }
    return n;
}

std::string print(const Node& n) {
    switch (n.kind) {
        case Node::Char: return std::string(1, n.c);
        case Node::Any: return ".";
        case Node::Class: return "[" + n.members + "]";
        case Node::NClass: return "[^" + n.members + "]";
        case Node::Pair: return "[#" + n.members + "]";
        case Node::Seq: {
            std::string s;
            for (const Node& k : n.kids) s += print(k);
            return s;
        }
        // The parentheses are printed even for a single alternative, so that a following *, + or ?
        // applies to the whole group. A Seq prints none, which works because it occurs only as an
        // alternative or as the body of an Expr.
        case Node::Alt: {
            std::string s = "(";
            for (std::size_t i = 0; i < n.kids.size(); ++i) s += (i ? "|" : "") + print(n.kids[i]);
            return s + ")";
        }
        default: {
            const char* op = n.kind == Node::Star ? "*" : n.kind == Node::Plus ? "+" : "?";
            return print(n.kids[0]) + op;
        }
    }
}

unsigned char low(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

bool in_members(const std::string& m, unsigned char c) {
    for (std::size_t i = 0; i < m.size(); ++i) {
        // A dash forms a range only with a character on both sides of it. For "a-c" the test at i
        // = 0 covers a to c, then i skips past all three characters.
        if (i + 2 < m.size() && m[i + 1] == '-') {
            if (c >= static_cast<unsigned char>(m[i]) && c <= static_cast<unsigned char>(m[i + 2])) return true;
            i += 2;
        } else if (static_cast<unsigned char>(m[i]) == c) {
            return true;
        }
    }
    return false;
}

// The reference: the set of end positions (bit mask) reachable from a set of starts.
using Mask = uint32_t;
// Bit p of a mask stands for position p in s, from 0 up to and including s.size(), so the subject
// may have at most 31 characters. Positions are tracked as sets, so every way to match is followed
// at once without backtracking. icase affects single characters and negated classes, while a
// positive class is compared exactly.
Mask ends(const Node& n, Mask starts, const std::string& s, bool icase) {
    const std::size_t len = s.size();
    // Consumes one character from every start whose character satisfies pred. With s = "ab" and
    // starts = 0b01, the character a gives 0b10, the position after it. A start at the end of s
    // has nothing to consume and drops out.
    auto step = [&](auto pred) {
        Mask out = 0;
        for (std::size_t p = 0; p < len; ++p)
            if ((starts >> p) & 1 && pred(static_cast<unsigned char>(s[p]))) out |= Mask{1} << (p + 1);
        return out;
    };
    switch (n.kind) {
        case Node::Char:
            return step([&](unsigned char c) { return icase ? low(c) == low(n.c) : c == static_cast<unsigned char>(n.c); });
        case Node::Any:
            return step([](unsigned char c) { return c != '\n'; });
        case Node::Class:
            return step([&](unsigned char c) { return in_members(n.members, c); });
        case Node::NClass:
            // With icase a character is refused when any member equals it after lowering both, so
            // [^Ab] refuses A, a, B and b. Unlike the dot, a negated class accepts a newline.
            return step([&](unsigned char c) {
                if (!icase) return !in_members(n.members, c);
                for (unsigned m = 0; m < 256; ++m)
                    if (in_members(n.members, static_cast<unsigned char>(m)) && low(static_cast<unsigned char>(m)) == low(c))
                        return false;
                return true;
            });
        case Node::Seq: {
            Mask m = starts;
            for (const Node& k : n.kids) m = ends(k, m, s, icase);
            return m;
        }
        case Node::Alt: {
            Mask m = 0;
            for (const Node& k : n.kids) m |= ends(k, starts, s, icase);
            return m;
        }
        case Node::Star:
        case Node::Plus: {
            // Star begins with the starts themselves, for zero repetitions, and Plus with nothing.
            // Each pass applies the operand once more until no new position appears. That also
            // ends the loop for an operand that can match the empty text. For a* on "aab" from
            // position 0, reach grows 0b001, 0b011, 0b111.
            Mask reach = n.kind == Node::Star ? starts : 0;
            Mask frontier = ends(n.kids[0], starts, s, icase);
            while (frontier & ~reach) {
                reach |= frontier;
                frontier = ends(n.kids[0], frontier, s, icase);
            }
            return reach | frontier;
        }
        case Node::Opt:
            return starts | ends(n.kids[0], starts, s, icase);
        default:
            return 0;
    }
}

struct Expr {
    Node body;
    bool bol = false, eol = false;
    std::string text() const { return (bol ? "^" : "") + print(body) + (eol ? "$" : ""); }
    // Ends of matches starting at s; an empty match only through an anchor.
    Mask match_ends(std::size_t s, const std::string& subj, bool icase) const {
        // The anchors refer to the whole subject, not to lines: ^ holds only at position 0 and $
        // only at subj.size(), even if the subject contains newlines.
        if (bol && s != 0) return 0;
        Mask e = ends(body, Mask{1} << s, subj, icase);
        if (eol) e &= Mask{1} << subj.size();
        // An expression such as a* could end where it starts at every position. That end is
        // dropped unless ^ is present or $ is tested at the end of the subject, so a*$ on "b"
        // still matches the empty text at offset 1.
        bool anchored_empty = bol || (eol && s == subj.size());
        if (!anchored_empty) e &= ~(Mask{1} << s);
        return e;
    }
};

struct Expected {
    bool match = false;
    std::size_t offset = 0, length = 0;
    uint32_t expr = 0;
};

// Settles the choice in a fixed order: the leftmost start of any expression, then the shortest or
// longest end at that start, then the first expression in the list that reaches this end. The loop
// includes s == subj.size(), where an anchored empty match can begin.
Expected reference(const std::vector<Expr>& list, const std::string& subj, bool longest, bool icase) {
    for (std::size_t s = 0; s <= subj.size(); ++s) {
        std::vector<Mask> per;
        Mask any = 0;
        for (const Expr& e : list) {
            per.push_back(e.match_ends(s, subj, icase));
            any |= per.back();
        }
        if (!any) continue;
        // The lowest set bit is the shortest end and the highest is the longest: any = 0b10100
        // gives 2 or 4. Both builtins are undefined for zero, so the check above must come first.
        std::size_t end = longest ? 31 - __builtin_clz(any) : __builtin_ctz(any);
        Expected x{true, s, end - s, 0};
        for (std::size_t k = 0; k < per.size(); ++k)
            if ((per[k] >> end) & 1) {
                // Expressions are numbered from 1, which leaves 0 for no match.
                x.expr = static_cast<uint32_t>(k + 1);
                break;
            }
        return x;
    }
    return {};
}

// Each round compiles one expression, or two in about a quarter of the rounds, and tries six
// subjects in four modes. It returns void because the ASSERT macros need that, and a failure
// leaves only this function, not the calling test.
void run_rounds(uint32_t seed, int rounds) {
    Rng r(seed);
    for (int round = 0; round < rounds; ++round) {
        std::vector<Expr> list;
        std::size_t count = 1 + (r(4) == 0 ? 1 : 0);
        for (std::size_t i = 0; i < count; ++i) {
            Expr e;
            e.body.kind = Node::Seq;
            uint32_t len = 1 + r(3);
            for (uint32_t j = 0; j < len; ++j) e.body.kids.push_back(gen(r, 2));
            e.bol = r(6) == 0;
            e.eol = r(6) == 0;
            list.push_back(e);
        }
        std::vector<std::string> texts;
        for (const Expr& e : list) texts.push_back(e.text());
        // The engine takes a lone dot as text, while the reference would let it match any
        // character but a newline.
        if (texts[0] == "." || (texts.size() > 1 && texts[1] == ".")) continue;  // a plain string
        RegexPtr re = compile_list(texts);
        ASSERT_TRUE(re) << texts[0];
        for (int t = 0; t < 6; ++t) {
            std::string subj;
            // Subjects have 0 to 11 characters, well within the mask of the reference. The newline
            // in the alphabet exercises the dot and the negated classes.
            std::size_t len = r(12);
            for (std::size_t k = 0; k < len; ++k) subj += "abcAB\n"[r(6)];
            for (int mode = 0; mode < 4; ++mode) {
                bool longest = mode & 1, icase = mode & 2;
                Expected x = reference(list, subj, longest, icase);
                MatchResult m;
                bool found = search_string(*re, subj, 0, flags(longest, icase, true), m);
                std::string what = texts[0] + (texts.size() > 1 ? " , " + texts[1] : "") + " on \"" + subj +
                                   "\" longest=" + std::to_string(longest) + " icase=" + std::to_string(icase);
                ASSERT_EQ(found, x.match) << what;
                if (!found) continue;
                ASSERT_EQ(m.offset, x.offset) << what;
                ASSERT_EQ(m.length, x.length) << what;
                ASSERT_EQ(m.expression, x.expr) << what;
                // The reference computes no groups, so this checks only that each one ends within
                // the length of the match.
                for (const GroupSpan& g : m.groups) ASSERT_LE(g.start + g.length, m.length) << what;
            }
        }
    }
}

TEST(Differential, AgreesWithTheReference) { run_rounds(2463534242u, 2000); }

TEST(Differential, AgreesWithATinyAutomatonCache) {
    std::size_t saved = rx::g_dfa_max_states;
    // The limit is a global, so it is lowered before any expression is compiled and put back
    // afterwards. The restore also runs when an ASSERT inside run_rounds fails.
    rx::g_dfa_max_states = 3;
    run_rounds(88172645u, 1000);
    rx::g_dfa_max_states = saved;
}

TEST(Differential, PairedClassesAgreeWithTheReference) {
    // [#..] classes pair by position; the reference walks the pairs explicitly.
    const char* sets[][2] = {{"<(", ">)"}, {"ab", "ba"}, {"aa", "bc"}};
    Rng r(1234567u);
    for (int round = 0; round < 2000; ++round) {
        const char* open = sets[round % 3][0];
        const char* close = sets[round % 3][1];
        std::string mid = r(2) ? "." : "[abc<>()]";
        std::string op = r(2) ? "*" : "+";
        std::string text = std::string("[#") + open + "]" + mid + op + "[#" + close + "]";
        RegexPtr re = compile_one(text);
        std::string subj;
        std::size_t len = r(9);
        for (std::size_t k = 0; k < len; ++k) subj += "ab<>()c"[r(7)];
        for (int longest = 0; longest < 2; ++longest) {
            // Reference: leftmost start with an opener, then an end with the paired closer.
            Expected x;
            for (std::size_t s = 0; s < subj.size() && !x.match; ++s) {
                // strchr finds the first occurrence, so in the set "aa" with "bc" an a always
                // pairs with b and never with c.
                const char* po = std::strchr(open, subj[s]);
                if (!po) continue;
                char want = close[po - open];
                std::size_t first_end = 0, last_end = 0;
                // The first possible closer is at s + 1 for * and at s + 2 for +, which needs one
                // character in between.
                for (std::size_t e = s + 2 - (op == "*" ? 1 : 0); e < subj.size(); ++e) {
                    bool mid_ok = true;
                    for (std::size_t k = s + 1; k < e; ++k)
                        if (mid == "." ? subj[k] == '\n' : !std::strchr("abc<>()", subj[k])) mid_ok = false;
                    // A longer middle part would contain the same refused character, so no later
                    // closer can work either.
                    if (!mid_ok) break;
                    if (subj[e] == want) {
                        // Ends are exclusive and therefore never 0, which lets 0 mean that no
                        // closer was found. For "<.*>" on "<a>>" the ends are 3 and 4, so the
                        // expected length is 3 for shortest and 4 for longest.
                        if (!first_end) first_end = e + 1;
                        last_end = e + 1;
                    }
                }
                if (first_end) x = {true, s, (longest ? last_end : first_end) - s, 1};
            }
            MatchResult m;
            bool found = search_string(*re, subj, 0, flags(longest), m);
            ASSERT_EQ(found, x.match) << text << " on " << subj;
            if (!found) continue;
            ASSERT_EQ(m.offset, x.offset) << text << " on " << subj;
            ASSERT_EQ(m.length, x.length) << text << " on " << subj;
        }
    }
}

}  // namespace
}  // namespace orvik::test
