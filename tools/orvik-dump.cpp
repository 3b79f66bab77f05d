// orvik-dump: prints an internal-form file (written with -Ww) section by
// section, every ActionString and pattern string piece by piece as token codes
// with their operands, so the compiled form can be read and checked by eye;
// with --tree, the executable trees a run decodes them into instead.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "compiler/keywords.h"
#include "compiler/tokens.h"
#include "driver/diag.h"
#include "driver/startup.h"
#include "eval/dump.h"
#include "iform/archive.h"
#include "iform/iform.h"
#include "platform/search.h"
#include "values/consts.h"
#include "values/reference.h"
#include "values/vars.h"

using namespace orvik;

namespace {

// main points this at its local InternalForm before any dumping starts, and variable_name and
// operand_text dereference it without a null check. The --tree path leaves it null, so code
// reached from dump_trees must not call them.
const InternalForm* g_form = nullptr;

// Indices come straight from the dumped file, which may be damaged, so one past the end of its
// table yields "?" instead of reading outside the vector.
std::string at(const std::vector<std::string>& t, std::size_t i) {
    return i < t.size() ? t[i] : std::string("?");
}

// One index space covers both kinds of variable: values below kBuiltinVars name built-ins, and the
// rest are shifted down, so index kBuiltinVars is global_names[0].
std::string variable_name(uint16_t ix) {
    if (ix < kBuiltinVars) return std::string(var_name(ix)->view());
    return at(g_form->global_names, ix - kBuiltinVars);
}

// The operand text of one code at p (its operand bytes follow p[0]).
std::string operand_text(const uint8_t* p, std::size_t here) {
    // The reads below have no bounds checks because dump_bytes calls here only when the code's
    // whole operand, as sized by token_info, lies inside the buffer. A new case must not read
    // beyond that size.
    const uint8_t* o = p + 1;
    char b[128];
    const std::vector<std::string>& sc = g_form->string_constants;
    switch (p[0]) {
        case T_LINE: std::snprintf(b, sizeof b, "%u file %u", read_word(o), o[2]); return b;
        case T_STRING: return std::to_string(read_word(o)) + " " + quoted_text(at(sc, read_word(o)));
        case T_REGEX: {
            uint16_t ix = read_word(o);
            // Indices 0 to 5 have no text in the file's table, so they print as fixed; index 6 is
            // regex_constants[0]. main passes the same 6 to dump_table, and the two must stay
            // equal for the listings to agree.
            std::string text = ix < 6 ? "(fixed)" : "/" + at(g_form->regex_constants, ix - 6) + "/";
            return std::to_string(ix) + " " + text;
        }
        case T_CHAR: std::snprintf(b, sizeof b, "%u", o[0]); return b;
        case T_INT: return std::to_string(read_long(o));
        // Seventeen significant digits are enough to tell any two distinct doubles apart.
        case T_FLOAT: std::snprintf(b, sizeof b, "%.17g", read_double_operand(o)); return b;
        case T_GLOBAL: return std::to_string(read_word(o)) + " " + variable_name(read_word(o));
        case T_LOCAL: std::snprintf(b, sizeof b, "scope %u slot %u", read_word(o), read_word(o + 2)); return b;
        case T_BUILTIN: return std::to_string(read_word(o)) + " " + builtin_name(read_word(o));
        case T_FUNC:
            return std::to_string(read_word(o)) + " " +
                   at(g_form->utility->function_names, read_word(o));
        case T_AND:
        case T_OR:
        case T_DEFERRED:
            // The distance counts from the byte after the code, not from the code itself: a code
            // at 0010 with skip 5 goes to 0016.
            std::snprintf(b, sizeof b, "skip %u -> %04zx", read_word(o), here + 1 + read_word(o));
            return b;
        case T_QUEST:
            // Both distances count from the first operand byte, although the second word is stored
            // two bytes later. At 0020 with words 7 and 12, the targets are 0028 and 002d.
            std::snprintf(b, sizeof b, "false %04zx end %04zx", here + 1 + read_word(o),
                          here + 1 + read_word(o + 2));
            return b;
        case T_CASE:
        case T_DEFAULT:
            std::snprintf(b, sizeof b, "block %u label %u", read_word(o), read_word(o + 2));
            return b;
        case T_DO:
        case T_SWITCH:
            std::snprintf(b, sizeof b, "block %u header %u", read_word(o), read_word(o + 2));
            return b;
        case T_FOR:
            // The leading kind byte pushes the two words to offsets 1 and 3, unlike the T_DO and
            // T_SWITCH layout.
            std::snprintf(b, sizeof b, "%s block %u header %u", o[0] == kForIn ? "in" : "three-part",
                          read_word(o + 1), read_word(o + 3));
            return b;
        case T_IF: std::snprintf(b, sizeof b, "then %u else %u", read_word(o), read_word(o + 2)); return b;
        case T_LOCAL_DECL:
            std::snprintf(b, sizeof b, "frame %u names+1 %u", read_word(o), read_word(o + 2));
            return b;
        case T_WHILE: std::snprintf(b, sizeof b, "block %u", read_word(o)); return b;
        // An empty result makes dump_bytes print the token name alone.
        default: return "";
    }
}

// Walks the codes in sequence, taking each one's length from token_info. The offset of every code
// depends on the lengths before it, so a wrong operand size in that table would garble all that
// follows.
void dump_bytes(const uint8_t* data, std::size_t size, const char* indent) {
    std::size_t pos = 0;
    while (pos < size) {
        uint8_t c = data[pos];
        const TokenInfo& t = token_info(c);
        // An unknown code counts as a single byte, so the walk tries again at the very next byte.
        // The length is never zero, which guarantees progress.
        std::size_t n = 1 + (t.name ? t.size : 0);
        std::printf("%s%04zx ", indent, pos);
        std::string hex;
        // The second test stops the hex column at the end of the data when the operand is cut
        // short.
        for (std::size_t i = 0; i < n && pos + i < size; ++i) {
            char b[4];
            std::snprintf(b, sizeof b, " %02x", data[pos + i]);
            hex += b;
        }
        // Each byte takes three columns, so the text after it lines up for codes of up to ten
        // bytes.
        std::printf("%-30s", hex.c_str());
        if (!t.name) {
            std::printf(" ?? not a token code\n");
        } else if (pos + n > size) {
            // operand_text is skipped here because it would read past the buffer. Adding n then
            // moves pos beyond size, which ends the loop.
            std::printf(" %s (operand cut short)\n", t.text);
        } else {
            std::string op = operand_text(data + pos, pos);
            std::printf(" %s%s%s\n", t.text, op.empty() ? "" : "  ", op.c_str());
        }
        pos += n;
        // T_PIECE ends the walk even when more data follows; at most one further byte is shown,
        // undecoded.
        if (c == T_PIECE) {
            if (pos < size) std::printf("%s%04zx  %02x (unread)\n", indent, pos, data[pos]);
            return;
        }
    }
}

// A null action prints "none", which keeps it distinct from an action with zero pieces. Offsets
// restart at 0000 in every piece, so printed jump targets are relative to their own piece.
void dump_action(const ActionString* a, const char* title) {
    if (!a) {
        std::printf("  %s: none\n", title);
        return;
    }
    std::printf("  %s: %zu piece%s\n", title, a->pieces.size(), a->pieces.size() == 1 ? "" : "s");
    for (std::size_t i = 0; i < a->pieces.size(); ++i) {
        std::printf("    piece %zu, %zu bytes\n", i, a->pieces[i].size());
        dump_bytes(a->pieces[i].data(), a->pieces[i].size(), "      ");
    }
}

void dump_pattern(const PatternString* p, const char* title) {
    if (!p) return;
    // The size test keeps the unsigned subtraction from wrapping on an empty string; five stored
    // bytes give four to dump.
    std::size_t n = p->size() ? p->size() - 1 : 0;  // the zero byte behind it
    std::printf("  %s: %zu bytes\n", title, n);
    dump_bytes(p->data(), n, "      ");
}

void dump_list(const char* name, const std::vector<ActionString*>& list) {
    std::printf("%s: %zu\n", name, list.size());
    // The temporary string lives until the call returns, so passing its c_str() is valid.
    for (std::size_t i = 0; i < list.size(); ++i) dump_action(list[i], ("#" + std::to_string(i)).c_str());
}

// The parameter first is the index that operands use for t[0], so printed numbers can be matched
// directly against those in the token listing.
void dump_table(const char* name, const std::vector<std::string>& t, std::size_t first) {
    std::printf("%s: %zu\n", name, t.size());
    for (std::size_t i = 0; i < t.size(); ++i) std::printf("  %zu %s\n", first + i, quoted_text(t[i]).c_str());
}

// --tree: compiles the Utility file (or loads the internal-form file) as orvik
// does and prints the trees its strings decode into. A Utility that does not
// compile, or a damaged internal form, ends inside report_error with orvik's
// own report and status.
int dump_trees(const char* name, char** envp) {
    read_reference_setting();
    std::string bytes;
    if (!read_whole_file(name, bytes)) {
        std::fprintf(stderr, "orvik-dump: cannot open %s\n", name);
        return 2;
    }
    init_variables();
    load_environment(read_environment(envp));  // ORVIK: the #include search path
    seed_regex_constants();
    compiler_startup();
    begin_utility();
    // The leading bytes, not the file name, decide between loading and compiling, and both
    // branches use the contents already read.
    if (is_internal_form_header(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()))
        load_internal_form(bytes, name);
    else
        compile_utility_file(name, name, true, &bytes);
    std::printf("trees of %s (%s path)\n", name, g_reference_path ? "reference" : "normal");
    dump_utility_trees(stdout);
    // Flushing here turns a failed write of buffered output, such as on a full disk, into status
    // 2.
    return std::fflush(stdout) == 0 ? 0 : 2;
}

const char* kUsage =
    "usage: orvik-dump FILE           the internal-form FILE as token codes\n"
    "       orvik-dump --tree FILE    the decoded trees of a Utility or internal-form FILE\n"
    "                                 (ORVIK_REFERENCE=1: the reference path's trees)\n"
    "       orvik-dump --version\n";

}  // namespace

