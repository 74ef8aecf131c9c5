#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace orvane {

// The bytes of whole frames that a stream connection's peer has not taken
// yet. A frame goes out at once when nothing waits before it; what the kernel
// does not take joins the queue, and a frame that does not fit is neither
// sent nor queued, so a PDC never receives part of one. Not synchronised:
// its owner holds its own lock around every call, and no call waits.
class FrameQueue {
  public:
    enum class Outcome {
        Sent,      // the kernel took the whole frame
        Queued,    // the frame, or its unsent rest, waits in the queue
        Overflow,  // the frame does not fit: nothing of it was sent or queued
        Closed,    // the connection has failed; nothing was sent
    };

    explicit FrameQueue(std::size_t limit) : m_limit(limit) {}

    // Hands one frame to socket fd (non-blocking, no SIGPIPE). Once Overflow
    // or Closed, every later frame gets the same.
    Outcome Send(int fd, std::span<const std::uint8_t> frame);
    // Sends from the head while the kernel takes bytes; false once the
    // connection has failed.
    bool Drain(int fd);

    std::size_t Queued() const { return m_bytes.size() - m_head; }
    bool Overflowed() const { return m_bOverflow; }
    bool Broken() const { return m_bBroken; }
    std::size_t Limit() const { return m_limit; }
    // Lets go of what waits, and of its memory.
    void Clear();

  private:
    const std::size_t m_limit;
    std::vector<std::uint8_t> m_bytes;
    std::size_t m_head = 0;  // bytes of m_bytes already sent
    bool m_bOverflow = false;
    bool m_bBroken = false;
};

}  // namespace orvane
