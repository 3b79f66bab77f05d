// Splitting records into fields (FS rules, fixed widths, delayed splits) and
// keeping $0, the fields and NF consistent when a field, NF or $0 is assigned.
#include "fixture.h"

namespace orvik {
namespace {

using FieldsTest = InputTest;

TEST_F(FieldsTest, SplitByFieldSeparator) {
    struct Row {
        const char* fs;  // null: the initial FS
        int ignore_case;
        int longest;
        std::string record;
        std::string want;  // fields joined with '|'
    };
    const Row rows[] = {
        {nullptr, 0, 1, "  a   b ", "a|b"},
        {nullptr, 0, 1, "a\tb\nc\vd\fe\rf", "a|b|c|d|e|f"},
        {nullptr, 0, 1, "   ", ""},
        {nullptr, 0, 1, "", ""},
        {nullptr, 0, 0, "a  b", "a||b"},  // LONGEST_EXP off: each blank separates
        {":", 0, 1, ":a::b:", "a||b"},
        {":", 0, 1, "::a", "|a"},
        {":", 0, 1, "a::", "a|"},
        {" ", 0, 1, "  a \t b\nc ", "a|b|c"},  // one blank means runs of blanks
        {"\t", 0, 1, "a\t\tb c", "a||b c"},
        {".", 0, 1, "a.b.c", "a|b|c"},  // one character is always itself
        {"|", 0, 1, "x|y", "x|y"},
        {"ab", 0, 1, "xabyabz", "x|y|z"},
        {"ab", 1, 1, "xAByaBz", "x|y|z"},
        {"A", 1, 1, "xay", "x|y"},
        {"A", 0, 1, "xay", "xay"},
        {"\\t", 0, 1, "a\tb", "a|b"},  // an escape decodes to its character
        {"1.5", 0, 1, "x1.5y", "x|y"},
        {nullptr, 0, 1, std::string("a\0b c\xff", 6), std::string("a\0b|c\xff", 6)},
    };
    for (const Row& r : rows) {
        reset();
        if (r.fs) assign(V_FS, r.fs);
        assign_int(V_IGNORECASE, r.ignore_case);
        assign_int(V_LONGEST_EXP, r.longest);
        set_record(r.record);
        EXPECT_EQ(fields(), r.want) << "FS '" << (r.fs ? r.fs : "(initial)") << "' on '" << r.record << "'";
        EXPECT_EQ(cell_to_int(nf_cell()), static_cast<int32_t>(field_count()));
    }
}

TEST_F(FieldsTest, SplitByRegularExpression) {
    const struct {
        const char* fs;
        const char* record;
        const char* want;
    } rows[] = {
        {"[,;]+", "a,;b;c", "a|b|c"},
        {"[,;]+", ",a,", "a"},
        {"x*y", "1y2xxy3", "1|2|3"},
        {"(^)", "abc", "abc"},  // an empty match makes no empty fields forever
        {"($)", "abc", "abc"},
    };
    for (const auto& r : rows) {
        reset();
        assign(V_FS, r.fs);
        set_record(r.record);
        EXPECT_EQ(fields(), r.want) << r.fs << " on " << r.record;
    }
}

TEST_F(FieldsTest, FieldCellsAreClassifiedAndEmptyBeyondNF) {
    set_record("10 2.5 ab 0x1F");
    EXPECT_EQ(field_cell(1)->type, VT_INT_STRING);
    EXPECT_EQ(field_cell(2)->type, VT_FLOAT_STRING);
    EXPECT_EQ(field_cell(3)->type, VT_STRING);
    EXPECT_EQ(cell_to_int(field_cell(4)), 31);
    EXPECT_EQ(field_cell(5)->type, VT_EMPTY);
    EXPECT_EQ(field_cell(1000000)->type, VT_EMPTY);
    EXPECT_EQ(field_number(field_cell(3)), 3);
    EXPECT_EQ(field_number(record_cell()), 0);
    EXPECT_EQ(field_number(builtin_cell(V_NF)), -1);
    EXPECT_EQ(field_cell(-4), record_cell());
    // A new record refills the Cells.
    set_record("x");
    EXPECT_EQ(field(1), "x");
    EXPECT_EQ(field_cell(2)->type, VT_EMPTY);
    EXPECT_EQ(record_cell()->type, VT_STRING);
    set_record(" 42 ");
    EXPECT_EQ(record_cell()->type, VT_INT_STRING);
}

TEST_F(FieldsTest, NoFieldCap) {
    std::string rec;
    for (int i = 1; i <= 100000; ++i) rec += std::to_string(i) + " ";
    set_record(rec);
    EXPECT_EQ(field_count(), 100000u);
    EXPECT_EQ(field(99999), "99999");
    EXPECT_EQ(field(100000), "100000");
    assign_int(V_NF, 2000);  // a cut, not a cap
    EXPECT_EQ(field_count(), 2000u);
    EXPECT_EQ(field(2000), "2000");
}

TEST_F(FieldsTest, FieldCellsKeepTheirAddressAndTextsGrowAcrossRecords) {
    // Far beyond NF and the fields earlier records had: a slot of its own.
    constexpr int kFar = 1000003;
    set_record("a b");
    Cell* far = field_cell(kFar);
    EXPECT_EQ(far->type, VT_EMPTY);
    std::string wide;
    for (int i = 1; i <= kFar + 5; ++i) wide += i == kFar ? "far " : "w ";
    set_record(wide);
    EXPECT_EQ(field(kFar + 5), "w");  // the fields below are now in the dense table
    EXPECT_EQ(field_cell(kFar), far);
    EXPECT_EQ(text(far), "far");
    // A field whose text outgrows its Cell's room, or shrinks, reads whole.
    for (std::size_t n : {1, 10, 11, 26, 27, 200, 3, 201}) {
        set_record(std::string(n, 'x') + " y");
        EXPECT_EQ(field(1), std::string(n, 'x'));
        EXPECT_EQ(field(2), "y");
    }
}

TEST_F(FieldsTest, FixedWidths) {
    assign(V_FIELDWIDTHS, "2 3");
    set_record("abcdefgh");
    EXPECT_EQ(fields(), "ab|cde|fgh");
    set_record("abc");
    EXPECT_EQ(fields(), "ab|c");
    ASSERT_EQ(field_spans().size(), 3u);
    EXPECT_EQ(field_spans()[2].length, 3u);  // keeps its width
    // Values that are no list of numbers leave the widths as they are.
    for (const char* bad : {"", "2 x", "-1", "3,4", "  "}) {
        assign(V_FIELDWIDTHS, bad);
        EXPECT_EQ(field_widths(), (std::vector<std::size_t>{2, 3})) << "'" << bad << "'";
    }
    assign_int(V_FIELDWIDTHS, 5);  // a number is not a string
    EXPECT_EQ(field_widths(), (std::vector<std::size_t>{2, 3}));
    assign(V_FIELDWIDTHS, " 1\t4 ");
    EXPECT_EQ(field_widths(), (std::vector<std::size_t>{1, 4}));
    set_record("abcdefg");
    EXPECT_EQ(fields(), "a|bcde|fg");
}

TEST_F(FieldsTest, SplitTakesFSAsItWasWhenTheRecordCame) {
    set_record("a:b c");
    assign(V_FS, ":");  // affects the next record only
    EXPECT_EQ(fields(), "a:b|c");
    set_record("a:b c");
    EXPECT_EQ(fields(), "a|b c");

    // Delayed: the first field reference splits with FS as it is then.
    reset();
    assign_int(V_DELAY_INPUT_PARSE, 1);
    set_record("a:b c");
    EXPECT_TRUE(g_split_pending);
    assign(V_FS, ":");
    EXPECT_EQ(fields(), "a|b c");

    // Turning IGNORECASE on after the record does not change its split.
    reset();
    assign(V_FS, "x");
    set_record("aXbxc");
    assign_int(V_IGNORECASE, 1);
    EXPECT_EQ(fields(), "aXb|c");
}

TEST_F(FieldsTest, AssigningNF) {
    set_record("a  b c d");
    assign_int(V_NF, 2);
    EXPECT_EQ(record_text(), "a  b");  // the separator read between 1 and 2 stays
    EXPECT_EQ(field_cell(3)->type, VT_EMPTY);
    EXPECT_EQ(cell_to_int(nf_cell()), 2);

    cell_set_text(builtin_cell(V_OFS), "-");
    set_record("a b c d");
    field(4);  // a filled Cell above the new count reads as empty after a cut
    assign_int(V_NF, 3);
    EXPECT_EQ(field_cell(4)->type, VT_EMPTY);
    assign_int(V_NF, 6);
    EXPECT_EQ(record_text(), "a b c---");
    EXPECT_EQ(fields(), "a|b|c|||");

    set_record("x y");
    assign_int(V_NF, 0);
    EXPECT_EQ(record_text(), "x y");  // NF 0 keeps the text
    EXPECT_EQ(field_count(), 0u);

    set_record("p q");
    assign_int(V_NF, -3);  // taken as 0
    EXPECT_EQ(field_count(), 0u);
}

TEST_F(FieldsTest, AssigningAFieldRebuildsWithOFS) {
    cell_set_text(builtin_cell(V_OFS), ",");
    set_record("a b c");
    assign_field(5, "x");
    EXPECT_EQ(record_text(), "a,b,c,,x");
    EXPECT_EQ(cell_to_int(nf_cell()), 5);
    assign_field(2, "XY");
    EXPECT_EQ(record_text(), "a,XY,c,,x");
    EXPECT_EQ(field(3), "c");

    set_record("");
    assign_field(3, "z");
    EXPECT_EQ(record_text(), ",,z");

    // $1 = $1 rebuilds the record.
    set_record("  p   q ");
    Cell* f = field_cell(1);
    special_assigned(f);
    EXPECT_EQ(record_text(), "p,q");

    // A number assigned keeps its type in the Cell.
    cell_set_int(field_cell(1), 7);
    special_assigned(field_cell(1));
    EXPECT_EQ(field_cell(1)->type, VT_INT);
    EXPECT_EQ(record_text(), "7,q");
}

TEST_F(FieldsTest, RetainFSEditsInPlace) {
    assign_int(V_RETAIN_FS, 1);
    set_record("a  b c");
    assign_field(2, "X");
    EXPECT_EQ(record_text(), "a  X c");
    assign_field(3, "long");
    EXPECT_EQ(record_text(), "a  X long");
    assign_field(5, "e");  // new fields are still preceded by OFS
    EXPECT_EQ(record_text(), "a  X long  e");
    EXPECT_EQ(fields(), "a|X|long||e");
}

TEST_F(FieldsTest, FixedWidthAssignmentPadsWithFieldFill) {
    assign(V_FIELDWIDTHS, "3 3");
    cell_set_char(builtin_cell(V_FIELDFILL), '.');
    assign_int(V_RETAIN_FS, 1);
    set_record("abcdef");
    assign_field(2, "xxxxx");
    EXPECT_EQ(record_text(), "abcxxx");
    assign_field(2, "y");
    EXPECT_EQ(record_text(), "abcy..");
    assign_field(3, "z");  // beyond the widths: OFS and the text
    EXPECT_EQ(record_text(), "abcy.. z");

    assign(V_FIELDWIDTHS, "2 2 2");
    set_record("ab");
    assign_field(3, "q");  // fields inside the widths are appended as fill
    EXPECT_EQ(record_text(), "ab..q.");
    EXPECT_EQ(fields(), "ab|..|q");  // the assigned Cell keeps its value
    EXPECT_EQ(field_spans()[3].start, 4u);
    EXPECT_EQ(field_spans()[3].length, 2u);

    assign(V_FIELDWIDTHS, "3 3");
    assign_int(V_RETAIN_FS, 0);
    set_record("abcdef");
    assign_field(2, "y");
    EXPECT_EQ(record_text(), "abc y..");
}

TEST_F(FieldsTest, AssigningZeroResplits) {
    set_record("a b");
    EXPECT_EQ(field(1), "a");
    Cell* z = record_cell();
    cell_set_text(z, "x y z");
    special_assigned(z);
    EXPECT_EQ(fields(), "x|y|z");
    cell_set_int(z, 42);
    special_assigned(z);
    EXPECT_EQ(record_text(), "42");
    EXPECT_EQ(z->type, VT_INT_STRING);
    EXPECT_EQ(field(1), "42");
    // $0 = $0 splits again with the FS of now.
    assign(V_FS, "2");
    special_assigned(z);
    EXPECT_EQ(fields(), "4");
}

int g_forgotten = 0;

TEST_F(FieldsTest, AssigningAMatchCellReplacesItsPartOfTheRecord) {
    Cell group;
    group.owner = str_static(std::string_view("\x03\x21", 2));
    g_match_part = [](const Cell*, MatchPart* p) {
        p->in_record = true;
        p->start = 2;
        p->length = 1;
        return true;
    };
    g_forget_match = [] { ++g_forgotten; };
    set_record("ab cde");
    cell_set_text(&group, "XY");
    special_assigned(&group);
    EXPECT_EQ(record_text(), "abXYcde");
    EXPECT_EQ(fields(), "abXYcde");
    EXPECT_EQ(g_forgotten, 1);
    // A last match made against another text changes only the Cell.
    g_match_part = [](const Cell*, MatchPart* p) {
        p->in_record = false;
        return true;
    };
    cell_set_text(&group, "Q");
    special_assigned(&group);
    EXPECT_EQ(record_text(), "abXYcde");
    g_match_part = nullptr;
    g_forget_match = nullptr;
    cell_set_empty(&group);
}

TEST_F(FieldsTest, SeparatorVariablesBecomeConstants) {
    Cell* fs = builtin_cell(V_FS);
    assign(V_FS, " ");
    EXPECT_EQ(fs->type, VT_REGEX);
    EXPECT_EQ(fs->v.index, kRegexFsDefault);
    cell_set_char(fs, ' ');
    special_assigned(fs);
    EXPECT_EQ(fs->v.index, kRegexFsDefault);
    assign(V_FS, ";");
    EXPECT_EQ(fs->type, VT_REGEX);
    EXPECT_EQ(fs->v.index, kRegexFsSlot);
    EXPECT_EQ(regex_constant_source(kRegexFsSlot), ";");
    cell_set_regex(fs, 1);  // a constant stays as it is
    special_assigned(fs);
    EXPECT_EQ(fs->v.index, 1);

    Cell* rs = builtin_cell(V_RS);
    assign(V_RS, "");
    EXPECT_EQ(rs->type, VT_REGEX);
    EXPECT_EQ(rs->v.index, kRegexParagraph);
    cell_set_empty(rs);
    special_assigned(rs);
    EXPECT_EQ(rs->v.index, kRegexParagraph);
    assign(V_RS, "x|y");
    EXPECT_EQ(rs->v.index, kRegexRsSlot);
    EXPECT_EQ(regex_constant_source(kRegexRsSlot), "x|y");
}


TEST_F(FieldsTest, SplitTextAsARecordIsSplit) {
    auto split = [](std::string_view text, const Cell* sep) {
        std::vector<FieldSpan> out;
        split_text(text, sep, out);
        std::string joined;
        for (const FieldSpan& f : out) joined += (joined.empty() ? "" : "|") + std::string(text.substr(f.start, f.length));
        return std::to_string(out.size()) + ":" + joined;
    };
    Cell colon, semi;
    cell_set_text(&colon, ":");
    cell_set_text(&semi, ";");
    EXPECT_EQ(split("a:b::c:", &colon), "4:a|b||c");
    EXPECT_EQ(split("a;b:c", &semi), "2:a|b:c");  // a new value is looked at again
    EXPECT_EQ(split("  x  y ", nullptr), "2:x|y");  // FS
    assign(V_FS, ",");
    EXPECT_EQ(split("p,q", nullptr), "2:p|q");
    cell_set_empty(&colon);
    cell_set_empty(&semi);
}


// The word scan reads eight bytes at a time; compare it with the plain rule
// on many texts mixing blanks, control bytes and high bytes.
TEST_F(FieldsTest, DefaultSplitMatchesThePlainRule) {
    const char alphabet[] = {'a', ' ', '\t', '\n', '\r', '\x01', '\x1f', '\x20', '\x21', '\x80', '\xff', '\0', 'Z'};
    uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 16;
    };
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        std::size_t len = next() % 40;
        for (std::size_t i = 0; i < len; ++i) text += alphabet[next() % sizeof alphabet];
        std::vector<std::string> want;
        std::string word;
        for (char c : text) {
            bool blank = c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
            if (!blank) {
                word += c;
            } else if (!word.empty()) {
                want.push_back(word);
                word.clear();
            }
        }
        if (!word.empty()) want.push_back(word);
        set_record(text);
        std::vector<std::string> got;
        for (uint32_t k = 1; k <= field_count(); ++k) got.push_back(field(k));
        ASSERT_EQ(got, want) << "round " << round;
    }
}


