/*
 * Turns a parsed scenario into a read-only setup with its replay tracks in memory, hands it to the
 * stream through the document, and reports how far it has got. The builders check PMU numbers and
 * read files before any document state changes, so a file that throws leaves the stream as it was.
 * The scenario pointer is guarded by the stream lock and the queue of hand-fired events by the
 * inbox lock; the functions here release the first before taking the second. Refusals are returned
 * as text, empty when there is nothing to refuse.
 */
#include "engine/ScenarioControl.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>
#include <tuple>

#include <nlohmann/json.hpp>

#include "engine/SimulatorDoc.h"
#include "scenario/ScenarioFile.h"

namespace orvane {

// Fills one feed per PMU, number n at index n - 1. A PMU that no replay source covers keeps an
// empty feed, and the player then computes its signal instead.
std::shared_ptr<const ScenarioSetup> MakeScenarioSetup(scenario::Scenario scenario,
                                                       std::span<const std::unique_ptr<CPMU>> pmus,
                                                       const std::string& baseDir,
                                                       const std::string& fileName) {
    auto setup = std::make_shared<ScenarioSetup>();
    setup->replays.resize(pmus.size());
    for (std::size_t r = 0; r < scenario.replays.size(); ++r) {
        const scenario::ReplaySource& source = scenario.replays[r];
        // The numbers are checked before the source's file is opened, so a wrong PMU number is
        // reported even if the file is missing too.
        for (const std::uint32_t number : source.pmus.numbers) {
            if (number < 1 || number > pmus.size()) {
                throw scenario::ScenarioError(fileName + ": /replay/" + std::to_string(r) +
                                              "/pmu: there is no PMU " + std::to_string(number) +
                                              " (the stream has " + std::to_string(pmus.size()) +
                                              ")");
            }
        }
        // An absolute source.file replaces baseDir, as the path operator / does with an absolute
        // right side.
        const std::string path = (std::filesystem::path(baseDir) / source.file).string();
        // One read per shape, shared by the PMUs that have it.
        std::map<std::tuple<std::uint16_t, std::uint16_t, std::uint16_t>,
                 std::shared_ptr<const scenario::ReplayTrack>>
            tracks;
        for (std::size_t k = 0; k < pmus.size(); ++k) {
            if (!source.pmus.Contains(static_cast<std::uint32_t>(k + 1))) {
                continue;
            }
            const CPMU& pmu = *pmus[k];
            // The first PMU of a shape finds a null entry and reads the file. Counts of 2/1/0,
            // 2/1/0 and 4/0/0 lead to two reads, and the first two PMUs share a track.
            auto& track = tracks[{pmu.m_nPhasors, pmu.m_nAnalogs, pmu.m_nDigitals}];
            if (!track) {
                track = std::make_shared<const scenario::ReplayTrack>(scenario::LoadReplayFile(
                    path, {pmu.m_nPhasors, pmu.m_nAnalogs, pmu.m_nDigitals}));
            }
            // Where two sources cover the same PMU, the later one in the scenario wins.
            setup->replays[k] = {track, source.loop};
        }
    }
    // Moved only after the loop, because source refers into scenario.replays.
    setup->scenario = std::move(scenario);
    setup->fileName = fileName;
    return setup;
}

std::shared_ptr<const ScenarioSetup> LoadScenarioSetup(
    const std::string& path, std::span<const std::unique_ptr<CPMU>> pmus) {
    scenario::Scenario scenario = scenario::LoadScenarioFile(path);
    return MakeScenarioSetup(std::move(scenario), pmus,
                             std::filesystem::path(path).parent_path().string(), path);
}

std::shared_ptr<const ScenarioSetup> MakeScenarioSetup(scenario::Scenario scenario,
                                                       CSimulatorDoc& doc,
                                                       const std::string& path) {
    // A configuration change of the running scenario reshapes a PMU under
    // the stream lock; replays only need the counts.
    std::vector<std::unique_ptr<CPMU>> shapes;
    {
        std::lock_guard lock(doc.m_csStream);
        for (const auto& pmu : doc.m_arrPMU) {
            auto shape = std::make_unique<CPMU>();
            shape->m_nPhasors = pmu->m_nPhasors;
            shape->m_nAnalogs = pmu->m_nAnalogs;
            shape->m_nDigitals = pmu->m_nDigitals;
            shapes.push_back(std::move(shape));
        }
    }
    return MakeScenarioSetup(std::move(scenario), shapes,
                             std::filesystem::path(path).parent_path().string(), path);
}

std::shared_ptr<const ScenarioSetup> LoadStationScenario(
    const StationScenario& scenario, const std::string& stationPath,
    std::span<const std::unique_ptr<CPMU>> pmus) {
    if (!scenario.file.empty()) {
        return LoadScenarioSetup(StationScenarioPath(stationPath, scenario), pmus);
    }
    // The station file's reader has checked the document.
    scenario::Scenario held = scenario::ReadScenarioJson(nlohmann::json::parse(scenario.document),
                                                         stationPath, "/scenario");
    return MakeScenarioSetup(std::move(held), pmus,
                             std::filesystem::path(stationPath).parent_path().string(),
                             stationPath + ": /scenario");
}

std::shared_ptr<const ScenarioSetup> SetupForStream(std::shared_ptr<const ScenarioSetup> setup,
                                                    std::uint32_t stream) {
    if (!setup || !scenario::NamesStreams(setup->scenario)) {
        return setup;
    }
    // The copy shares the replay tracks through their pointers, so no file is read again, and the
    // setup passed in stays unchanged for other streams.
    auto own = std::make_shared<ScenarioSetup>(*setup);
    own->scenario = scenario::ForStream(setup->scenario, stream);
    return own;
}

namespace {

// "lab.json: /replay/0" or "lab.json: /events/2: coalesce": where an item of
// the scenario is, as refusals name it.
std::string PlaceOf(const ScenarioSetup& setup, const std::string& item) {
    // A station file's own scenario is named by its JSON path already.
    const bool hasPath = setup.fileName.find(": /") != std::string::npos;
    // "lab.json" becomes "lab.json: /events/2: coalesce", while "lab.json: /scenario" becomes
    // "lab.json: /scenario/events/2: coalesce", one unbroken JSON path.
    return setup.fileName + (hasPath ? "" : ": ") + item;
}

std::string EventPlace(const ScenarioSetup& setup, std::size_t index) {
    return PlaceOf(setup, "/events/" + std::to_string(index) + ": " +
                              std::string(scenario::KindName(setup.scenario.events[index].kind)));
}

}  // namespace

std::string TcpOnlyRefusal(const ScenarioSetup& setup, std::int64_t firstStream,
                           std::int64_t streams) {
    const std::optional<std::size_t> index =
        scenario::FirstTcpOnlyEvent(setup.scenario, firstStream, streams);
    if (!index) {
        return {};
    }
    return EventPlace(setup, *index) +
           " needs the data frames on the PDC's TCP connection, and this stream sends them by "
           "UDP";
}

std::string BuiltFrameRefusal(const ScenarioSetup& setup) {
    // Replays are looked at before events, so a scenario with both is refused for its first
    // replay.
    if (!setup.scenario.replays.empty()) {
        return PlaceOf(setup, "/replay/0") +
               ": recorded values cannot replace the measurements of frames played as they came "
               "from a capture or a device";
    }
    const auto& events = setup.scenario.events;
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (scenario::IsSignalEvent(events[i].kind) ||
            events[i].kind == scenario::EventKind::ConfigChange) {
            return EventPlace(setup, i) +
                   " cannot change frames played as they came from a capture or a device: only "
                   "stream faults, STAT bursts and time quality apply to them";
        }
    }
    return {};
}

