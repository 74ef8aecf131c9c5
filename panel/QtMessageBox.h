#pragma once

namespace orvane {

// Makes AfxMessageBox open a modal warning box with an OK button over the
// active window, captioned with the application's name.
void InstallQtMessageBox();

}  // namespace orvane