// A field reference splits only as far as that field; the fields found that
// way, the rest found later and NF must be those of a whole split.
TEST_F(FieldsTest, SplittingOnlyAsFarAsNeededGivesTheSameFields) {
    const char* separators[] = {nullptr, ":", "ab", "[,;]+"};
    const char* texts[] = {"  a  b c ", ":x::y:z:", "abab1ab2abab", ",a;;b,c;", "", "one", "a:b,c;d ab e"};
    for (const char* fs : separators) {
        for (const char* text : texts) {
            reset();
            if (fs) assign(V_FS, fs);
            set_record(text);
            std::string whole = fields();
            uint32_t nf = field_count();
            // Again, field by field from the first, then NF.
            set_record(text);
            std::string by_one;
            for (uint32_t k = 1; k <= nf; ++k) by_one += (k > 1 ? "|" : "") + field(k);
            EXPECT_EQ(field_cell(nf + 1)->type, VT_EMPTY);
            EXPECT_EQ(by_one, whole) << (fs ? fs : "(initial)") << " on '" << text << "'";
            EXPECT_EQ(cell_to_int(nf_cell()), static_cast<int32_t>(nf));
        }
    }
    // A split begun by $1 ends with the FS it began with.
    reset();
    set_record("a:b c:d e");
    EXPECT_EQ(field(1), "a:b");
    assign(V_FS, ":");
    EXPECT_EQ(fields(), "a:b|c:d|e");
    assign_int(V_DELAY_INPUT_PARSE, 1);
    set_record("1:2 3:4");
    EXPECT_EQ(field(1), "1");
    assign(V_FS, " ");
    EXPECT_EQ(fields(), "1|2 3|4");
}

