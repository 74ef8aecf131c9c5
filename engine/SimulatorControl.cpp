/*
 * Turns a caller's settings into a running simulator and back, and holds the switches that change
 * a stream while it runs. Settings become a PMU set first, swapped into the document under the
 * stream lock; a start then checks every value, plans and opens UDP, and binds the listening
 * socket before it stores any socket. A stop goes the other way: no new connections, data off, a
 * wait for the streaming thread, then the sockets. The streaming thread shares the document, so
 * the PMU set, peers and UDP flows change under m_csStream, pacing and the leap second under
 * m_csPacing, and single values as plain stores read at each frame.
 */
#include "engine/SimulatorControl.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>

#include "engine/DataFrame.h"
#include "engine/DocumentFile.h"
#include "engine/FrameSizes.h"
#include "engine/SendDataFrame.h"
#include "engine/SimulatorDoc.h"
#include "log/EventLog.h"
#include "model/Stat.h"

namespace orvane {
namespace {

// The upper bound keeps the rate within the positive half of the signed 16-bit DATA_RATE: 40000,
// cast by DataRateOf, would read back as -25536, one frame every 25536 seconds.
bool RateUsable(std::uint32_t rate) {
    return rate >= 1 && rate <= kMaxFrameRate;
}
// 0 is usable: it means that the frame rate counts instead.
bool SecondsPerFrameUsable(std::int32_t seconds) {
    return seconds >= 0 && seconds <= kMaxSecondsPerFrame;
}
bool DelayUsable(std::uint32_t delay) {
    return delay <= kMaxDelayMs;
}
bool PortUsable(std::int32_t port) {
    return port >= 0 && port <= 65535;
}

// The format must hold exactly one %lld, and text beyond 95 characters is cut off.
std::string Format(const char* format, long long value) {
    char text[96];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// The log and the caller get the same text. The system error is not filled in here; a caller that
// has one adds it to the result.
StartResult Refuse(StartOutcome outcome, std::string message) {
    WriteLog(message);
    return {outcome, std::move(message)};
}

std::string DottedAddress(std::uint32_t address) {
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", address >> 24, (address >> 16) & 0xFF,
                  (address >> 8) & 0xFF, address & 0xFF);
    return text;
}

// The UDP side of a start, checked whole before anything opens.
struct UdpPlan {
    // The form's destination comes first when there is one, then the further unicast ones, then
    // the groups; StartSimulator takes the front one as the form's.
    UdpDestinations destinations;
    in_addr multicastInterface{};  // INADDR_ANY: the kernel's choice
    bool bMulticast = false;
    std::string strFormAddress;  // the form's destination, when it has one
};

// Empty when the plan holds, otherwise the line that says what is wrong.
std::string EndpointText(const UdpEndpoint& endpoint) {
    return endpoint.strAddress + ":" + std::to_string(endpoint.nPort);
}

// The socket address of a dotted IPv4 address and a port of 1 to 65535.
std::optional<sockaddr_in> ResolveEndpoint(const UdpEndpoint& endpoint) {
    // Checked before the cast to 16 bits, where 65537 would turn into port 1.
    if (endpoint.nPort < 1 || endpoint.nPort > 65535) {
        return std::nullopt;
    }
    return ResolveIPv4(endpoint.strAddress, static_cast<std::uint16_t>(endpoint.nPort));
}

// Gathers the destinations in order and stops at the first thing wrong. The plan may then be half
// filled, so it counts only when the returned text is empty.
std::string PlanUdp(const SimulatorSettings& s, bool formUdp, UdpPlan& plan) {
    if (formUdp) {
        plan.strFormAddress = DottedAddress(s.dwRemoteAddress);
        // A dotted address from four fields always resolves.
        const sockaddr_in address =
            ResolveIPv4(plan.strFormAddress, static_cast<std::uint16_t>(s.nRemotePort))
                .value_or(sockaddr_in{});
        // The form has one address field for both kinds, so a group typed there is accepted and
        // its kind follows from the address.
        plan.destinations.push_back(
            MakeUdpDestination(address, IsMulticast(address) ? CUdpDestination::Kind::Multicast
                                                             : CUdpDestination::Kind::Unicast));
    }
    for (const UdpEndpoint& each : s.arrMoreUdp) {
        const std::string text = EndpointText(each);
        const auto address = ResolveEndpoint(each);
        if (!address) {
            return "UDP destination " + text +
                   " is not a dotted IPv4 address and a port of 1 to 65535";
        }
        // In this list the kind is fixed as unicast, and OpenUdp goes by the kind: a group let
        // through here would be sent to without the TTL and interface being set.
        if (IsMulticast(*address)) {
            return "UDP destination " + text + " is a multicast group: give it as one";
        }
        plan.destinations.push_back(MakeUdpDestination(*address, CUdpDestination::Kind::Unicast));
    }
    for (const UdpEndpoint& each : s.arrMulticast) {
        const std::string text = EndpointText(each);
        const auto address = ResolveEndpoint(each);
        if (!address || !IsMulticast(*address)) {
            return "Multicast group " + text +
                   " is not an address of 224.0.0.0 to 239.255.255.255 and a port of 1 to 65535";
        }
        plan.destinations.push_back(MakeUdpDestination(*address, CUdpDestination::Kind::Multicast));
        plan.bMulticast = true;
    }
    if (s.nMulticastTtl < 0 || s.nMulticastTtl > kMaxMulticastTtl) {
        return Format("Multicast TTL %lld has to be between 0 and 255", s.nMulticastTtl);
    }
    plan.multicastInterface.s_addr = htonl(INADDR_ANY);
    if (!s.strMulticastInterface.empty()) {
        // Only the address is used, so the port is given as 0.
        const auto address = ResolveIPv4(s.strMulticastInterface, 0);
        if (!address) {
            return "Multicast interface " + s.strMulticastInterface +
                   " is not a dotted IPv4 address";
        }
        plan.multicastInterface = address->sin_addr;
    }
    // -1 passes as well: it stands for no period given, and StartSimulator then picks the value
    // according to spontaneous mode.
    if (s.nConfigEverySec < -1 || s.nConfigEverySec > kMaxConfigEverySec) {
        return Format("CFG-2 period %lld has to be between 0 and 86400 seconds", s.nConfigEverySec);
    }
    // Comes after all three sources of destinations have been gathered, since any of them is
    // enough.
    if (s.bSpontaneous && plan.destinations.empty()) {
        return "Spontaneous mode needs a UDP destination";
    }
    return {};
}

// Opens the stream's UDP socket for the plan; empty when it holds, otherwise
// the line that says why not.
std::string OpenUdp(CSimulatorDoc& doc, const SimulatorSettings& s, const UdpPlan& plan,
                    std::shared_ptr<CUdpSocket>& socket) {
    // The caller's socket is set even when a later step fails; StartSimulator then returns and
    // lets it go, as the document does not hold it yet.
    socket = std::make_shared<CUdpSocket>();
    socket->m_pDoc = &doc;
    if (!socket->Create(0, CSocket::Type::Datagram)) {
        return std::string("Cannot open a UDP socket: ") + std::strerror(errno);
    }
    // The kinds themselves are searched because the form's destination may be a group too, and
    // that one does not set bMulticast.
    const bool anyMulticast = std::any_of(
        plan.destinations.begin(), plan.destinations.end(),
        [](const auto& each) { return each->kind == CUdpDestination::Kind::Multicast; });
    if (anyMulticast && !socket->SetMulticastSending(s.nMulticastTtl, plan.multicastInterface)) {
        const std::string where = s.strMulticastInterface.empty()
                                      ? std::string("the default interface")
                                      : s.strMulticastInterface;
        return "Cannot send multicast on " + where + ": " + std::strerror(errno);
    }
    return {};
}

}  // namespace

std::int64_t ConfigFrameSizeFor(std::int64_t count) {
    return frame::ConfigFrameSize(count);
}
std::int64_t DataFrameSizeFor(std::int64_t count) {
    return frame::DataFrameSize(count);
}

// The listening socket serves as the mark: StartSimulator stores it only once nothing more can be
// refused, and StopSimulator drops it first.
bool IsStarted(const CSimulatorDoc& doc) {
    return doc.m_pListenSocket != nullptr;
}

// DATA_RATE is one signed 16-bit number: frames per second when positive, seconds per frame when
// negative. 50 frames a second give 50; one frame every 5 seconds gives -5, held as 65531. Seconds
// per frame win when both are set.
std::uint16_t DataRateOf(const SimulatorSettings& s) {
    return s.nSecondsPerFrame > 0 ? static_cast<std::uint16_t>(-s.nSecondsPerFrame)
                                  : static_cast<std::uint16_t>(s.nFrameRate);
}

// The reverse of DataRateOf: 65531 reads as -5 and gives 5 seconds per frame. The frame rate then
// keeps its former value, which still has to pass RateUsable at a start.
void ApplyDataRate(std::uint16_t dataRate, SimulatorSettings& s) {
    const auto rate = static_cast<std::int16_t>(dataRate);
    if (rate > 0) {
        s.nFrameRate = static_cast<std::uint32_t>(rate);
        s.nSecondsPerFrame = 0;
    } else {
        s.nSecondsPerFrame = -std::int32_t{rate};
    }
}

// 0 is refused, as it is neither a rate nor a period. 65531 is judged as 5 seconds per frame.
bool DataRateUsable(std::uint16_t dataRate) {
    const auto rate = static_cast<std::int16_t>(dataRate);
    return rate > 0 ? RateUsable(static_cast<std::uint32_t>(rate))
                    : rate < 0 && SecondsPerFrameUsable(-std::int32_t{rate});
}

// Makes the PMUs and the grid from the station file, or plain PMUs from the count, and swaps them
// in. It may run while data is being sent: a frame sees either the old set or the new one. Returns
// the frame sizes for the form.
CreateResult CreatePMUSet(CSimulatorDoc& doc, const SimulatorSettings& settings) {
    // The sizes are for the count asked for, even when it is more than the kMaxBuiltPMUs that are
    // built below.
    CreateResult sizes{ConfigFrameSizeFor(settings.nPMUCount),
                       DataFrameSizeFor(settings.nPMUCount)};
    const std::int32_t count = std::min(settings.nPMUCount, kMaxBuiltPMUs);
    // Built before the lock is taken: the streaming thread waits only for the swap.
    std::vector<std::unique_ptr<CPMU>> set =
        MakePmuSet(settings.pStation ? settings.pStation->pmus : std::vector<PmuDescription>{},
                   settings.pStation ? 0 : count, 1);
    // Stays null without a station grid, and SendDataFrame then takes the values from the ordinary
    // signal parameters.
    std::shared_ptr<const GridSetup> grid =
        settings.pStation && settings.pStation->grid
            ? MakeGridSetup(*settings.pStation->grid, settings.pStation->pmus)
            : nullptr;
    {
        // No data frame may see the set half deleted or half built.
        std::lock_guard lock(doc.m_csStream);
        // The old set goes with `set` once the lock is let go.
        doc.m_arrPMU.swap(set);
        // Tells KeepFollowerConfig that the CFG-2 it keeps describes an older set and has to be
        // built again.
        ++doc.m_nPmuSetVersion;
        doc.m_nProtocolVersion =
            settings.pStation ? settings.pStation->version : settings.nProtocolVersion;
        doc.m_nStreamIdCode = settings.pStation ? settings.pStation->idCode : kDataFrameIdCode;
        doc.m_nLeapSecond = settings.pStation ? settings.pStation->leapSecond : 0;
        doc.m_bAnswerEveryCommand =
            settings.pStation || settings.nProtocolVersion != frame::kVersion;
        // Swapped under the same lock as the PMUs, because a frame reads both together and the
        // grid was made for exactly these PMUs. The old grid is let go after the lock.
        doc.m_pGrid.swap(grid);
        // A station's PMUs have shapes of their own: the form shows their sizes.
        if (settings.pStation) {
            sizes = {static_cast<std::int64_t>(frame::ConfigFrameSize(doc.m_arrPMU)),
                     static_cast<std::int64_t>(frame::DataFrameSize(doc.m_arrPMU))};
        }
    }
    // A rate that cannot be used leaves the present one in force; StartSimulator is the one that
    // refuses it with a message. The delay below is treated alike.
    if (RateUsable(settings.nFrameRate) && SecondsPerFrameUsable(settings.nSecondsPerFrame)) {
        doc.m_nDataRate = DataRateOf(settings);
    }
    doc.m_fRampRate = settings.fRampPercent;
    doc.m_fNoiseRate = settings.fNoisePercent;
    doc.m_nFreqMode = settings.nOutputSignal;
    if (DelayUsable(settings.nDelay)) {
        doc.m_nDelayMs = static_cast<std::int32_t>(settings.nDelay);
    }
    return sizes;
}

// Copies the station's values into the form's settings, so that the checks of a start and the form
// work on the same numbers.
void ApplyStation(std::shared_ptr<const StationFile> station, SimulatorSettings& s) {
    s.nPMUCount = static_cast<std::int32_t>(station->pmus.size());
    ApplyDataRate(station->dataRate, s);
    s.nLocalPort = station->tcpPort;
    s.bUdpUnicast = station->udp;
    in_addr address{};
    // An address that does not parse leaves the form's address and its field count as they were.
    if (station->udp && ::inet_pton(AF_INET, station->udpAddress.c_str(), &address) == 1) {
        s.dwRemoteAddress = ntohl(address.s_addr);
        s.nRemoteAddressFields = 4;
    }
    s.nRemotePort = station->udpPort;
    s.nProtocolVersion = station->version;
    // Moved last, since every line above still reads through the pointer.
    s.pStation = std::move(station);
}

// Makes a station file's contents from the settings. On failure only the error is set: the station
// is written once, at the end, when everything has passed.
bool StationOf(const SimulatorSettings& s, StationFile& station, std::string& error) {
    if (!s.pStation && (s.nPMUCount < 1 || s.nPMUCount > kMaxStreamedPMUs)) {
        error = "Number of PMU has to be between 1 and 139 ";
        return false;
    }
    // A station file's DATA_RATE is signed: it ends at 32767 as the form's does.
    if (!RateUsable(s.nFrameRate)) {
        error = "Frames Rate (Hz) has to be between 1 and " + std::to_string(kMaxFrameRate);
        return false;
    }
    if (!SecondsPerFrameUsable(s.nSecondsPerFrame)) {
        error = "One frame every N seconds: N has to be between 1 and " +
                std::to_string(kMaxSecondsPerFrame);
        return false;
    }
    if (!PortUsable(s.nLocalPort)) {
        error = Format("Local TCP port %lld has to be between 0 and 65535", s.nLocalPort);
        return false;
    }
    StationFile made;
    if (s.pStation) {
        // The copy keeps the station's PMUs, IDCODE, version and whatever else it holds; the rate,
        // the TCP port and the UDP choice are then replaced by the form's.
        made = *s.pStation;
    } else {
        made.version = s.nProtocolVersion;
        made.idCode = kDataFrameIdCode;
        // The same call as in CreatePMUSet, so that the file describes the PMUs the form would
        // stream.
        for (const auto& pmu : MakePmuSet({}, s.nPMUCount, 1)) {
            made.pmus.push_back(DescriptionOf(*pmu));
        }
    }
    made.dataRate = DataRateOf(s);
    made.tcpPort = static_cast<std::uint16_t>(s.nLocalPort);
    // As Start decides: no datagrams without a port and an address.
    made.udp =
        s.bUdpUnicast && s.nRemotePort > 0 && s.nRemotePort <= 65535 && s.nRemoteAddressFields > 0;
    // With UDP off, a station keeps the address and port it was read with, for when it is switched
    // on again.
    if (made.udp) {
        made.udpAddress = DottedAddress(s.dwRemoteAddress);
        made.udpPort = static_cast<std::uint16_t>(s.nRemotePort);
    }
    station = std::move(made);
    return true;
}

// Checks and opens everything in local variables first, so a refusal at any step leaves the
// document's sockets and counters untouched, and what was opened closes on return. Expects the PMU
// set to be in place, as StartSimulation sees to.
StartResult StartSimulator(CSimulatorDoc& doc, const SimulatorSettings& s) {
    // A station file's PMU count was checked against its own frames when it was read.
    if (!s.pStation && (s.nPMUCount < 1 || s.nPMUCount > kMaxStreamedPMUs)) {
        return Refuse(StartOutcome::CountOutOfRange, "Number of PMU has to be between 1 and 139 ");
    }
    if (!RateUsable(s.nFrameRate)) {
        return Refuse(StartOutcome::FrameRateUnusable,
                      "Frames Rate (Hz) has to be between 1 and " + std::to_string(kMaxFrameRate));
    }
    if (!SecondsPerFrameUsable(s.nSecondsPerFrame)) {
        return Refuse(StartOutcome::FrameRateUnusable,
                      "One frame every N seconds: N has to be between 1 and " +
                          std::to_string(kMaxSecondsPerFrame));
    }
    if (!DelayUsable(s.nDelay)) {
        return Refuse(StartOutcome::DelayOutOfRange, "Delay (ms) has to be between 0 and 999");
    }
    if (s.nMaxPdcs < 1 || s.nMaxPdcs > kMaxPdcs) {
        return Refuse(StartOutcome::MaxPdcsOutOfRange,
                      Format("Number of PDCs has to be between 1 and %lld", kMaxPdcs));
    }
    // Port 0 or an empty address means no form destination, not an error. A port of -1 or 70000
    // does count as one, and is refused by the next check before PlanUdp casts it to 16 bits.
    const bool formUdp = s.bUdpUnicast && s.nRemotePort != 0 && s.nRemoteAddressFields > 0;
    if (formUdp && !PortUsable(s.nRemotePort)) {
        return Refuse(StartOutcome::RemotePortOutOfRange,
                      Format("Remote UDP port %lld has to be between 0 and 65535", s.nRemotePort));
    }
    UdpPlan plan;
    if (std::string error = PlanUdp(s, formUdp, plan); !error.empty()) {
        return Refuse(StartOutcome::UdpUnusable, std::move(error));
    }
    if (!plan.destinations.empty()) {
        // Copied under the lock, as the scenario belongs to the streaming thread too; the refusal
        // and its log line follow once the lock is let go. By UDP the second part of a split frame
        // would not go out at all.
        std::string needsTcp;
        {
            std::lock_guard lock(doc.m_csStream);
            needsTcp = doc.m_pScenario ? doc.m_strScenarioNeedsTcp : std::string();
        }
        if (!needsTcp.empty()) {
            return Refuse(StartOutcome::UdpUnusable, std::move(needsTcp));
        }
    }
    // Stays null without destinations; data then goes to the PDC sessions over TCP.
    std::shared_ptr<CUdpSocket> sender;
    if (!plan.destinations.empty()) {
        if (std::string error = OpenUdp(doc, s, plan, sender); !error.empty()) {
            return Refuse(StartOutcome::UdpUnusable, std::move(error));
        }
    }

    auto listener = std::make_unique<CListeningSocket>();
    listener->m_pDoc = &doc;
    if (!PortUsable(s.nLocalPort) ||
        !listener->Create(static_cast<std::uint16_t>(s.nLocalPort), CSocket::Type::Stream)) {
        // Not logged here: the caller gets the system's error to word its own message. 0 marks a
        // port out of range, for which no socket was tried.
        return {StartOutcome::CannotBind, {}, PortUsable(s.nLocalPort) ? errno : 0};
    }
    if (!listener->Listen(5)) {
        // Kept before anything else runs, since building the message and writing the log may
        // change errno.
        const int error = errno;
        StartResult refused = Refuse(StartOutcome::CannotListen,
                                     Format("Cannot open socket %lld for listening", s.nLocalPort) +
                                         ": " + std::strerror(error));
        refused.nSystemError = error;
        return refused;
    }
    // Nothing below can refuse the start, so from here on the document is changed for good.
    doc.m_pListenSocket = std::move(listener);
    doc.m_nMaxPdcs = s.nMaxPdcs;
    doc.m_nDataFramesSent = 0;
    doc.m_nLateFrames = 0;
    doc.m_lateness.Reset();
    doc.m_bDataHeld = false;
    doc.m_sentFrame.Clear();

    // DeliverDataFrame raises this notice when a session had to queue a frame, and the queues are
    // then served on the notification loop. The callback refers to the document, so StopSimulator
    // disarms it.
    doc.m_wakeNotice.Arm(GetNotificationLoop(), [&doc] { doc.ServiceConnections(); });
    if (sender) {
        // Commands that destinations send back arrive on the same socket.
        sender->StartReceiving();
        doc.DropSocket(doc.m_pUdpSocket);
        {
            // Socket, destinations and CFG-2 schedule change in one step, because TakeFrameTargets
            // copies them together for each frame.
            std::lock_guard lock(doc.m_csStream);
            doc.m_pUdpSocket = std::move(sender);
            doc.m_arrUdpDestinations = plan.destinations;
            doc.m_bConfigToFollowers = s.nConfigEverySec >= 0;
            // A period of 60 is kept as 60. With -1, spontaneous mode takes
            // kSpontaneousConfigEverySec, and otherwise it is 0.
            doc.m_nConfigEverySec = s.nConfigEverySec >= 0 ? s.nConfigEverySec
                                    : s.bSpontaneous       ? kSpontaneousConfigEverySec
                                                           : 0;
            if (formUdp) {
                doc.m_strUdpAddress = plan.strFormAddress;
                doc.m_nUdpPort = s.nRemotePort;
                doc.m_udpDestination = plan.destinations.front()->address;
            }
        }
        doc.m_ignoredSenders.Clear();
        // In spontaneous mode data goes on without waiting for a PDC; otherwise each flow follows
        // the PDC's data switch.
        for (const auto& destination : plan.destinations) {
            doc.SetDestinationData(*destination, s.bSpontaneous
                                                     ? CUdpDestination::DataSwitch::On
                                                     : CUdpDestination::DataSwitch::FollowPdc);
        }
    }
    WriteLog(Format("Opened listening socket %lld ...", s.nLocalPort));
    // The form's one destination says nothing, as before; more are named.
    if (doc.m_arrUdpDestinations.size() > 1 || !s.arrMulticast.empty() || s.bSpontaneous) {
        for (const auto& destination : doc.m_arrUdpDestinations) {
            WriteLog(std::string(destination->kind == CUdpDestination::Kind::Multicast
                                     ? "UDP multicast group "
                                     : "UDP destination ") +
                     destination->strAddress + (s.bSpontaneous ? ", data on" : ""));
        }
    }
    WriteLog("Simulator started");
    return {StartOutcome::Started, {}};
}

// The order matters: the listener goes first so that no PDC joins, then data goes off, and only
// after the streaming thread has had time to finish do the sessions and the UDP socket go.
void StopSimulator(CSimulatorDoc& doc, const SimulatorSettings& s) {
    doc.m_pListenSocket.reset();
    doc.m_bSendData = false;
    for (const auto& destination : doc.m_arrUdpDestinations) {
        doc.SetDestinationData(*destination, CUdpDestination::DataSwitch::Off);
    }
    if (doc.m_hStreamEvent) {
        // The event is set in every idle second, so it may be left set from a
        // spell before data went on, while a burst is still being sent now.
        // Reset after data is off, only a set made by an idle pass that began
        // with data off counts: the streaming thread has then finished the
        // frame in progress and sent a scenario's held frames.
        doc.m_hStreamEvent->Reset();
        // The wait is bounded, so a stuck streaming thread cannot hang the stop: after three
        // seconds the sockets are dropped anyway.
        if (doc.m_hStreamEvent->Wait(3000)) {
            doc.m_hStreamEvent->Reset();
        }
    }
    // The sockets go under the stream lock: the event alone does not prove
    // that the streaming thread has let go of them.
    doc.DropAllSessions();
    doc.DropSocket(doc.m_pUdpSocket);
    {
        // TakeFrameTargets copies this list under the same lock; a frame already on its way keeps
        // its own copy.
        std::lock_guard lock(doc.m_csStream);
        doc.m_arrUdpDestinations.clear();
    }
    doc.m_nUdpDataOn = 0;
    doc.m_pCommandDestination.reset();
    doc.m_wakeNotice.Disarm();
    WriteLog(Format("Closed listening socket %lld", s.nLocalPort));
    WriteLog("Simulator stopped");
}

// Takes both values or neither: if the latency or the jitter is below zero or above kMaxLatency,
// the former pacing stays whole.
bool SetPacing(CSimulatorDoc& doc, const PacingSettings& pacing) {
    const auto inRange = [](std::chrono::nanoseconds d) {
        return d >= std::chrono::nanoseconds::zero() && d <= kMaxLatency;
    };
    if (!inRange(pacing.latency) || !inRange(pacing.jitter)) {
        return false;
    }
    std::lock_guard lock(doc.m_csPacing);
    doc.m_pacing = pacing;
    return true;
}

// The clock's state shows in two places of a frame: the time quality, read at the next frame, and
// each PMU's STAT word.
void ApplyClockQuality(CSimulatorDoc& doc, const ClockQuality& quality) {
    doc.m_nTimeQuality = quality.timeQuality;
    // The PMU set (and its version) is replaced under the stream lock.
    std::lock_guard lock(doc.m_csStream);
    const std::uint8_t version = doc.m_nProtocolVersion;
    for (const auto& pmu : doc.m_arrPMU) {
        UpdateStat(*pmu, [&](std::uint16_t word) {
            return WithClockQuality(word, quality, version);
        });
    }
}

// Meant to be called again and again. It applies the quality each time, but writes the log and
// returns true only when the quality differs from the last one applied. Without a reading, a
// default ClockQuality is applied.
bool FollowSystemClock(CSimulatorDoc& doc, ClockFollower& follower,
                       const std::optional<KernelClockState>& reading) {
    const ClockQuality quality = reading ? QualityOf(*reading) : ClockQuality{};
    ApplyClockQuality(doc, quality);  // a PMU set made since the last call gets it too
    if (follower.applied == quality) {
        return false;
    }
    follower.applied = quality;
    WriteLog(Describe(quality));
    return true;
}

void SetLeapSecond(CSimulatorDoc& doc, const std::optional<LeapSecond>& leap) {
    {
        std::lock_guard lock(doc.m_csPacing);
        // SendDataFrame copies this under the same lock and works out the leap bits for each
        // frame's own second.
        doc.m_leap = leap;
    }
    WriteLog(leap ? "Leap second announced: " + Describe(*leap) : "Leap second withdrawn");
}

// Takes over a leap second the kernel announces, placed at the next UTC midnight after now.
// Without an announcement it changes nothing, so a leap set before stays.
bool FollowKernelLeap(CSimulatorDoc& doc, const std::optional<KernelClockState>& reading,
                      std::int64_t now) {
    if (!reading || !reading->leapPending) {
        return false;
    }
    const LeapSecond leap{NextUtcMidnight(now), reading->leapDelete};
    {
        std::lock_guard lock(doc.m_csPacing);
        // The kernel repeats its announcement at every reading; comparing first means it is logged
        // once.
        if (doc.m_leap == leap) {
            return false;
        }
    }
    // Called with the lock already released, as SetLeapSecond takes m_csPacing itself.
    SetLeapSecond(doc, leap);
    return true;
}

// The set comes first so that a stream never starts without its PMUs. It stays in place, and its
// sizes are returned, even when the start is refused.
StartSimulationResult StartSimulation(CSimulatorDoc& doc, const SimulatorSettings& settings) {
    const CreateResult sizes = CreatePMUSet(doc, settings);
    return {sizes, StartSimulator(doc, settings)};
}

// Makes a fresh set before the stop; the swap under the stream lock allows this while frames still
// go out.
CreateResult StopSimulation(CSimulatorDoc& doc, const SimulatorSettings& settings) {
    const CreateResult sizes = CreatePMUSet(doc, settings);
    StopSimulator(doc, settings);
    return sizes;
}

namespace {

// The flag has to be exactly one of these six: two of them ORed together match none and are
// refused, so a call changes one flag.
bool IsStatFlag(std::uint16_t flag) {
    for (const std::uint16_t each : {stat::kDataError, stat::kPmuError, stat::kSyncError,
                                     stat::kDataSorting, stat::kPmuTrigger, stat::kConfChanged}) {
        if (flag == each) {
            return true;
        }
    }
    return false;
}

constexpr unsigned kMaxUnlockedTime = 3;   // the panel's four entries
constexpr unsigned kMaxTriggerReason = 7;  // the panel's eight entries

// Shared by the three setters below: an unknown PMU is reported before a bad value, and neither
// touches a STAT word. The change goes through UpdateStat, as ApplyClockQuality's does, and its
// result is returned.
template <typename Change>
StatChange ChangeStat(CSimulatorDoc& doc, std::size_t pmuIndex, bool valid, Change change) {
    // Only this thread replaces the PMU set, so it may read it unlocked.
    if (pmuIndex >= doc.m_arrPMU.size()) {
        return {ControlStatus::NoSuchPmu, 0};
    }
    if (!valid) {
        return {ControlStatus::ValueOutOfRange, 0};
    }
    return {ControlStatus::Done, UpdateStat(*doc.m_arrPMU[pmuIndex], change)};
}

}  // namespace

StatChange SetStatFlag(CSimulatorDoc& doc, std::size_t pmuIndex, std::uint16_t flag, bool on) {
    return ChangeStat(doc, pmuIndex, IsStatFlag(flag),
                      [&](std::uint16_t w) { return stat::WithFlag(w, flag, on); });
}

StatChange SetUnlockedTime(CSimulatorDoc& doc, std::size_t pmuIndex, unsigned code) {
    return ChangeStat(doc, pmuIndex, code <= kMaxUnlockedTime,
                      [&](std::uint16_t w) { return stat::WithUnlockedTime(w, code); });
}

StatChange SetTriggerReason(CSimulatorDoc& doc, std::size_t pmuIndex, unsigned code) {
    return ChangeStat(doc, pmuIndex, code <= kMaxTriggerReason,
                      [&](std::uint16_t w) { return stat::WithTriggerReason(w, code); });
}

bool IsTimeQualityCode(std::int64_t code) {
    // IEEE C37.118: 15 is a clock failure; 12 to 14 are not offered.
    return (code >= 0 && code <= 11) || code == 15;
}

// Takes effect at the next frame. While the system clock is followed, the next FollowSystemClock
// call overwrites it.
ControlStatus SetTimeQuality(CSimulatorDoc& doc, std::int32_t code) {
    if (!IsTimeQualityCode(code)) {
        return ControlStatus::ValueOutOfRange;
    }
    doc.m_nTimeQuality = code;
    return ControlStatus::Done;
}

ControlStatus SetOutputSignal(CSimulatorDoc& doc, std::int32_t signal) {
    if (signal < 0 || signal >= kOutputSignals) {
        return ControlStatus::ValueOutOfRange;
    }
    doc.m_nFreqMode = signal;
    return ControlStatus::Done;
}

// Pauses the frames without touching the data switches: SendDataFrame returns at once while the
// hold is on, and letting go resumes whatever was on before.
void HoldData(CSimulatorDoc& doc, bool held) {
    doc.m_bDataHeld = held;
    if (!held) {
        // An idle wait for data on ends, so that the next report is the grid's next.
        doc.m_bSendData.OnEvent().Set();
    }
}

namespace {

// The caller holds m_csStream.
void CopyPeers(CSimulatorDoc& doc, PdcSessions& sessions, UdpDestinations& destinations) {
    // Copies only the lists, to keep the lock short; the copies keep the sessions and destinations
    // alive while SnapshotOf reads them.
    sessions = doc.m_arrSessions;
    if (doc.m_pUdpSocket) {
        destinations = doc.m_arrUdpDestinations;
    }
}

// Works from the copies without the stream lock. The counters go on moving meanwhile, so the
// figures need not belong to one instant.
StreamSnapshot SnapshotOf(CSimulatorDoc& doc, const PdcSessions& sessions,
                          const UdpDestinations& destinations) {
    StreamSnapshot snapshot{};
    // The same rule as in TakeFrameTargets: flows that follow the PDC take data only while a
    // session is there.
    const bool pdcDataOn = doc.m_bSendData && !sessions.empty();
    for (const auto& destination : destinations) {
        snapshot.udpDestinations.push_back({
            destination->strAddress,
            destination->kind == CUdpDestination::Kind::Multicast,
            TakesData(*destination, pdcDataOn),
            destination->nDatagramsSent.load(std::memory_order_relaxed),
            destination->nDatagramsDropped.load(std::memory_order_relaxed),
        });
    }
    if (!snapshot.udpDestinations.empty()) {
        snapshot.strUdpDestination = snapshot.udpDestinations.front().strAddress;
    }
    snapshot.nMaxPdcs = doc.m_nMaxPdcs;
    snapshot.nDataFramesSent = doc.m_nDataFramesSent.load(std::memory_order_relaxed);
    // The lock covers just the reading of the mode.
    const bool aligned = [&doc] {
        std::lock_guard lock(doc.m_csPacing);
        return doc.m_pacing.mode == PacingMode::Aligned;
    }();
    // Lateness is reported for aligned pacing only; in other modes these fields keep their initial
    // values.
    if (aligned) {
        snapshot.nLateFrames = doc.m_nLateFrames.load(std::memory_order_relaxed);
        snapshot.lateness = doc.m_lateness.Take();
    }
    for (const auto& session : sessions) {
        // With a single PDC the document's switch decides; with several, each session has its own,
        // as in DeliverDataFrame.
        snapshot.sessions.push_back({
            session->strPeer,
            doc.ServesSeveralPdcs() ? session->bSendData.load() : doc.m_bSendData.load(),
            session->nConnectedSince,
            session->nFramesSent.load(std::memory_order_relaxed),
            session->nBytesSent.load(std::memory_order_relaxed),
            session->nFramesDropped.load(std::memory_order_relaxed),
            session->pSocket->QueuedBytes(),
        });
    }
    return snapshot;
}

}  // namespace

// Waits for the stream lock, so it may be held up while a frame is being built.
StreamSnapshot TakeStreamSnapshot(CSimulatorDoc& doc) {
    PdcSessions sessions;
    UdpDestinations destinations;
    {
        std::lock_guard lock(doc.m_csStream);
        CopyPeers(doc, sessions, destinations);
    }
    return SnapshotOf(doc, sessions, destinations);
}

// For callers that must not wait: returns nothing when the stream lock is taken, and the caller
// can try again later.
std::optional<StreamSnapshot> TryTakeStreamSnapshot(CSimulatorDoc& doc) {
    PdcSessions sessions;
    UdpDestinations destinations;
    {
        std::unique_lock lock(doc.m_csStream, std::try_to_lock);
        if (!lock.owns_lock()) {
            return std::nullopt;
        }
        CopyPeers(doc, sessions, destinations);
    }
    return SnapshotOf(doc, sessions, destinations);
}

void HandOverFileParameters(CSimulatorDoc& doc, const DocumentFileRecord& r) {
    // Each is one whole-word store: the streaming thread reads them at every frame.
    doc.m_nUdpPort = r.nUdpPort;
    // A file's rate of 0, or one beyond the limits, leaves the present rate; a delay outside 0 to
    // kMaxDelayMs is passed over in the same way.
    if (DataRateUsable(r.nDataRate)) {
        doc.m_nDataRate = r.nDataRate;
    }
    doc.m_fRampRate = r.fRampRate;
    doc.m_fNoiseRate = r.fNoiseRate;
    if (r.nDelayMs >= 0 && DelayUsable(static_cast<std::uint32_t>(r.nDelayMs))) {
        doc.m_nDelayMs = r.nDelayMs;
    }
}

}  // namespace orvane
