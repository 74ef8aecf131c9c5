#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace orvane::soak {

// What a strict PDC learns from a CFG-2 frame to check the data frames by.
struct StreamLayout {
    std::uint32_t timeBase = 0;
    std::uint16_t dataRate = 0;
    std::size_t dataFrameSize = 0;
    // Offset within the data frame of each PMU's first digital word.
    std::vector<std::size_t> digitalOffsets;
};

// Reads a whole CFG-2 frame; false when it is not one or its CHK is wrong.
bool ParseConfig2(std::span<const std::uint8_t> frame, StreamLayout& layout);

struct StreamCounts {
    std::uint64_t received = 0;
    std::uint64_t malformed = 0;     // wrong SYNC, FRAMESIZE or CHK
    std::uint64_t outOfOrder = 0;    // time stamp not after the previous one
    std::uint64_t counterJumps = 0;  // a digital counter that did not step by one
    std::uint64_t lost = 0;          // frame slots skipped between received frames
};

// Checks data frames one by one against the layout.
class StreamChecker {
  public:
    explicit StreamChecker(StreamLayout layout) : m_layout(std::move(layout)) {}
    void Check(std::span<const std::uint8_t> frame);
    const StreamCounts& Counts() const { return m_counts; }

  private:
    StreamLayout m_layout;
    StreamCounts m_counts;
    bool m_first = true;
    std::int64_t m_lastSlot = 0;
    std::vector<std::uint16_t> m_lastDigital;
};

}  // namespace orvane::soak
