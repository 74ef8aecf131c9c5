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

// The one relayed stream of --relay, listening on the --port of settings,
// its data frames by UDP when the options say so.
FleetPlan PlanRelay(const SimulatorSettings& settings, const HeadlessOptions& options);

// The UDP destinations of the options laid into f; the line that refuses
// them, or "".
std::string PlanUdp(const SimulatorSettings& settings, const HeadlessOptions& options,
                    fleet::FleetSettings& f);

// Loads the scenarios of the fleet that settings plans: --scenario, or a
// station file's, on every stream, and a listed stream's own in place of the
// file's. Each is read with the PMU counts of the streams that play it (its
// replays depend on them), once per shape. Returns the one line that says why
// one cannot be used, or "".
std::string LoadFleetScenarios(fleet::FleetSettings& settings, const SimulatorSettings& s,
                               const HeadlessOptions& options);

}  // namespace orvane
