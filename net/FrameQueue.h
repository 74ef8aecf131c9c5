#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace orvane {

// What one hand-over to a stream connection is: whole frames (one frame, or
// a block of them written at once), or one of the two parts of a frame
// written apart.
enum class SendPiece : std::uint8_t {
    Whole,
    Head,  // a frame's first part: nothing else may follow on the wire but ...
    Tail,  // ... its second part
};

// The bytes of whole frames that a stream connection's peer has not taken
// yet. A frame goes out at once when nothing waits before it; what the kernel
// does not take joins the queue, and a frame that does not fit is neither
// sent nor queued, so a PDC never receives part of one. Bytes handed over in
// one call go out in one write when nothing waits, and nothing comes between
// them. Between a frame's first part and its second, whatever else is handed
// over waits behind the second part. Not synchronised: its owner holds its
// own lock around every call, and no call waits.
class FrameQueue {
  public:
    enum class Outcome {
        Sent,      // the kernel took the whole frame
        Queued,    // the frame, or its unsent rest, waits in the queue
        Overflow,  // the frame does not fit: nothing of it was sent or queued
        Closed,    // the connection has failed; nothing was sent
        Skipped,   // a second part whose first this connection never took
    };

    explicit FrameQueue(std::size_t limit) : m_limit(limit) {}

    // Hands bytes to socket fd (non-blocking, no SIGPIPE). Once Overflow or
    // Closed, every later hand-over gets the same.
    Outcome Send(int fd, std::span<const std::uint8_t> frame, SendPiece piece = SendPiece::Whole);
    // Sends from the head while the kernel takes bytes; false once the
    // connection has failed.
    bool Drain(int fd);

    // Every byte that waits, those behind an open frame included.
    std::size_t Queued() const { return m_bytes.size() - m_head + m_parked.size(); }
    // The bytes that may go as soon as the socket takes them: what a writer
    // waits for the socket to be writable for.
    std::size_t Sendable() const { return m_bytes.size() - m_head; }
    bool Overflowed() const { return m_bOverflow; }
    bool Broken() const { return m_bBroken; }
    std::size_t Limit() const { return m_limit; }
    // Lets go of what waits, and of its memory.
    void Clear();

  private:
    // Sends or queues bytes behind what waits; within the bound unless
    // `anyBound` (the rest of what is partly out already).
    Outcome Write(int fd, std::span<const std::uint8_t> bytes, bool anyBound);

    const std::size_t m_limit;
    std::vector<std::uint8_t> m_bytes;
    std::size_t m_head = 0;              // bytes of m_bytes already sent
    bool m_bOpen = false;                // a frame's first part went out, its second not yet
    std::vector<std::uint8_t> m_parked;  // handed over while open, to follow the second part
    bool m_bOverflow = false;
    bool m_bBroken = false;
};

}  // namespace orvane
