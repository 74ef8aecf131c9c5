#include <algorithm>
#include <string_view>

#include "engine/SimulatorDoc.h"
#ifdef ORVANE_GUI
#include "shell/Application.h"
#endif

int main(int argc, char** argv) {
#ifdef ORVANE_GUI
    const bool headless = std::any_of(argv + 1, argv + argc, [](const char* argument) {
        return std::string_view(argument) == "--headless";
    });
    if (!headless) {
        return orvane::RunApplication(argc, argv);
    }
#endif
    orvane::CSimulatorDoc doc;
    return doc.OnNewDocument() ? 0 : 1;
}