// Field texts are classified by a quick look first; the result must be the
// full number scanner's for every text.
TEST_F(FieldsTest, ClassificationIsTheNumberScanners) {
    const std::string pieces[] = {"0", "1", "9", "12", "+", "-", ".", "e", "E", "d", "D", "x", "X",
                                  "a", "f", " ", "\t", "7", "08", "e5", "e+", "0x", "1.", ".5"};
    std::vector<std::string> texts{"", "5", "12abc", "2.5", "1e5", "1d2", "0x1f", "010", "-7", "+.5",
                                   " 42 ", "\t3", "1e", "1e+", "1.2.3", "99999999999999", "-", "."};
    uint32_t seed = 99;
    for (int i = 0; i < 4000; ++i) {
        std::string t;
        seed = seed * 1103515245u + 12345u;
        int n = 1 + static_cast<int>((seed >> 16) % 5);
        for (int k = 0; k < n; ++k) {
            seed = seed * 1103515245u + 12345u;
            t += pieces[(seed >> 16) % (sizeof pieces / sizeof pieces[0])];
        }
        texts.push_back(t);
    }
    for (const std::string& t : texts) {
        Cell quick, full;
        cell_set_text(&quick, t);
        cell_set_text(&full, t);
        classify_text(&quick);
        cell_classify(&full);
        EXPECT_EQ(quick.type, full.type) << "'" << t << "'";
        cell_set_empty(&quick);
        cell_set_empty(&full);
    }
}

