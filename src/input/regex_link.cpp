// The input library's only contact with the regular-expression engine: compiling a
// separator text and searching a text with it.
#include "regex/regex.h"
#include "input/separator.h"

namespace orvik {

CompiledRegex* separator_compile(std::string_view text) { return shared_regex(text); }

void separator_free(CompiledRegex* re) { release_regex(re); }

SepMatch separator_search(CompiledRegex* re, std::string_view text, std::size_t from,
                          bool ignore_case, bool longest) {
    // One result kept across calls, so its group vector is not allocated per search.
    static MatchResult result;
    MatchFlags flags;
    flags.longest = longest;
    flags.ignore_case = ignore_case;
    SepMatch m;
    m.resume = text.size();
    bool hit = search_string(*re, text, from, flags, result);
    m.open_end = result.reached_end;
    if (!hit) return m;
    m.found = true;
    m.start = static_cast<std::size_t>(result.start - text.data());
    m.length = result.length;
    return m;
}

}  // namespace orvik
