#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvane::control {

// The file that a request names, inside folder: the name must be relative,
// hold no "..", and not lead out of the folder through a symbolic link.
// Nothing, with the reason in error, otherwise.
std::optional<std::string> FileInFolder(const std::string& folder, std::string_view name,
                                        std::string& error);

}  // namespace orvane::control
