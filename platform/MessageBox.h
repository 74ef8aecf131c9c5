#pragma once

#include <functional>
#include <string>

namespace orvane {

// Shows text to the user in a modal box with an OK button and the warning
// icon, through the handler installed last. The user interface installs one
// that opens the box; tests install one that records the text. Without a
// handler the text goes to standard error, so that it is never lost.
void AfxMessageBox(const std::string& text);

// The same, with detail shown under text: which field to correct and what it
// takes, where text alone does not say.
void AfxMessageBox(const std::string& text, const std::string& detail);

// detail is empty when the message has none.
using MessageBoxHandler = std::function<void(const std::string& text, const std::string& detail)>;

// Installs handler (an empty one restores standard error) and returns the one
// it replaces.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

}  // namespace orvane
