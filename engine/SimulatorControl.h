#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/ClockQuality.h"
#include "engine/FrameSizes.h"
#include "engine/Lateness.h"
#include "engine/LeapSecond.h"
#include "engine/Pacing.h"
#include "engine/StationFile.h"

namespace orvane {

class CSimulatorDoc;
struct DocumentFileRecord;

// A UDP destination beyond the form's: a dotted IPv4 address and a port.
struct UdpEndpoint {
    std::string strAddress;
    std::int32_t nPort = 0;
};

inline constexpr std::int32_t kMaxMulticastTtl = 255;
// CFG-2 on the UDP flows at most a day apart.
inline constexpr std::int32_t kMaxConfigEverySec = 86400;
// The CFG-2 period of spontaneous mode when none is given.
inline constexpr std::int32_t kSpontaneousConfigEverySec = 60;

// The control panel's parameters as its fields hold them, in the form's own
// types; the form, the document file and the headless mode all fill one.
struct SimulatorSettings {
    std::int32_t nPMUCount = 1;
    std::int32_t nLocalPort = 4712;
    std::int32_t nRemotePort = 4713;
    std::uint32_t dwRemoteAddress = 0x7F000001;  // first field in the top byte
    int nRemoteAddressFields = 4;                // fields filled in, 0 to 4
    std::uint32_t nFrameRate = 30;
    // Beyond the form: above 0, one frame every N seconds (DATA_RATE -N)
    // instead of nFrameRate frames per second.
    std::int32_t nSecondsPerFrame = 0;
    float fRampPercent = 3.0f;
    float fNoisePercent = 1.0f;
    bool bUdpUnicast = true;
    std::int32_t nOutputSignal = 0;
    std::uint32_t nDelay = 0;
    // PDC connections served at once: 1, a new connection takes over from the
    // one before; more, each PDC has its own data switch and one past the
    // limit is refused.
    std::int32_t nMaxPdcs = 1;
    // Beyond the form: the protocol version of the Create step's stream, or a
    // station file's stream (its PMUs, version and IDCODE) instead of it.
    std::uint8_t nProtocolVersion = frame::kVersion;
    std::shared_ptr<const StationFile> pStation;
    // Beyond the form: UDP unicast destinations after the form's own, and
    // multicast groups, sent on the interface with the local address
    // strMulticastInterface (empty: the kernel's choice) with this TTL.
    std::vector<UdpEndpoint> arrMoreUdp;
    std::vector<UdpEndpoint> arrMulticast;
    std::int32_t nMulticastTtl = 1;
    std::string strMulticastInterface;
    // UDP data to every destination from Start, with no TCP PDC and no command.
    bool bSpontaneous = false;
    // CFG-2 on the UDP flows every so many seconds (0: at data on only), for
    // every destination; -1: only for destinations with a switch of their own
    // (spontaneous, or turned on by their own command), at data on, and in
    // spontaneous mode every kSpontaneousConfigEverySec.
    std::int32_t nConfigEverySec = -1;
};

inline constexpr std::int32_t kMaxPdcs = 128;

// Lays a station file's rate, ports and transport over settings and makes it
// the stream that the Create step builds.
void ApplyStation(std::shared_ptr<const StationFile> station, SimulatorSettings& settings);

// The stream that Start would run with settings, as a station file: a loaded
// station's PMUs, or the Create step's, under the settings' rate, ports and
// transport. False, with the reason in error, when the settings hold a value
// that no station file can (a PMU count or rate out of range).
bool StationOf(const SimulatorSettings& settings, StationFile& station, std::string& error);

// The most PMUs that one CFG-2 frame can describe within its 16-bit FRAMESIZE.
inline constexpr std::int32_t kMaxStreamedPMUs = frame::kMaxPmuCount;
// The Create step builds at most this many PMUs, whatever the form says: the
// PMU list keeps its order up to PMU.999, and memory stays bounded.
inline constexpr std::int32_t kMaxBuiltPMUs = 999;

inline constexpr std::uint32_t kMaxDelayMs = 999;
// IEEE C37.118: DATA_RATE is a signed 16-bit field, a negative value counting
// seconds per frame, so frames per second end at 32767.
inline constexpr std::uint32_t kMaxFrameRate = 32767;
inline constexpr std::int32_t kMaxSecondsPerFrame = 32768;

// Frame sizes shown by the form, for count PMUs of the Create shape.
std::int64_t ConfigFrameSizeFor(std::int64_t count);
std::int64_t DataFrameSizeFor(std::int64_t count);

struct CreateResult {
    std::int64_t nConfigFrameSize;
    std::int64_t nDataFrameSize;
};

// DATA_RATE's 16 bits for the settings' rate: frames per second, or -N for
// one frame every N seconds.
std::uint16_t DataRateOf(const SimulatorSettings& s);

// The other way: DATA_RATE's 16 bits laid over the settings. A rate of -N
// leaves the form's frames per second as they were, for when a rate is typed
// over it, so that DataRateOf gives the same 16 bits back.
void ApplyDataRate(std::uint16_t dataRate, SimulatorSettings& s);

// Whether DATA_RATE's 16 bits are a rate the engine runs with: anything but 0,
// as frames per second and seconds per frame both reach the ends of the field.
bool DataRateUsable(std::uint16_t dataRate);

// The Create step: rebuilds the PMU set (PMU.001 ... with IDCODE 1 ...) under
// the stream lock and hands rate, ramp, noise, output signal and delay to the
// document. A frame rate or delay that the engine cannot run with never
// reaches the document, which keeps its previous value; StartSimulator
// refuses to start with it.
CreateResult CreatePMUSet(CSimulatorDoc& doc, const SimulatorSettings& settings);

enum class StartOutcome {
    Started,
    CountOutOfRange,
    FrameRateUnusable,
    DelayOutOfRange,
    RemotePortOutOfRange,
    MaxPdcsOutOfRange,
    UdpUnusable,  // a UDP destination, multicast setting or CFG-2 period that cannot be used
    CannotBind,   // the port is in use or out of range; the form stays silent
    CannotListen,
};

struct StartResult {
    StartOutcome outcome;
    // Empty, or the text to show the user (already written to the event log).
    std::string strMessage;
    // CannotBind, CannotListen: errno of the bind or listen that failed; 0
    // when the port is out of range, so that no socket was made.
    int nSystemError = 0;

