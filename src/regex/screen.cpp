// The record screen: the members' automata merged into one, run unanchored over the
// text once; every state that holds a member's final marks that member as occurring.
// Subset construction keeps every thread, so each member's finals are seen exactly
// where its own unanchored scan would see them.
#include "regex/screen.h"

#include <algorithm>

#include "regex/program.h"

namespace orvik {

struct ScreenAutomaton {
    rx::Nfa nfa;
};

namespace rx {

// One lazily built automaton of the merged expressions and, per state, the members
// whose finals it holds.
class OccurrenceScan {
public:
    OccurrenceScan(const Nfa& nfa, bool fold, std::size_t words) : dfa_(nfa, fold, true), words_(words) {}

    void run(const unsigned char* p, const unsigned char* e, uint64_t* found) {
        uint32_t st = state_id(dfa_.start());
        if (dfa_.state(st).accept_final != kNone) mark(st, found);
        const uint32_t* tab = dfa_.table();
        for (; p < e; ++p) {
            uint32_t t = tab[(static_cast<std::size_t>(st) << 8) | *p];
            if (!(t & kSpecial)) {
                st = t;
                continue;
            }
            if (t == kUnknown) {
                t = dfa_.next(st, *p);
                tab = dfa_.table();  // the table grows (or was flushed)
            }
            st = state_id(t);
            if (st == 0) return;  // dead: nothing can match from here
            if (dfa_.state(st).accept_final != kNone) mark(st, found);
        }
    }

    // Whether the automaton grew past what a screen is worth: merged expressions
    // with loops can make a state of every combination of their progress, while
    // plain words need about one state per automaton node.
    bool swollen() const {
        return dfa_.flushes() != 0 || dfa_.state_count() > std::max<std::size_t>(2048, 2 * dfa_.nfa().nodes.size());
    }

private:

    void mark(uint32_t st, uint64_t* found) {
        if (dfa_.flushes() != flushes_) {  // state numbers were reused
            offsets_.clear();
            pool_.clear();
            flushes_ = dfa_.flushes();
        }
        if (offsets_.size() <= st) offsets_.resize(dfa_.state_count(), kNone);
        uint32_t& off = offsets_[st];
        if (off == kNone) {
            off = static_cast<uint32_t>(pool_.size());
            pool_.resize(pool_.size() + words_, 0);
            const Nfa& n = dfa_.nfa();
            for (uint64_t th : dfa_.key(st)) {
                const NfaNode& nd = n.nodes[static_cast<uint32_t>(th >> 32)];
                if (nd.kind != NodeKind::Final) continue;
                uint32_t slot = n.finals[nd.arg].expression - 1;
                pool_[off + (slot >> 6)] |= uint64_t{1} << (slot & 63);
            }
        }
        for (std::size_t w = 0; w < words_; ++w) found[w] |= pool_[off + w];
    }

