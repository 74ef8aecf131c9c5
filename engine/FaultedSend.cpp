/*
 * Applies the faults planned for a report to its frame and decides what is sent at that slot. Push
 * has MakeSends put the report's emissions into m_ready, then passes them to the caller or gathers
 * them in m_block. m_held and m_block outlive a call, so reports must be pushed in order and Flush
 * called at the end to get the remainder.
 */
#include "engine/FaultedSend.h"

#include "engine/FrameFaults.h"

namespace orvane {
namespace {

// Where a split frame is cut: after headBytes, or in half, and never so that
// a part is empty.
std::size_t SplitPoint(std::size_t size, std::uint32_t headBytes) {
    // Fewer than two bytes cannot make two parts, and 0 marks the send as unsplit.
    if (size < 2) {
        return 0;
    }
    // For 5 bytes, headBytes 0 cuts at 2, and headBytes 9 is brought back to 4 so that one byte is
    // left for the second write.
    const std::size_t at = headBytes == 0 ? size / 2 : headBytes;
    return at >= size ? size - 1 : at;
}

}  // namespace

void FaultedSend::MakeSends(const scenario::FrameFaults& faults,
                            std::span<const std::uint8_t> frame) {
    if (faults.drop) {
        // A frame held back for this one goes out in its place.
        ReleaseHeld();
        return;
    }
    FaultedEmission emission{{frame.begin(), frame.end()}, faults.delayMs};
    if (faults.sizeDelta != 0) {
        frame::SetWrongFrameSize(emission.bytes, faults.sizeDelta);
    }
    if (faults.corruptCheckWord) {
        frame::CorruptCheckWord(emission.bytes);
    }
    // Truncation follows the other damage, which works on the whole frame, and precedes the split,
    // whose cut must lie within the bytes that remain.
    if (faults.truncate) {
        emission.bytes.resize(frame::TruncatedLength(emission.bytes.size(), faults.cutBytes));
    }
    if (faults.split) {
        emission.splitAt = SplitPoint(emission.bytes.size(), faults.headBytes);
        emission.gapMs = faults.gapMs;
    }
    // The copy is queued before the swap is looked at, so a frame both duplicated and swapped goes
    // out once now and once later.
    if (faults.duplicate) {
        m_ready.push_back(emission);
    }
    if (faults.swapWithNext) {
        if (m_held.size() < kMaxHeldFrames) {
            m_held.push_back(std::move(emission));
            return;
        }
        ++m_nRunsCut;
    }
    // The current frame goes ahead of the held ones; with 1 and 2 held, frame 3 gives 3, 2, 1.
    m_ready.push_back(std::move(emission));
    ReleaseHeld();
}

void FaultedSend::Push(const scenario::FrameFaults& faults, std::span<const std::uint8_t> frame,
                       std::vector<FaultedEmission>& out) {
    m_ready.clear();
    MakeSends(faults, frame);
    const bool coalescing = faults.framesPerSend >= 2;
    // A block left open by an earlier run goes out before this report's sends, which keeps the
    // frames in order.
    if (!coalescing) {
        CloseBlock(out);
    }
    for (FaultedEmission& emission : m_ready) {
        // A delayed frame keeps its own instant, outside any block.
        if (!coalescing || emission.delayMs > 0.0) {
            out.push_back(std::move(emission));
            continue;
        }
        m_block.bytes.insert(m_block.bytes.end(), emission.bytes.begin(), emission.bytes.end());
        m_block.frames += emission.frames;
        // Tested after each frame, because a duplicate or released frames can fill more than one
        // block within a single report.
        if (m_block.frames >= faults.framesPerSend) {
            CloseBlock(out);
        }
    }
    if (coalescing && faults.closeBlock) {
        CloseBlock(out);
    }
}

void FaultedSend::ReleaseHeld() {
    while (!m_held.empty()) {
        m_ready.push_back(std::move(m_held.back()));
        m_held.pop_back();
    }
}

void FaultedSend::CloseBlock(std::vector<FaultedEmission>& out) {
    if (m_block.frames == 0) {
        return;
    }
    out.push_back(std::move(m_block));
    // The count is set to 0 explicitly, as a default emission counts one frame and would pass for
    // an open block.
    m_block = FaultedEmission{{}, 0.0, 0};
}

void FaultedSend::Flush(std::vector<FaultedEmission>& out) {
    CloseBlock(out);
    while (!m_held.empty()) {
        out.push_back(std::move(m_held.back()));
        m_held.pop_back();
    }
}

}  // namespace orvane
