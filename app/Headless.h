#pragma once

namespace orvane {

// The program without a window: reads the command line, loads the document
// file, starts the simulator with the Start button's own sequence, takes live
// commands from standard input and stops on SIGINT or SIGTERM. Returns the
// exit status.
int RunHeadless(int argc, char** argv);

}  // namespace orvane
