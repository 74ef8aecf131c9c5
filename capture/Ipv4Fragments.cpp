/*
 * Collects the fragments of IPv4 datagrams and returns a datagram from the call that completes it.
 * Add checks a fragment's lengths before it touches any state, then files the data under the
 * addresses, protocol and identification that the fragments of one datagram share. m_pending holds
 * the parts and m_order the keys in the order they were begun; both must name the same keys, so
 * each insert or erase in one has its partner in the other.
 */
#include "capture/Ipv4Fragments.h"

#include <algorithm>

#include "engine/Frame.h"

namespace orvane::capture {
namespace {

constexpr std::size_t kBlock = 8;  // IPv4 fragment offsets count 8-byte blocks
constexpr std::size_t kMaxDatagram = 65535;

}  // namespace

std::optional<std::vector<std::uint8_t>> Ipv4Reassembly::Add(
    std::span<const std::uint8_t> fragment) {
    if (fragment.size() < 20) {
        return std::nullopt;
    }
    const std::size_t headerLength = std::size_t{fragment[0] & 0x0Fu} * 4;
    if (headerLength < 20 || headerLength > fragment.size()) {
        return std::nullopt;
    }
    // The top bits are flags and the low 13 the offset: 0x20B9 says that more follow and that the
    // data starts at block 185, byte 1480.
    const std::uint16_t flags = frame::GetU16(&fragment[6]);
    const bool more = (flags & 0x2000) != 0;
    const std::size_t offset = std::size_t{flags & 0x1FFFu} * kBlock;
    const std::span<const std::uint8_t> data = fragment.subspan(headerLength);
    const std::size_t end = offset + data.size();
    // IEEE 791: every fragment but the last carries whole blocks.
    if (end + headerLength > kMaxDatagram || (more && data.size() % kBlock != 0)) {
        return std::nullopt;
    }
    const Key key{frame::GetU32(&fragment[12]), frame::GetU32(&fragment[16]), fragment[9],
                  frame::GetU16(&fragment[4])};
    auto [it, added] = m_pending.try_emplace(key);
    if (added) {
        m_order.push_back(key);
        // The new key is at the back of m_order, so giving up the front one leaves the iterator
        // just obtained valid.
        if (m_pending.size() > kMaxPending) {
            m_pending.erase(m_order.front());
            m_order.pop_front();
            ++m_givenUp;
        }
    }
    Pending& p = it->second;
    if (offset == 0) {
        p.header.assign(fragment.begin(),
                        fragment.begin() + static_cast<std::ptrdiff_t>(headerLength));
    }
    if (!more) {
        p.total = end;
    }
    if (p.payload.size() < end) {
        p.payload.resize(end);
        // Rounded up, as the last block may be short: an end of 2964 needs 371 blocks.
        p.have.resize((end + kBlock - 1) / kBlock, false);
    }
    for (std::size_t block = offset / kBlock; block * kBlock < end; ++block) {
        if (!p.have[block]) {
            const std::size_t from = block * kBlock;
            const std::size_t to = std::min(from + kBlock, end);
            std::copy(data.begin() + static_cast<std::ptrdiff_t>(from - offset),
                      data.begin() + static_cast<std::ptrdiff_t>(to - offset),
                      p.payload.begin() + static_cast<std::ptrdiff_t>(from));
            p.have[block] = true;
        }
    }
    // The size test keeps the datagram open when data has reached past the end that the last
    // fragment gave.
    if (!p.total || p.header.empty() || p.payload.size() != *p.total ||
        !std::all_of(p.have.begin(), p.have.end(), [](bool b) { return b; })) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> whole = std::move(p.header);
    whole.insert(whole.end(), p.payload.begin(), p.payload.end());
    // The header checksum stays as the first fragment had it; DecodeIpv4 does not read it.
    frame::PutU16(&whole[2], static_cast<std::uint16_t>(whole.size()));
    frame::PutU16(&whole[6], 0);
    m_pending.erase(it);
    m_order.erase(std::find(m_order.begin(), m_order.end(), key));
    return whole;
}

}  // namespace orvane::capture
