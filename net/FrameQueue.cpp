#include "net/FrameQueue.h"

#include <sys/socket.h>

#include <cerrno>

namespace orvane {
namespace {

// A send that retries an interrupted call; -1 with errno otherwise.
ssize_t SendSome(int fd, const std::uint8_t* bytes, std::size_t size) {
    ssize_t n;
    do {
        n = ::send(fd, bytes, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    return n;
}

bool WouldBlock() {
    return errno == EAGAIN || errno == EWOULDBLOCK;
}

}  // namespace

FrameQueue::Outcome FrameQueue::Send(int fd, std::span<const std::uint8_t> frame, SendPiece piece) {
    if (m_bBroken || fd < 0) {
        return Outcome::Closed;
    }
    if (m_bOverflow) {
        return Outcome::Overflow;
    }
    if (piece == SendPiece::Tail) {
        if (!m_bOpen) {
            // The peer has none of this frame: its byte stream stays whole.
            return Outcome::Skipped;
        }
        m_bOpen = false;
        // The rest of a frame whose start is out goes whatever the bound, and
        // so does what waited behind it, which was counted when it came.
        Outcome outcome = Write(fd, frame, true);
        if (outcome != Outcome::Closed && !m_parked.empty()) {
            const std::vector<std::uint8_t> parked = std::move(m_parked);
            m_parked.clear();
            if (Write(fd, parked, true) != Outcome::Sent) {
                outcome = m_bBroken ? Outcome::Closed : Outcome::Queued;
            }
        }
        return outcome;
    }
    if (m_bOpen) {
        // Nothing may come between a frame's two parts on the wire.
        if (Queued() + frame.size() > m_limit) {
            m_bOverflow = true;
            return Outcome::Overflow;
        }
        m_parked.insert(m_parked.end(), frame.begin(), frame.end());
        return Outcome::Queued;
    }
    const Outcome outcome = Write(fd, frame, false);
    if (piece == SendPiece::Head && (outcome == Outcome::Sent || outcome == Outcome::Queued)) {
        m_bOpen = true;
    }
    return outcome;
}

FrameQueue::Outcome FrameQueue::Write(int fd, std::span<const std::uint8_t> frame, bool anyBound) {
    std::size_t sent = 0;
    if (Sendable() == 0) {
        const ssize_t n = SendSome(fd, frame.data(), frame.size());
        if (n < 0 && !WouldBlock()) {
            m_bBroken = true;
            return Outcome::Closed;
        }
        sent = n > 0 ? static_cast<std::size_t>(n) : 0;
        if (sent == frame.size()) {
            return Outcome::Sent;
        }
    }
    // Part of the bytes sent means the queue was empty, and their rest (a
    // frame, or a coalesced block of them) is taken
    // whatever the bound; otherwise all of them fit or none goes.
    if (!anyBound && sent == 0 && Queued() + frame.size() > m_limit) {
        m_bOverflow = true;
        return Outcome::Overflow;
    }
    if (m_head > 0 && m_head == m_bytes.size()) {
        m_bytes.clear();
        m_head = 0;
    }
    m_bytes.insert(m_bytes.end(), frame.begin() + static_cast<std::ptrdiff_t>(sent), frame.end());
    return Outcome::Queued;
}

bool FrameQueue::Drain(int fd) {
    while (Sendable() > 0 && !m_bBroken) {
        const ssize_t n = SendSome(fd, m_bytes.data() + m_head, Sendable());
        if (n < 0 && WouldBlock()) {
            break;
        }
        if (n <= 0) {
            m_bBroken = true;
            break;
        }
        m_head += static_cast<std::size_t>(n);
    }
    if (m_bBroken || Sendable() == 0) {
        m_bytes.clear();
        m_head = 0;
    } else if (m_head > m_limit / 2) {
        // Compacting only past half the bound keeps the copying to at most
        // once per half a queue sent.
        m_bytes.erase(m_bytes.begin(), m_bytes.begin() + static_cast<std::ptrdiff_t>(m_head));
        m_head = 0;
    }
    return !m_bBroken;
}

void FrameQueue::Clear() {
    m_bytes.clear();
    m_bytes.shrink_to_fit();
    m_head = 0;
    m_bOpen = false;
    m_parked.clear();
    m_parked.shrink_to_fit();
}

}  // namespace orvane
