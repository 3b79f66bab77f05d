// Stream searches through the ScanStream interface, with an in-memory stream that hands
// out its data in tiny chunks and really slides its buffer, so matches cross chunk ends
// and any pointer kept across a slide would be caught.
#include <gtest/gtest.h>

#include "regex/stream.h"
#include "regex_test_util.h"

namespace orvik::test {
namespace {

// Runs searches over a stream that lives in memory. MemStream splits its data into records at line
// feeds and exposes a window of it; a search asks for the next record or byte and names the first
// offset it still needs, and what lies before that is dropped. Growing or sliding replaces the
// buffer, so pointers into the window hold only until then. The run helper builds expression and
// stream, performs one search and checks the pointers while both exist; the tests compare the
// outcome across modes and chunk sizes.
class MemStream : public ScanStream {
public:
    // For "one\ntwo" the records are 0 to 3 with a terminator of 1, and 4 to 7 with 0. Empty data
    // still gets one empty record, so recs_[cur_] is valid from the start. The first record is
    // loaded here, before a search begins.
    MemStream(std::string data, std::size_t chunk) : data_(std::move(data)), chunk_(chunk) {
        uint64_t start = 0;
        for (uint64_t i = 0; i < data_.size(); ++i)
            if (data_[i] == '\n') {
                recs_.push_back({start, i, 1, static_cast<uint32_t>(recs_.size() + 1)});
                start = i + 1;
            }
        if (start < data_.size() || recs_.empty())
            recs_.push_back({start, data_.size(), 0, static_cast<uint32_t>(recs_.size() + 1)});
        load(limit(0));
    }

    const char* window() const override { return buf_.data(); }
    uint64_t window_start() const override { return wstart_; }
    uint64_t window_end() const override { return wstart_ + buf_.size(); }
    uint64_t position() const override { return pos_; }
    StreamRecord record() const override { return recs_[cur_]; }
    // At the last record this returns false and changes nothing. Loading comes before sliding:
    // keep may then lie anywhere up to the end of the new record, while substr would throw for an
    // offset beyond the window.
    bool next_record(uint64_t keep) override {
        if (cur_ + 1 >= recs_.size()) return false;
        ++cur_;
        load(limit(cur_));
        slide(keep);
        return true;
    }
    // Moves the current record alone. The window cannot grow backwards, so the record's bytes must
    // still be held; an earlier keep beyond r.start trips the check.
    void rewind_record(const StreamRecord& r) override {
        EXPECT_GE(r.start, wstart_) << "rewound to a record that was discarded";
        for (std::size_t i = 0; i < recs_.size(); ++i)
            if (recs_[i].start == r.start) cur_ = i;
    }
    // Adds one byte whatever the chunk size, and leaves the current record as it is.
    bool read_char(uint64_t keep) override {
        if (window_end() >= data_.size()) return false;
        grow(1);
        slide(keep);
        return true;
    }

    void set_position(uint64_t p) { pos_ = p; }
    // Undoes the load done by the constructor, so it must be called before the search; bytes then
    // arrive on request and loaded() counts them from 0.
    void interactive_start() {  // nothing read yet
        buf_.clear();
        wstart_ = 0;
    }
    uint64_t loaded() const { return window_end(); }

private:
    uint64_t limit(std::size_t i) const { return recs_[i].end + recs_[i].terminator; }
    void grow(std::size_t n) {
        std::string next = buf_;  // a new block: old pointers become invalid
        next.append(data_, window_end(), n);
        buf_.swap(next);
    }
    // The chunk size must be above 0, or the window would not grow and the loop would not end. The
    // min cuts the last step, so loading stops exactly at upto.
    void load(uint64_t upto) {
        while (window_end() < upto) grow(std::min<uint64_t>(chunk_, upto - window_end()));
    }
    // keep is a stream offset: with wstart_ at 4, a keep of 6 drops two bytes. An offset at or
    // before the window start drops nothing.
    void slide(uint64_t keep) {
        if (keep <= wstart_) return;
        std::string next = buf_.substr(keep - wstart_);
        buf_.swap(next);
        wstart_ = keep;
    }

