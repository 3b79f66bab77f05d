// The Utility's two constant tables: string constants (texts after escape
// processing) and regular-expression constants (source text as written, plus
// the compiled form once built). Both intern: an equal text reuses its index.
// Entries live until the program ends, except those an `execute` text added,
// which it removes again (truncate).
#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "values/str.h"

namespace orvik {

struct CompiledRegex;  // regex library

struct RegexConst {
    StrRep* source;                    // static text, exactly as written
    CompiledRegex* compiled = nullptr; // built on first use
};

class ConstTable {
public:
    // Index of the text, adding it when new.
    uint32_t intern(std::string_view text);
    std::size_t size() const { return texts_.size(); }
    StrRep* text(uint32_t index) const { return texts_[index]; }
    // Appends without interning (for loading a saved Utility, whose indexes
    // are fixed by the file).
    uint32_t append(std::string_view text);
    // Drops every entry from `count` on.
    void truncate(std::size_t count);
    // Replaces the text of an entry that is not interned (the run-time FS and
    // RS slots); the old text stays alive for values that still point at it.
    void set_text(uint32_t index, std::string_view text);

private:
    std::vector<StrRep*> texts_;
    std::unordered_map<std::string_view, uint32_t> index_;
    std::vector<StrRep*> retired_;  // texts of truncated entries, kept alive
};

extern ConstTable& g_string_constants;
extern ConstTable& g_regex_constants;
// Compiled forms of the regular-expression constants, parallel to the table
// (null until first use); owned by the regex side.
extern std::vector<CompiledRegex*>& g_regex_compiled;

inline uint32_t intern_string(std::string_view t) { return g_string_constants.intern(t); }
uint32_t intern_regex(std::string_view t);

// Seeds the regular-expression table with its six fixed entries: runs of
// white space, line feed, carriage return + line feed, two line feeds, and two
// empty slots for FS and RS compiled at run time.
void seed_regex_constants();
constexpr uint32_t kRegexFsDefault = 0, kRegexUnixRs = 1, kRegexDosRs = 2, kRegexParagraph = 3,
                   kRegexFsSlot = 4, kRegexRsSlot = 5, kFirstUtilityRegex = 6;

}  // namespace orvik
