#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/Frame.h"
#include "model/PMU.h"

namespace orvane {

// What the bytes of a stream's data frames mean: the configuration its CFG-2
// announces (IDCODE, FORMAT, PHNMR, ANNMR, DGNMR, PHUNIT, ANUNIT, FNOM per
// PMU), taken from the same PMU set the CFG-2 is built from, with the names a
// reader shows beside the values.
struct PhasorLayout {
    std::string name;
    std::int32_t type = 0;   // 0 voltage, 1 current
    std::uint32_t unit = 0;  // PHUNIT factor, 10^-5 V or A per bit of an integer value
};

struct AnalogLayout {
    std::string name;
    std::int32_t factor = 0;  // ANUNIT's signed 24-bit factor
};

struct PmuLayout {
    std::string station;
    std::uint16_t idCode = 0;
    std::uint16_t format = 0;
    std::uint16_t nominalFreq = 60;
    std::uint16_t cfgCnt = 0;
    std::vector<PhasorLayout> phasors;
    std::vector<AnalogLayout> analogs;
    std::size_t digitals = 0;
};

struct FrameLayout {
    std::uint8_t version = frame::kVersion;
    std::uint16_t idCode = 1;  // of the data frames
    std::uint32_t timeBase = 1000000;
    std::vector<PmuLayout> pmus;
};

FrameLayout LayoutOf(std::span<const std::unique_ptr<CPMU>> pmus, std::uint8_t version,
                     std::uint16_t idCode, std::uint32_t timeBase);

// Whether layout still reads frames of this PMU set: every field that places
// or scales a value agrees, and so does each station name. Allocates nothing,
// so the streaming thread may ask for every frame.
bool LayoutDescribes(const FrameLayout& layout, std::span<const std::unique_ptr<CPMU>> pmus,
                     std::uint8_t version, std::uint16_t idCode);

// The last data frame that really went out to a PDC or a UDP destination, and
// the layout it was built with. The streaming thread publishes each frame it
// sends; the window copies the newest a few times a second. The lock is held
// only while one side copies the bytes, never across a build or a send, so
// neither side waits for the other's work.
class SentFrameSlot {
  public:
    struct Frame {
        std::vector<std::uint8_t> bytes;  // empty until a frame of this run went out
        std::shared_ptr<const FrameLayout> layout;
        std::uint64_t run = 0;  // changes at every Clear
    };

    // Streaming thread: keeps frame as the newest one sent.
    void Publish(std::span<const std::uint8_t> frame, std::shared_ptr<const FrameLayout> layout);
    // A new run (Start): nothing from the run before is shown again.
    void Clear();
    // Any thread: copies the newest frame into out, reusing its storage.
    void CopyTo(Frame& out) const;
    // Streaming thread: true once after each Clear, so that the layout is
    // taken afresh for a new run, names and all.
    bool TakeNewRun() { return m_bNewRun.exchange(false); }

  private:
    mutable std::mutex m_cs;  // guards m_frame
    Frame m_frame;
    std::atomic<bool> m_bNewRun{false};
};

}  // namespace orvane
