// Start-up pieces of the run sequence that do not need the compiler: the
// banner and usage screen, the environment, and command-line assignments.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvik {

extern const char kBanner[];

// Writes the banner and the usage screen to standard output.
void show_usage();

// The environment strings in order (they become ENVIRON[0], ENVIRON[1], ...)
// and Orvik_Path from the last ORVIK entry that gives one.
struct Environment {
    std::vector<std::string> entries;
    bool have_path = false;
    std::string path;
};
Environment read_environment(char** envp);
// Stores Orvik_Path (ENVIRON's elements are stored by the array side).
void load_environment(const Environment& env);
// Hook through which the array side stores ENVIRON's elements.
extern void (*g_store_environ)(const std::vector<std::string>& entries);

// A command-line assignment (-v text or ARGV element): false when the text is
// not an assignment. An unknown name is error 4000.
bool apply_assignment(std::string_view text);

}  // namespace orvik