    bool Started() const { return outcome == StartOutcome::Started; }
};

// The start sequence after the Create step: checks, listening socket with
// backlog 5, UDP sender, log lines. The document must be stopped.
StartResult StartSimulator(CSimulatorDoc& doc, const SimulatorSettings& settings);

// The stop sequence after the Create step: closes every socket, ends
// real-time data and logs. The document must be started.
void StopSimulator(CSimulatorDoc& doc, const SimulatorSettings& settings);

bool IsStarted(const CSimulatorDoc& doc);

// The most latency, fixed and random part each, that aligned pacing takes: a
// report sent more than a minute after its instant tells a PDC nothing more.
inline constexpr std::chrono::nanoseconds kMaxLatency = std::chrono::minutes(1);

// Hands the stream's pacing to the document; the streaming thread lays its
// schedule out afresh at its next pass. False, changing nothing, when a
// latency part is negative or above kMaxLatency.
bool SetPacing(CSimulatorDoc& doc, const PacingSettings& pacing);

// Marks every frame with quality: the FRACSEC time-quality code, the sync
// error (STAT bit 13) in each PMU's STAT and, on a 2011 stream only, the
// time-quality bits 8-6 (2005 reserves them as zero; they are cleared).
void ApplyClockQuality(CSimulatorDoc& doc, const ClockQuality& quality);

// Following the machine's clock: the quality last applied, if any.
struct ClockFollower {
    std::optional<ClockQuality> applied;
};

// Applies the quality that reading (the kernel's clock, or nothing when it
// cannot be read: an unreliable clock) calls for, and logs it when it differs
// from the one applied before. True when it changed.
bool FollowSystemClock(CSimulatorDoc& doc, ClockFollower& follower,
                       const std::optional<KernelClockState>& reading);

// Announces a leap second for the stream, or withdraws it (nothing), and logs
// it: frames carry its FRACSEC bits, and the aligned grid follows the
// machine's clock through it without losing or repeating a report.
void SetLeapSecond(CSimulatorDoc& doc, const std::optional<LeapSecond>& leap);

// Following the machine's clock: when the kernel has a leap second pending
// (it happens at the end of the UTC day), announces it for the midnight after
// the calendar second now, unless that one is announced already. True when it
// announced it.
bool FollowKernelLeap(CSimulatorDoc& doc, const std::optional<KernelClockState>& reading,
                      std::int64_t now);

// The control surface: the window, the headless mode and document-file loading
// drive the document through these alone, on the user-interface thread, and
// each checks its values once. A value that is refused changes nothing.

struct StartSimulationResult {
    CreateResult sizes;  // the Create step's frame sizes, for the form
    StartResult start;
};

// The Start button: the Create step, then the start sequence. The document
// must be stopped.
StartSimulationResult StartSimulation(CSimulatorDoc& doc, const SimulatorSettings& settings);

// The Stop button: the Create step, then the stop sequence. The document must
// be started.
CreateResult StopSimulation(CSimulatorDoc& doc, const SimulatorSettings& settings);

enum class ControlStatus {
    Done,
    NoSuchPmu,        // the index is past the PMU set
    ValueOutOfRange,  // a flag, code or signal that the panel does not offer
};

struct StatChange {
    ControlStatus status;
    std::uint16_t wStat;  // the PMU's STAT word after the change, when Done
};

// STAT of the PMU at pmuIndex (0 for PMU.001). flag is one of the six flag
// bits 15 to 10; unlocked time is 0 to 3; trigger reason 0 to 7, as the panel
// offers them. Each change is one atomic read-modify-write of the STAT word, so
// a change made meanwhile by another thread (the clock quality) is kept.
StatChange SetStatFlag(CSimulatorDoc& doc, std::size_t pmuIndex, std::uint16_t flag, bool on);
StatChange SetUnlockedTime(CSimulatorDoc& doc, std::size_t pmuIndex, unsigned code);
StatChange SetTriggerReason(CSimulatorDoc& doc, std::size_t pmuIndex, unsigned code);

// The time-quality code of every frame: 0 to 11, or 15 (clock failure).
bool IsTimeQualityCode(std::int64_t code);
ControlStatus SetTimeQuality(CSimulatorDoc& doc, std::int32_t code);

// The output signal: 0 60Hz+Random, 1 60Hz+Sin(2*PI*t), 2 60Hz+Sin(2*PI*t)+3Sin(4*PI*t).
inline constexpr std::int32_t kOutputSignals = 3;
ControlStatus SetOutputSignal(CSimulatorDoc& doc, std::int32_t signal);

// Holds the data frames (held), whatever the PDCs ask, or lets them go again:
// the stream goes on at its next report.
void HoldData(CSimulatorDoc& doc, bool held);

// What a stream serves at one instant, for the window's Stream pane and the
// headless status and stats commands. TakeStreamSnapshot may be called from
// any thread, as often as a display refreshes: it copies the session list
// under the stream lock (a moment) and reads each counter once.
struct PdcSessionSnapshot {
    std::string strPeer;           // "a.b.c.d:port"
    bool bSendData;                // this PDC gets data frames
    std::int64_t nConnectedSince;  // calendar seconds
    std::uint64_t nFramesSent;     // frames handed to the connection, CFG-2 included
    std::uint64_t nBytesSent;
    std::uint64_t nFramesDropped;  // not sent: the connection had ended or overflowed
    std::size_t nQueuedBytes;      // waiting for the PDC to read
};

struct UdpDestinationSnapshot {
    std::string strAddress;  // "a.b.c.d:port"
    bool bMulticast;
    bool bSendData;  // the last data frame went to it
    std::uint64_t nDatagramsSent;
    std::uint64_t nDatagramsDropped;  // the kernel had no room, or refused the send
};

struct StreamSnapshot {
    std::int32_t nMaxPdcs;
    std::uint64_t nDataFramesSent;  // data frames built and sent since Start, each once
    // Aligned pacing only (nothing when bursts): frames sent more than half a
    // period late, and the lateness of each.
    std::optional<std::uint64_t> nLateFrames;
    std::optional<LatenessHistogram::Snapshot> lateness;
    std::string strUdpDestination;                        // the first one, "a.b.c.d:port", or empty
    std::vector<UdpDestinationSnapshot> udpDestinations;  // the form's first
    std::vector<PdcSessionSnapshot> sessions;             // oldest first
};

StreamSnapshot TakeStreamSnapshot(CSimulatorDoc& doc);
// The same, for a caller that must never wait on the streaming thread (the
// window): nothing when the stream lock is held at that moment.
std::optional<StreamSnapshot> TryTakeStreamSnapshot(CSimulatorDoc& doc);

// A loaded document file's parameters as the document keeps them: the remote
// port, and the rate and delay when the engine can run with them.
void HandOverFileParameters(CSimulatorDoc& doc, const DocumentFileRecord& record);

}  // namespace orvane