// Several assignments to fields of one record, with OFS changed between them:
// each result is the fields joined with the OFS of that moment.
TEST_F(FieldsTest, RepeatedAssignmentsJoinWithTheCurrentOFS) {
    set_record("a bb  c d");
    assign_field(1, "X");
    EXPECT_EQ(record_text(), "X bb c d");
    assign_field(3, "");
    EXPECT_EQ(record_text(), "X bb  d");
    assign_field(2, "LONGER");
    EXPECT_EQ(record_text(), "X LONGER  d");
    cell_set_text(builtin_cell(V_OFS), "::");
    assign_field(4, "D");
    EXPECT_EQ(record_text(), "X::LONGER::::D");
    assign_field(1, "");
    EXPECT_EQ(record_text(), "::LONGER::::D");
    assign_field(6, "f");
    EXPECT_EQ(record_text(), "::LONGER::::D::::f");
    EXPECT_EQ(fields(), "|LONGER||D||f");
    cell_set_text(builtin_cell(V_OFS), "-");
    assign_field(2, "b");
    EXPECT_EQ(record_text(), "-b--D--f");
    EXPECT_EQ(field(4), "D");
    EXPECT_EQ(cell_to_int(nf_cell()), 6);

    // $0 assigned in between: the next field assignment starts from its split.
    set_record("p q r");
    assign_field(2, "Q");
    EXPECT_EQ(record_text(), "p-Q-r");
    Cell* zero = field_cell(0);
    cell_set_text(zero, "u  v");
    special_assigned(zero);
    assign_field(1, "U");
    EXPECT_EQ(record_text(), "U-v");

    // An integer value is written as its digits.
    cell_set_int(field_cell(2), -2147483647 - 1);
    special_assigned(field_cell(2));
    EXPECT_EQ(record_text(), "U--2147483648");
}

}  // namespace
}  // namespace orvik
