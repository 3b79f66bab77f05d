// The record screen: for a Utility of many `/re/` rules, one pass over the record tells
// which of their expressions occur in it at all, so a rule whose expression is absent
// is decided without its own search. Only an absent verdict is trusted; a present one
// still runs the rule's search for its position, groups and the last match.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "regex/regex.h"

namespace orvik {

namespace rx {
class OccurrenceScan;
}
struct ScreenAutomaton;

// Finds, in one pass over a text, which of a list of compiled expressions match
// somewhere in it. Expressions with anchors or stop marks are left out (their
// matches depend on more than the bytes): screens() is false for them.
class OccurrenceScreen {
public:
    explicit OccurrenceScreen(const std::vector<CompiledRegex*>& members);
    ~OccurrenceScreen();
    OccurrenceScreen(const OccurrenceScreen&) = delete;
    OccurrenceScreen& operator=(const OccurrenceScreen&) = delete;

    std::size_t size() const { return slot_.size(); }
    std::size_t screened() const { return screened_; }
    bool screens(std::size_t member) const { return slot_[member] >= 0; }
    // Scans `text` (IGNORECASE as given); then occurs() answers for it.
    void scan(std::string_view text, bool ignore_case);
    // True once a scan built more automaton states than a screen is worth.
    bool swollen() const { return swollen_; }
    // Whether screened member `member` has a match in the last text scanned.
    bool occurs(std::size_t member) const {
        const uint32_t s = static_cast<uint32_t>(slot_[member]);
        return (found_[s >> 6] >> (s & 63)) & 1;
    }

private:
    std::vector<int32_t> slot_;  // per member: its bit, or -1 when not screened
    std::size_t screened_ = 0;
    bool swollen_ = false;
    std::vector<uint64_t> found_;
    std::unique_ptr<rx::OccurrenceScan> scan_[2];  // [ignore case], built on first use
    std::unique_ptr<ScreenAutomaton> automaton_;
};

// The screen of the main rules' record tests. The executor reports every test of
// a regular-expression constant against the record; after the first record the
// scan loop arms the screen over the constants seen. The scan loop also says when
// anything else ran (an action, another kind of pattern), after which the record
// may have changed: the next test compares the record with the text scanned and
// scans again only when it differs.
class RecordScreen {
public:
    // Tests of constants against the record since the screen was armed (the scan
    // loop compares counts to learn whether a pattern was such a test).
    uint64_t tests() const { return tests_; }
    // A test of constant `index` (compiled as `re`) against the record is about to
    // run: 0 when the screen knows the record holds no match, 1 when the search
    // must decide, -1 when settle() must be asked (with the record's text).
    int quick(uint32_t index, CompiledRegex* re) {
        if (!armed_) return learning_ ? -1 : 1;
        ++tests_;
        if (index >= member_of_.size()) return 1;
        const int32_t m = member_of_[index];
        if (m < 0 || members_[static_cast<std::size_t>(m)] != re) return 1;
        if (!current_) return -1;
        return screen_->occurs(static_cast<std::size_t>(m)) ? 1 : 0;
    }
    // The verdict after quick() gave -1: `text` is the record, `ignore_case` the
    // IGNORECASE switch (either can change only where invalidate() is called).
    // `fixed`: the constant's compiled form is never replaced (one that is, a
    // separator's slot, is never screened).
    bool settle(uint32_t index, CompiledRegex* re, std::string_view text, bool ignore_case, bool fixed);
    bool armed() const { return armed_; }
    // The record may have changed since the last test.
    void invalidate() { current_ = false; }
    // Arms the screen over the constants tested so far, when enough of them can be
    // screened; learning stops either way. `allowed` false (the reference path) keeps
    // it off.
    void arm(bool allowed);

private:
    void learn(uint32_t index, CompiledRegex* re);
    void refresh(std::string_view text, bool ignore_case);

    uint64_t tests_ = 0;
    bool learning_ = true;
    bool armed_ = false;
    bool current_ = false;  // text_ is still the record
    bool scanned_ = false;  // text_ and the screen's verdicts are set
    bool fold_ = false;
    std::vector<uint32_t> seen_;             // constants tested while learning
    std::vector<CompiledRegex*> seen_re_;
    std::vector<int32_t> member_of_;        // per constant index: member, or -1
    std::vector<CompiledRegex*> members_;
    std::unique_ptr<OccurrenceScreen> screen_;
    std::string text_;  // the text last scanned
};

extern RecordScreen& g_record_screen;
inline RecordScreen& record_screen() { return g_record_screen; }

}  // namespace orvik
