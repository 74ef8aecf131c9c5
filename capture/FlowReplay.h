#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "capture/CapturedFlow.h"
#include "engine/FrameLayout.h"
#include "model/PmuDescription.h"

namespace orvane::capture {

// Where a replayed flow's frames are placed in time: on the stream's grid at
// the flow's rate, or as the capture spaced them (each frame as much later
// after its stamp as it was captured, beyond the flow's earliest).
enum class ReplayTiming { Grid, Captured };
// What becomes of a data frame the capture holds damaged (a wrong CHK, a size
// its configuration does not give) and of reports missing from it: replayed as
// they were, or left out and the gap closed.
enum class ReplayFaults { Keep, Skip };

struct ReplayOptions {
    ReplayTiming timing = ReplayTiming::Grid;
    ReplayFaults faults = ReplayFaults::Keep;
};

struct ReplayFrame {
    std::vector<std::uint8_t> bytes;  // as captured
    std::int64_t report = 0;          // its place in the replay, from 0
    std::int64_t lateNs = 0;          // captured timing: sent this long after its instant
};

// What was found in the flow and what the replay does with it.
struct ReplayCounts {
    std::uint64_t frames = 0;         // data frames replayed
    std::uint64_t badChk = 0;         // with a wrong CHK, found
    std::uint64_t sizeMismatch = 0;   // of another size than the configuration's, found
    std::uint64_t gaps = 0;           // places where the stamps skip reports
    std::uint64_t missedReports = 0;  // reports skipped there
    std::uint64_t outOfOrder = 0;     // stamped at or before the frame before them
    std::uint64_t otherConfig = 0;    // under a later, different configuration: not replayed
    std::uint64_t beforeConfig = 0;   // before any configuration: not replayed
};

// One flow of a capture made ready to serve as a stream: the configuration
// its first data frames follow, what a PDC's commands are answered with, and
// its data frames, each on the report of the replay it is sent at.
struct FlowReplay {
    std::string name;  // "192.0.2.7:4712 -> 192.0.2.9:50000 (TCP)"
    std::uint16_t idCode = 0;
    std::uint8_t version = 0;
    std::int16_t dataRate = 0;
    FrameLayout layout;
    // The PMUs the configuration describes, for the stream's names, STAT and
    // the answers that the capture does not hold.
    std::vector<PmuDescription> pmus;
    std::vector<std::uint8_t> config2;  // as captured; empty: only a CFG-3 was
    std::vector<std::uint8_t> config3;  // the frames, as captured; may be empty
    std::optional<std::string> header;
    std::vector<ReplayFrame> frames;  // in report order, one a report at most
    std::int64_t reports = 0;         // the replay's length in reports: the last one's + 1
    ReplayCounts counts;
};

// Makes a flow ready to replay; nothing when it has no data frame to replay.
// Keep: each frame on the report its stamp gives, counted from the first (a
// frame stamped at or before the one before it follows it on the next report),
// damaged frames as they came. Skip: damaged frames left out, the others on
// consecutive reports.
std::optional<FlowReplay> PrepareReplay(const CapturedFlow& flow, const ReplayOptions& options);

// Writes frame into out (at least as long) stamped soc + fraction / TIME_BASE,
// its time-quality and leap bits kept; a CHK that was wrong stays wrong by the
// same bits. Returns its size.
std::size_t RestampFrame(std::span<const std::uint8_t> frame, std::uint32_t soc,
                         std::uint32_t fraction, std::span<std::uint8_t> out);

// One line about a replay: what it is and what was found, e.g. "flow 0
// 192.0.2.7:4712 -> 192.0.2.9:50000 (TCP): IDCODE 7, 2011, 2 PMUs, 60 frames/s,
// 3600 data frames over 3602 reports; 2 bad CHK kept; 1 gap of 2 reports kept".
std::string DescribeReplay(const FlowReplay& replay, const ReplayOptions& options);

}  // namespace orvane::capture
