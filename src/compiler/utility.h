// The compiled Utility: pattern entries, the special action lists, GROUP
// descriptors, user functions, local frames, the nested block table and the
// utility sources. The compiler fills it; the executor, the scan loop and the
// internal-form writer and reader use it. Everything lives until the program
// ends, except what an `execute` text adds and removes again.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "compiler/actionstring.h"

namespace orvik {

struct CompiledRegex;

struct GroupMember {
    uint16_t number = 0;               // 1, 2, ... in the order of the GROUP lines
    ActionString* expression = nullptr;  // the member's expression, an ActionString of its own
};

// One run of consecutive GROUP patterns.
struct GroupDescriptor {
    bool compiled = false;               // set by the scan loop once it built the automaton
    CompiledRegex* automaton = nullptr;  // filled by the scan loop
    std::vector<GroupMember> members;
    // Parallel to members; null when that member has no action of its own (at
    // run time it shares the action of the next member that has one).
    std::vector<ActionString*> actions;
};

struct PatternEntry {
    PatternString* start = nullptr;  // null for an action without a pattern and for a group entry
    PatternString* stop = nullptr;   // a range's stop pattern, or null
    bool range_active = false;       // kept by the scan loop
    GroupDescriptor* group = nullptr;
    ActionString* action = nullptr;  // null only for a group entry
};

struct UserFunction {
    ActionString* body = nullptr;
    uint16_t frame = 0;                // local frame of the parameter list
    uint16_t param_count = 0;          // vargc and vargv included for `...`
    bool varargs = false;              // the list ends with `...`
    std::vector<uint8_t> array_flags;  // param_count + 1 bytes: 1 = used as an array
};

// A utility source file as opened (numbered from 1, includes counted).
struct UtilitySource {
    std::string full_name;   // the name as written (FILENAME while it is compiled)
    std::string short_name;  // without its directory (the "Action File" of reports)
    std::string directory;   // where it was found, ending with '/'
    uint32_t size = 0;
    uint16_t date = 0, time = 0;  // DOS date and time words of the last write
    uint8_t attributes = 0;       // DOS attribute byte
};

struct Utility {
    // Main patterns in text order. Entries are never moved once added.
    std::deque<PatternEntry> patterns;
    std::vector<ActionString*> begin_actions, end_actions, initial_actions, final_actions,
        nomatch_actions;
    // Nested block table: block n (1-based, as statements refer to it) is
    // blocks[n - 1].
    std::vector<ActionString*> blocks;
    // Name tables of the local frames (function parameter lists and `local`
    // statements), indexed by frame number.
    std::vector<std::vector<std::string>> frames;
    std::vector<std::string> function_names;  // parallel to functions
    std::vector<UserFunction> functions;
    // Utility sources; slot 0 is the command line and carries no file.
    std::vector<UtilitySource> sources{UtilitySource{"", "Command_Line", "", 0, 0, 0, 0}};
    // "{ print $0; }", given to patterns written without an action.
    ActionString* default_action = nullptr;

    std::vector<std::unique_ptr<ActionString>> owned_actions;
    std::vector<std::unique_ptr<PatternString>> owned_patterns;
    std::vector<std::unique_ptr<GroupDescriptor>> owned_groups;

    ActionString* own(ActionString a);
    PatternString* own(PatternString p);
    GroupDescriptor* own(GroupDescriptor g);
};

extern Utility g_utility;

}  // namespace orvik
