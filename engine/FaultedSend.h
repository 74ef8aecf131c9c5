#pragma once

#include <cstddef>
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
    std::uint32_t frames = 1;  // frames the bytes carry: more than one for a coalesced block
    // Not 0: the bytes go out in two writes, the second from this byte on and
    // gapMs after the first.
    std::size_t splitAt = 0;
    double gapMs = 0.0;
};

// Turns each report's finished frame and the faults planned for it into the
// sends that carry it: none for a drop, two for a duplicate, damaged bytes for
// a bad check word, a wrong FRAMESIZE or a truncation, a delay, and a frame
// held back to go after the next report's (a run of them goes out reversed,
// each after the one that follows it). Frames of a coalesce run that go out at
// their slot are gathered into blocks of framesPerSend, each one send, and a
// split frame is marked with the place of its cut. Pure: no socket, clock or
// thread.
//
// A reorder run holds its frames until it ends, and a run may last a million
// reports: at most kMaxHeldFrames are held. The frame that finds the hold
// full goes out at its slot, as the next report's frame of the latest held
// one, and the held frames follow it; the run goes on from the report after.
class FaultedSend {
  public:
    // 1024 frames of the largest size a FRAMESIZE allows (65535 bytes) come
    // to 64 MiB, and at 60 reports per second they span 17 s, far more than
    // the reordering window of any PDC.
    static constexpr std::size_t kMaxHeldFrames = 1024;

    // Appends to `out` the sends due at this report's slot.
    void Push(const scenario::FrameFaults& faults, std::span<const std::uint8_t> frame,
              std::vector<FaultedEmission>& out);

    // Whether frames are held back, to go after the next report's.
    bool Holding() const { return !m_held.empty(); }
    std::size_t HeldFrames() const { return m_held.size(); }
    // Frames gathered into a coalesced block that has not gone out yet.
    std::uint32_t BlockFrames() const { return m_block.frames; }
    // Reorder runs cut short because the hold was full, since construction.
    std::uint64_t RunsCut() const { return m_nRunsCut; }

    // Appends the open block and then the held frames, latest first, e.g.
    // when the stream ends, so that none is lost.
    void Flush(std::vector<FaultedEmission>& out);

  private:
    void MakeSends(const scenario::FrameFaults& faults, std::span<const std::uint8_t> frame);
    void ReleaseHeld();
    void CloseBlock(std::vector<FaultedEmission>& out);

    std::vector<FaultedEmission> m_held;   // in report order, at most kMaxHeldFrames
    std::vector<FaultedEmission> m_ready;  // this report's sends, before coalescing
    FaultedEmission m_block{{}, 0.0, 0};   // the coalesced block being gathered
    std::uint64_t m_nRunsCut = 0;
};

}  // namespace orvane
