// Public interface of the regular-expression engine: expression texts and expression
// lists compiled into a CompiledRegex, and searches of strings with it. The executor, the
// built-ins and the input reader need only this header (and regex/stream.h for streams).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvik {

namespace rx {
struct Program;
class Dfa;
}

// ---------------------------------------------------------------------------------------
// Named expressions: {name}, {$3}, {$name} inside an expression text are replaced by the
// value of a variable or field before the text is parsed. The executor implements this
// over its variable table and the current record.
class NameSource {
public:
    virtual ~NameSource() = default;
    // String value of the variable `name` (the running function's local, else the global);
    // false when there is no such variable.
    virtual bool variable_text(std::string_view name, std::string& text) = 0;
    // Integer value of the variable `name` (for {$name}); false when there is none.
    virtual bool variable_integer(std::string_view name, long long& value) = 0;
    // Text of field `number` of the current record; false when there is no such field.
    virtual bool field_text(long long number, std::string& text) = 0;
};

// The source used when CompileOptions names none; null until the executor sets one.
void set_name_source(NameSource* source);
NameSource* name_source();

// Looks up what {name} stands for (name is the text between the braces): a field for
// $digits and $variable, a predefined {_x} expression when `predefined` is set, else a
// variable. False when the name is not defined. The replacement-text specials use this
// with predefined = false.
bool lookup_named_expression(std::string_view name, NameSource* names, bool predefined,
                             std::string& value);

// ---------------------------------------------------------------------------------------
// Expression lists. A single expression is a list of one with accept value 1; an array
// delivers its elements' values with accept values 1, 2, 3...; a GROUP pattern delivers
// its members' values, each with the member's number (several texts may share one).
class ExpressionSupplier {
public:
    virtual ~ExpressionSupplier() = default;
    // Stores the next expression's text and accept value; false when the list is done.
    virtual bool next(std::string& text, uint32_t& accept) = 0;
};

struct ExpressionText {
    std::string text;
    uint32_t accept = 1;
};

// A supplier over a ready list.
class ListSupplier : public ExpressionSupplier {
public:
    explicit ListSupplier(const std::vector<ExpressionText>& list) : list_(list) {}
    bool next(std::string& text, uint32_t& accept) override;

private:
    const std::vector<ExpressionText>& list_;
    std::size_t at = 0;
};

// How a list is matched: an automaton, or a set of plain strings (no operator anywhere).
enum class MatcherKind : uint8_t {
    Automaton = 1,
    LiteralSet = 2,    // two or more strings
    ShortLiteral = 3,  // one string shorter than 4 characters
    LongLiteral = 4,   // one string of 4 or more characters
};

// A compiled expression or expression list. Holders that cache it count themselves in
// ref_count (retain_regex / release_regex); a temporary one is freed with
// free_compiled_regex. Searching fills caches inside it (the automaton is built lazily).
struct CompiledRegex {
    CompiledRegex();
    ~CompiledRegex();
    CompiledRegex(const CompiledRegex&) = delete;
    CompiledRegex& operator=(const CompiledRegex&) = delete;

    uint32_t ref_count = 0;
    // For a list made from an array: entry accept-1 holds the subscript of the element
    // compiled with that accept value (MATCH_INDEX). Empty otherwise; the caller fills it.
    std::vector<std::string> source_subscripts;

    MatcherKind matcher_kind() const;
    uint32_t expression_count() const;
    // The subscript recorded for an accept value, or null.
    const std::string* source_subscript(uint32_t accept) const;

    std::unique_ptr<rx::Program> program;  // engine internals
};

// Why a compile failed.
struct CompileError {
    enum class Kind : uint8_t {
        None,
        Empty,                 // the supplier delivered no expression
        Syntax,                // repetition with nothing to repeat, empty alternative or group
        UnbalancedExpression,  // the text ends inside a group (error 7000)
        UnbalancedLiteral,     // a plain-string text ends with a group open (error 7000)
        TooLarge,              // the expansion of {n,m} or {name} grew beyond any sensible size
    };
    Kind kind = Kind::None;
    uint32_t sequence = 0;  // 1-based position of the failing expression in the list
    uint32_t accept = 0;    // its accept value
    // The error-7000 message for the two unbalanced kinds, else an empty text.
    std::string message() const;
};

struct CompileOptions {
    NameSource* names = nullptr;  // null: the one set with set_name_source
    bool expand = true;           // false: no {n,m} or {name} expansion (fixed recognisers)
};

// Compiles the supplier's list. Returns null on failure with the reason in `error`;
// reports nothing.
CompiledRegex* try_compile_regex_list(ExpressionSupplier& supplier, CompileError& error,
                                      const CompileOptions& options = {});
// The same, but an unbalanced parenthesis is reported at once as error 7000 (status 4,
// does not return). Other failures return null: the caller reports its own error
// (4030 "Unable To Compile Regular Expression" for a value used as an expression).
CompiledRegex* compile_regex_list(ExpressionSupplier& supplier, const CompileOptions& options = {});
// One expression text with accept value 1, as compile_regex_list.
CompiledRegex* compile_regex(std::string_view text, const CompileOptions& options = {});

