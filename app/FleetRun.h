#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/HeadlessOptions.h"
#include "engine/SimulatorControl.h"
#include "fleet/Fleet.h"

namespace orvane {

// The fleet a command line with --streams asks for, laid over settings (the
// defaults or the document file's); hostname is the machine's name, read for
// --ordinal-from-hostname. Sets error (one line) when the options cannot make
// a fleet.
struct FleetPlan {
    fleet::FleetSettings settings;
    std::string error;
};
FleetPlan PlanFleet(const SimulatorSettings& settings, const HeadlessOptions& options,
                    std::string_view hostname);

}  // namespace orvane
