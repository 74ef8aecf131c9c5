#pragma once

namespace orvane {

// Runs the windowed program: the application object, its event loop and its
// end. Returns the process's exit code.
int RunApplication(int argc, char** argv);

}  // namespace orvane
