#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace orvane::capture {

// Where whole frames go as they are cut out of a byte stream.
class FrameSink {
  public:
    virtual ~FrameSink() = default;
    // A frame that starts with SYNC and is as long as its FRAMESIZE says;
    // chkGood: its CHK matches the bytes before it.
    virtual void OnFrame(std::span<const std::uint8_t> frame, bool chkGood) = 0;
};

// Cuts a stream of IEEE C37.118 frames, as TCP delivers it or as one UDP
// datagram holds it, into frames. In step, each frame follows the one before;
// after missing bytes or bytes that do not start a frame, the cutter looks for
// the next SYNC byte whose FRAMESIZE and CHK check out (a CRC match by chance
// is one in 65536 per candidate) and counts the bytes it passes over.
class FrameCutter {
  public:
    void Add(std::span<const std::uint8_t> bytes, FrameSink& sink);
    // Bytes are missing here: the frame being gathered is lost.
    void Gap();
    // No more bytes come: a last frame whose CHK is bad is handed on, the
    // rest of an unfinished one is counted as skipped.
    void End(FrameSink& sink);

    std::uint64_t SkippedBytes() const { return m_skipped; }
    // Bytes held for a frame whose end has not come yet (never more than one
    // largest frame and one segment).
    std::size_t Held() const { return m_held.size(); }

  private:
    // Cuts what it can from bytes; returns how many were used up.
    std::size_t Cut(std::span<const std::uint8_t> bytes, bool atEnd, FrameSink& sink);

    std::vector<std::uint8_t> m_held;
    bool m_inStep = true;
    std::uint64_t m_skipped = 0;
};

}  // namespace orvane::capture
