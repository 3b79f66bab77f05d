// Helpers shared by the regex unit tests: compile a text or a list and search a subject,
// failing the test on a compile error.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "regex/regex.h"

namespace orvik::test {

struct RegexDeleter {
    void operator()(CompiledRegex* r) const { free_compiled_regex(r); }
};
using RegexPtr = std::unique_ptr<CompiledRegex, RegexDeleter>;

inline RegexPtr compile_list(const std::vector<std::string>& texts, NameSource* names = nullptr) {
    std::vector<ExpressionText> list;
    for (std::size_t i = 0; i < texts.size(); ++i) list.push_back({texts[i], static_cast<uint32_t>(i + 1)});
    ListSupplier supplier(list);
    CompileError error;
    CompileOptions options;
    options.names = names;
    RegexPtr r(try_compile_regex_list(supplier, error, options));
    EXPECT_TRUE(r) << "compile failed for " << (texts.empty() ? std::string() : texts[0]);
    return r;
}

inline RegexPtr compile_one(const std::string& text, NameSource* names = nullptr) {
    return compile_list({text}, names);
}

inline MatchFlags flags(bool longest = true, bool icase = false, bool groups = false) {
    MatchFlags f;
    f.longest = longest;
    f.ignore_case = icase;
    f.track_groups = groups;
    return f;
}

}  // namespace orvik::test
