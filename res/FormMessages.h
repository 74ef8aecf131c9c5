#pragma once

#include <string_view>

namespace orvane::res {

// Prompts of the form exchange when a field cannot be read. In the range
// prompt, %1 and %2 stand for the lower and upper bound.
inline constexpr std::string_view kPromptParseInt = "Enter an integer.";
inline constexpr std::string_view kPromptParseUInt = "Enter a positive integer.";
inline constexpr std::string_view kPromptParseReal = "Enter a number.";
inline constexpr std::string_view kPromptParseIntRange = "Enter an integer between %1 and %2.";

// A start that could not open the local port; %1 is the port as typed, %2
// the system's reason.
inline constexpr std::string_view kPromptPortOutOfRange =
    "Cannot open TCP port %1 for listening: it is not between 0 and 65535.";
inline constexpr std::string_view kPromptPortInUse =
    "Cannot open TCP port %1 for listening: it is in use by another program (%2).";
inline constexpr std::string_view kPromptCannotOpenPort =
    "Cannot open TCP port %1 for listening: %2.";

// Prompts of the status-flag controls.
inline constexpr std::string_view kPromptSelectValidPmu = "Select valid PMU from the list!";
inline constexpr std::string_view kPromptSelectValidUnlockTime =
    "Select valid Unlock Time item from the list!";
inline constexpr std::string_view kPromptSelectValidTriggerReason =
    "Select valid Trigger Reason item from the list!";

}  // namespace orvane::res