    std::string data_;
    std::size_t chunk_;
    std::vector<StreamRecord> recs_;
    std::size_t cur_ = 0;
    std::string buf_;
    uint64_t wstart_ = 0;
    uint64_t pos_ = 0;
};

struct StreamFound {
    bool match;
    uint32_t record;
    std::size_t offset, length;
    uint32_t expr;
};

// Expression and stream are local, so the text behind m.start has to be compared before this
// returns; numbers alone are handed back.
StreamFound run(const std::vector<std::string>& res, const std::string& data, SearchMode mode, std::size_t chunk,
                MatchFlags f = flags(), uint32_t* current_record = nullptr) {
    RegexPtr r = compile_list(res);
    MemStream s(data, chunk);
    MatchRequest req{r.get(), f, mode};
    MatchResult m;
    bool found = match_dispatch(req, s, m);
    if (current_record) *current_record = s.record().number;
    if (found) {
        // The pointers refer to the window as it is now.
        EXPECT_EQ(std::string(m.start, m.length), data.substr(m.stream_start, m.length));
        EXPECT_EQ(m.stream_start - m.stream_line_start, m.offset);
    }
    return {found, m.record, m.offset, m.length, m.expression};
}

TEST(Stream, RecordsAndSpanningRecords) {
    const std::string data = "one\ntwo\nthree\n";
    struct C {
        std::vector<std::string> res;
        SearchMode mode;
        StreamFound want;
    };
    // A Records search stays inside one record plus its terminator: e\n fits in the first, but
    // e\nt needs SpanRecords. The match of o\nt.* takes o, the line feed and "three", 7 bytes, and
    // stops there because the dot refuses a line feed. String mode looks at the first record here.
    const C cases[] = {
        {{"t.o"}, SearchMode::Records, {true, 2, 0, 3, 1}},
        {{"e\\n"}, SearchMode::Records, {true, 1, 2, 2, 1}},
        {{"e\\nt"}, SearchMode::Records, {false, 0, 0, 0, 0}},
        {{"e\\nt"}, SearchMode::SpanRecords, {true, 1, 2, 3, 1}},
        {{"^t"}, SearchMode::Records, {true, 2, 0, 1, 1}},
        {{"^t"}, SearchMode::SpanRecords, {true, 2, 0, 1, 1}},
        {{"^th"}, SearchMode::SpanRecords, {true, 3, 0, 2, 1}},
        {{"o$"}, SearchMode::Records, {true, 2, 2, 1, 1}},
        {{"o$"}, SearchMode::SpanRecords, {true, 2, 2, 1, 1}},
        {{"ee$"}, SearchMode::SpanRecords, {true, 3, 3, 2, 1}},
        {{"o\\nt.*"}, SearchMode::SpanRecords, {true, 2, 2, 7, 1}},
        {{"x.y", "re+"}, SearchMode::Records, {true, 3, 2, 3, 2}},
        {{"two", "hree"}, SearchMode::Records, {true, 2, 0, 3, 1}},
        {{"hree", "o\nth"}, SearchMode::SpanRecords, {true, 2, 2, 4, 2}},
        {{"zz"}, SearchMode::Records, {false, 0, 0, 0, 0}},
        {{"z.z"}, SearchMode::SpanRecords, {false, 0, 0, 0, 0}},
        {{"one"}, SearchMode::String, {true, 1, 0, 3, 1}},
        {{"two"}, SearchMode::String, {false, 0, 0, 0, 0}},
    };
    // Chunks of 1 put a chunk end after every byte; 64 exceeds the 14 bytes of data, so a record
    // loads in one step.
    for (std::size_t chunk : {1, 2, 3, 64}) {
        for (const C& c : cases) {
            StreamFound got = run(c.res, data, c.mode, chunk);
            ASSERT_EQ(got.match, c.want.match) << c.res[0] << " chunk " << chunk;
            if (!got.match) continue;
            EXPECT_EQ(got.record, c.want.record) << c.res[0] << " chunk " << chunk;
            EXPECT_EQ(got.offset, c.want.offset) << c.res[0] << " chunk " << chunk;
            EXPECT_EQ(got.length, c.want.length) << c.res[0] << " chunk " << chunk;
            EXPECT_EQ(got.expr, c.want.expr) << c.res[0] << " chunk " << chunk;
        }
    }
}

TEST(Stream, AFailedAttemptReturnsToAnEarlierRecord) {
    // The attempt at `a` runs on into the third record and fails; the restart at `b` lies
    // in the first record again.
    uint32_t current = 0;
    // The first alternative starts at 1 and fails at the e of the third record; the second matches
    // b, line feed, c from 2, and that c is in record 2.
    StreamFound got = run({"ab\\ncd\\nZ|b\\nc"}, "xab\ncd\nef\n", SearchMode::SpanRecords, 2, flags(), &current);
    ASSERT_TRUE(got.match);
    EXPECT_EQ(got.record, 1u);
    EXPECT_EQ(got.offset, 2u);
    EXPECT_EQ(got.length, 3u);
    EXPECT_EQ(current, 2u);  // the stream is left at the record where the match ends
}

TEST(Stream, LongRecordsInTinyChunks) {
    std::string data;
    // The letters cycle through a, b and c, so record 20 (i = 19) is made of b; that lets b\nx
    // match at its last byte, 2999, just before the x record.
    for (int i = 0; i < 20; ++i) data += std::string(3000, 'a' + i % 3) + "\n";
    data += std::string(5000, 'x') + "needle" + std::string(10, 'y') + "\nlast";
    for (std::size_t chunk : {1, 7}) {
        StreamFound lit = run({"needle"}, data, SearchMode::Records, chunk);
        ASSERT_TRUE(lit.match);
        EXPECT_EQ(lit.record, 21u);
        EXPECT_EQ(lit.offset, 5000u);
        StreamFound re = run({"x+ne+dle"}, data, SearchMode::SpanRecords, chunk);
        ASSERT_TRUE(re.match);
        EXPECT_EQ(re.record, 21u);
        EXPECT_EQ(re.offset, 0u);
        EXPECT_EQ(re.length, 5006u);
        StreamFound span = run({"b\\nx"}, data, SearchMode::SpanRecords, chunk);
        ASSERT_TRUE(span.match);
        EXPECT_EQ(span.record, 20u);
        EXPECT_EQ(span.offset, 2999u);
        StreamFound last = run({"^la.t$"}, data, SearchMode::Records, chunk);
        ASSERT_TRUE(last.match);
        EXPECT_EQ(last.record, 22u);
    }
}

TEST(Stream, GroupsAcrossRecords) {
    RegexPtr r = compile_one("(b+)\\n(c)");
    MemStream s("abb\ncd\n", 1);
    MatchResult m;
    ASSERT_TRUE(match_dispatch(MatchRequest{r.get(), flags(true, false, true), SearchMode::SpanRecords}, s, m));
    EXPECT_EQ(m.offset, 1u);
    EXPECT_EQ(m.length, 4u);
    ASSERT_TRUE(group_position(m, 1, 2));
    EXPECT_EQ(group_position(m, 1, 1)->length, 2u);
    // The c lies in the second record, but its position still counts from the match start: two b
    // and the line feed come first.
    EXPECT_EQ(group_position(m, 1, 2)->start, 3u);
}

TEST(Stream, SearchStartsAtThePosition) {
    RegexPtr r = compile_one("o[^n]");  // the terminator belongs to the record
    MemStream s("one two\nfour\n", 3);
    s.set_position(1);
    MatchResult m;
    ASSERT_TRUE(match_dispatch(MatchRequest{r.get(), flags(), SearchMode::Records}, s, m));
    EXPECT_EQ(m.record, 1u);
    // The o at 0 lies before the start position; the one at 6 is followed by the line feed, which
    // [^n] accepts. The offset still counts from the record start.
    EXPECT_EQ(m.offset, 6u);
    EXPECT_EQ(m.length, 2u);
    RegexPtr a = compile_one("^o");  // no longer at the line start
    MemStream s2("one\nox\n", 3);
    s2.set_position(1);
    ASSERT_TRUE(match_dispatch(MatchRequest{a.get(), flags(), SearchMode::SpanRecords}, s2, m));
    EXPECT_EQ(m.record, 2u);
}

TEST(Stream, InteractiveReadsNoFurtherThanNeeded) {
    struct C {
        std::string re;
        bool longest;
        std::size_t offset, length;
        uint64_t loaded;  // bytes read when the search returns
    };
    // The run \n+ ends after 5 bytes and needs the sixth, the d, to know that it is over; its
    // shortest form stops at 4. The last row stops at 4 as well, since c\n cannot be extended.
    const C cases[] = {
        {"\n", true, 3, 1, 4},       // a plain separator: done at its last byte
        {"\\n+", true, 3, 2, 6},     // a run: one more byte shows where it ends
        {"\\n+", false, 3, 1, 4},
        {"c\\n\\n", true, 2, 3, 5},
        {"x|c\\n", true, 2, 2, 4},
    };
    for (const C& c : cases) {
        RegexPtr r = compile_one(c.re);
        MemStream s("abc\n\nd\ne", 1);
        s.interactive_start();
        MatchResult m;
        ASSERT_TRUE(match_dispatch(MatchRequest{r.get(), flags(c.longest), SearchMode::Interactive}, s, m)) << c.re;
        EXPECT_EQ(m.offset, c.offset) << c.re;
        EXPECT_EQ(m.length, c.length) << c.re;
        EXPECT_EQ(s.loaded(), c.loaded) << c.re;
    }
    RegexPtr none = compile_one("q+");
    MemStream s("abc", 1);
    s.interactive_start();
    MatchResult m;
    EXPECT_FALSE(match_dispatch(MatchRequest{none.get(), flags(), SearchMode::Interactive}, s, m));
    // No byte can start a match, so the search reads all three before it gives up.
    EXPECT_EQ(s.loaded(), 3u);
}

}  // namespace
}  // namespace orvik::test
