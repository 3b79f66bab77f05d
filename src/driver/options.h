// The command line: option words (grouped letters, "(...)" arguments, the two
// non-fatal scanner messages), the words they consume, and what is left over
// (the Utility text and the arguments), in command-line order.
#pragma once

#include <string>
#include <vector>

namespace orvik {

struct UtilityFile {
    std::string name;        // as written on the command line
    std::string path;        // as found (through the search path)
    bool internal_form;      // starts with the internal-form header
    std::string bytes;       // the whole file, read once (a pipe gives its data once)
};

struct Options {
    std::vector<UtilityFile> utility_files;  // -f, in command-line order
    std::vector<std::string> assignments;    // -v, last on the command line first
    bool have_fs = false;                    // -F
    std::string fs;
    bool delay_parse = false;                // -Wd
    bool have_iform_output = false;          // -Ww
    std::string iform_output;
    std::vector<std::string> words;          // what is left, in order
};

struct OptionHooks {
    // Path under which a utility file can be opened, "" when it cannot.
    std::string (*find)(const std::string& name) = nullptr;
    // True when a file's bytes start with the internal-form header.
    bool (*is_internal_form)(const std::string& bytes) = nullptr;
    // Reads the whole file at a path into bytes; false when it cannot (error
    // 2000). Without it the bytes stay empty.
    bool (*read)(const std::string& path, std::string& bytes) = nullptr;
};

// Walks words (argv without the program path). Reports the scanner messages on
// standard error; errors 2000, 2025 and 2030 end the program.
Options parse_options(const std::vector<std::string>& words, const std::string& program,
                      const OptionHooks& hooks);

}  // namespace orvik