// The compiled form of a text used as a value, shared by every use of the same text (after
// expansion) through a bounded cache. Returned with a hold for the caller, who gives it
// back with release_regex; null as compile_regex. Matching flags (IGNORECASE,
// LONGEST_EXP) are applied per search and do not change the compiled form.
CompiledRegex* shared_regex(std::string_view text, const CompileOptions& options = {});

void free_compiled_regex(CompiledRegex* regex);
void retain_regex(CompiledRegex* regex);   // one more holder
void release_regex(CompiledRegex* regex);  // one holder less; frees it after the last

// True when the text holds an unescaped operator character ($ ^ . * + ? | @ [), that is
// one preceded by an even number of backslashes.
bool needs_automaton(std::string_view text);
// The text as the compiler would parse it: "" becomes "^$", and texts of three or more
// characters get {n,m} and {name} expanded (used by `replace`).
std::string expand_expression_text(std::string_view text, const CompileOptions& options = {});

// ---------------------------------------------------------------------------------------
// Matching.

// The reference path: single strings are then found by the general scan only
// (the block scan is a shortcut checked against it).
void set_general_literal_scan(bool on);

struct MatchFlags {
    bool longest = true;        // LONGEST_EXP: last accepting point, else the first
    bool ignore_case = false;   // IGNORECASE
    bool track_groups = false;  // report group positions
    // Report whether the text ended inside a possible match (a stream reader
    // asks it to know whether to read on); a search of a whole value has no
    // use for it and spares the work.
    bool want_end = true;
};

enum class SearchMode : uint8_t {
    String = 1,       // a string or the current buffer only
    Records = 2,      // a stream; a match never runs past the end of a record
    SpanRecords = 3,  // a stream; a match may run on over record ends (SPAN_RECORDS)
    Interactive = 4,  // a stream read one character at a time
};

struct MatchRequest {
    CompiledRegex* expression = nullptr;
    MatchFlags flags;
    SearchMode mode = SearchMode::String;
};

// One tracked group of a match: depth 1..7, index 1..31; start counts from the match start.
struct GroupSpan {
    uint8_t depth = 0;
    uint8_t index = 0;
    std::size_t start = 0;
    std::size_t length = 0;
};

// The outcome of a search. A value type: the last match is kept by copying it, which
// copies the group positions too, so they outlive the compiled expression.
struct MatchResult {
    bool matched = false;
    const char* line_start = nullptr;  // start of the line or record where the match begins
    const char* start = nullptr;       // first byte of the match
    std::size_t offset = 0;            // start - line_start
    std::size_t length = 0;            // bytes matched (0 only through anchors)
    uint64_t stream_line_start = 0;    // stream searches: absolute offsets of line_start and
    uint64_t stream_start = 0;         //   start (string searches: offsets in the text)
    uint32_t record = 0;               // record where the match begins (1 for strings)
    uint32_t expression = 0;           // 1-based position of the matched expression
    uint32_t accept = 0;               // its accept value
    bool groups_valid = false;         // groups holds the matched expression's groups
    std::vector<GroupSpan> groups;     // entered groups, by depth then index
    // The search examined the end of the available data with a match attempt still open:
    // more data could have changed the outcome (the input reader then reads on).
    bool reached_end = false;
};

// A mode-1 subject: the text from its line start to the end of the available data.
struct TextContext {
    std::string_view text;
    std::size_t pos = 0;                       // where the search begins
    std::size_t line_end = std::string_view::npos;  // end of the line (npos: end of text)
    std::size_t terminator = 0;                // length of the line's terminator after line_end
    uint32_t record = 1;
};

// Searches with request.mode String (other modes take a ScanStream, regex/stream.h).
bool match_dispatch(const MatchRequest& request, const TextContext& context, MatchResult& result);

// Searches `subject` from byte `from`; the subject's first byte is the line start, so `^`
// matches only there (gsub passes the whole string and a later `from`). Allocates nothing
// in the common case (the result's group vector keeps its capacity).
bool search_string(CompiledRegex& regex, std::string_view subject, std::size_t from,
                   const MatchFlags& flags, MatchResult& result);

// Searches of one subject with one expression and the same flags, one after another
// from later and later bytes (sub and gsub): each gives what search_string would, but
// the choice of matcher and its automata is made once, not per search.
class SubjectSearch {
public:
    SubjectSearch(CompiledRegex& regex, std::string_view subject, const MatchFlags& flags);
    bool next(std::size_t from, MatchResult& result);

private:
    CompiledRegex& regex_;
    std::string_view subject_;
    MatchFlags flags_;
    // Set when the expression is an automaton without anchors or stop marks.
    rx::Program* plain_ = nullptr;
    rx::Dfa* anchored_ = nullptr;
    rx::Dfa* unanchored_ = nullptr;
};

// Where a group lies, as an offset from the match start and a length.
struct GroupPosition {
    std::size_t start = 0;
    std::size_t length = 0;
};
// depth or index 0: the whole match. Otherwise group depth.index of the matched
// expression, or nothing when groups were not tracked, the numbers are out of range
// (depth above 7, index above 31), the group was not entered, or it matched nothing.
std::optional<GroupPosition> group_position(const MatchResult& result, unsigned depth,
                                            unsigned index);

}  // namespace orvik