    Dfa dfa_;
    std::size_t words_;
    uint64_t flushes_ = 0;
    std::vector<uint32_t> offsets_;  // per state: its member set in pool_, or kNone
    std::vector<uint64_t> pool_;
};

namespace {

// Appends a member's automaton to the merged one; its finals report `slot`.
void merge_member(Nfa& into, const Nfa& from, uint32_t slot) {
    const uint32_t base = static_cast<uint32_t>(into.nodes.size());
    const uint32_t pair_base = static_cast<uint32_t>(into.pairs.size());
    into.pairs.insert(into.pairs.end(), from.pairs.begin(), from.pairs.end());
    for (NfaNode nd : from.nodes) {
        if (nd.out != kNone) nd.out += base;
        if (nd.out2 != kNone) nd.out2 += base;
        nd.groups = 0;
        switch (nd.kind) {
            case NodeKind::Byte: nd.arg = into.intern_set(from.exact[nd.arg], from.folded[nd.arg]); break;
            case NodeKind::Pair: nd.arg += pair_base; break;
            case NodeKind::Final:
                nd.arg = static_cast<uint32_t>(into.finals.size());
                into.finals.push_back(FinalInfo{slot + 1, slot + 1, kNone});
                break;
            default: break;
        }
        into.nodes.push_back(nd);
    }
    for (uint32_t e : from.entries) into.entries.push_back(e + base);
    into.expression_count = slot + 1;
    into.expr_groups.resize(slot + 1);
}

}  // namespace

}  // namespace rx

OccurrenceScreen::OccurrenceScreen(const std::vector<CompiledRegex*>& members)
    : slot_(members.size(), -1), automaton_(std::make_unique<ScreenAutomaton>()) {
    for (std::size_t i = 0; i < members.size(); ++i) {
        rx::Program* pg = members[i] ? members[i]->program.get() : nullptr;
        if (!pg || pg->expression_count == 0) continue;
        pg->learn_shape();
        if (!pg->plain) continue;  // anchors and stop marks need the line geometry
        const uint32_t slot = static_cast<uint32_t>(screened_++);
        rx::merge_member(automaton_->nfa, pg->automaton(), slot);
        slot_[i] = static_cast<int32_t>(slot);
    }
    found_.assign((screened_ + 63) / 64, 0);
}

OccurrenceScreen::~OccurrenceScreen() = default;

void OccurrenceScreen::scan(std::string_view text, bool ignore_case) {
    for (uint64_t& w : found_) w = 0;
    if (screened_ == 0) return;
    std::unique_ptr<rx::OccurrenceScan>& s = scan_[ignore_case ? 1 : 0];
    if (!s) s = std::make_unique<rx::OccurrenceScan>(automaton_->nfa, ignore_case, found_.size());
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
    s->run(p, p + text.size(), found_.data());
    if (s->swollen()) swollen_ = true;
}

// ---- the record screen ------------------------------------------------------------------

namespace {
// Below this many screened rules the rules' own searches cost less than a scan.
constexpr std::size_t kMinScreened = 3;
}  // namespace

void RecordScreen::learn(uint32_t index, CompiledRegex* re) {
    for (std::size_t i = 0; i < seen_.size(); ++i)
        if (seen_[i] == index) return;
    seen_.push_back(index);
    // Held for good: resetre frees the constants' compiled forms that nothing
    // holds, and a new one at the same address must not pass for this one.
    retain_regex(re);
    seen_re_.push_back(re);
}

bool RecordScreen::settle(uint32_t index, CompiledRegex* re, std::string_view text, bool ignore_case,
                          bool fixed) {
    if (!armed_) {
        if (fixed) learn(index, re);
        return true;
    }
    refresh(text, ignore_case);
    const bool r = screen_->occurs(static_cast<std::size_t>(member_of_[index]));
    // A screen whose automaton keeps growing costs more than the searches it
    // spares: the rules search for themselves from now on (this verdict holds).
    if (screen_->swollen()) {
        armed_ = false;
        screen_.reset();
        member_of_.clear();
    }
    return r;
}

void RecordScreen::arm(bool allowed) {
    if (!learning_) return;
    learning_ = false;
    if (!allowed || seen_.size() < kMinScreened) return;
    auto screen = std::make_unique<OccurrenceScreen>(seen_re_);
    if (screen->screened() < kMinScreened) return;
    uint32_t top = 0;
    for (uint32_t ix : seen_) top = std::max(top, ix);
    member_of_.assign(top + 1, -1);
    for (std::size_t i = 0; i < seen_.size(); ++i)
        if (screen->screens(i)) member_of_[seen_[i]] = static_cast<int32_t>(i);
    members_ = seen_re_;
    screen_ = std::move(screen);
    armed_ = true;
    current_ = false;
    scanned_ = false;
}

void RecordScreen::refresh(std::string_view text, bool ignore_case) {
    current_ = true;
    if (scanned_ && ignore_case == fold_ && text == text_) return;  // unchanged since the scan
    text_.assign(text);
    fold_ = ignore_case;
    scanned_ = true;
    screen_->scan(text, ignore_case);
}

// Never destroyed: the expressions it holds stay reachable to the end.
RecordScreen& g_record_screen = *new RecordScreen();

}  // namespace orvik