int main(int argc, char** argv, char** envp) {
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("orvik-dump %s\n", ORVIK_VERSION);
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "--tree") == 0) {
        install_memory_handler();
        return dump_trees(argv[2], envp);
    }
    // A lone --tree gets the usage text instead of being opened as a file of that name.
    if (argc != 2 || std::strcmp(argv[1], "--tree") == 0) {
        std::fputs(kUsage, stderr);
        return 1;
    }
    // Binary mode prevents newline translation on platforms that do it, which would alter codes
    // and offsets.
    std::FILE* fp = std::fopen(argv[1], "rb");
    if (!fp) {
        std::fprintf(stderr, "orvik-dump: cannot open %s\n", argv[1]);
        return 2;
    }
    std::vector<uint8_t> bytes;
    uint8_t buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, fp)) > 0) bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(fp);

    init_variables();
    Utility u;
    InternalForm f;
    // The result is held until the end so that whatever was parsed from a damaged file still gets
    // printed.
    bool ok = parse_internal_form(bytes, f, u);
    g_form = &f;
    std::printf("file: %s, %zu bytes\n", argv[1], bytes.size());
    dump_table("string constants", f.string_constants, 0);
    dump_table("regular-expression constants", f.regex_constants, 6);
    dump_list("BEGIN actions", u.begin_actions);
    dump_list("NOMATCH actions", u.nomatch_actions);
    dump_list("END actions", u.end_actions);
    dump_list("INITIAL actions", u.initial_actions);
    dump_list("FINAL actions", u.final_actions);
    std::printf("pattern list: %zu\n", u.patterns.size());
    for (std::size_t i = 0; i < u.patterns.size(); ++i) {
        const PatternEntry& e = u.patterns[i];
        std::printf(" entry %zu%s\n", i, e.group ? " (group)" : "");
        dump_pattern(e.start, "start pattern");
        dump_pattern(e.stop, "stop pattern");
        if (e.group) {
            // The members and actions vectors run in parallel, so one index serves both; the title
            // shows the member's stored number, which need not equal m.
            for (std::size_t m = 0; m < e.group->members.size(); ++m) {
                std::string t = "member " + std::to_string(e.group->members[m].number);
                dump_action(e.group->members[m].expression, (t + " expression").c_str());
                dump_action(e.group->actions[m], (t + " action").c_str());
            }
        } else {
            dump_action(e.action, "action");
        }
    }
    // Blocks are labelled from 1, so blocks[0] prints as block 1, while frames and functions below
    // count from 0.
    std::printf("nested blocks: %zu\n", u.blocks.size());
    for (std::size_t i = 0; i < u.blocks.size(); ++i)
        dump_action(u.blocks[i], ("block " + std::to_string(i + 1)).c_str());
    // Starting at kBuiltinVars reverses the shift made in variable_name, so these numbers match
    // T_GLOBAL operands.
    dump_table("user globals", f.global_names, kBuiltinVars);
    std::printf("local frames: %zu\n", u.frames.size());
    for (std::size_t i = 0; i < u.frames.size(); ++i) {
        std::printf("  frame %zu:", i);
        for (const std::string& s : u.frames[i]) std::printf(" %s", s.c_str());
        std::printf("\n");
    }
    dump_table("function names", u.function_names, 0);
    std::printf("functions: %zu\n", u.functions.size());
    for (std::size_t i = 0; i < u.functions.size(); ++i) {
        const UserFunction& fn = u.functions[i];
        std::printf(" function %zu %s: frame %u, %u parameters%s, arrays", i,
                    at(u.function_names, i).c_str(), fn.frame, fn.param_count,
                    fn.varargs ? " (...)" : "");
        // Each uint8_t flag is promoted to int when passed to printf, so it prints as a number and
        // not a character.
        for (uint8_t a : fn.array_flags) std::printf(" %u", a);
        std::printf("\n");
        dump_action(fn.body, "body");
    }
    // Entry 0 is left out of both the count and the list: three sources print as 2, numbered 1 and
    // 2.
    std::printf("utility files: %zu\n", u.sources.size() - 1);
    for (std::size_t i = 1; i < u.sources.size(); ++i) {
        const UtilitySource& s = u.sources[i];
        std::printf("  %zu %s (%s in %s) size %u date %u time %u attributes 0x%02x\n", i,
                    s.full_name.c_str(), s.short_name.c_str(), s.directory.c_str(), s.size, s.date,
                    s.time, s.attributes);
    }
    // Status 3 separates a damaged form from bad usage (1) and a file that cannot be opened (2).
    if (!ok) {
        std::printf("DAMAGED: the file is truncated, inconsistent or beyond a table limit\n");
        return 3;
    }
    return 0;
}
