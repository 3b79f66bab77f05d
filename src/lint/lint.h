// orvik-lint: the compiled Utility as flat token lists (one per action,
// pattern, GROUP member and function body, nested statement bodies inlined
// where they stand) and the checks that find POSIX-awk habits in them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orvik::lint {

// One code of an ActionString with its operands decoded and the source line
// and utility file it came from (the last line marker before it).
struct Tok {
    uint8_t code = 0;
    uint16_t line = 0;
    uint8_t file = 0;
    uint16_t w1 = 0, w2 = 0;  // index, id, scope/slot, for kind
    int32_t ival = 0;         // integer and character constants
};

// The codes of one top-level piece of the Utility, without line markers,
// piece joins and end codes.
struct Stream {
    std::vector<Tok> toks;
};

struct Warning {
    uint8_t file = 0;
    uint16_t line = 0;
    std::string text;
    bool option = false;  // about a -v option: file is 0, line its ordinal
};

// A -v option as given on the command line (ordinal from 1).
struct Assignment {
    std::string text;
    int ordinal = 0;
};

// Every stream of the compiled Utility in g_utility.
std::vector<Stream> collect_streams();

// The traps found in the streams.
void check_streams(const std::vector<Stream>& streams, const std::vector<Assignment>& assigns,
                   std::vector<Warning>& out);

// The traps in -v values (after compiling, so that names can be looked up).
void check_assignments(const std::vector<Assignment>& assigns, std::vector<Warning>& out);

// Names for messages.
std::string global_name(uint16_t index);
std::string string_constant(uint16_t index);
std::string regex_constant(uint16_t index);

}  // namespace orvik::lint
