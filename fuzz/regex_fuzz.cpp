// Fuzz target: compiles arbitrary expression lists and searches arbitrary text
// with them in every flag combination, checking that each match and its groups lie inside the
// subject and that the search loop always moves on.
// Input: one flag byte, then expressions separated by line feeds, a NUL byte,
// then the subject.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "driver/diag.h"
#include "regex/regex.h"

namespace {

// Named expressions resolve to fixed texts, so {name} expansion runs too.
class FixedNames : public orvik::NameSource {
public:
    bool variable_text(std::string_view name, std::string& text) override {
        if (name == "d") { text = "[0-9]+"; return true; }
        if (name == "w") { text = "(a|b)*c"; return true; }
        return false;
    }
    bool variable_integer(std::string_view name, long long& value) override {
        if (name == "n") { value = 2; return true; }
        return false;
    }
    bool field_text(long long number, std::string& text) override {
        if (number < 0 || number > 3) return false;
        text = std::string(static_cast<std::size_t>(number), 'x');
        return true;
    }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    orvik::install_memory_handler();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace orvik;
    if (size < 1) return 0;
    const uint8_t flags = data[0];
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    std::size_t nul = rest.find('\0');
    std::string_view exprs = rest.substr(0, nul);
    std::string_view subject = nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);

    std::vector<ExpressionText> list;
    uint32_t accept = 1;
    while (list.size() < 4) {
        std::size_t nl = exprs.find('\n');
        list.push_back({std::string(exprs.substr(0, nl)), accept++});
        if (nl == std::string_view::npos) break;
        exprs.remove_prefix(nl + 1);
    }

    static FixedNames names;
    CompileOptions options;
    options.names = &names;
    options.expand = (flags & 8) != 0;
    ListSupplier supplier(list);
    CompileError error;
    CompiledRegex* rx = try_compile_regex_list(supplier, error, options);
    if (!rx) {
        if (error.kind == CompileError::Kind::None) __builtin_trap();
        (void)error.message();
        return 0;
    }
    for (int combo = 0; combo < 8; ++combo) {
        MatchFlags mf;
        mf.longest = (combo & 1) != 0;
        mf.ignore_case = (combo & 2) != 0;
        mf.track_groups = (combo & 4) != 0;
        MatchResult result;
        std::size_t from = 0;
        // A gsub-like scan: at most a bounded number of matches per combination.
        for (int n = 0; n < 64 && from <= subject.size(); ++n) {
            if (!search_string(*rx, subject, from, mf, result)) break;
            std::size_t start = static_cast<std::size_t>(result.start - subject.data());
            if (result.start < subject.data() || start < from || start > subject.size() ||
                result.length > subject.size() - start)
                __builtin_trap();
            if (result.expression < 1 || result.expression > list.size()) __builtin_trap();
            // Groups lie inside the subject; with a stop mark (@) they may run past
            // the reported match, up to where the automaton matched.
            for (const GroupSpan& g : result.groups)
                if (result.groups_valid && g.start + g.length > subject.size() - start) __builtin_trap();
            from = start + (result.length ? result.length : 1);
        }
    }
    free_compiled_regex(rx);
    return 0;
}
