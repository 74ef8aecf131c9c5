#pragma once

#include <string_view>

namespace orvane::res {

// Ids of the string table entries that are not command prompts.
inline constexpr int kIdsToolBarStandard = 124;
inline constexpr int kIdsToolBarCustomize = 125;
inline constexpr int kIdsDocTemplate = 128;
inline constexpr int kIdsOutputPane = 157;
inline constexpr int kIdsLogTab = 300;
inline constexpr int kIdsAppTitle = 57344;
inline constexpr int kIdsIdleMessage = 57345;
inline constexpr int kIdsUntitled = 57348;
inline constexpr int kIdsFailedToOpen = 57349;
inline constexpr int kIdsFailedToSave = 57350;
inline constexpr int kIdsNoHelp = 57351;
inline constexpr int kIdsCaption = 57352;

// The entry with this id, or an empty text. A command's entry is its
// status-bar prompt, then a line break and its tooltip.
std::string_view LoadString(int id);

// The part of a command's entry before the line break (the status-bar prompt)
// and the part after it (the tooltip; empty when there is none).
std::string_view PromptOf(std::string_view entry);
std::string_view TipOf(std::string_view entry);

}  // namespace orvane::res
