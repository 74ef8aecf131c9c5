#pragma once

#include <string_view>

namespace orvane::res {

// Prompts of the form exchange when a field cannot be read. In the range
// prompt, %1 and %2 stand for the lower and upper bound.
inline constexpr std::string_view kPromptParseInt = "Enter an integer.";
inline constexpr std::string_view kPromptParseUInt = "Enter a positive integer.";
inline constexpr std::string_view kPromptParseReal = "Enter a number.";
inline constexpr std::string_view kPromptParseIntRange = "Enter an integer between %1 and %2.";

}  // namespace orvane::res
