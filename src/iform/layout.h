// The layout of an internal-form file, written once as a template over an
// "archive" so that the writer, the reader and the dump tool walk exactly the
// same sections in the same order. An archive moves primitive items one way:
// a writing archive emits them, a reading archive fills them in.
//
// Archive interface:
//   bool reading() const;
//   void header();                                  // the 38-byte header
//   void word(uint16_t&); void byte(uint8_t&); void dword(uint32_t&);
//   void string(std::string&);                      // word length + bytes
//   void count(std::size_t& n, std::size_t limit);  // a count word (reader checks the limit)
//   void raw(std::vector<uint8_t>&, std::size_t n); // n bytes
//   void action(ActionString*&);                    // word pieces, then word length + bytes each
//   void pattern(PatternString*&);                  // word length + bytes up to the end code
//   void section(Section);                          // marks where a section begins
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "compiler/utility.h"

namespace orvik {

// 1..10, the 17 characters of the name, 10..1, 0.
inline constexpr uint8_t kIformHeader[38] = {
    1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  'O', 'r', 'v', 'i', 'k', ' ', 'B', 'i', 'n',
    'a', 'r', 'y', ' ', 'F', 'i', 'l', 'e', 10,  9,   8,   7,   6,   5,   4,   3,   2,   1,   0};
constexpr std::size_t kIformHeaderSize = sizeof kIformHeader;

enum class Section : int {
    Header = 1, StringConstants, RegexConstants, Begin, Nomatch, End, Initial, Final, Patterns,
    Blocks, GlobalNames, Frames, FunctionNames, Functions, Sources,
};

inline const char* section_name(Section s) {
    switch (s) {
        case Section::Header: return "header";
        case Section::StringConstants: return "string constants";
        case Section::RegexConstants: return "regular-expression constants (from 6)";
        case Section::Begin: return "BEGIN actions";
        case Section::Nomatch: return "NOMATCH actions";
        case Section::End: return "END actions";
        case Section::Initial: return "INITIAL actions";
        case Section::Final: return "FINAL actions";
        case Section::Patterns: return "pattern list";
        case Section::Blocks: return "nested blocks";
        case Section::GlobalNames: return "user global names (from 56)";
        case Section::Frames: return "local frames";
        case Section::FunctionNames: return "function names";
        case Section::Functions: return "functions";
        case Section::Sources: return "utility files";
    }
    return "?";
}

// Limits of the tables a file fills.
constexpr std::size_t kIformMaxWords = 65535;
constexpr std::size_t kIformMaxGlobals = 444;  // 500 names, 56 built in
constexpr std::size_t kIformMaxFunctions = 500;
constexpr std::size_t kIformMaxFrames = 500;
constexpr std::size_t kIformMaxSources = 255;

// What the file holds beyond the Utility's own records: the constant texts and
// the names of the user globals.
struct InternalForm {
    std::vector<std::string> string_constants;  // from index 0
    std::vector<std::string> regex_constants;   // from index 6
    std::vector<std::string> global_names;      // from index 56
    Utility* utility = nullptr;
};

namespace iform_detail {

template <class A>
void string_table(A& ar, std::vector<std::string>& t, std::size_t limit) {
    std::size_t n = t.size();
    ar.count(n, limit);
    if (ar.reading()) t.assign(n, std::string());
    for (std::string& s : t) ar.string(s);
}

template <class A>
void action_list(A& ar, std::vector<ActionString*>& list) {
    std::size_t n = list.size();
    ar.count(n, kIformMaxWords);
    if (ar.reading()) list.assign(n, nullptr);
    for (ActionString*& a : list) ar.action(a);
}

template <class A>
void flag(A& ar, bool& present) {
    uint8_t f = present ? 1 : 0;
    ar.byte(f);
    present = f != 0;
}

template <class A>
void group_record(A& ar, GroupDescriptor& gd) {
    std::size_t n = gd.members.size();
    ar.count(n, kIformMaxWords);
    if (ar.reading()) {
        gd.members.assign(n, GroupMember{});
        gd.actions.assign(n, nullptr);
    }
    for (std::size_t i = 0; i < n; ++i) {
        ar.word(gd.members[i].number);
        ar.action(gd.members[i].expression);
        bool has = gd.actions[i] != nullptr;
        flag(ar, has);
        if (has) ar.action(gd.actions[i]);
    }
}

}  // namespace iform_detail

template <class A>
void iform_layout(A& ar, InternalForm& f) {
    using namespace iform_detail;
    Utility& u = *f.utility;
    ar.section(Section::Header);
    ar.header();
    ar.section(Section::StringConstants);
    string_table(ar, f.string_constants, kIformMaxWords);
    ar.section(Section::RegexConstants);
    string_table(ar, f.regex_constants, kIformMaxWords - 6);
    ar.section(Section::Begin);
    action_list(ar, u.begin_actions);
    ar.section(Section::Nomatch);
    action_list(ar, u.nomatch_actions);
    ar.section(Section::End);
    action_list(ar, u.end_actions);
    ar.section(Section::Initial);
    action_list(ar, u.initial_actions);
    ar.section(Section::Final);
    action_list(ar, u.final_actions);

    ar.section(Section::Patterns);
    std::size_t n = u.patterns.size();
    ar.count(n, kIformMaxWords);
    if (ar.reading()) u.patterns.assign(n, PatternEntry{});
    for (PatternEntry& e : u.patterns) {
        bool has = e.start != nullptr;
        flag(ar, has);
        if (has) ar.pattern(e.start);
        has = e.stop != nullptr;
        flag(ar, has);
        if (has) ar.pattern(e.stop);
        has = e.group != nullptr;
        flag(ar, has);
        if (has) {
            if (ar.reading()) e.group = u.own(GroupDescriptor{});
            group_record(ar, *e.group);
        } else {
            ar.action(e.action);
        }
    }

    ar.section(Section::Blocks);
    action_list(ar, u.blocks);
    ar.section(Section::GlobalNames);
    string_table(ar, f.global_names, kIformMaxGlobals);

    ar.section(Section::Frames);
    n = u.frames.size();
    ar.count(n, kIformMaxFrames);
    if (ar.reading()) u.frames.assign(n, {});
    for (std::vector<std::string>& names : u.frames) string_table(ar, names, kIformMaxWords);

    ar.section(Section::FunctionNames);
    string_table(ar, u.function_names, kIformMaxFunctions);
    ar.section(Section::Functions);
    n = u.functions.size();
    ar.count(n, kIformMaxFunctions);
    if (ar.reading()) u.functions.assign(n, UserFunction{});
    for (UserFunction& fn : u.functions) {
        ar.word(fn.frame);
        ar.word(fn.param_count);
        ar.raw(fn.array_flags, static_cast<std::size_t>(fn.param_count) + 1);
        bool va = fn.varargs;
        flag(ar, va);
        fn.varargs = va;
        ar.action(fn.body);
    }

    ar.section(Section::Sources);
    n = u.sources.size() - 1;  // slot 0, the command line, is not written
    ar.count(n, kIformMaxSources);
    if (ar.reading()) u.sources.resize(n + 1);
    for (std::size_t i = 1; i <= n; ++i) {
        UtilitySource& s = u.sources[i];
        ar.string(s.full_name);
        ar.string(s.short_name);
        ar.string(s.directory);
        ar.dword(s.size);
        ar.word(s.date);
        ar.word(s.time);
        ar.byte(s.attributes);
    }
}

}  // namespace orvik
