// The option parser on a table of command lines, and command-line assignments.
#include <gtest/gtest.h>

#include "driver/diag.h"
#include "driver/options.h"
#include "driver/startup.h"
#include "values/cell.h"
#include "values/vars.h"

namespace orvik {
namespace {

// Runs of blanks count as one separator, so a table row cannot express an empty word or a word
// with a blank in it.
std::vector<std::string> split(const std::string& s) {
    std::vector<std::string> out;
    std::string w;
    for (char c : s) {
        if (c == ' ') {
            if (!w.empty()) out.push_back(w);
            w.clear();
        } else {
            w += c;
        }
    }
    if (!w.empty()) out.push_back(w);
    return out;
}

// The bar is added only once out holds some text, so an empty first word would leave no trace in
// the result.
std::string join(const std::vector<std::string>& v) {
    std::string out;
    for (const auto& w : v) out += (out.empty() ? "" : "|") + w;
    return out;
}

// One command line and all that the parser should make of it. An empty string in fs or iform means
// the option was not given.
struct Row {
    const char* words;
    const char* left;         // remaining words, '|'-separated
    const char* fs;           // "" when -F was not used
    bool delay;
    const char* assignments;  // '|'-separated, head first
    const char* iform;        // "" when -Ww was not used
    const char* messages;     // standard error
};

// Options may follow operands, until -- or -/ ends them; both of these are dropped, and a lone -
// is an operand. Parentheses delimit the value of -F, so in -F(;)Wd the rest of the word is read
// as further options. A second -F is illegal, and its colon is then reported as an option letter
// too. Assignments are put at the head, so -vA=1 -v A=2 gives A=2 before A=1.
TEST(Options, TableOfCommandLines) {
    const Row rows[] = {
        {"prog a b", "prog|a|b", "", false, "", "", ""},
        {"prog in -F: x=1", "prog|in|x=1", ":", false, "", "", ""},
        {"-Wd prog", "prog", "", true, "", "", ""},
        {"-W -d prog", "prog", "", true, "", "", ""},
        {"-F(;)Wd prog", "prog", ";", true, "", "", ""},
        {"-F(; prog", "prog", ";", false, "", "", ""},  // no ')': the whole rest
        {"-F , prog", "prog", ",", false, "", "", ""},
        {"-F: -F: prog", "prog", ":", false, "", "",
         "orvik: Illegal Option -- F\norvik: Illegal Option -- :\n"},
        {"-vA=1 -v A=2 prog", "prog", "", false, "A=2|A=1", "", ""},
        {"-Wwout.bin prog", "prog", "", false, "", "out.bin", ""},
        {"-Ww out.bin prog", "prog", "", false, "", "out.bin", ""},
        {"prog - file", "prog|-|file", "", false, "", "", ""},
        {"prog -- -Wd", "prog|-Wd", "", false, "", "", ""},
        {"-/ -x prog", "-x|prog", "", false, "", "", ""},
        {"/tmp/prog -q", "/tmp/prog", "", false, "", "", "orvik: Illegal Option -- q\n"},
        {"prog -v", "prog", "", false, "", "", "orvik: Option Requires an Argument -- v\n"},
        {"-xF; prog", "prog", ";", false, "", "", "orvik: Illegal Option -- x\n"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.words);
        testing::internal::CaptureStderr();
        Options o = parse_options(split(r.words), "orvik", OptionHooks{});
        // Google Test allows one stderr capture at a time, so this one has to end before the next
        // row starts its own.
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(join(o.words), r.left);
        EXPECT_EQ(o.have_fs ? o.fs : "", r.fs);
        EXPECT_EQ(o.delay_parse, r.delay);
        EXPECT_EQ(join(o.assignments), r.assignments);
        EXPECT_EQ(o.have_iform_output ? o.iform_output : "", r.iform);
        EXPECT_EQ(err, r.messages);
    }
}

// The path may be a word of its own or attached to the option, and the order given is kept.
TEST(Options, UtilityFilesInOrder) {
    Options o = parse_options(split("-f a.ov -fb.ov in"), "orvik", OptionHooks{});
    ASSERT_EQ(o.utility_files.size(), 2u);
    EXPECT_EQ(o.utility_files[0].path, "a.ov");
    EXPECT_EQ(o.utility_files[1].path, "b.ov");
    EXPECT_EQ(join(o.words), "in");
}

bool all_internal(const std::string&) { return true; }
// An empty result from the first hook means that the file was not found.
std::string not_found(const std::string&) { return ""; }

// Each parse runs in a child process that exits. The exit status need not match the first digit of
// the message number: 2025 ends with 5, but 2000 with 2.
TEST(OptionsDeath, Errors) {
    EXPECT_EXIT(parse_options(split("-Wx p"), "orvik", OptionHooks{}), ::testing::ExitedWithCode(5),
                "Error \\(2025\\): The Only Implementation Specific Options are 'd' & 'w'\\.");
    OptionHooks missing{not_found, nullptr};
    EXPECT_EXIT(parse_options(split("-f gone.ov"), "orvik", missing), ::testing::ExitedWithCode(2),
                "Error \\(2000\\): File Not Found: gone\\.ov\n");
}

TEST(Options, InternalFormFileWithdrawsF) {
    // After an internal-form file, a further -f is only an illegal option.
    OptionHooks internal{nullptr, all_internal};
    testing::internal::CaptureStderr();
    Options o = parse_options(split("-f a.iv -f b.iv"), "orvik", internal);
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(o.utility_files.size(), 1u);
    EXPECT_TRUE(o.utility_files[0].internal_form);
    EXPECT_EQ(err, "orvik: Illegal Option -- f\n");
    // The second -f is reported but takes no argument, so b.iv stays behind as an ordinary word.
    EXPECT_EQ(join(o.words), "b.iv");
}

TEST(OptionsDeath, InternalFormAfterSourceIs2030) {
    // The counter is static so that the lambda can use it without a capture. The first file is
    // judged to be source and the second internal form, which gives the forbidden mixture.
    static int calls = 0;
    OptionHooks second_internal{nullptr, [](const std::string&) { return ++calls == 2; }};
    EXPECT_EXIT(parse_options(split("-f a.ov -f b.iv"), "orvik", second_internal),
                ::testing::ExitedWithCode(5), "Error \\(2030\\): Only One Internal Form Utility File Allowed");
}

// Each -f file is read once; whether it is an internal form is decided from
// the very bytes that are kept for compiling or loading it.
std::vector<std::string> g_reads;
// Each call is logged before the outcome is decided, so even a failed read counts. The text
// contains the path, which lets a test tell whose bytes were kept.
bool fake_read(const std::string& path, std::string& bytes) {
    g_reads.push_back(path);
    if (path == "unreadable.ov") return false;
    bytes = path == "saved.iv" ? "HEADER..." : "BEGIN { } # " + path;
    return true;
}
// rfind with position 0 can match only at the very start, so HEADER further on in the bytes does
// not count.
bool header_first(const std::string& bytes) { return bytes.rfind("HEADER", 0) == 0; }

TEST(Options, EachUtilityFileIsReadOnceAndJudgedByItsBytes) {
    g_reads.clear();
    OptionHooks hooks{nullptr, header_first, fake_read};
    Options o = parse_options(split("-f a.ov -f b.ov x"), "orvik", hooks);
    // Comparing the whole log catches a repeated read as well as a wrong order.
    EXPECT_EQ(g_reads, (std::vector<std::string>{"a.ov", "b.ov"}));
    ASSERT_EQ(o.utility_files.size(), 2u);
    EXPECT_EQ(o.utility_files[0].bytes, "BEGIN { } # a.ov");
    EXPECT_FALSE(o.utility_files[0].internal_form);
    EXPECT_EQ(o.utility_files[1].bytes, "BEGIN { } # b.ov");

    // Without this the two paths of the first parse would still be in the log.
    g_reads.clear();
    o = parse_options(split("-f saved.iv"), "orvik", hooks);
    EXPECT_EQ(g_reads, (std::vector<std::string>{"saved.iv"}));
    ASSERT_EQ(o.utility_files.size(), 1u);
    EXPECT_TRUE(o.utility_files[0].internal_form);
    EXPECT_EQ(o.utility_files[0].bytes, "HEADER...");
}

// A reader that returns false gives the same error as a lookup that finds nothing.
TEST(OptionsDeath, AFileThatCannotBeReadIs2000) {
    OptionHooks hooks{nullptr, header_first, fake_read};
    EXPECT_EXIT(parse_options(split("-f unreadable.ov"), "orvik", hooks), ::testing::ExitedWithCode(2),
                "Error \\(2000\\): File Not Found: unreadable\\.ov\n");
}

TEST(Environment, OrvikPathAndEntries) {
    char e1[] = "HOME=/root";
    // Blanks around the equals sign are accepted and do not become part of the path.
    char e2[] = "ORVIK = /a/b;/c";
    // The name only begins with ORVIK; it must not be taken for the path variable, though it still
    // counts as an entry.
    char e3[] = "ORVIK_STDPRN=/tmp/p";
    char e4[] = "ORVIK=";
    char* envp[] = {e1, e2, e3, e4, nullptr};
    Environment env = read_environment(envp);
    ASSERT_EQ(env.entries.size(), 4u);
    EXPECT_EQ(env.entries[0], "HOME=/root");
    EXPECT_TRUE(env.have_path);
    EXPECT_EQ(env.path, "/a/b;/c");  // the empty later entry gives no path
}

// An assignment to an unknown name ends the process, so X and Y have to exist before a test
// applies one.
class Assignment : public ::testing::Test {
protected:
    void SetUp() override {
        init_variables();
        // The names are added with the compile flag set, as during a compile, and the flag is
        // cleared before any assignment is applied.
        g_compile_time = true;
        if (!global_lookup("X")) var_add("X");
        if (!global_lookup("Y")) var_add("Y");
        g_compile_time = false;
    }
    // global_lookup returns the variable's index plus one and 0 for an unknown name, hence the
    // subtraction.
    Cell* x() { return var_cell(global_lookup("X") - 1); }
};

// A leading 0 means octal, so 010 is 8, and 0x means hexadecimal. An unquoted blank ends the
// value, and a quote with no partner before that blank is kept, so "a b" yields the quote and a.
// Slashes give a regular expression.
TEST_F(Assignment, ValueForms) {
    struct R {
        const char* text;
        int type;
        const char* value;
    };
    const R rows[] = {
        {"X=12", VT_INT, "12"},       {"X=010", VT_INT, "8"},       {"X=0x10", VT_INT, "16"},
        {"X=2.5", VT_FLOAT, "2.5"},   {"X=abc", VT_STRING, "abc"},  {"X=\"a b\"", VT_STRING, "\"a"},
        {"X=\"ab\"", VT_STRING, "ab"}, {"X = 5", VT_INT, "5"},      {"X=", VT_STRING, ""},
        {"X=7 rest", VT_INT, "7"},    {"X=/a+/", VT_REGEX, "a+"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        ASSERT_TRUE(apply_assignment(r.text));
        EXPECT_EQ(x()->type, r.type);
        std::string s;
        EXPECT_EQ(cell_to_text(x(), s), r.value);
    }
    // Y needs a value to copy. X=abc in the table stayed plain text because there is no variable
    // named abc.
    ASSERT_TRUE(apply_assignment("Y=hello"));
    ASSERT_TRUE(apply_assignment("X=Y"));  // the name of a variable copies it
    std::string s;
    EXPECT_EQ(cell_to_text(x(), s), "hello");
    // A name that starts with a digit, or text without an equals sign, is simply no assignment and
    // returns false. Only a well-formed one with an unknown name is an error.
    EXPECT_FALSE(apply_assignment("3x=5"));
    EXPECT_FALSE(apply_assignment("file.txt"));
    EXPECT_FALSE(apply_assignment("-"));
}

TEST_F(Assignment, UnknownNameIsError4000) {
    EXPECT_EXIT(apply_assignment("nosuch=1"), ::testing::ExitedWithCode(4),
                "Error \\(4000\\): Command Line Variable Set - Not Used\\.");
}

}  // namespace
}  // namespace orvik
