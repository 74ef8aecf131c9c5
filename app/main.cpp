/*
 * Chooses between the window and the headless run; a build without ORVANE_WITH_GUI has only the
 * latter, and a window asked for without a display falls back to it with a note on stderr.
 */
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "app/Headless.h"
#include "app/HeadlessOptions.h"

#ifdef ORVANE_WITH_GUI
#include "shell/Application.h"
#endif

int main(int argc, char** argv) {
#ifdef ORVANE_WITH_GUI
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    if (orvane::ChoosesWindow(args)) {
        if (orvane::HasDisplay(std::getenv("QT_QPA_PLATFORM"), std::getenv("DISPLAY"),
                               std::getenv("WAYLAND_DISPLAY"))) {
            return orvane::RunApplication(argc, argv);
        }
        std::fputs("orvane: no display to open the window on: running headless\n", stderr);
    }
#endif
    return orvane::RunHeadless(argc, argv);
}
