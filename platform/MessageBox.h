#pragma once

#include <functional>
#include <string>

namespace orvane {

// Shows text to the user in a modal box with an OK button and the warning
// icon, through the handler installed last. The user interface installs one
// that opens the box; tests install one that records the text. Without a
// handler the text goes to standard error, so that it is never lost.
void AfxMessageBox(const std::string& text);

using MessageBoxHandler = std::function<void(const std::string& text)>;

// Installs handler (an empty one restores standard error) and returns the one
// it replaces.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

}  // namespace orvane