std::string ScenarioUdpRefusal(CSimulatorDoc& doc, const ScenarioSetup& setup) {
    {
        std::lock_guard lock(doc.m_csStream);
        if (!doc.m_pUdpSocket) {
            return {};
        }
    }
    return TcpOnlyRefusal(setup, 0, 1);
}

void SetScenario(CSimulatorDoc& doc, std::shared_ptr<const ScenarioSetup> setup) {
    // Must come before SetupForStream, which leaves out other streams' events and so shifts the
    // indexes. With event 0 for stream 3 and a coalesce at index 1, the text names /events/1 as
    // the file has it; after the filter it would say /events/0.
    std::string needsTcp = setup ? TcpOnlyRefusal(*setup, 0, 1) : std::string();
    setup = SetupForStream(std::move(setup), 0);
    // Both values are taken before setup is moved into the document, which leaves it null.
    const auto events = setup ? static_cast<std::uint32_t>(setup->scenario.events.size()) : 0u;
    const bool cleared = !setup;
    {
        std::lock_guard lock(doc.m_csStream);
        doc.m_pScenario = std::move(setup);
        doc.m_strScenarioNeedsTcp = std::move(needsTcp);
        // While a timeline runs, the pending count belongs to that timeline and is left alone;
        // otherwise the whole scenario is still to come.
        if (!doc.m_bScenarioRunning) {
            doc.m_nScenarioPending = events;
        }
    }
    // Only clearing empties the inbox. When one scenario replaces another, events already queued
    // stay and are placed on the new timeline.
    if (cleared) {
        std::lock_guard inbox(doc.m_csScenarioInbox);
        doc.m_arrFiredEvents.clear();
    }
}

