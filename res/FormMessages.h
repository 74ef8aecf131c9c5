#pragma once

#include <string_view>

namespace orvane::res {

// Prompts of the form exchange when a field cannot be read. In the range
// prompt, %1 and %2 stand for the lower and upper bound.
inline constexpr std::string_view kPromptParseInt = "Enter an integer.";
inline constexpr std::string_view kPromptParseUInt = "Enter a positive integer.";
inline constexpr std::string_view kPromptParseReal = "Enter a number.";
inline constexpr std::string_view kPromptParseIntRange = "Enter an integer between %1 and %2.";

// Under a prompt, the field it concerns and what the field takes, in the words
// of the start's own refusals ("Number of PMU has to be between 1 and 139 "):
// %1 is the field's name (its label), %2 and %3 the bounds.
inline constexpr std::string_view kRuleIntegerRange = "%1 has to be an integer between %2 and %3";
inline constexpr std::string_view kRuleInteger = "%1 has to be an integer";
inline constexpr std::string_view kRuleNumber = "%1 has to be a number, such as 2.5 or -1e-2";
inline constexpr std::string_view kRuleListEntry = "%1 has to be one of the list's entries";
// The remote port shares its label with the address before it.
inline constexpr std::string_view kRemotePortField = "Remote UDP Port";

// A start that could not open the local port; %1 is the port as typed, %2
// the system's reason.
inline constexpr std::string_view kPromptPortOutOfRange =
    "Local TCP Port %1 cannot be opened for listening: it is not between 0 and 65535.";
inline constexpr std::string_view kPromptPortInUse =
    "Local TCP Port %1 cannot be opened for listening: it is in use by another program (%2).";
inline constexpr std::string_view kPromptCannotOpenPort =
    "Local TCP Port %1 cannot be opened for listening: %2.";

// Prompts of the status-flag controls.
inline constexpr std::string_view kPromptSelectValidPmu = "Select valid PMU from the list!";
inline constexpr std::string_view kPromptSelectValidUnlockTime =
    "Select valid Unlock Time item from the list!";
inline constexpr std::string_view kPromptSelectValidTriggerReason =
    "Select valid Trigger Reason item from the list!";

}  // namespace orvane::res
