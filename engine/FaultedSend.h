#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "scenario/FaultPlan.h"

namespace orvane {

// One send of a data frame: its bytes and how long after the report's slot
// they go out (0: at the slot, in the order given).
struct FaultedEmission {
    std::vector<std::uint8_t> bytes;
    double delayMs = 0.0;
};

// Turns each report's finished frame and the faults planned for it into the
// sends that carry it: none for a drop, two for a duplicate, damaged bytes for
// a bad check word, a wrong FRAMESIZE or a truncation, a delay, and a frame
// held back to go after the next report's (a run of them goes out reversed,
// each after the one that follows it). Pure: no socket, clock or thread.
class FaultedSend {
  public:
    // Appends to `out` the sends due at this report's slot.
    void Push(const scenario::FrameFaults& faults, std::span<const std::uint8_t> frame,
              std::vector<FaultedEmission>& out);

    // Whether frames are held back, to go after the next report's.
    bool Holding() const { return !m_held.empty(); }

    // Appends the held frames, latest first, e.g. when the stream ends, so
    // that none is lost.
    void Flush(std::vector<FaultedEmission>& out);

  private:
    std::vector<FaultedEmission> m_held;  // in report order
};

}  // namespace orvane