FireStatus FireScenarioEvent(CSimulatorDoc& doc, scenario::Event event) {
    {
        std::lock_guard lock(doc.m_csStream);
        if (!doc.m_pScenario) {
            return FireStatus::NoScenario;
        }
        if (scenario::NeedsTcp(event.kind) && doc.m_pUdpSocket) {
            return FireStatus::NeedsTcp;
        }
    }
    for (const std::uint32_t number : event.pmus.numbers) {
        if (number < 1 || number > doc.m_arrPMU.size()) {
            return FireStatus::NoSuchPmu;
        }
    }
    std::lock_guard inbox(doc.m_csScenarioInbox);
    doc.m_arrFiredEvents.push_back(std::move(event));
    return FireStatus::Done;
}

ScenarioStatus GetScenarioStatus(CSimulatorDoc& doc) {
    ScenarioStatus status;
    {
        std::lock_guard lock(doc.m_csStream);
        status.setup = doc.m_pScenario;
        status.loaded = status.setup != nullptr;
    }
    status.running = doc.m_bScenarioRunning;
    status.fired = doc.m_nScenarioFired;
    status.pending = doc.m_nScenarioPending;
    std::lock_guard inbox(doc.m_csScenarioInbox);
    // Events still in the inbox are not on a timeline yet, so they are added: 3 placed and 2
    // queued give 5. Run, report and queue are read under one hold of the lock so that they fit
    // together.
    status.pending += static_cast<std::uint32_t>(doc.m_arrFiredEvents.size());
    status.run = doc.m_pScenarioRun;
    status.report = doc.m_nScenarioReport;
    status.queued = doc.m_arrFiredEvents;
    return status;
}

std::vector<scenario::TimedEvent> PlacedEvents(const ScenarioRun& run) {
    if (!run.setup) {
        return run.byHand;
    }
    // The timeline is rebuilt from the run's setup, origin and rate, so the player's own timeline
    // is not touched from this thread. It holds the scenario's events only; those fired by hand
    // are appended below.
    const scenario::Timeline timeline(run.setup->scenario, run.originUtcNs, run.rate);
    std::vector<scenario::TimedEvent> events(timeline.Events().begin(), timeline.Events().end());
    events.insert(events.end(), run.byHand.begin(), run.byHand.end());
    // The timeline keeps events of one report in the order they were placed.
    std::ranges::stable_sort(events, [](const auto& a, const auto& b) {
        // Ids settle ties: with scenario ids 0 to 2, an event fired by hand has id 3 or more and
        // follows a scenario event that starts at the same report.
        return a.firstReport != b.firstReport ? a.firstReport < b.firstReport : a.id < b.id;
    });
    return events;
}

}  // namespace orvane
