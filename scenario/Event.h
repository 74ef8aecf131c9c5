#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::scenario {

inline constexpr double kMaxSeconds = 1e9;
inline constexpr double kMaxDeviationHz = 10.0;
inline constexpr std::uint32_t kMaxCount = 1000000;

// What an event does. The first group shapes the signal every PMU measures,
// the second acts on the frames that carry it.
enum class EventKind {
    FreqStep,
    FreqRamp,
    Oscillation,
    PhaseJump,
    MagStep,
    Sag,
    Noise,
    Drop,
    Delay,
    Duplicate,
    Reorder,
    BadCrc,
    BadSize,
    Truncate,
    Coalesce,
    Split,
    StatBurst,
    TimeQuality,
    ConfigChange,
};

inline constexpr EventKind kAllEventKinds[] = {
    EventKind::FreqStep,  EventKind::FreqRamp,    EventKind::Oscillation,  EventKind::PhaseJump,
    EventKind::MagStep,   EventKind::Sag,         EventKind::Noise,        EventKind::Drop,
    EventKind::Delay,     EventKind::Duplicate,   EventKind::Reorder,      EventKind::BadCrc,
    EventKind::BadSize,   EventKind::Truncate,    EventKind::Coalesce,     EventKind::Split,
    EventKind::StatBurst, EventKind::TimeQuality, EventKind::ConfigChange,
};

// The name a scenario file and a live command use, e.g. "freq-step".
std::string_view KindName(EventKind kind);
std::optional<EventKind> KindFromName(std::string_view name);
bool IsSignalEvent(EventKind kind);
// Whether the kind shapes the writes on a PDC's TCP connection, which a UDP
// stream does not have: each datagram carries one frame whole.
bool NeedsTcp(EventKind kind);

// The most frames one coalesced write carries: 100 frames of the largest size
// a FRAMESIZE allows are 6.4 MiB, and at 60 reports per second they span
// well over a second, more than any PDC waits for a frame.
inline constexpr std::uint32_t kMaxFramesPerSend = 100;

// PMUs or phasors an event applies to: all of them, or the listed numbers
// (counted from 1).
struct Selection {
    bool all = true;
    std::vector<std::uint32_t> numbers;

    static Selection All() { return {}; }
    static Selection Of(std::vector<std::uint32_t> list) { return {false, std::move(list)}; }
    bool Contains(std::uint32_t number) const;
    bool operator==(const Selection&) const = default;
};

// The STAT flags a burst can set, by the names the headless "flag" command uses.
std::optional<std::uint16_t> StatFlagFromName(std::string_view name);

// One event as a file or a command states it. Only the fields of its kind
// count; the others keep their defaults. Times are seconds, frequencies hertz,
// angles degrees, magnitudes fractions of the nominal magnitude ("pu").
struct Event {
    EventKind kind = EventKind::FreqStep;
    double at = 0.0;                  // seconds after data on
    std::optional<std::int64_t> utc;  // or this UTC instant, nanoseconds since 1970
    Selection pmus;
    Selection phasors;  // PhaseJump, MagStep, Sag, Noise
    // The streams of a fleet it applies to, by the number in their names
    // ("Stream 17" is 17, counted over the whole fleet); a process that runs
    // one stream runs stream 0.
    Selection streams;

    double deltaHz = 0.0;      // FreqStep
    double rocofHzS = 0.0;     // FreqRamp
    double duration = 0.0;     // FreqRamp, Sag (held depth), Noise and TimeQuality (0: for good)
    double modeHz = 0.0;       // Oscillation
    double amplitudeHz = 0.0;  // Oscillation
    double damping = 0.0;      // Oscillation: decay rate of the amplitude, 1/s
    double angleDeg = 0.0;     // PhaseJump
    double deltaPu = 0.0;      // MagStep
    double depthPu = 0.0;      // Sag: how far the magnitude falls
    double recovery = 0.0;     // Sag: seconds of linear recovery after the held depth
    double sigmaPu = 0.0;      // Noise on magnitudes
    double sigmaDeg = 0.0;     // Noise on angles

    std::uint32_t count = 1;          // stream faults: consecutive reports affected
    double delayMs = 0.0;             // Delay
    std::int32_t sizeDelta = 1;       // BadSize: added to FRAMESIZE
    std::uint32_t cutBytes = 0;       // Truncate: bytes cut from the end; 0 cuts half the frame
    std::uint32_t framesPerSend = 2;  // Coalesce: frames written to the connection at once
    double gapMs = 0.0;               // Split: between the two parts of a frame
    std::uint32_t headBytes = 0;      // Split: bytes in the first part; 0 sends half the frame
    std::uint16_t statBits = 0;       // StatBurst
    std::uint32_t code = 0;           // TimeQuality
    double warn = 60.0;               // ConfigChange: seconds of STAT bit 10 before it
    std::optional<std::uint16_t> newPhasors;  // ConfigChange: the new shape, where it differs
    std::optional<std::uint16_t> newAnalogs;
    std::optional<std::uint16_t> newDigitals;
};

// A problem with an event's values: the field (as a scenario file names it)
// and what it should have been.
struct EventProblem {
    std::string_view field;
    std::string expected;
};

// Checks the ranges of the fields of the event's kind.
std::optional<EventProblem> CheckEvent(const Event& event);

// Recorded values that replace the signal of some PMUs (see Replay.h): a
// CSV file, or one PMU of one flow of a packet capture.
struct ReplaySource {
    Selection pmus;
    std::string file;  // as written; relative to the scenario file's folder
    bool loop = true;
    // A capture's only: the flow by its index in the capture (needed when
    // several carry data frames), and the PMU of its configuration from 1
    // (unset: the number of the PMU it replaces).
    std::optional<std::uint32_t> flow;
    std::optional<std::uint16_t> sourcePmu;
};

struct Scenario {
    std::uint64_t seed = 0;
    std::vector<Event> events;
    std::vector<ReplaySource> replays;
};

// The scenario as stream number `stream` plays it: the events whose streams
// include it.
Scenario ForStream(const Scenario& scenario, std::uint32_t stream);
// Whether any event names the streams it applies to.
bool NamesStreams(const Scenario& scenario);

// The first event that needs the PDC's TCP connection (NeedsTcp) and applies
// to one of the streams numbered firstStream to firstStream + streams - 1, by
// its place in the list; none if no such event.
std::optional<std::size_t> FirstTcpOnlyEvent(const Scenario& scenario, std::int64_t firstStream,
                                             std::int64_t streams);
// The line that refuses such an event where the data frames go by UDP, e.g.
// "lab.json: /events/2: coalesce needs the data frames on the PDC's TCP
// connection, and this stream sends them by UDP"; fileName may be empty.
std::string TcpOnlyRefusal(const Scenario& scenario, std::size_t index, std::string_view fileName);

}  // namespace orvane::scenario
