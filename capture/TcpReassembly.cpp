#include "capture/TcpReassembly.h"

#include <algorithm>

namespace orvane::capture {

void TcpReassembly::Segment(std::uint32_t seq, bool syn, std::span<const std::uint8_t> payload,
                            ByteSink& sink) {
    if (syn) {
        // The SYN takes one sequence number; data on a SYN is not sent by
        // the stacks PMUs and PDCs run on.
        if (!m_started) {
            m_started = true;
            m_isn = seq + 1;
        }
        return;
    }
    if (payload.empty()) {
        return;
    }
    if (!m_started) {
        // A capture begun mid-connection starts at its first segment.
        m_started = true;
        m_isn = seq;
    }
    // Sequence numbers wrap: the distance from the next byte expected, as a
    // signed 32-bit difference, places the segment in the 64-bit stream.
    const auto expected = static_cast<std::uint32_t>(m_isn + m_delivered);
    const std::int64_t distance = static_cast<std::int32_t>(seq - expected);
    const std::int64_t begin = static_cast<std::int64_t>(m_delivered) + distance;
    const std::int64_t end = begin + static_cast<std::int64_t>(payload.size());
    if (end <= static_cast<std::int64_t>(m_delivered)) {
        m_retransmitted += payload.size();
        return;
    }
    if (begin <= static_cast<std::int64_t>(m_delivered)) {
        const auto seen = static_cast<std::size_t>(static_cast<std::int64_t>(m_delivered) - begin);
        m_retransmitted += seen;
        Deliver(payload.subspan(seen), sink);
        Drain(sink, true);
        return;
    }
    const auto at = static_cast<std::uint64_t>(begin);
    auto it = m_waiting.find(at);
    if (it == m_waiting.end()) {
        m_waiting.emplace(at, std::vector<std::uint8_t>(payload.begin(), payload.end()));
        m_waitingBytes += payload.size();
    } else if (it->second.size() < payload.size()) {
        m_waitingBytes += payload.size() - it->second.size();
        m_retransmitted += it->second.size();
        it->second.assign(payload.begin(), payload.end());
    } else {
        m_retransmitted += payload.size();
    }
    while (m_waitingBytes > kMaxWaitingBytes) {
        SkipToWaiting(sink);
    }
}

void TcpReassembly::Finish(ByteSink& sink) {
    while (!m_waiting.empty()) {
        SkipToWaiting(sink);
    }
}

void TcpReassembly::Deliver(std::span<const std::uint8_t> bytes, ByteSink& sink) {
    m_delivered += bytes.size();
    sink.OnBytes(bytes);
}

void TcpReassembly::Drain(ByteSink& sink, bool filled) {
    while (!m_waiting.empty() && m_waiting.begin()->first <= m_delivered) {
        auto node = m_waiting.extract(m_waiting.begin());
        const std::vector<std::uint8_t>& bytes = node.mapped();
        m_waitingBytes -= bytes.size();
        const std::uint64_t end = node.key() + bytes.size();
        if (end <= m_delivered) {
            m_retransmitted += bytes.size();
            continue;
        }
        const auto seen = static_cast<std::size_t>(m_delivered - node.key());
        m_retransmitted += seen;
        if (filled) {
            ++m_outOfOrder;  // it came before bytes that did come later
        }
        Deliver(std::span<const std::uint8_t>(bytes).subspan(seen), sink);
    }
}

void TcpReassembly::SkipToWaiting(ByteSink& sink) {
    if (m_waiting.empty()) {
        return;
    }
    const std::uint64_t next = m_waiting.begin()->first;
    if (next > m_delivered) {
        sink.OnGap(next - m_delivered);
        m_delivered = next;
    }
    Drain(sink, false);
}

}  // namespace orvane::capture
