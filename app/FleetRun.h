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
// replays: the streams of a capture's flows (--replay-pcap), which take the
// place of --streams and a station file's.
FleetPlan PlanFleet(const SimulatorSettings& settings, const HeadlessOptions& options,
                    std::string_view hostname,
                    const std::vector<fleet::FleetStreamShape>* replays = nullptr);

// The options that cannot be combined with --replay-pcap, or those that need
// it without it: the one line that says so, or "".
std::string ReplayOptionsRefusal(const HeadlessOptions& options);

// The streams that the flows of --replay-pcap's capture make: flow k on port
// P + k (free ports for P 0) with its own IDCODE, version, rate and
// configuration. Sets error, one line naming the file, when the capture
// cannot be read whole or has no flow with data frames to replay.
struct ReplayPlan {
    std::vector<fleet::FleetStreamShape> shapes;
    std::string error;
};
ReplayPlan PlanReplay(const SimulatorSettings& settings, const HeadlessOptions& options);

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
