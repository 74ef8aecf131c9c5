#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capture/ConfigReader.h"
#include "capture/Packet.h"
#include "engine/Frame.h"

namespace orvane::capture {

struct Endpoint {
    std::uint32_t ip = 0;  // IPv4, host order
    std::uint16_t port = 0;
    bool operator==(const Endpoint&) const = default;
};

// "192.0.2.7:4712".
std::string EndpointText(const Endpoint& endpoint);

// A frame as the capture saw it whole: its bytes and the time stamp of the
// packet that brought its last byte.
struct CapturedFrame {
    std::vector<std::uint8_t> bytes;
    std::int64_t timeNs = 0;  // capture time, nanoseconds since the epoch
    std::size_t config = 0;   // index into CapturedFlow::configs (data frames)
    bool sizeMatches = true;  // as long as that configuration says
    // Of a frame with a wrong CHK: how many good data frames came before it.
    std::size_t after = 0;
};

// A configuration that governs data frames: a CFG-2, or a CFG-3 joined from
// its CONT_IDX pieces.
struct FlowConfig {
    frame::FrameType type = frame::FrameType::Config2;  // or Config3
    std::vector<std::uint8_t> bytes;  // the frame, or the CFG-3 frames one after another
    std::int64_t timeNs = 0;
    ConfigContent content;
};

struct FlowCounts {
    std::array<std::uint64_t, 8> framesByType{};  // good frames by SYNC's type field
    std::uint64_t badChk = 0;
    std::uint64_t sizeMismatch = 0;  // data frames of another size than their configuration's
    std::uint64_t dataBeforeConfig = 0;
    std::uint64_t tcpGaps = 0;  // places where TCP bytes are missing
    std::uint64_t missingBytes = 0;
    std::uint64_t reportGaps = 0;     // places where data frame stamps skip reports
    std::uint64_t missedReports = 0;  // reports skipped there, at the configuration's rate
    std::uint64_t skippedBytes = 0;   // passed over while finding frames again
    std::uint64_t retransmittedBytes = 0;
    std::uint64_t outOfOrderSegments = 0;
    std::uint64_t badConfigs = 0;  // configurations whose fields do not hold together
    std::uint64_t commands = 0;    // command frames sent to this flow's source by its peer
};

// One direction of a TCP connection or one UDP source-destination pair, in
// which at least one frame with a good CHK was found.
struct CapturedFlow {
    Endpoint source;
    Endpoint destination;
    Transport transport = Transport::Tcp;
    // The data frames' IDCODE; without data frames, the configuration's, else
    // the first frame's (a 2005 device may answer with the IDCODE the command
    // carried, which its data frames do not).
    std::uint16_t idCode = 0;
    std::uint8_t version = 0;           // SYNC's version: 1 for 2005, 2 for 2011
    std::vector<FlowConfig> configs;    // in capture order
    std::optional<std::string> header;  // the last header frame's text
    std::vector<std::uint8_t>
        config3;  // the last CFG-3 (frames one after another), governing or not
    std::vector<CapturedFrame> dataFrames;       // governed by a configuration, in order
    std::vector<CapturedFrame> earlyDataFrames;  // before any configuration, kept aside
    // Data frames whose CHK is wrong, after a configuration: a replay may send
    // them as they came. Not in dataFrames, which holds good frames only.
    std::vector<CapturedFrame> badChkDataFrames;
    FlowCounts counts;
};

// "192.0.2.7:4712 -> 192.0.2.9:50000 (TCP)", more put inside the brackets
// after the transport.
std::string FlowText(const CapturedFlow& flow, std::string_view more = {});

}  // namespace orvane::capture
