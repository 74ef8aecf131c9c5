/*
 * Maps event kinds and status flags to their names in scenario files, sorts kinds into groups,
 * narrows a scenario to one stream and checks an event's values. CheckEvent relies on the grouping
 * of IsSignalEvent to decide whether a count matters. FirstTcpOnlyEvent finds an event that cannot
 * go out by UDP, and TcpOnlyRefusal turns its index into a message, so both have to be given the
 * same scenario. The functions change nothing they are given and keep no state.
 */
#include "scenario/Event.h"

#include <algorithm>
#include <cmath>

#include "model/Stat.h"

namespace orvane::scenario {
namespace {

struct KindEntry {
    EventKind kind;
    std::string_view name;
};

// Read in both directions, by KindName and KindFromName. A new kind needs a row here: without one
// it prints as "unknown", a word that KindFromName does not accept.
constexpr KindEntry kKindNames[] = {
    {EventKind::FreqStep, "freq-step"},
    {EventKind::FreqRamp, "freq-ramp"},
    {EventKind::Oscillation, "oscillation"},
    {EventKind::PhaseJump, "phase-jump"},
    {EventKind::MagStep, "mag-step"},
    {EventKind::Sag, "sag"},
    {EventKind::Noise, "noise"},
    {EventKind::Drop, "drop"},
    {EventKind::Delay, "delay"},
    {EventKind::Duplicate, "duplicate"},
    {EventKind::Reorder, "reorder"},
    {EventKind::BadCrc, "bad-crc"},
    {EventKind::BadSize, "bad-size"},
    {EventKind::Truncate, "truncate"},
    {EventKind::Coalesce, "coalesce"},
    {EventKind::Split, "split"},
    {EventKind::StatBurst, "stat-burst"},
    {EventKind::TimeQuality, "time-quality"},
    {EventKind::ConfigChange, "config-change"},
};

struct FlagEntry {
    std::string_view name;
    std::uint16_t bit;
};

constexpr FlagEntry kFlagNames[] = {
    {"data-error", stat::kDataError},   {"pmu-error", stat::kPmuError},
    {"sync-error", stat::kSyncError},   {"data-sorting", stat::kDataSorting},
    {"pmu-trigger", stat::kPmuTrigger}, {"conf-changed", stat::kConfChanged},
};

}  // namespace

std::string_view KindName(EventKind kind) {
    for (const KindEntry& entry : kKindNames) {
        if (entry.kind == kind) {
            return entry.name;
        }
    }
    return "unknown";
}

std::optional<EventKind> KindFromName(std::string_view name) {
    for (const KindEntry& entry : kKindNames) {
        if (entry.name == name) {
            return entry.kind;
        }
    }
    return std::nullopt;
}

// Separates the kinds that alter the played signal from those that act on reports. A kind not
// listed falls under default, and CheckEvent then demands a valid count of it.
bool IsSignalEvent(EventKind kind) {
    switch (kind) {
        case EventKind::FreqStep:
        case EventKind::FreqRamp:
        case EventKind::Oscillation:
        case EventKind::PhaseJump:
        case EventKind::MagStep:
        case EventKind::Sag:
        case EventKind::Noise:
            return true;
        default:
            return false;
    }
}

// These two change how frames are divided among sends, which a TCP byte stream allows; a UDP
// datagram keeps its own bounds.
bool NeedsTcp(EventKind kind) {
    return kind == EventKind::Coalesce || kind == EventKind::Split;
}

// The all flag outweighs the list. Without it an empty list selects nothing.
bool Selection::Contains(std::uint32_t number) const {
    return all || std::find(numbers.begin(), numbers.end(), number) != numbers.end();
}

// Copies the events that concern the stream, in their old order, with the seed and replays
// unchanged. Positions may shift: if event 0 is for another stream, event 1 becomes event 0 of the
// copy, so an index into one scenario does not fit the other.
Scenario ForStream(const Scenario& scenario, std::uint32_t stream) {
    Scenario own{scenario.seed, {}, scenario.replays};
    for (const Event& event : scenario.events) {
        if (event.streams.Contains(stream)) {
            own.events.push_back(event);
        }
    }
    return own;
}

// True as soon as one event is limited to certain streams; false for a scenario without events.
bool NamesStreams(const Scenario& scenario) {
    return std::any_of(scenario.events.begin(), scenario.events.end(),
                       [](const Event& event) { return !event.streams.all; });
}

// Covers the streams from firstStream up to, but not including, firstStream + streams. With 5 and
// 3 these are 5, 6 and 7, so an event for stream 8 alone does not count. With no streams the range
// is empty and the result is nullopt, even for an event that applies to all. The 64-bit parameters
// keep the sum from wrapping at the top of the 32-bit stream numbers.
std::optional<std::size_t> FirstTcpOnlyEvent(const Scenario& scenario, std::int64_t firstStream,
                                             std::int64_t streams) {
    for (std::size_t i = 0; i < scenario.events.size(); ++i) {
        const Event& event = scenario.events[i];
        if (!NeedsTcp(event.kind)) {
            continue;
        }
        if (event.streams.all && streams > 0) {
            return i;
        }
        for (const std::uint32_t n : event.streams.numbers) {
            if (n >= firstStream && n < firstStream + streams) {
                return i;
            }
        }
    }
    return std::nullopt;
}

// The index counts from 0 and must lie within scenario.events, as it is not tested here. Without a
// file name, a split at index 2 starts the message with "scenario: /events/2: split needs".
std::string TcpOnlyRefusal(const Scenario& scenario, std::size_t index, std::string_view fileName) {
    return (fileName.empty() ? std::string("scenario") : std::string(fileName)) + ": /events/" +
           std::to_string(index) + ": " + std::string(KindName(scenario.events[index].kind)) +
           " needs the data frames on the PDC's TCP connection, and this stream sends them by "
           "UDP";
}

// The name has to match exactly, in lower case and with hyphens. An unknown one gives nullopt,
// which a caller can tell from any bit value.
std::optional<std::uint16_t> StatFlagFromName(std::string_view name) {
    for (const FlagEntry& entry : kFlagNames) {
        if (entry.name == name) {
            return entry.bit;
        }
    }
    return std::nullopt;
}

namespace {

// Both bounds belong to the range, and NaN and the infinities are refused. Where 0 is a bound but
// not allowed, the caller has to test for it as well.
bool Within(double value, double low, double high) {
    return std::isfinite(value) && value >= low && value <= high;
}

std::optional<EventProblem> Problem(std::string_view field, std::string expected) {
    return EventProblem{field, std::move(expected)};
}

}  // namespace

// Returns the first problem found, or nullopt when the event can be used. The time and the PMU and
// phasor numbers are checked for every kind, then the values its kind uses, and last the count.
// Values that belong to other kinds are not looked at, so a duration on a frequency step passes
// whatever it holds.
std::optional<EventProblem> CheckEvent(const Event& event) {
    if (!Within(event.at, 0.0, kMaxSeconds)) {
        return Problem("at", "seconds from 0 to 1e9");
    }
    for (const std::uint32_t n : event.pmus.numbers) {
        if (n < 1 || n > 65535) {
            return Problem("pmu", "PMU numbers from 1 to 65535");
        }
    }
    for (const std::uint32_t n : event.phasors.numbers) {
        if (n < 1 || n > 65535) {
            return Problem("phasors", "phasor numbers from 1 to 65535");
        }
    }
    switch (event.kind) {
        case EventKind::FreqStep:
            if (!Within(event.deltaHz, -kMaxDeviationHz, kMaxDeviationHz)) {
                return Problem("delta_hz", "a frequency change from -10 to 10 Hz");
            }
            break;
        case EventKind::FreqRamp:
            if (!Within(event.rocofHzS, -100.0, 100.0)) {
                return Problem("rocof_hz_s", "a rate of change from -100 to 100 Hz/s");
            }
            // The rate was checked just before, so the product is finite. It is the total change
            // of the ramp: 2 Hz/s for 5 s ends 10 Hz away and passes, for 6 s it ends 12 Hz away
            // and is refused. abs applies the same limit to falling ramps.
            if (!Within(event.duration, 0.0, kMaxSeconds) || event.duration == 0.0 ||
                std::abs(event.rocofHzS * event.duration) > kMaxDeviationHz) {
                return Problem("duration_s",
                               "seconds above 0, and a ramp that ends within 10 Hz of its start");
            }
            break;
        case EventKind::Oscillation:
            if (!Within(event.modeHz, 0.0, 100.0) || event.modeHz == 0.0) {
                return Problem("mode_hz", "a mode frequency above 0 and up to 100 Hz");
            }
            if (!Within(event.amplitudeHz, -kMaxDeviationHz, kMaxDeviationHz)) {
                return Problem("amplitude_hz", "an amplitude from -10 to 10 Hz");
            }
            if (!Within(event.damping, 0.0, 1000.0)) {
                return Problem("damping_per_s", "a decay rate from 0 to 1000 per second");
            }
            break;
        case EventKind::PhaseJump:
            if (!Within(event.angleDeg, -360.0, 360.0)) {
                return Problem("angle_deg", "an angle from -360 to 360 degrees");
            }
            break;
        case EventKind::MagStep:
            // A relative change of -1 takes away the whole magnitude, so a lower one would turn
            // its sign.
            if (!Within(event.deltaPu, -1.0, 10.0)) {
                return Problem("delta_pu", "a relative change from -1 to 10");
            }
            break;
        case EventKind::Sag:
            if (!Within(event.depthPu, 0.0, 1.0)) {
                return Problem("depth_pu", "a depth from 0 to 1");
            }
            if (!Within(event.duration, 0.0, kMaxSeconds)) {
                return Problem("duration_s", "seconds from 0 to 1e9");
            }
            if (!Within(event.recovery, 0.0, kMaxSeconds)) {
                return Problem("recovery_s", "seconds from 0 to 1e9");
            }
            break;
        case EventKind::Noise:
            if (!Within(event.sigmaPu, 0.0, 1.0)) {
                return Problem("sigma_pu", "a standard deviation from 0 to 1");
            }
            if (!Within(event.sigmaDeg, 0.0, 180.0)) {
                return Problem("sigma_deg", "a standard deviation from 0 to 180 degrees");
            }
            // One of the two deviations is enough: 0 with 0.5 degrees passes. With both at 0 there
            // would be no noise, and the problem is reported under sigma_pu.
            if (event.sigmaPu == 0.0 && event.sigmaDeg == 0.0) {
                return Problem("sigma_pu", "sigma_pu or sigma_deg above 0");
            }
            if (!Within(event.duration, 0.0, kMaxSeconds)) {
                return Problem("duration_s", "seconds from 0 (for good) to 1e9");
            }
            break;
        case EventKind::Delay:
            if (!Within(event.delayMs, 0.0, 60000.0) || event.delayMs == 0.0) {
                return Problem("delay_ms", "milliseconds above 0 and up to 60000");
            }
            break;
        case EventKind::BadSize:
            if (event.sizeDelta == 0 || event.sizeDelta < -65535 || event.sizeDelta > 65535) {
                return Problem("size_delta", "a change from -65535 to 65535 other than 0");
            }
            break;
        case EventKind::Truncate:
            // Only the upper end is tested, since 0 is a valid entry that stands for half the
            // frame.
            if (event.cutBytes > 65535) {
                return Problem("cut_bytes", "bytes from 0 (half the frame) to 65535");
            }
            break;
        case EventKind::Coalesce:
            if (event.framesPerSend < 2 || event.framesPerSend > kMaxFramesPerSend) {
                return Problem("frames_per_send", "frames per send from 2 to 100");
            }
            break;
        case EventKind::Split:
            if (!Within(event.gapMs, 0.0, 60000.0)) {
                return Problem("gap_ms", "milliseconds from 0 to 60000");
            }
            // The limit is one less than the 65535 of the size checks above, so even a frame of
            // 65535 bytes keeps a byte for the second part.
            if (event.headBytes > 65534) {
                return Problem("head_bytes", "bytes from 0 (half the frame) to 65534");
            }
            break;
        case EventKind::StatBurst:
            if (event.statBits == 0) {
                return Problem("flags", "one or more STAT flags");
            }
            break;
        case EventKind::TimeQuality:
            // Codes 12 to 14 form a gap in the valid range: 11 and 15 pass, 12 and 16 do not.
            if (event.code > 15 || (event.code >= 12 && event.code <= 14)) {
                return Problem("code", "a time-quality code from 0 to 11, or 15");
            }
            if (!Within(event.duration, 0.0, kMaxSeconds)) {
                return Problem("duration_s", "seconds from 0 (for good) to 1e9");
            }
            break;
        case EventKind::ConfigChange:
            if (!Within(event.warn, 0.0, 3600.0)) {
                return Problem("warn_s", "seconds from 0 to 3600");
            }
            break;
        // Drop, Duplicate, Reorder and BadCrc arrive here; they have no value of their own beyond
        // the count checked next.
        default:
            break;
    }
    // Signal events skip this test, so their count may hold anything. TimeQuality and ConfigChange
    // are not signal events and need a valid count besides their seconds.
    if (!IsSignalEvent(event.kind) && (event.count < 1 || event.count > kMaxCount)) {
        return Problem("count", "a count of reports from 1 to 1000000");
    }
    return std::nullopt;
}

}  // namespace orvane::scenario
