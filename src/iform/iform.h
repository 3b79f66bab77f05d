// Internal-form files: the compiled Utility saved byte for byte (-Ww), so a
// later run can load it in place of its source text (-f). The layout itself is
// in iform/layout.h, shared by the writer, the reader and the dump tool.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "iform/layout.h"

namespace orvik {

// The file image of the compiled Utility (g_utility with the constant tables
// and the user globals' names).
std::vector<uint8_t> internal_form_bytes();

// Writes the image to `path`, creating or truncating it. A file that cannot be
// created is error 2000 "File Not Found: " with the name (status 2); a file
// that cannot be written completely is error 2050.
void write_internal_form(const std::string& path);

// True when the bytes start with the 38-byte internal-form header.
bool is_internal_form_header(const uint8_t* bytes, std::size_t size);

// ---- reading ------------------------------------------------------------------

// True when the file can be read and starts with the header (it reads the
// whole file: for a pipe, decide from bytes read once with
// is_internal_form_header instead).
bool is_internal_form_file(const std::string& path);

// Loads the internal-form file at `path` in place of compiling source text:
// the constant tables (regular-expression constants 0..5 keep their start-up
// entries, so a -F separator survives), the user globals' names, g_utility and
// the utility-source names of reports (g_diag.source_names); FILENAME becomes
// `name`. Call it once, after start-up and before anything is compiled; the
// loaded Utility is complete (no compile or link call follows). A file that
// cannot be opened is error 2000 with `name`; a file that is not exactly an
// image the writer makes of a valid Utility is error 2040 "Damaged Internal
// Form File: " with `name` (status 2).
void read_internal_form(const std::string& path, const std::string& name);
// The same for a file's whole content, read already.
void load_internal_form(std::string_view bytes, const std::string& name);

// What is wrong with a file image, found before anything is stored.
enum class IformFault : uint8_t {
    None,
    Header,     // the 38 header bytes differ
    Truncated,  // an item runs past the end of the file
    Limit,      // a count beyond its table's capacity
    Leftover,   // bytes after the last section
    Absent,     // an ActionString or pattern with no pieces where one is required
    Code,       // a byte that is no stored token code
    Operand,    // a code's operand runs past the end of its piece
    PieceEnd,   // a piece that does not end with 14 and a zero byte, or with 17
    Index,      // a constant, variable, block, function, frame or file index out of range
    Skip,       // a skip offset that does not land on a code of its own piece
    Structure,  // records that contradict each other (see the checks)
    Name,       // a name the compiler cannot have made, or one given twice
    Blocks,     // nested blocks shared, in a cycle, or nested too deep
    Encoding,   // items the writer would write differently (a flag byte not 0 or 1)
};
const char* iform_fault_name(IformFault f);

struct IformCheck {
    IformFault fault = IformFault::None;
    std::string detail;  // where and what, for people
    bool ok() const { return fault == IformFault::None; }
};

// A parsed file image that has passed every check, ready to be installed.
struct IformImage {
    Utility utility;
    InternalForm form;
    IformImage() { form.utility = &utility; }
    IformImage(const IformImage&) = delete;
    IformImage& operator=(const IformImage&) = delete;
};

// Parses and checks a whole file image into `image` without touching any
// global table (the built-in variable table must exist). Every count, length,
// index and offset is checked against the data and the table limits, and every
// ActionString is walked with the token table.
IformCheck check_internal_form(const uint8_t* bytes, std::size_t size, IformImage& image);

// Moves a checked image into g_utility and the tables (see read_internal_form).
void install_internal_form(IformImage& image);

}  // namespace orvik
