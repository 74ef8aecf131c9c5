#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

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

// MakeScenarioSetup for the document's PMU set, from the user-interface
// thread while the stream may run: the shapes are copied under the stream
// lock, the replay files read outside it. Relative replay files are read from
// the folder of path, which names the scenario file in messages.
std::shared_ptr<const ScenarioSetup> MakeScenarioSetup(scenario::Scenario scenario,
                                                       CSimulatorDoc& doc, const std::string& path);

// The scenario that the station file at stationPath holds or names, for these
// PMUs: a named file and the replay files of a held document are read
// relative to the station file's folder. Throws as LoadScenarioSetup does.
std::shared_ptr<const ScenarioSetup> LoadStationScenario(
    const StationScenario& scenario, const std::string& stationPath,
    std::span<const std::unique_ptr<CPMU>> pmus);

// The line that refuses setup on streams firstStream to firstStream +
// streams - 1 when their data frames go by UDP: it names the first event of
// theirs that shapes the writes on a PDC's TCP connection (coalesce, split),
// e.g. "lab.json: /events/2: coalesce needs the data frames on the PDC's TCP
// connection, and this stream sends them by UDP"; empty when none does.
std::string TcpOnlyRefusal(const ScenarioSetup& setup, std::int64_t firstStream,
                           std::int64_t streams);

// The line that refuses setup on a stream whose data frames come whole from a
// capture or a device: it names the first event or replay that would have to
// change their measurements or configuration (signal events, configuration
// changes, recorded values); empty when only faults, STAT bursts and time
// quality are asked, which ScenarioPlayer::PlayBuiltFrame puts on such frames.
std::string BuiltFrameRefusal(const ScenarioSetup& setup);

// TcpOnlyRefusal for the document's stream if it runs and sends its data by
// UDP; empty otherwise (Start refuses a scenario loaded while stopped).
// User-interface thread.
std::string ScenarioUdpRefusal(CSimulatorDoc& doc, const ScenarioSetup& setup);

// setup as stream number `stream` plays it: setup itself when no event names
// its streams, otherwise a copy with the events that include this stream.
std::shared_ptr<const ScenarioSetup> SetupForStream(std::shared_ptr<const ScenarioSetup> setup,
                                                    std::uint32_t stream);

// The stream plays setup from the next data frame on (null: the output
// signals again, and events fired by hand that wait for a frame are
// dropped with the scenario they were fired at). User-interface thread.
// A process of one stream runs stream 0: events meant for other streams of
// a fleet are left out.
void SetScenario(CSimulatorDoc& doc, std::shared_ptr<const ScenarioSetup> setup);

enum class FireStatus {
    Done,
    NoScenario,  // the stream plays the output signals
    NoSuchPmu,   // the event names a PMU past the PMU set
    NeedsTcp,    // the event shapes TCP writes, and the data goes by UDP
};

// Fires an event at the next data frame; while real-time data is off, at the
// first frame after it goes on. User-interface thread; the streaming thread
// picks it up from a locked inbox.
FireStatus FireScenarioEvent(CSimulatorDoc& doc, scenario::Event event);

struct ScenarioStatus {
    bool loaded = false;
    std::shared_ptr<const ScenarioSetup> setup;  // the scenario loaded
    bool running = false;                        // a timeline runs: real-time data is on
    std::uint32_t fired = 0;
    std::uint32_t pending = 0;  // placed, or fired by hand and not yet placed
    // The running timeline (null while none runs) and the report of its
    // latest frame, taken together.
    std::shared_ptr<const ScenarioRun> run;
    std::int64_t report = 0;
    // Fired by hand, waiting for the next frame to be placed.
    std::vector<scenario::Event> queued;
};

ScenarioStatus GetScenarioStatus(CSimulatorDoc& doc);

// Every event of a run where its timeline places it, the scenario's own and
// those fired by hand (an id from the scenario's event count on), in the order
// they take effect. One has taken effect once its report is at or before the
// latest report.
std::vector<scenario::TimedEvent> PlacedEvents(const ScenarioRun& run);

}  // namespace orvane
