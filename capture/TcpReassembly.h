#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <vector>

namespace orvane::capture {

// Where the bytes of one direction of a TCP connection go, in stream order.
class ByteSink {
  public:
    virtual ~ByteSink() = default;
    virtual void OnBytes(std::span<const std::uint8_t> bytes) = 0;
    // missing bytes never seen come before the next OnBytes.
    virtual void OnGap(std::uint64_t missing) = 0;
};

// Puts one direction's segments back in sequence order as a capture saw them:
// bytes seen before (retransmissions, overlaps) are dropped, a segment that
// comes early waits for those before it, and bytes the capture never saw
// become a gap once waiting can no longer fill them: at the end, or when more
// than a window's worth of bytes waits behind them.
class TcpReassembly {
  public:
    static constexpr std::size_t kMaxWaitingBytes = 4u << 20;

    void Segment(std::uint32_t seq, bool syn, std::span<const std::uint8_t> payload,
                 ByteSink& sink);
    // The connection is over (or the capture is): what waits is handed on,
    // with gaps where bytes are missing.
    void Finish(ByteSink& sink);
    // A new connection on the same addresses (a SYN with another sequence).
    bool Started() const { return m_started; }
    std::uint32_t InitialSeq() const { return m_isn; }

    std::uint64_t RetransmittedBytes() const { return m_retransmitted; }
    // Segments that came before bytes that precede them and were then put in place.
    std::uint64_t OutOfOrderSegments() const { return m_outOfOrder; }

  private:
    void Deliver(std::span<const std::uint8_t> bytes, ByteSink& sink);
    // filled: the bytes before the waiting segments came after them.
    void Drain(ByteSink& sink, bool filled);
    void SkipToWaiting(ByteSink& sink);

    bool m_started = false;
    std::uint32_t m_isn = 0;        // the sequence number of stream offset 0
    std::uint64_t m_delivered = 0;  // stream offset of the next byte expected
    std::map<std::uint64_t, std::vector<std::uint8_t>> m_waiting;  // by stream offset
    std::size_t m_waitingBytes = 0;
    std::uint64_t m_retransmitted = 0;
    std::uint64_t m_outOfOrder = 0;
};

}  // namespace orvane::capture
