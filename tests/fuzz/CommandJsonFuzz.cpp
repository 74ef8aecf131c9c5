// Arbitrary request bodies for every command of the JSON API: each is refused
// with an error or read into a command whose values lie in their ranges.
#include <cstdlib>
#include <string_view>

#include "control/Command.h"

using namespace orvane::control;

namespace {

// New words go at the end, so that the corpus keeps its routes.
constexpr std::string_view kWords[] = {"flag", "unlocked", "trigger", "time-quality", "signal",
                                       "leap", "event",    "data",    "status",       "stats",
                                       "help", "scenario", "pdc",     "values"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    // The first byte picks the route; the rest is the body.
    const std::string_view word = kWords[data[0] % std::size(kWords)];
    const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
    const ParsedLine parsed = ParseCommandJson(word, std::nullopt, body);
    if (parsed.command.has_value() == !parsed.error.empty()) {
        std::abort();  // exactly one of them
    }
    if (!parsed.command) {
        return 0;
    }
    const Command& c = *parsed.command;
    const bool pmuInRange = c.pmu >= 1 && c.pmu <= 999;
    switch (c.verb) {
        case Verb::Flag:
            if (!pmuInRange || FlagName(c.flag).empty()) {
                std::abort();
            }
            break;
        case Verb::Unlocked:
            if (!pmuInRange || c.value < 0 || c.value > 3) {
                std::abort();
            }
            break;
        case Verb::Trigger:
            if (!pmuInRange || c.value < 0 || c.value > 7) {
                std::abort();
            }
            break;
        case Verb::TimeQuality:
            if (c.value < 0 || (c.value > 11 && c.value != 15)) {
                std::abort();
            }
            break;
        case Verb::Signal:
            if (c.value < 0 || c.value > 2) {
                std::abort();
            }
            break;
        case Verb::Event:
            if (!c.event) {
                std::abort();
            }
            break;
        case Verb::Scenario:
            // Over HTTP a load carries its scenario, never a file to open.
            if (!c.scenarioFile.empty() ||
                (c.scenarioAction == ScenarioAction::Load) != c.scenario.has_value()) {
                std::abort();
            }
            break;
        case Verb::Pdc:
            if (c.pdcNumber < 1) {
                std::abort();
            }
            break;
        default:
            break;
    }
    return 0;
}
