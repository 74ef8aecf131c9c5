/*
 * Turns settings and command-line options into the plan that a fleet is started from: its layout,
 * its UDP destinations and, unless all streams are alike, one shape per stream. A capture becomes
 * shapes in PlanReplay, which PlanFleet then takes in place of a station file's; PlanRelay makes
 * the single stream of a relay. Both fleet plans end in PlanUdp, and LoadFleetScenarios runs on a
 * finished plan because it reads the shapes or, without any, the layout. A problem comes back as
 * text, and a plan whose error is set may be only partly filled.
 */
#include "app/FleetRun.h"

#include <arpa/inet.h>

#include <chrono>
#include <map>
#include <memory>
#include <utility>

#include "capture/CaptureReader.h"
#include "engine/GridFrame.h"
#include "engine/ScenarioControl.h"
#include "net/Socket.h"

namespace orvane {
namespace {

// The streams of a station file's list, each as the file describes it.
std::vector<fleet::FleetStreamShape> ListedShapes(const StationFile& station,
                                                  const fleet::FleetStreamShape& common) {
    std::vector<fleet::FleetStreamShape> shapes;
    for (std::size_t i = 0; i < station.streams.size(); ++i) {
        const StationFile& stream = station.streams[i];
        // Starting from common gives the stream the pacing and time quality of the options, which
        // its entry in the list does not replace below.
        fleet::FleetStreamShape shape = common;
        shape.rate = stream.dataRate;
        shape.port = stream.tcpPort;
        shape.idCode = stream.idCode;
        shape.pmus = static_cast<std::int32_t>(stream.pmus.size());
        shape.pmuShapes = stream.pmus;
        shape.version = stream.version;
        shape.leapSecond = stream.leapSecond;
        // params holds a rate of its own, copied from the fleet's, and has to be brought in line
        // with the stream's.
        shape.params.dataRate = shape.rate;
        if (stream.grid) {
            shape.grid = MakeGridSetup(*stream.grid, stream.pmus);
        }
        shapes.push_back(std::move(shape));
    }
    return shapes;
}

// N copies of a one-stream station, laid out as the fleet lays out the
// panel's streams: the i-th on port P + i, and fleet stream k with every
// IDCODE of the file moved up by k x (its PMU count), so that stream 0 keeps
// the file's and no two streams share one.
std::vector<fleet::FleetStreamShape> StationCopies(const StationFile& station,
                                                   const fleet::FleetStreamShape& common,
                                                   const fleet::FleetLayout& layout,
                                                   std::string& error) {
    // The caller passes error in empty: a text already there would end the work at the first
    // stream.
    const auto perStream = static_cast<std::int64_t>(station.pmus.size());
    std::vector<fleet::FleetStreamShape> shapes;
    for (std::int64_t i = 0; i < layout.streams; ++i) {
        const std::int64_t k = layout.firstStream + i;
        // Counted from the fleet-wide number, not from the position in this process, so processes
        // that start at different streams do not reuse IDCODEs. With 3 PMUs in the file, stream 2
        // moves IDCODE 101 to 107.
        const std::int64_t offset = k * perStream;
        // Adds in 64 bits so that the sum can be tested before it is cut to 16. With 3 PMUs,
        // IDCODE 65530 fits in stream 1 as 65533 and is refused in stream 2 as 65536. The cut
        // value is still returned then, but the shape that holds it is dropped below.
        const auto moved = [&](std::uint16_t idCode, const std::string& what) {
            const std::int64_t id = idCode + offset;
            if (id > 0xFFFF) {
                error = "stream " + std::to_string(k) + ": " + what + " " + std::to_string(idCode) +
                        " + " + std::to_string(k) + " x " + std::to_string(perStream) + " = " +
                        std::to_string(id) + " passes the 16-bit field's 65535";
            }
            return static_cast<std::uint16_t>(id);
        };
        fleet::FleetStreamShape shape = common;
        shape.port = fleet::StreamPort(layout, i);
        shape.idCode = moved(station.idCode, "the IDCODE");
        shape.pmus = static_cast<std::int32_t>(perStream);
        shape.pmuShapes = station.pmus;
        for (std::size_t p = 0; p < shape.pmuShapes.size(); ++p) {
            shape.pmuShapes[p].idCode =
                moved(station.pmus[p].idCode, "the IDCODE of PMU " + std::to_string(p + 1));
        }
        // Tested once the whole stream has been moved, so with several IDCODEs too high the
        // message names the last. The streams already built are dropped too.
        if (!error.empty()) {
            return {};
        }
        if (station.grid) {
            // Has to follow the loop above, so that the grid is set up with this copy's moved
            // IDCODEs and not the file's.
            shape.grid = MakeGridSetup(*station.grid, shape.pmuShapes);
        }
        shapes.push_back(std::move(shape));
    }
    return shapes;
}

}  // namespace

std::string ReplayOptionsRefusal(const HeadlessOptions& o) {
    if (!o.replayPcap) {
        return o.replayOptionsGiven
                   ? "--replay-timing, --replay-faults and --replay-end need --replay-pcap"
                   : "";
    }
    // --port is not among these, because PlanReplay counts the streams' ports up from it.
    if (o.streams || o.stationPath || o.pmuCount || o.frameRate || o.protocolVersion ||
        o.firstStream || o.ordinalFromHostname) {
        return "--replay-pcap cannot be combined with --streams, --station, --pmus, --rate, "
               "--protocol, --first-stream or --ordinal-from-hostname: each flow of the capture "
               "has its own";
    }
    return {};
}

// Needs replayPcap to be set, which RunHeadless tests first. Flows that cannot be replayed are
// passed over, so streams are numbered by the shapes made and not by the flows read.
ReplayPlan PlanReplay(const SimulatorSettings& s, const HeadlessOptions& o) {
    ReplayPlan plan;
    capture::CaptureContents contents;
    try {
        contents = capture::ReadCapture(*o.replayPcap);
    } catch (const capture::CaptureError& error) {
        plan.error = error.what();
        return plan;
    }
    if (!contents.truncation.empty()) {
        // Half a capture would replay as if it were whole.
        plan.error = contents.truncation;
        return plan;
    }
    for (std::size_t k = 0; k < contents.flows.size(); ++k) {
        const std::optional<capture::FlowReplay> replay =
            capture::PrepareReplay(contents.flows[k], o.replay);
        if (!replay) {
            continue;
        }
        fleet::FleetStreamShape shape;
        // The count so far is this stream's position, so a skipped flow leaves no gap. From port
        // 5000, with the second of three flows skipped, the third gets 5001.
        const auto stream = static_cast<std::int32_t>(plan.shapes.size());
        shape.port = s.nLocalPort == 0 ? 0 : static_cast<std::uint16_t>(s.nLocalPort + stream);
        shape.idCode = replay->idCode;
        shape.version = replay->version;
        // The cast puts the rate in unsigned 16 bits, where -5, one frame every 5 seconds, would
        // stand as 65531.
        shape.rate = static_cast<std::uint16_t>(replay->dataRate);
        shape.pmus = static_cast<std::int32_t>(replay->layout.pmus.size());
        shape.params.dataRate = shape.rate;
        shape.replayLoop = !o.replayHold;
        // PlanFleet copies the shapes; the copies share this one constant replay instead of each
        // holding its own.
        shape.replay = std::make_shared<const capture::FlowReplay>(*replay);
        plan.shapes.push_back(std::move(shape));
    }
    // The number of flows tells a capture with none at all from one whose flows could not be used.
    if (plan.shapes.empty()) {
        plan.error = *o.replayPcap + ": no IEEE C37.118 flow with data frames to replay (" +
                     std::to_string(contents.flows.size()) + " flows found)";
    }
    return plan;
}

// The number of streams is settled first, from the replays, the station file's list or --streams,
// and then checked against the other options. The first refusal ends the planning.
FleetPlan PlanFleet(const SimulatorSettings& s, const HeadlessOptions& o, std::string_view hostname,
                    const std::vector<fleet::FleetStreamShape>* replays) {
    FleetPlan plan;
    const StationFile* station = s.pStation.get();
    // Zero means that there is no list, and the count has to come from --streams. Replays go
    // before a station file.
    const std::size_t listed =
        replays != nullptr ? replays->size() : (station != nullptr ? station->streams.size() : 0);
    // Past this test there is a list or a value in o.streams, which the count below relies on when
    // it reads *o.streams.
    if (!o.streams && listed == 0) {
        plan.error =
            "--first-stream, --ordinal-from-hostname and --stagger need --streams or a station "
            "file with streams";
        return plan;
    }
    if (o.firstStream && o.ordinalFromHostname) {
        plan.error = "--first-stream and --ordinal-from-hostname exclude each other";
        return plan;
    }
    // A capture skips these tests: ReplayOptionsRefusal has its own list, and --port is allowed
    // there.
    if (listed > 0 && replays == nullptr) {
        // --streams may stand beside a list if it agrees with it: with 4 streams listed, --streams
        // 4 passes and --streams 5 is refused.
        if (o.streams && static_cast<std::size_t>(*o.streams) != listed) {
            plan.error = "--streams " + std::to_string(*o.streams) + ": the station file " +
                         o.stationPath.value_or("") + " lists " + std::to_string(listed) +
                         " streams";
            return plan;
        }
        if (o.pmuCount || o.localPort || o.frameRate || o.protocolVersion) {
            plan.error =
                "--pmus, --port, --rate and --protocol cannot be combined with a station file's "
                "streams: each stream has its own";
            return plan;
        }
    }
    const std::int64_t count = listed > 0 ? static_cast<std::int64_t>(listed) : *o.streams;
    fleet::FleetSettings& f = plan.settings;
    f.layout.streams = count;
    f.layout.pmus = s.nPMUCount;
    f.layout.basePort = s.nLocalPort;
    f.layout.firstStream = o.firstStream.value_or(0);
    if (o.ordinalFromHostname) {
        const std::optional<std::int64_t> ordinal = fleet::OrdinalOfHostname(hostname);
        if (!ordinal) {
            plan.error = "--ordinal-from-hostname: the host name \"" + std::string(hostname) +
                         "\" does not end in -NUMBER";
            return plan;
        }
        // Replaces the whole layout, the first stream set above included, so the count, PMUs and
        // port are handed over again. No --first-stream is lost by it, as the two options exclude
        // each other.
        f.layout = fleet::PodLayout(*ordinal, count, s.nPMUCount, s.nLocalPort);
    }
    // A station's PMUs keep IDCODEs of their own: only the streams and ports
    // follow the layout's rule, which one PMU per stream checks.
    // A list's ports are the file's own.
    fleet::FleetLayout checked = f.layout;
    // Only the copy is changed, and f.layout keeps its PMU count and base port. The ports of a
    // capture's streams do count up from the base port, so that stays in the check.
    if (replays != nullptr) {
        checked.pmus = 1;
    } else if (station != nullptr) {
        checked.pmus = 1;
        checked.basePort = listed > 0 ? 0 : checked.basePort;
    }
    if (std::string refusal = fleet::LayoutRefusal(checked); !refusal.empty()) {
        plan.error = refusal;
        return plan;
    }
    // DATA_RATE's 16 bits, as the single stream keeps them: -N for one frame
    // every N seconds.
    f.rate = DataRateOf(s);
    f.version = s.nProtocolVersion;
    f.maxPdcs = s.nMaxPdcs;
    // Takes f.rate, which therefore has to be set before this line.
    f.params = SimulationParams{s.fRampPercent, s.fNoisePercent, f.rate, s.nOutputSignal};
    f.timeQuality = o.timeQuality.value_or(0);
    f.pacing = o.pacing;
    // Fixed for a fleet whatever mode the options hold; the other pacing values stay theirs. It
    // has to come before the shapes below, which copy f.pacing.
    f.pacing.mode = PacingMode::Aligned;
    f.stagger = o.stagger;
    f.rtPriority = o.rtPriority;
    f.threads = o.threads.value_or(0);
    // With neither replays nor a station file the shapes stay empty, which LoadFleetScenarios and
    // ServeFleet take as streams that are all alike and described by the settings.
    if (replays != nullptr) {
        f.shapes = *replays;
        // PlanReplay leaves these two unset, as they come from the options and not from the
        // capture.
        for (fleet::FleetStreamShape& shape : f.shapes) {
            shape.pacing = f.pacing;
            shape.timeQuality = f.timeQuality;
        }
    } else if (station != nullptr) {
        // Copies of a station take these values as they are. For a list, ListedShapes replaces the
        // rate, version and leap second with those of each entry.
        fleet::FleetStreamShape common;
        common.rate = f.rate;
        common.version = station->version;
        common.leapSecond = station->leapSecond;
        common.params = f.params;
        common.timeQuality = f.timeQuality;
        common.pacing = f.pacing;
        // Only the copies can fail here, by an IDCODE that no longer fits, so only they are given
        // the error to fill.
        f.shapes = listed > 0 ? ListedShapes(*station, common)
                              : StationCopies(*station, common, f.layout, plan.error);
        if (!plan.error.empty()) {
            return plan;
        }
    }
    // Comes last because it reads the number of streams from the layout.
    plan.error = PlanUdp(s, o, f);
    return plan;
}

// The destinations are laid into f before they are tested, so f holds them even when a refusal is
// returned. f.layout.streams must be set by then.
std::string PlanUdp(const SimulatorSettings& s, const HeadlessOptions& o, fleet::FleetSettings& f) {
    // Only UDP asked for on the command line: a fleet's data goes on the PDCs'
    // connections otherwise, whatever a document file says.
    const auto address = [](const UdpTarget& target) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        // The target holds address and port in the machine's byte order; a socket address needs
        // them in network order.
        a.sin_addr.s_addr = htonl(target.address);
        a.sin_port = htons(static_cast<std::uint16_t>(target.port));
        return a;
    };
    if (o.udp) {
        f.udp.unicast.push_back(address(*o.udp));
    }
    for (const UdpTarget& target : o.moreUdp) {
        f.udp.unicast.push_back(address(target));
    }
    for (const UdpTarget& target : o.multicast) {
        f.udp.multicast.push_back(address(target));
    }
    f.udp.multicastTtl = s.nMulticastTtl;
    // The field is set only if the text resolves to an IPv4 address, and otherwise keeps the value
    // it had.
    if (const auto local = ResolveIPv4(s.strMulticastInterface, 0)) {
        f.udp.multicastInterface = local->sin_addr;
    }
    f.udp.spontaneous = o.spontaneous;
    // -1 says that --cfg-every was not given, which keeps that apart from any interval given.
    f.udp.configEverySec = o.configEverySec.value_or(-1);
    f.noTcp = o.noTcp;
    if (o.noTcp && !f.udp.Used()) {
        return "--no-tcp needs --udp or --multicast: with no TCP listener a stream is reached by "
               "UDP alone";
    }
    // Both options only concern data sent by UDP, so without a destination they are refused rather
    // than ignored. If both were given, the message names --spontaneous.
    if (!f.udp.Used() && (o.spontaneous || o.configEverySec)) {
        return std::string(o.spontaneous ? "--spontaneous" : "--cfg-every") + " with " +
               (o.relay ? "--relay" : "--streams") + " needs --udp or --multicast";
    }
    return fleet::UdpRefusal(f.udp, f.layout.streams);
}

