#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "engine/ScenarioPlayer.h"
#include "engine/StationFile.h"
#include "model/PMU.h"
#include "scenario/Event.h"

namespace orvane {

class CSimulatorDoc;

// A scenario ready for a stream of these PMUs: every replay file it names is
// read (relative to baseDir) with the counts of the PMUs it replaces. Throws
// scenario::ReplayError for a file that cannot be used, and
// scenario::ScenarioError when a replay names a PMU the stream lacks.
std::shared_ptr<const ScenarioSetup> MakeScenarioSetup(scenario::Scenario scenario,
                                                       std::span<const std::unique_ptr<CPMU>> pmus,
                                                       const std::string& baseDir,
                                                       const std::string& fileName);

// Reads a scenario file and the replay files it names, for these PMUs; throws
// as LoadScenarioFile and MakeScenarioSetup do.
std::shared_ptr<const ScenarioSetup> LoadScenarioSetup(const std::string& path,
                                                       std::span<const std::unique_ptr<CPMU>> pmus);

// The scenario that the station file at stationPath holds or names, for these
// PMUs: a named file and the replay files of a held document are read
// relative to the station file's folder. Throws as LoadScenarioSetup does.
std::shared_ptr<const ScenarioSetup> LoadStationScenario(
    const StationScenario& scenario, const std::string& stationPath,
    std::span<const std::unique_ptr<CPMU>> pmus);

// The stream plays setup from the next data frame on (null: the output
// signals again). User-interface thread.
void SetScenario(CSimulatorDoc& doc, std::shared_ptr<const ScenarioSetup> setup);

enum class FireStatus {
    Done,
    NoScenario,  // the stream plays the output signals
    NoSuchPmu,   // the event names a PMU past the PMU set
};

// Fires an event at the next data frame; while real-time data is off, at the
// first frame after it goes on. User-interface thread; the streaming thread
// picks it up from a locked inbox.
FireStatus FireScenarioEvent(CSimulatorDoc& doc, scenario::Event event);

struct ScenarioStatus {
    bool loaded = false;
    bool running = false;  // a timeline runs: real-time data is on
    std::uint32_t fired = 0;
    std::uint32_t pending = 0;  // placed, or fired by hand and not yet placed
};

ScenarioStatus GetScenarioStatus(CSimulatorDoc& doc);

}  // namespace orvane
