// Loading saved Utilities: round trips from source through the image back into
// the tables (field by field, byte by byte), targeted damages refused for what
// they are, a mutation loop over valid images, and the loading call's errors.
#include <functional>
#include <random>

#include "iform/archive.h"
#include "iform/iform.h"
#include "unit/compiler/helpers.h"

namespace orvik {
namespace {

using namespace testing_support;

// Compiles small Utilities, turns them into the bytes of the internal form and checks what the
// reader makes of those bytes. The round-trip tests compare a text snapshot of the global tables
// taken after compiling with one taken after loading. The damage tests either edit a parsed image
// and lay it out again, or change raw bytes, and expect a particular fault. The mutation tests
// accept two results only: a refusal, or a load that saves back to the same bytes. Compiler,
// loader and writer share global tables, so fresh_compiler has to come before each compile or
// install that must start clean.
std::string text_hex(const StrRep* s) {
    return to_hex(Bytes(s->data, s->data + s->len));
}

// A missing action reads as "none", which differs from one without pieces. The brackets keep the
// piece boundaries visible, so the same bytes split at another place give another text.
std::string pieces_text(const ActionString* a) {
    if (!a) return "none";
    std::string s;
    for (const std::vector<uint8_t>& p : a->pieces) s += "[" + to_hex(p) + "]";
    return s;
}

std::string pattern_text(const PatternString* p) { return p ? to_hex(*p) : "none"; }

// Everything compiling or loading leaves in the tables, one field a line, so
// that two states compare field by field and a difference shows where it is.
std::string snapshot() {
    std::ostringstream o;
    for (std::size_t i = 0; i < g_string_constants.size(); ++i)
        o << "string " << i << ": " << text_hex(g_string_constants.text(static_cast<uint32_t>(i))) << "\n";
    for (std::size_t i = 0; i < g_regex_constants.size(); ++i)
        o << "regex " << i << ": " << text_hex(g_regex_constants.text(static_cast<uint32_t>(i))) << "\n";
    // Only the number of slots is recorded: their contents are pointers, which may differ between
    // two equal states.
    o << "compiled regex slots: " << g_regex_compiled.size() << "\n";
    o << "variables: " << var_count() << "\n";
    for (int i = 0; i < var_count(); ++i) o << "variable " << i << ": " << var_name(i)->view() << "\n";
    const Utility& u = g_utility;
    const std::pair<const char*, const std::vector<ActionString*>*> lists[] = {
        {"BEGIN", &u.begin_actions}, {"NOMATCH", &u.nomatch_actions}, {"END", &u.end_actions},
        {"INITIAL", &u.initial_actions}, {"FINAL", &u.final_actions}, {"block", &u.blocks}};
    for (const auto& [name, list] : lists)
        for (std::size_t i = 0; i < list->size(); ++i) o << name << " " << i << ": " << pieces_text((*list)[i]) << "\n";
    for (std::size_t i = 0; i < u.patterns.size(); ++i) {
        const PatternEntry& e = u.patterns[i];
        o << "entry " << i << " start: " << pattern_text(e.start) << "\n";
        o << "entry " << i << " stop: " << pattern_text(e.stop) << "\n";
        o << "entry " << i << " range active: " << e.range_active << "\n";
        o << "entry " << i << " action: " << pieces_text(e.action) << "\n";
        if (!e.group) continue;
        // The automaton is reduced to present or absent, because its address says nothing about
        // equality.
        o << "entry " << i << " group compiled: " << e.group->compiled << " " << (e.group->automaton != nullptr)
          << "\n";
        for (std::size_t m = 0; m < e.group->members.size(); ++m)
            o << "entry " << i << " member " << e.group->members[m].number << ": "
              << pieces_text(e.group->members[m].expression) << " action " << pieces_text(e.group->actions[m])
              << "\n";
    }
    for (std::size_t i = 0; i < u.frames.size(); ++i) {
        o << "frame " << i << ":";
        for (const std::string& n : u.frames[i]) o << " " << n;
        o << "\n";
    }
    for (std::size_t i = 0; i < u.function_names.size(); ++i) o << "function name " << i << ": " << u.function_names[i] << "\n";
    for (std::size_t i = 0; i < u.functions.size(); ++i) {
        const UserFunction& f = u.functions[i];
        o << "function " << i << ": frame " << f.frame << " params " << f.param_count << " varargs " << f.varargs
          << " arrays " << to_hex(f.array_flags) << " body " << pieces_text(f.body) << "\n";
    }
    for (std::size_t i = 0; i < u.sources.size(); ++i) {
        const UtilitySource& s = u.sources[i];
        o << "source " << i << ": " << s.full_name << " | " << s.short_name << " | " << s.directory << " | "
          << s.size << " " << s.date << " " << s.time << " " << int{s.attributes} << "\n";
    }
    for (std::size_t i = 0; i < g_diag.source_names.size(); ++i)
        o << "report name " << i << ": " << g_diag.source_names[i] << "\n";
    o << "default action: " << pieces_text(u.default_action) << "\n";
    return o.str();
}

// Loads an image into fresh tables, as a later run does before anything else.
IformCheck load(const Bytes& image) {
    // Clearing first means that what snapshot() sees afterwards came from the image alone. The
    // check fills only img; a refused image is never installed, so the tables stay as
    // fresh_compiler left them.
    fresh_compiler();
    IformImage img;
    IformCheck c = check_internal_form(image.data(), image.size(), img);
    if (c.ok()) install_internal_form(img);
    return c;
}

std::string describe(const IformCheck& c) {
    return std::string(iform_fault_name(c.fault)) + ": " + c.detail;
}

// Writes a utility file in the test directory; returns its path.
std::string source_file(const std::string& name, const std::string& text) { return temp_file(name, text); }

// One sample for the round-trip and mutation loops. compile_it does not clear the tables itself,
// so the caller runs fresh_compiler first; the name appears in failure traces and also selects
// samples.
struct Utilities {
    const char* name;
    std::function<void()> compile_it;
};

std::string many(const std::string& statement, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += statement;
    return s;
}

// The list is built once, but each call of a compile_it compiles its source again.
// MutatedImagesLoadExactlyOrAreRefused leaves out samples whose name contains "several pieces", so
// renaming such an entry changes what that test covers.
const std::vector<Utilities>& utilities() {
    static const std::vector<Utilities> all = {
        {"nothing at all", [] { compile(""); }},
        {"special actions, patterns and a range", [] {
             compile("BEGIN { OFS = \"-\"; n = 0; }\n"
                     "INITIAL { f++; }\n"
                     "/a/,/b/ { n++; print n, $0; }\n"
                     "$1 == \"x\"\n"
                     "NR > 2 && NR < 10 || /zz/ { print NR ? \"y\" : \"n\"; next; }\n"
                     "{ print \"every\", 2.5, 'c'; }\n"
                     "NOMATCH { m++; }\n"
                     "FINAL { print f; }\n"
                     "END { print n, m; }");
         }},
        {"two groups, members without actions", [] {
             compile("GROUP /c/ { n++; }\nGROUP /d/\nGROUP /e/\n/x/\nGROUP \"q\" { print \"q\"; }\nGROUP /r/");
         }},
        {"functions with ..., array parameters, calls before the definition", [] {
             compile("function f(p, ...) { return p + vargc + vargv[1]; }\n"
                     "BEGIN { print f(1, 2, 3), g(4, arr), h(); }\n"
                     "function g(a, b) { local t; t = a; b[1] = t; return t; }\n"
                     "function h() { return h2(); }\n"
                     "function h2() { return 1; }");
         }},
        {"every statement with operands and skips", [] {
             compile("BEGIN { x = a && b && c || d; y = p ? q : r; sub(/s/, \"t\", u); if (x) y; else z;\n"
                     "while (w) w--; do v++; while (v < 2); for (i = 0; i < 3; i++) ;\n"
                     "for (k in arr) { delete arr[k]; } switch (x) { case 1: case 2: y; break; default: z; }\n"
                     "local m, n = 1; { local q; q = m; } x = 17; y = 14; z = 273; }");
         }},
        {"line markers holding the bytes 14 and 17", [] {
             compile(std::string(13, '\n') + "/x/ { }\n" + std::string(2, '\n') + "/y/,/z/\n" +
                     std::string(255, '\n') + "END { print 1; }");
         }},
        {"an action, a block and a body of several pieces", [] {
             // Hundreds of repeated statements make the code too long for one piece, so the joins
             // between pieces are saved and loaded too, in a special action, in a nested block and
             // in a function body.
             compile("BEGIN { " + many("x = x + 1; ", 700) + "}\n"
                     "END { if (x) { " + many("y = y \"s\"; ", 700) + "} }\n"
                     "function long(a) { " + many("a += 2; ", 800) + "return a; }");
         }},
        {"two utility files and an include", [] {
             std::string lib = source_file("rt_lib.ov", "function lib(v) { return v * 2; }\n/z/ { print \"lib\"; }\n");
             std::string main = source_file("rt_main.ov", "BEGIN { print lib(1); }\n#include \"" + lib +
                                                              "\"\n/y/ { print \"main\"; }\n");
             std::string second = source_file("rt_second.ov", "\n\nEND { print lib(2); q = 1 / 0; }\n");
             // The last argument is true only for the final source file; the single-file test
             // passes true at once.
             compile_utility_file(main, main, false);
             compile_utility_file(second, second, true);
         }},
    };
    return all;
}

TEST(InternalFormReader, LoadedUtilityIsTheCompiledOne) {
    for (const Utilities& t : utilities()) {
        SCOPED_TRACE(t.name);
        fresh_compiler();
        t.compile_it();
        // The state is kept as text because load() clears the very tables it describes.
        std::string compiled = snapshot();
        // The bytes are also taken before the load, for the second comparison below: it catches a
        // difference in saved data that snapshot() does not print.
        Bytes image = internal_form_bytes();
        IformCheck c = load(image);
        ASSERT_TRUE(c.ok()) << describe(c);
        EXPECT_EQ(snapshot(), compiled);
        // Saved again, the loaded Utility gives the same file.
        EXPECT_EQ(to_hex(internal_form_bytes()), to_hex(image));
    }
}

TEST(InternalFormReader, WhatTheLoadedTablesHold) {
    fresh_compiler();
    compile("BEGIN { s = \"\"; t = \"x\"; if (s ~~ /a/) print s; }\nGROUP /b/\nGROUP /c/ { n++; }\n"
            "function f() { return 1; }");
    Bytes image = internal_form_bytes();
    fresh_compiler();
    // The compiled form of -F's separator sits in slot 4 before the load.
    int sentinel = 0;
    auto* fs = reinterpret_cast<CompiledRegex*>(&sentinel);
    // The pointer leads to a plain int and is only ever compared here, never used as a regular
    // expression. It shows that installing an image keeps what is already in this slot, while the
    // slots of the Utility's own expressions start out null.
    g_regex_compiled[kRegexFsSlot] = fs;
    IformImage img;
    IformCheck c = check_internal_form(image.data(), image.size(), img);
    ASSERT_TRUE(c.ok()) << describe(c);
    install_internal_form(img);

    EXPECT_EQ(g_regex_constants.size(), 9u);  // six fixed, then /a/, /b/, /c/
    EXPECT_EQ(g_regex_constants.text(6)->view(), "a");
    EXPECT_EQ(g_regex_constants.text(0)->view(), "{_z}+");
    EXPECT_EQ(g_regex_constants.text(3)->view(), "\\n\\n");
    ASSERT_EQ(g_regex_compiled.size(), 9u);
    EXPECT_EQ(g_regex_compiled[kRegexFsSlot], fs);
    for (std::size_t i = kFirstUtilityRegex; i < 9; ++i) EXPECT_EQ(g_regex_compiled[i], nullptr);
    ASSERT_EQ(g_string_constants.size(), 2u);
    EXPECT_EQ(g_string_constants.text(0)->len, 0u);
    EXPECT_EQ(var_count(), kBuiltinVars + 3);  // s, t, n
    // The three user names follow the built-in ones, so t has index kBuiltinVars + 1. The lookup's
    // result is one more than the index.
    EXPECT_EQ(global_lookup("t"), kBuiltinVars + 2);
    // A function without parameters has an empty frame, not an absent one.
    ASSERT_EQ(g_utility.frames.size(), 1u);
    EXPECT_TRUE(g_utility.frames[0].empty());
    ASSERT_EQ(g_utility.patterns.size(), 1u);
    const GroupDescriptor* gd = g_utility.patterns[0].group;
    ASSERT_NE(gd, nullptr);
    // /b/ was written without an action and holds null. Null is legal only before the last member:
    // an image whose last member has no action is refused as Absent.
    EXPECT_EQ(gd->actions[0], nullptr);
    EXPECT_NE(gd->actions[1], nullptr);
    EXPECT_FALSE(gd->compiled);
    // Strings of the image belong to the Utility now: the image is empty.
    EXPECT_TRUE(img.utility.patterns.empty());
    EXPECT_TRUE(img.utility.owned_actions.empty());
    // The sentinel is about to go out of scope, so the slot must not keep its address for the next
    // user of the table.
    g_regex_compiled[kRegexFsSlot] = nullptr;
}

TEST(InternalFormReader, ReadingAFileNamesTheOriginalSources) {
    fresh_compiler();
    std::string src = source_file("named.ov", "BEGIN { x = 1; }\n\n{ print y; }\n");
    compile_utility_file(src, src, true);
    std::string compiled = snapshot();
    std::string saved = ::testing::TempDir() + "named.bin";
    write_internal_form(saved);
    EXPECT_TRUE(is_internal_form_file(saved));
    EXPECT_FALSE(is_internal_form_file(src));
    EXPECT_FALSE(is_internal_form_file(::testing::TempDir() + "no-such-file.bin"));

    fresh_compiler();
    read_internal_form(saved, "named.bin");
    EXPECT_EQ(snapshot(), compiled);
    ASSERT_EQ(g_diag.source_names.size(), 2u);
    EXPECT_EQ(g_diag.source_names[1], "named.ov");
    EXPECT_EQ(g_diag.current_source, 1u);
    std::string filename;
    ASSERT_TRUE(g_diag.scanning_file(filename));
    // Two names are in play after a load: the source names are those of the original utility
    // files, as saved, while scanning_file gives the name of the internal form file that was read.
    EXPECT_EQ(filename, "named.bin");
    // The action of line 3 starts with the marker of line 3 in file 1.
    Bytes action = piece(g_utility.patterns.at(0).action);
    // 02 is the marker code, 03 00 the line with its low byte first, and 01 the index of the file
    // in source_names.
    EXPECT_EQ(to_hex(Bytes(action.begin(), action.begin() + 4)), "02 03 00 01");
}

TEST(InternalFormReader, DamagedOrMissingFileEndsTheRun) {
    fresh_compiler();
    compile("BEGIN { print 1; }");
    Bytes image = internal_form_bytes();
    // Dropping a single byte is enough, since the reader wants every item complete. The test then
    // expects the general message for a damaged file, not the name of the fault.
    image.pop_back();
    std::string bad = temp_file("bad.bin", std::string(image.begin(), image.end()));
    fresh_compiler();
    // The statement runs in a child process of the test framework, so the exit does not end the
    // test program. Eq compares the whole of standard error, which means that an additional line
    // would fail the test too.
    EXPECT_EXIT(read_internal_form(bad, "bad.bin"), ::testing::ExitedWithCode(2),
                ::testing::Eq(std::string("Error (2040): Damaged Internal Form File: bad.bin\n"
                                          "Action File: Command_Line\n")));
    EXPECT_EXIT(read_internal_form(::testing::TempDir() + "absent.bin", "absent.bin"),
                ::testing::ExitedWithCode(2),
                ::testing::Eq(std::string("Error (2000): File Not Found: absent.bin\n"
                                          "Action File: Command_Line\n")));
}

// ---- specific damages -------------------------------------------------------

// Position of the first code `code` in a piece, found by walking codes.
std::size_t find_code(const std::vector<uint8_t>& p, uint8_t code, std::size_t from = 0) {
    // Each step skips the code and its operands, so an operand byte that happens to equal the
    // wanted code is not reported. The walk starts at 0 even when `from` is given, because `from`
    // itself might lie inside an operand; it only filters the hits.
    for (std::size_t pos = 0; pos < p.size(); pos += 1 + operand_size(p[pos]))
        if (p[pos] == code && pos >= from) return pos;
    ADD_FAILURE() << "no code " << int{code} << " in " << to_hex(p);
    return 0;
}

// Overwrites two bytes in place and keeps the low 16 bits of v. There is no bounds check, so pos +
// 1 must lie inside the piece.
void put_word_at(std::vector<uint8_t>& p, std::size_t pos, std::size_t v) {
    store_word(p.data() + pos, static_cast<uint16_t>(v));
}

const char* kDamageBase =
    "BEGIN { s = \"hi\"; t = x && y; u = p ? q : r; if (s) t; sub(/a/, \"b\", s); f(1); for (k in s) ; }\n"
    "/re/,/stop/ { local v; v = 1; switch (v) { case 1: print; default: next; } }\n"
    "GROUP /g1/ { n++; }\n"
    "GROUP /g2/\n"
    "function f(a, ...) { return vargc; }";

Bytes damage_base() {
    fresh_compiler();
    compile(kDamageBase);
    return internal_form_bytes();
}

// The piece opens with a four-byte line marker: the code, the line as a word and the file. Byte 3
// is therefore the file number and byte 4 the first code after the marker, which the edits below
// rely on.
std::vector<uint8_t>& begin_piece(IformImage& m) { return m.utility.begin_actions.at(0)->pieces.at(0); }

// Because the edited image is laid out again, counts and lengths agree with the edited contents.
// The reader thus meets the intended fault and not a broken length before it.
struct Damage {
    const char* name;
    IformFault fault;
    std::function<void(IformImage&)> edit;  // on the parsed image, written again
};

TEST(InternalFormReader, EachDamageIsRefusedForWhatItIs) {
    const Bytes good = damage_base();
    const std::vector<Damage> damages = {
        {"a hundred and one pieces", IformFault::Limit,
         [](IformImage& m) {
             // Each of the 100 inserted pieces is well formed, a statement and a join, so the only
             // thing wrong is the total of 101.
             auto& pieces = m.utility.begin_actions[0]->pieces;
             pieces.insert(pieces.begin(), 100, std::vector<uint8_t>{T_SEMI, T_PIECE, 0});
         }},
        {"445 user globals", IformFault::Limit,
         [](IformImage& m) {
             // The base already has some user globals, so the loop runs until the size is 445
             // instead of adding a fixed number.
             for (int i = 0; m.form.global_names.size() < 445; ++i) m.form.global_names.push_back("g" + std::to_string(i));
         }},
        {"an absent BEGIN action", IformFault::Absent, [](IformImage& m) { m.utility.begin_actions[0] = nullptr; }},
        {"the last group member without an action", IformFault::Absent,
         [](IformImage& m) { m.utility.patterns.at(1).group->actions.back() = nullptr; }},
        {"byte 0 for a code", IformFault::Code, [](IformImage& m) { begin_piece(m)[4] = 0; }},
        {"the never stored code of `else`", IformFault::Code, [](IformImage& m) { begin_piece(m)[4] = T_ELSE; }},
        {"a byte beyond the token table", IformFault::Code, [](IformImage& m) { begin_piece(m)[4] = 200; }},
        {"a line marker cut short", IformFault::Operand,
         [](IformImage& m) { begin_piece(m) = {T_LINE, 0}; }},
        {"an integer operand cut short by the end of a piece", IformFault::Operand,
         [](IformImage& m) {
             // The integer code needs four operand bytes and finds three. The rest may not be
             // taken from the following piece, since an operand never spans a join.
             auto& pieces = m.utility.begin_actions[0]->pieces;
             pieces.insert(pieces.begin(), std::vector<uint8_t>{T_SEMI, T_INT, 1, 2, 3});
         }},
        {"a join code inside the last piece", IformFault::PieceEnd,
         [](IformImage& m) {
             // Offset 4 is just behind the marker and so a place where a code is expected. Inside
             // an operand the same two bytes would be plain data.
             auto& p = begin_piece(m);
             p.insert(p.begin() + 4, {T_PIECE, 0});
         }},
        {"an end code inside a piece that continues", IformFault::PieceEnd,
         [](IformImage& m) {
             auto& pieces = m.utility.begin_actions[0]->pieces;
             pieces.insert(pieces.begin(), std::vector<uint8_t>{T_SEMI, T_END, T_PIECE, 0});
         }},
        {"a last piece ending in another code", IformFault::PieceEnd,
         [](IformImage& m) { begin_piece(m).back() = T_SEMI; }},
        {"a string constant beyond the table", IformFault::Index,
         [](IformImage& m) { put_word_at(begin_piece(m), find_code(begin_piece(m), T_STRING) + 1, 2); }},
        {"a regular expression beyond the table", IformFault::Index,
         [](IformImage& m) {
             // Stored indexes count the six fixed expressions first, while the form lists only the
             // Utility's own. Six plus their number is therefore the first index past the end; the
             // variable case below does the same with 56 built-in variables.
             put_word_at(begin_piece(m), find_code(begin_piece(m), T_REGEX) + 1, 6 + m.form.regex_constants.size());
         }},
        {"a variable beyond the table", IformFault::Index,
         [](IformImage& m) {
             put_word_at(begin_piece(m), find_code(begin_piece(m), T_GLOBAL) + 1, 56 + m.form.global_names.size());
         }},
        {"a block beyond the table", IformFault::Index,
         [](IformImage& m) {
             // Block n is blocks[n - 1], so the size itself is still a valid number and size + 1
             // is the first bad one. Zero means no block, which is accepted in the else word but
             // not in the then word, as the next case checks.
             put_word_at(begin_piece(m), find_code(begin_piece(m), T_IF) + 1, m.utility.blocks.size() + 1);
         }},
        {"an `if` without its then block", IformFault::Index,
         [](IformImage& m) { put_word_at(begin_piece(m), find_code(begin_piece(m), T_IF) + 1, 0); }},
        {"a function beyond the table", IformFault::Index,
         [](IformImage& m) { put_word_at(begin_piece(m), find_code(begin_piece(m), T_FUNC) + 1, 1); }},
        {"built-in function 0", IformFault::Index,
         [](IformImage& m) { put_word_at(begin_piece(m), find_code(begin_piece(m), T_BUILTIN) + 1, 0); }},
        {"built-in function 66", IformFault::Index,
         [](IformImage& m) { put_word_at(begin_piece(m), find_code(begin_piece(m), T_BUILTIN) + 1, 66); }},
        {"a line marker naming a utility file that was not saved", IformFault::Index,
         [](IformImage& m) { begin_piece(m)[3] = 1; }},
        {"a local frame beyond the table", IformFault::Index,
         [](IformImage& m) {
             auto& p = m.utility.patterns.at(0).action->pieces.at(0);
             put_word_at(p, find_code(p, T_LOCAL_DECL) + 1, m.utility.frames.size());
         }},
        {"a local slot beyond every frame", IformFault::Index,
         [](IformImage& m) {
             auto& p = m.utility.patterns.at(0).action->pieces.at(0);
             // The word at + 1 is the scope and the one at + 3 the slot. The longest frame in the
             // base is that of f, with a, vargc and vargv, so slot 7 fits none.
             put_word_at(p, find_code(p, T_LOCAL) + 3, 7);
         }},
        {"a `local` whose name count is not its frame's", IformFault::Structure,
         [](IformImage& m) {
             auto& p = m.utility.patterns.at(0).action->pieces.at(0);
             // The frame of this `local` has the single name v, so a count of 3 contradicts it
             // while the frame index stays valid.
             put_word_at(p, find_code(p, T_LOCAL_DECL) + 3, 3);
         }},
        {"a && skip past the piece", IformFault::Skip,
         [](IformImage& m) { put_word_at(begin_piece(m), find_code(begin_piece(m), T_AND) + 1, 0x7fff); }},
        {"a && skip into an operand", IformFault::Skip,
         [](IformImage& m) {
             auto& p = begin_piece(m);
             std::size_t at = find_code(p, T_AND) + 1;
             // One byte less than the right distance stays inside the piece but ends within an
             // operand, so a check of the bounds alone would let it pass.
             put_word_at(p, at, read_word(p.data() + at) - 1);
         }},
        {"?: branches out of order", IformFault::Skip,
         [](IformImage& m) {
             auto& p = begin_piece(m);
             std::size_t at = find_code(p, T_QUEST) + 1;
             // Both words are read before either is written; otherwise the second write would put
             // back the value just stored by the first.
             uint16_t f = read_word(p.data() + at), e = read_word(p.data() + at + 2);
             put_word_at(p, at, e);
             put_word_at(p, at + 2, f);
         }},
        {"a deferred argument skipping nothing", IformFault::Skip,
         [](IformImage& m) { put_word_at(begin_piece(m), find_code(begin_piece(m), T_DEFERRED) + 1, 0); }},
        {"a switch header past the piece", IformFault::Skip,
         [](IformImage& m) {
             auto& p = m.utility.patterns.at(0).action->pieces.at(0);
             put_word_at(p, find_code(p, T_SWITCH) + 3, 0xffff);
         }},
        {"a `for` of kind 2", IformFault::Structure,
         [](IformImage& m) { begin_piece(m)[find_code(begin_piece(m), T_FOR) + 1] = 2; }},
        {"a group entry with a start pattern", IformFault::Structure,
         [](IformImage& m) { m.utility.patterns.at(1).start = m.utility.patterns.at(0).start; }},
        {"a stop pattern without a start", IformFault::Structure,
         [](IformImage& m) { m.utility.patterns.at(0).start = nullptr; }},
        {"group members out of order", IformFault::Structure,
         [](IformImage& m) { m.utility.patterns.at(1).group->members[1].number = 1; }},
        {"a parameter count that is not the frame's", IformFault::Structure,
         [](IformImage& m) {
             UserFunction& f = m.utility.functions.at(0);
             ++f.param_count;
             // The flag list grows along with the count so that these two still agree, and the
             // frame is left as the only thing that contradicts the count.
             f.array_flags.push_back(0);
         }},
        {"... without vargc and vargv", IformFault::Structure,
         [](IformImage& m) { m.utility.frames.at(m.utility.functions.at(0).frame).at(1) = "other"; }},
        {"more functions than function names", IformFault::Structure,
         [](IformImage& m) { m.utility.function_names.clear(); }},
        {"an array flag of 2", IformFault::Structure,
         [](IformImage& m) { m.utility.functions.at(0).array_flags.at(0) = 2; }},
        {"a keyword as a global name", IformFault::Name, [](IformImage& m) { m.form.global_names.at(0) = "if"; }},
        {"a built-in variable's name as a global", IformFault::Name,
         [](IformImage& m) { m.form.global_names.at(0) = "NR"; }},
        {"a global name given twice", IformFault::Name,
         [](IformImage& m) { m.form.global_names.at(1) = m.form.global_names.at(0); }},
        {"a global name with a blank", IformFault::Name, [](IformImage& m) { m.form.global_names.at(0) = "a b"; }},
        {"an empty function name", IformFault::Name, [](IformImage& m) { m.utility.function_names.at(0) = ""; }},
        {"a nested block used twice", IformFault::Blocks,
         [](IformImage& m) {
             auto& p = begin_piece(m);
             std::size_t at = find_code(p, T_IF) + 1;
             // The else word follows the then word, so both now name the same block. Its number is
             // valid, and only the rule that a block has one place of use is broken.
             put_word_at(p, at + 2, read_word(p.data() + at));
         }},
        {"a nested block that contains itself", IformFault::Blocks,
         [](IformImage& m) {
             // The number is taken before the push, so n is the number the new block is about to
             // get and its `while` opens itself. No action refers to this block, so a walk that
             // starts from the actions alone would not find the loop.
             auto n = static_cast<uint8_t>(m.utility.blocks.size() + 1);
             m.utility.blocks.push_back(m.utility.own(ActionString{{{T_WHILE, n, 0, T_LPAREN, T_INT, 1, 0, 0, 0,
                                                                     T_RPAREN, T_HEADER_END, T_END}}}));
         }},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name);
        IformImage m;
        // The good bytes are parsed again for each case, so that edits do not add up.
        ASSERT_TRUE(check_internal_form(good.data(), good.size(), m).ok());
        d.edit(m);
        IformWriter w;
        iform_layout(w, m.form);
        IformImage again;
        IformCheck c = check_internal_form(w.out.data(), w.out.size(), again);
        EXPECT_EQ(c.fault, d.fault) << describe(c);
        EXPECT_FALSE(c.detail.empty());
    }
}

TEST(InternalFormReader, DamagedBytesAreRefusedForWhatTheyAre) {
    const Bytes good = damage_base();
    // The header is 38 bytes long, so cutting to 37 leaves it one byte short. Both cases must give
    // Header, before anything behind it is looked at.
    const std::pair<const char*, std::function<void(Bytes&)>> header_and_layout[] = {
        {"a header byte", [](Bytes& b) { b[20] ^= 1; }},
        {"shorter than the header", [](Bytes& b) { b.resize(37); }},
    };
    for (const auto& [name, edit] : header_and_layout) {
        SCOPED_TRACE(name);
        Bytes b = good;
        edit(b);
        IformImage m;
        EXPECT_EQ(check_internal_form(b.data(), b.size(), m).fault, IformFault::Header);
    }
    struct Case {
        const char* name;
        IformFault fault;
        std::function<void(Bytes&)> edit;
    };
    const Case cases[] = {
        {"the last byte missing", IformFault::Truncated, [](Bytes& b) { b.pop_back(); }},
        {"a string-constant count beyond the data", IformFault::Truncated,
         [](Bytes& b) { b[38] = b[39] = 0xff; }},
        {"a byte after the last section", IformFault::Leftover, [](Bytes& b) { b.push_back(0); }},
        {"a flag byte of 2 before the start pattern", IformFault::Encoding,
         [](Bytes& b) {
             // The start pattern /re/ on line 2: flag, length 8, its bytes.
             Bytes want = hex("01 08 00 02 02 00 00 06");
             auto at = std::search(b.begin(), b.end(), want.begin(), want.end());
             ASSERT_NE(at, b.end());
             *at = 2;
         }},
        {"a pattern with a byte behind its end code", IformFault::PieceEnd,
         [](Bytes& b) {
             Bytes want = hex("01 08 00 02 02 00 00 06");
             auto at = std::search(b.begin(), b.end(), want.begin(), want.end());
             ASSERT_NE(at, b.end());
             // The match covers the flag, the length word and the first five of the pattern's
             // eight bytes, so the pattern ends just before at + 11. The length becomes 9 and the
             // additional byte goes there, which leaves the sections behind it readable. The
             // length is set first, because the insertion may invalidate the iterator.
             at[1] = 9;
             b.insert(at + 11, T_SEMI);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes b = good;
        c.edit(b);
        IformImage m;
        IformCheck r = check_internal_form(b.data(), b.size(), m);
        EXPECT_EQ(r.fault, c.fault) << describe(r);
    }
}

// A BEGIN action that opens a chain of `if (1)` statements `depth` blocks deep.
Bytes nested_chain(std::size_t depth) {
    fresh_compiler();
    compile("BEGIN { if (1) ; }");
    IformImage m;
    Bytes base = internal_form_bytes();
    EXPECT_TRUE(check_internal_form(base.data(), base.size(), m).ok());
    // The compiled BEGIN action still opens block 1, so the chain only has to replace the block
    // table. For a depth of 3, block 1 opens 2, block 2 opens 3, and block 3 holds an empty
    // statement.
    m.utility.blocks.clear();
    for (std::size_t b = 1; b <= depth; ++b) {
        std::vector<uint8_t> p;
        if (b < depth)
            p = {T_IF, 0, 0, 0, 0, T_LPAREN, T_INT, 1, 0, 0, 0, T_RPAREN, T_HEADER_END, T_END};
        else
            p = {T_SEMI, T_END};
        if (b < depth) store_word(p.data() + 1, static_cast<uint16_t>(b + 1));
        m.utility.blocks.push_back(m.utility.own(ActionString{{p}}));
    }
    IformWriter w;
    iform_layout(w, m.form);
    return w.out;
}

TEST(InternalFormReader, NestedBlocksAsDeepAsTheCompilerMakesThem) {
    // 400 levels are accepted and 401 refused, which fixes the limit from both sides.
    Bytes deepest = nested_chain(400);
    IformImage a;
    IformCheck c = check_internal_form(deepest.data(), deepest.size(), a);
    EXPECT_TRUE(c.ok()) << describe(c);
    Bytes too_deep = nested_chain(401);
    IformImage b;
    EXPECT_EQ(check_internal_form(too_deep.data(), too_deep.size(), b).fault, IformFault::Blocks);
}

// ---- mutations -----------------------------------------------------------------

// A mutated image either is refused before anything is stored, or loads and
// is saved again byte for byte as it is.
void expect_refused_or_exact(const Bytes& b, std::size_t* accepted) {
    IformImage m;
    IformCheck c = check_internal_form(b.data(), b.size(), m);
    if (!c.ok()) {
        EXPECT_FALSE(c.detail.empty());
        return;
    }
    ++*accepted;
    fresh_compiler();
    install_internal_form(m);
    // Comparing with the mutated bytes, not the original ones, shows that the reader kept each
    // changed value it accepted and did not quietly correct or drop it.
    EXPECT_EQ(internal_form_bytes(), b);
}

TEST(InternalFormReader, MutatedImagesLoadExactlyOrAreRefused) {
    std::vector<Bytes> images;
    for (const Utilities& t : utilities()) {
        std::string name = t.name;
        if (name.find("several pieces") != std::string::npos) continue;  // large; mutated below at its joins
        fresh_compiler();
        t.compile_it();
        images.push_back(internal_form_bytes());
    }
    // The fixed seed gives the same sequence of changes on each run, so that a failure can be
    // repeated.
    std::mt19937 rng(20240611);
    std::size_t accepted = 0, tried = 0;
    for (const Bytes& image : images) {
        // Every strict prefix is refused: the header is short, or an item is.
        for (std::size_t n = 0; n < image.size(); ++n) {
            IformImage m;
            IformFault f = check_internal_form(image.data(), n, m).fault;
            // ASSERT stops at the first wrong length instead of reporting one failure for each of
            // the many prefixes.
            ASSERT_EQ(f, n < kIformHeaderSize ? IformFault::Header : IformFault::Truncated) << "length " << n;
        }
        // Every byte changed in a few ways that matter to the walk.
        for (std::size_t i = 0; i < image.size(); ++i) {
            for (uint8_t v : {uint8_t(image[i] ^ 1), uint8_t(image[i] ^ 0x80), uint8_t(0), uint8_t(0xff),
                              uint8_t(T_PIECE), uint8_t(T_END)}) {
                // Writing the value already there would leave a valid image, which would count as
                // an accepted mutation.
                if (v == image[i]) continue;
                Bytes b = image;
                b[i] = v;
                ++tried;
                if (i < kIformHeaderSize) {
                    IformImage m;
                    // A header change must give exactly this fault. It adds to tried but not to
                    // accepted, so the final totals count it as refused.
                    ASSERT_EQ(check_internal_form(b.data(), b.size(), m).fault, IformFault::Header);
                    continue;
                }
                expect_refused_or_exact(b, &accepted);
            }
        }
        // Random bytes in random places, and random tails.
        for (int k = 0; k < 400; ++k) {
            Bytes b = image;
            int changes = 1 + static_cast<int>(rng() % 4);
            // The random changes stay behind the header, where a change would only be refused at
            // once. The remainder needs an image longer than its header, which holds even for the
            // empty Utility, since its counts are still written.
            for (int j = 0; j < changes; ++j)
                b[kIformHeaderSize + rng() % (b.size() - kIformHeaderSize)] = static_cast<uint8_t>(rng());
            ++tried;
            expect_refused_or_exact(b, &accepted);
            Bytes t(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(kIformHeaderSize +
                                                                              rng() % (image.size() - kIformHeaderSize)));
            // The tail has 0 to 63 bytes, so the result may be shorter or longer than the
            // original; with 0 it is a plain prefix.
            for (std::size_t n = rng() % 64; n > 0; --n) t.push_back(static_cast<uint8_t>(rng()));
            ++tried;
            expect_refused_or_exact(t, &accepted);
        }
    }
    // Texts, numbers and line numbers may change freely; most changes may not.
    EXPECT_GT(accepted, 0u);
    EXPECT_GT(tried - accepted, accepted);
}

TEST(InternalFormReader, MutatedPieceJoinsAreRefused) {
    fresh_compiler();
    compile("BEGIN { " + many("x = x + 1; ", 700) + "}");
    Bytes image = internal_form_bytes();
    // This reference is good only until the loop below: an accepted mutation calls fresh_compiler,
    // which clears the table it points into. The search therefore works on a copy of the first
    // piece.
    const std::vector<std::vector<uint8_t>>& pieces = g_utility.begin_actions.at(0)->pieces;
    ASSERT_GE(pieces.size(), 2u);
    // The first piece's bytes follow the BEGIN count, the piece count and its length.
    Bytes first = pieces[0];
    auto at = std::search(image.begin(), image.end(), first.begin(), first.end());
    ASSERT_NE(at, image.end());
    // The offset just past the first piece. The join takes end - 2 and end - 1, and the length
    // word of the second piece takes end and end + 1.
    std::size_t end = static_cast<std::size_t>(at - image.begin()) + first.size();
    std::size_t accepted = 0;
    // Twenty bytes around the join are tried: the last twelve of the first piece, the length word
    // of the second and that piece's first six. Some of these changes may be accepted, so the
    // count is not tested here.
    for (std::size_t i = end - 12; i < end + 8; ++i)
        for (uint8_t v : {uint8_t(0), uint8_t(T_PIECE), uint8_t(T_END), uint8_t(T_SEMI), uint8_t(0x80)}) {
            if (image[i] == v) continue;
            Bytes b = image;
            b[i] = v;
            expect_refused_or_exact(b, &accepted);
        }
    // The join (14 and its zero byte) and the piece length around it cannot change.
    for (std::size_t i : {end - 2, end - 1, end, end + 1}) {
        Bytes b = image;
        b[i] = T_SEMI;
        IformImage m;
        EXPECT_FALSE(check_internal_form(b.data(), b.size(), m).ok()) << "byte " << i;
    }
}

}  // namespace
}  // namespace orvik
