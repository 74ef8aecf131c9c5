#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/ConfigFrame.h"
#include "engine/Frame.h"
#include "support/PmuSet.h"

namespace orvane::test {

// Frames of one small stream written by the tests themselves: the CFG-2 of
// one PMU of the Create shape at 30 frames/s, and its data frames.
inline constexpr std::uint16_t kStreamIdCode = 1;
inline constexpr std::uint16_t kStreamRate = 30;
inline constexpr std::uint32_t kStreamSoc = 1700000000;
inline constexpr std::uint32_t kStreamTimeBase = 1000000;

inline std::vector<std::uint8_t> StreamConfig(int pmus = 1, std::uint32_t soc = kStreamSoc) {
    const auto set = MakePmuSet(pmus);
    std::vector<std::uint8_t> frame(frame::kMaxFrameSize);
    frame.resize(BuildConfigFrame(frame, set, {kStreamIdCode, soc, kStreamTimeBase, kStreamRate}));
    return frame;
}

// IEEE C37.118: a Create-shape PMU's block is STAT (2), six float polar
// phasors (6 x 8), float FREQ and DFREQ (2 x 4), three float analogs (3 x 4)
// and one digital word (2); the frame adds the header (14) and CHK (2).
inline constexpr std::size_t DataSize(int pmus = 1) {
    return 14 + static_cast<std::size_t>(pmus) * (2 + 6 * 8 + 2 * 4 + 3 * 4 + 2) + 2;
}

// Report `report` of the stream, its values bytes all `fill`.
inline std::vector<std::uint8_t> StreamData(int report, int pmus = 1, std::uint8_t fill = 0x11) {
    std::vector<std::uint8_t> f(DataSize(pmus), fill);
    frame::FrameWriter w(f);
    const std::uint32_t fraction =
        static_cast<std::uint32_t>((report % kStreamRate) * kStreamTimeBase / kStreamRate);
    w.Header(frame::Sync(frame::FrameType::Data), kStreamIdCode,
             kStreamSoc + static_cast<std::uint32_t>(report / kStreamRate), fraction);
    w.Skip(f.size() - 16);
    w.Finish();
    return f;
}

inline std::vector<std::uint8_t> Joined(const std::vector<std::vector<std::uint8_t>>& frames) {
    std::vector<std::uint8_t> all;
    for (const auto& f : frames) {
        all.insert(all.end(), f.begin(), f.end());
    }
    return all;
}

}  // namespace orvane::test
