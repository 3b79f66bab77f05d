// Internal state of the compiler, shared by its stages (line source, scanner,
// assembly of ActionStrings, expression, statement and structure compilers,
// link pass). Not for use outside src/compiler; the public API is compiler.h.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/actionstring.h"
#include "compiler/utility.h"

namespace orvik::cc {

// Values the statement compiler leaves in the current token when it meets the
// next `case` or `default` label while compiling the statements after a label.
constexpr int kNextCase = 500;
constexpr int kNextDefault = 600;

constexpr std::size_t kMaxScanStack = 500;
constexpr std::size_t kMaxLocalNames = 500;
constexpr std::size_t kMaxFrames = 500;
constexpr std::size_t kMaxFunctions = 500;
constexpr std::size_t kMaxSources = 255;
constexpr std::size_t kMaxIdentifier = 1024;
// Bound on nested parentheses, unary operators, right-associative chains and
// nested statements, so that hostile text cannot exhaust the native stack.
constexpr int kMaxNesting = 400;
// Table indexes and counts are 16-bit words in the form; a table holds at
// most this many entries (one more is reported as exhausted memory, 6000).
constexpr std::size_t kMaxTableEntries = 65535;

// The ActionString being assembled: the bytes of its current piece and the
// pieces closed so far.
struct Assembly {
    std::vector<uint8_t> bytes;  // the current piece; its size is the write cursor
    std::size_t token_start = 0;
    std::vector<std::vector<uint8_t>> closed;
    // The piece closed after the current token holds that token; where it
    // starts in that piece (a nested body hands the token back).
    bool token_closed = false;
    std::size_t closed_token_offset = 0;

    std::size_t write() const { return bytes.size(); }
};

// A utility file is read whole when it is opened (one read, so a pipe or a
// FIFO works like a regular file); its lines are taken from these bytes.
struct OpenFile {
    bool open = false;
    std::string bytes;
    std::size_t pos = 0;  // where the next line starts
    uint32_t lines = 0;   // lines read so far
    uint8_t index = 0;    // source number (file index of line markers)
};

enum class SourceMode { None, Single, Text, File, List };

// What an #include puts aside to continue with after the included file.
struct SavedSource {
    SourceMode mode = SourceMode::None;
    OpenFile file;
    std::string text;
    std::size_t text_pos = 0;
    uint32_t text_line = 0;
    bool text_numbered = false;
    std::string filename;  // FILENAME while that source was read
};

struct State {
    // ---- line source -------------------------------------------------------
    SourceMode mode = SourceMode::None;
    std::string line;        // current line (a line from a file keeps its line feed)
    std::size_t cursor = 0;  // read cursor
    bool has_text = false;   // false: no text is set
    int pushback[15]{};
    int pushback_count = 0;
    // Text mode: command-line Utility text, read line by line.
    std::string text;
    std::size_t text_pos = 0;
    uint32_t text_line = 0;
    bool text_numbered = false;  // more than one line: lines count from 1
    // File mode.
    OpenFile file;
    std::vector<SavedSource> include_stack;
    // List mode (`execute`): the lines, and what its line markers carry.
    std::deque<std::string> list;
    uint16_t list_line = 0;
    uint8_t list_file = 0;

    // ---- scanner -----------------------------------------------------------
    int current = 17;  // current token
    Assembly* out = nullptr;
    bool pattern_mode = false;
    // Parentheses and brackets open in the pattern being scanned: a comma
    // inside them separates arguments or subscripts, only one outside ends
    // the pattern.
    int pattern_nesting = 0;
    int declaring = 0;  // 0, or 1 + names declared so far
    std::vector<std::string> local_names;
    int scope_depth = 0;
    std::vector<int> scope_frames;  // frame number of each open scope
    int current_function = -1;      // index into g_utility.functions
    bool in_function = false;
    bool ellipsis_allowed = false;
    bool do_pending = false;
    int last_builtin = 0;
    std::string last_local;  // name of the last local reference scanned
    bool deferred = false;   // closing of pieces is deferred

    // ---- expression compiler -----------------------------------------------
    std::vector<uint16_t> scan_stack;
    int subscript_count = 0;
    bool in_seen = false;
    bool in_left_var = false;
    int nesting = 0;

    // ---- statement compiler ------------------------------------------------
    bool in_loop = false;
    bool in_switch = false;
    bool switch_body = false;
    bool labels_active = false;
    bool default_seen = false;

    // ---- structure ---------------------------------------------------------
    PatternEntry* entry = nullptr;  // the current PatternEntry
    std::vector<GroupMember> group_members;
    std::vector<ActionString*> group_actions;
    int var_base = 0;
    int block_base = 0;
    bool bases_noted = false;
    bool completed = false;
};

extern State g;

// ---- line source (source.cpp) ----------------------------------------------
// Reads the next line into the line buffer: false when a line was read, true
// at the end of the text.
bool read_utility_line();
// Line number and file index that line markers and reports give now.
uint16_t marker_line();
uint8_t marker_file();
// Opens a utility file as the current source (an include pushes the current
// one first). `name` is as written, `path` where it opens. The file is read
// whole here (error 2000 when it cannot be), unless `bytes` holds its content
// read already (it is moved from).
void open_utility_file(const std::string& name, const std::string& path, bool include,
                       std::string* bytes = nullptr);
void set_text_source(std::string_view text);
void set_single_source(std::string_view text);
void set_list_source(std::deque<std::string> lines, uint16_t line, uint8_t file);
void close_source();
// The "Record" line of reports while compiling from a file.
bool source_record_count(uint32_t& n);

// ---- scanner (scanner.cpp) -------------------------------------------------
int get_char(bool skip_blanks);
void unget_char(int c);
int next_token(bool operand_expected);

// ---- assembly (assembly.cpp) -----------------------------------------------
void put_byte(uint8_t b);
void put_word(uint16_t w);
std::size_t reserve_word();
void patch_word(std::size_t pos, std::size_t value);
void drop_last_byte();
void insert_at(std::size_t pos, const uint8_t* p, std::size_t n);
void write_line_marker();
void check_piece();
ActionString* finish_action_string(Assembly& a, std::size_t end);
ActionString* compile_nested(bool case_body);
std::size_t new_block();
void set_block(std::size_t number, ActionString* a);

// ---- expressions (expr.cpp) ------------------------------------------------
void push_kind(uint16_t kind);
uint16_t pop_kind();
void compile_expression_list();
void compile_assignment();
void compile_primary();

// ---- statements (stmt.cpp) -------------------------------------------------
void compile_statement(bool top_level);

// ---- structure (structure.cpp) ---------------------------------------------
void compile_utility(bool is_last);
std::size_t compile_unit(Assembly& a, bool pattern, bool* group);

// ---- link pass (link.cpp) --------------------------------------------------
void link_utility(int var_base, int block_base);
// Links only what an `execute` text added: the text and the blocks from block_base.
void link_added(ActionString* text, int var_base, int block_base);

// Guards recursion whose depth the text controls.
struct NestingGuard {
    NestingGuard();
    ~NestingGuard() { --g.nesting; }
};

}  // namespace orvik::cc
