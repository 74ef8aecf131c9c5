#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "control/Command.h"
#include "engine/FrameLayout.h"
#include "engine/Lateness.h"
#include "engine/LeapSecond.h"
#include "scenario/Event.h"

namespace orvane::control {

// One PMU's STAT word, by its station name.
struct PmuStat {
    std::string station;
    std::uint16_t stat = 0;
};

enum class UdpData { On, Off, FollowsPdcs };

struct UdpStatus {
    std::string address;  // "a.b.c.d:port"
    bool multicast = false;
    UdpData data = UdpData::FollowsPdcs;
    std::uint64_t datagrams = 0;
    std::uint64_t dropped = 0;
};

struct PdcStatus {
    std::string peer;  // "a.b.c.d:port"
    bool data = false;
    std::uint64_t frames = 0;  // handed to the connection, answers included
    std::uint64_t bytes = 0;
    std::uint64_t dropped = 0;  // frames the connection could not take
    std::size_t queued = 0;     // bytes waiting for the PDC to read
};

// A relayed device as its stream shows it.
struct RelayStatus {
    std::string device;  // HOST:PORT as --relay named it
    bool up = false;     // its data frames are coming
    std::uint64_t frames = 0;
    std::uint64_t awayFrames = 0;  // data-invalid frames sent while it was away
    std::uint64_t reconnects = 0;
    std::uint64_t badFrames = 0;         // with a bad CHK: data forwarded, answers dropped
    std::uint64_t foreignDatagrams = 0;  // from another address, dropped
    // From each frame's last byte read to its hand-over to the PDC connections.
    std::uint64_t latencyCount = 0;
    std::int64_t latencySumNs = 0;
    std::int64_t latencyMaxNs = 0;
    std::int64_t LatencyMeanUs() const {
        return latencyCount == 0 ? 0
                                 : latencySumNs / static_cast<std::int64_t>(latencyCount) / 1000;
    }
};

// One stream as `stream K status` shows it.
struct StreamStatus {
    std::int64_t stream = 0;
    std::uint16_t port = 0;  // TCP; 0 while it listens on none
    bool udpOnly = false;    // no TCP listener: port is the stream's UDP socket's
    std::uint16_t idCode = 0;
    bool data = true;  // not held by the data command
    std::uint64_t framesSent = 0;
    std::optional<std::uint64_t> late;  // when the stream counts late frames
    std::int32_t timeQuality = 0;
    std::int32_t signal = 0;
    std::vector<PmuStat> pmus;
    bool scenario = false;  // it plays a scenario
    std::uint32_t fired = 0;
    std::uint32_t pending = 0;
    std::vector<UdpStatus> udp;
    std::vector<PdcStatus> pdcs;
    std::optional<RelayStatus> relay;  // a relayed device's stream
};

// The figures of the process, for `status` and `stats`.
struct Figures {
    std::size_t streams = 0;
    std::int64_t firstStream = 0;  // the number of the process's first stream
    std::size_t pdcs = 0;
    std::size_t pdcsWithData = 0;
    std::uint64_t frames = 0;  // data frames built and sent, each once
    std::optional<std::uint64_t> late;
    // Late frames per worker thread, when the streams are spread over several.
    std::vector<std::uint64_t> workerLate;
    // Of every frame, when the process measures lateness (aligned reports).
    std::optional<LatenessHistogram::Snapshot> lateness;
    std::uint64_t bytes = 0;
    std::uint64_t dropped = 0;
    std::size_t queued = 0;
    std::size_t udp = 0;  // UDP destinations
    std::uint64_t udpSent = 0;
    std::uint64_t udpDropped = 0;
    std::uint64_t pdcsDropped = 0;
    std::size_t scenarioStreams = 0;
    std::uint64_t fired = 0;
    std::uint64_t pending = 0;
    // Streams with frames late since the figures before, or a PDC queue over
    // half full.
    std::vector<std::int64_t> behind;
};

// What a running process offers the live commands: its streams, numbered
// from FirstStream() on, each of them controlled and read on its own. Every
// call comes from the one thread that reads the commands; index i counts
// from 0 within the process.
class ControlTarget {
  public:
    virtual ~ControlTarget() = default;

    virtual std::int64_t FirstStream() const = 0;
    virtual std::size_t StreamCount() const = 0;

    virtual std::size_t PmuCount(std::size_t i) = 0;
    // Changes PMU pmu's STAT word (pmu below PmuCount(i)) by one atomic
    // read-modify-write; returns the word after and the PMU's station name.
    struct StatEdit {
        enum class Part { Flag, UnlockedTime, TriggerReason } part = Part::Flag;
        std::uint16_t flag = 0;
        bool on = false;
        unsigned value = 0;
    };
    virtual PmuStat EditStat(std::size_t i, std::size_t pmu, const StatEdit& edit) = 0;
    virtual void SetTimeQuality(std::size_t i, std::int32_t code) = 0;
    virtual void SetSignal(std::size_t i, std::int32_t signal) = 0;
    virtual void SetLeap(std::size_t i, const std::optional<LeapSecond>& leap) = 0;
    virtual bool PlaysScenario(std::size_t i) = 0;
    // Where stream i's data frames come from whole, as they came, when they
    // are not built here (e.g. "a capture"): their STAT words, time quality
    // and values are then theirs. Empty for a built stream.
    virtual std::string WholeFramesFrom(std::size_t) { return {}; }
    // Whether the stream's data frames go on its PDCs' TCP connections, as
    // the faults that shape TCP writes need.
    virtual bool SendsOnTcp(std::size_t i) = 0;
    // The stream plays a scenario and has every PMU the event names.
    virtual void Fire(std::size_t i, const scenario::Event& event) = 0;
    virtual void SetData(std::size_t i, bool on) = 0;
    // Streams from to to - 1 change, each from its next data frame, or
    // none does. Load: they play scenario, its replay files read from folder
    // (name names it in messages); Start: the loaded scenario's timeline
    // begins afresh; Clear: back to the output signal. Empty when done, else
    // why nothing changed.
    struct ScenarioChange {
        ScenarioAction action = ScenarioAction::Clear;
        const scenario::Scenario* scenario = nullptr;  // for Load
        std::string folder;
        std::string name;
    };
    virtual std::string ChangeScenario(std::size_t from, std::size_t to,
                                       const ScenarioChange& change) = 0;

    virtual StreamStatus Status(std::size_t i) = 0;
    // Copies the stream's latest data frame and the layout it was built with
    // into out, reusing its storage; empty bytes while none went out.
    virtual void LastDataFrame(std::size_t i, SentFrameSlot::Frame& out) = 0;
    // The figures of the whole process.
    virtual Figures ProcessFigures() = 0;
    // Lines to add to the stats answer (a truth file's figures); empty: none.
    virtual std::string MoreStats() { return {}; }
};

}  // namespace orvane::control