// Needs options.relay to be set. The shape holds what is known before the device answers;
// RunHeadless adds a scenario to it afterwards, if there is one.
FleetPlan PlanRelay(const SimulatorSettings& s, const HeadlessOptions& o) {
    FleetPlan plan;
    fleet::FleetSettings& f = plan.settings;
    f.layout.streams = 1;
    f.layout.basePort = s.nLocalPort;
    f.maxPdcs = s.nMaxPdcs;
    fleet::FleetStreamShape shape;
    shape.port = static_cast<std::uint16_t>(s.nLocalPort);
    shape.pmus = 0;  // the device's, once it has said them
    shape.relayFrom = *o.relay;
    f.shapes.push_back(std::move(shape));
    plan.error = PlanUdp(s, o, f);
    return plan;
}

// A fleet without shapes gets one scenario for all its streams in settings; otherwise each shape
// gets its own pointer. The loaders report by exception, which becomes the returned text. Shapes
// before the failing one then already have their scenario.
std::string LoadFleetScenarios(fleet::FleetSettings& settings, const SimulatorSettings& s,
                               const HeadlessOptions& options) {
    const StationFile* station = s.pStation.get();
    const std::string stationPath = options.stationPath.value_or("");
    // One setup per source and PMU shape: a fleet of copies reads its files once.
    std::map<std::pair<const void*, std::string>, std::shared_ptr<const ScenarioSetup>> made;
    // A null held stands for the file of --scenario, which must then have been given. Otherwise
    // its address is the key, and the station file in s keeps that alive during the call.
    const auto load = [&](const StationScenario* held,
                          const std::vector<std::unique_ptr<CPMU>>& pmus) {
        // Counts only, so copies that differ just in their IDCODEs share a setup. PMUs with 3
        // phasors, 0 analogs, 1 digital and with 2, 1, 0 give "3,0,1;2,1,0;"; the separators keep
        // 1,11 apart from 11,1.
        std::string shape;
        for (const auto& pmu : pmus) {
            shape += std::to_string(pmu->m_nPhasors) + "," + std::to_string(pmu->m_nAnalogs) + "," +
                     std::to_string(pmu->m_nDigitals) + ";";
        }
        // The first request for a key makes an empty entry, and the reference lets the assignment
        // below fill it in place. Later streams with the same key find it loaded.
        std::shared_ptr<const ScenarioSetup>& setup = made[{held, shape}];
        if (!setup) {
            setup = held != nullptr ? LoadStationScenario(*held, stationPath, pmus)
                                    : LoadScenarioSetup(*options.scenarioPath, pmus);
        }
        return setup;
    };
    try {
        if (settings.shapes.empty()) {
            if (options.scenarioPath || (station != nullptr && station->scenario)) {
                // This set serves only to give the loader its PMU counts, which are the same for
                // every stream here.
                settings.scenario =
                    load(options.scenarioPath ? nullptr : &*station->scenario,
                         MakePmuSet({}, static_cast<std::int32_t>(settings.layout.pmus), 1));
            }
            return {};
        }
        for (std::size_t i = 0; i < settings.shapes.size(); ++i) {
            fleet::FleetStreamShape& shape = settings.shapes[i];
            const StationScenario* held = nullptr;
            // Shapes made from a list are in its order, so i is the same stream in both. Copies of
            // a one-stream station have an empty list; the size test keeps them from indexing it
            // and sends them on to the file's own scenario.
            if (station != nullptr && i < station->streams.size() && station->streams[i].scenario) {
                held = &*station->streams[i].scenario;
            } else if (station != nullptr && station->scenario) {
                held = &*station->scenario;
            }
            // With neither source the shape is left as it is. --scenario goes before anything the
            // station file holds.
            if (options.scenarioPath || held != nullptr) {
                shape.scenario =
                    load(options.scenarioPath ? nullptr : held,
                         MakePmuSet(shape.pmuShapes, shape.pmus, shape.firstPmuIdCode));
            }
        }
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return {};
}

}  // namespace orvane
