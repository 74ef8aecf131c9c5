#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "scenario/Event.h"

namespace orvane::scenario {

struct EventCommand {
    std::optional<Event> event;  // set when the words make an event
    std::string error;           // otherwise what is wrong with them
};

// Reads the words after "event" of a live command into an event to fire now:
// the kind, the PMU (a number from 1, a comma list such as 1,3, or all), then
// the kind's values in a fixed order (EventCommandUsage lists them), e.g.
// {"freq-step", "2", "+0.2"}. The event's time is left for the caller, who
// places it at the current report.
EventCommand ParseEventCommand(std::span<const std::string_view> words);

// One line per kind: "freq-step PMU DELTA_HZ" ...
std::string EventCommandUsage();

}  // namespace orvane::scenario
