// Field and record separators: the value of FS or RS reduced to the fastest
// matcher that finds the same matches (runs of blanks, one character, a plain
// string, or the regular-expression engine), and the search used both to split
// a record and to find the end of one in a stream buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "values/cell.h"

namespace orvik {

struct CompiledRegex;

enum class SepKind : uint8_t {
    Blanks,    // runs of blank characters (the initial FS)
    Blank,     // any one blank character (the initial FS with LONGEST_EXP off)
    Char,      // one byte
    CharPair,  // either of two bytes (one letter under IGNORECASE)
    Literal,   // a plain string of two or more bytes
    Regex,     // anything else: the engine
};

// One search result. `open_end`: the match (or a match attempt) reaches the end
// of the text searched, so more text could change it. `resume`: where a later
// search over a longer text may begin without missing a match.
struct SepMatch {
    bool found = false;
    std::size_t start = 0;
    std::size_t length = 0;
    bool open_end = false;
    std::size_t resume = 0;
};

// The truth of a Cell, with the integer case (how flags are usually set) inline.
inline bool truth(const Cell* c) { return c->type == VT_INT ? c->v.i != 0 : cell_truth(c); }

// The built-in variables the input library reads on every record.
struct InputVars {
    Cell *fs, *rs, *nf, *nr, *fnr, *rt, *ofs, *retain_fs, *fieldfill, *ignorecase, *longest,
        *delay, *cycle_count, *file_search;
};
extern InputVars g_input_vars;
const InputVars& fill_input_vars();
inline const InputVars& input_vars() { return g_input_vars.fs ? g_input_vars : fill_input_vars(); }

// The blank characters of the initial FS: blank, tab, line feed, vertical tab,
// form feed, carriage return.
extern const bool kBlankByte[256];

// Moves on whenever FS, RS, IGNORECASE or LONGEST_EXP is assigned, an input is
// opened, or input_variables_changed() is called, so that a separator matcher
// checks its source again.
extern uint64_t g_separator_epoch;

class Separator {
public:
    Separator() = default;
    ~Separator();
    Separator(const Separator&) = delete;
    Separator& operator=(const Separator&) = delete;

    // Brings the matcher up to date with the value of `value` (a regular-
    // expression constant or any other value, taken as expression text) and the
    // two matching flags. Cheap when nothing changed.
    void prepare(const Cell* value, bool ignore_case, bool longest);
    // True while nothing the matcher was made from can have changed: the same
    // Cell, and no separator variable assigned since (see g_separator_epoch).
    bool current_for(const Cell* value) const {
        return epoch_ == g_separator_epoch && value == from_cell_;
    }
    // The same from an expression text.
    void prepare_text(std::string_view text, bool ignore_case, bool longest);

    // The first match in `text` at or after `from`; text[0] is the line start.
    // A match of length 0 at `from` itself is passed over.
    SepMatch find(std::string_view text, std::size_t from) const;

    SepKind kind() const { return kind_; }
    unsigned char byte() const { return c1_; }  // the byte of a Char separator
    std::string_view literal() const { return literal_; }

private:
    void build(std::string_view source);
    void clear_regex();

    SepKind kind_ = SepKind::Blanks;
    unsigned char c1_ = ' ', c2_ = ' ';
    std::string literal_;
    CompiledRegex* regex_ = nullptr;
    bool ignore_case_ = false;
    bool longest_ = true;
    bool built_ = false;
    uint64_t epoch_ = 0;
    const Cell* from_cell_ = nullptr;

    // What the matcher was built from, to tell when it must be rebuilt.
    uint8_t from_type_ = 0xff;
    uint32_t from_index_ = 0;
    uint64_t from_version_ = 0;
    std::string from_text_;
};

// The source text of a regular-expression constant, including the texts that
// slots 4 and 5 receive at run time.
std::string_view regex_constant_source(uint32_t index);
// Replaces the text and the compiled form of slot 4 (FS) or 5 (RS); bumps the
// version so that separators built from the slot are rebuilt.
void set_regex_slot(uint32_t index, std::string_view text);
uint64_t regex_slot_version(uint32_t index);

// Sets the source text of a regular-expression constant in the Utility's table
// (filled by the lead; until then the texts of slots 4 and 5 are known to the
// input library only).
extern void (*g_set_regex_source)(uint32_t index, std::string_view text);

// The engine, reached only through these two functions (regex_link.cpp).
// Compiles an expression text; null when it does not compile.
CompiledRegex* separator_compile(std::string_view text);
void separator_free(CompiledRegex* re);
// Searches `text` from `from` (text[0] is the line start).
SepMatch separator_search(CompiledRegex* re, std::string_view text, std::size_t from,
                          bool ignore_case, bool longest);

}  // namespace orvik
