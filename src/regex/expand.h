// The textual stages that run before an expression is parsed: counted repetition {n,m}
// and named expressions {name}. Internal to the regex library.
#pragma once

#include <string>

#include "regex/regex.h"

namespace orvik::rx {

enum class ExpandStatus { Ok, TooLarge };

// Rewrites `text` in place: every {n,m} is expanded, then every {name} whose name is
// defined is substituted (and {n,m} expanded again after each substitution). A reference
// that would expand inside its own expansion stays literal text, so expansion always ends.
// TooLarge when the text would grow past the size limit.
ExpandStatus expand_text(std::string& text, NameSource* names);

// Upper bound of an expanded text: the larger of this and twice the original length.
constexpr std::size_t kExpandLimit = std::size_t{8} << 20;

}  // namespace orvik::rx
