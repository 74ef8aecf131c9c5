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
        return orvane::RunApplication(argc, argv);
    }
#endif
    return orvane::RunHeadless(argc, argv);
}
