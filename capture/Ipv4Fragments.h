#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <span>
#include <tuple>
#include <vector>

namespace orvane::capture {

// Puts IPv4 datagrams that were cut into fragments back together, as a LAN
// capture holds a configuration frame larger than the link's MTU sent by UDP.
// Fragments may come in any order; where two overlap, the bytes that came
// first stay. Pure: packets in, datagrams out.
class Ipv4Reassembly {
  public:
    // Datagrams under way at once; past it the oldest is given up.
    static constexpr std::size_t kMaxPending = 64;

    // Takes one fragment: a whole IPv4 packet, header first, whose MF flag or
    // fragment offset is set. Returns the datagram once its last missing
    // piece has come: the first fragment's header (its length and fragment
    // fields made those of a whole datagram) and every byte of the payload.
    std::optional<std::vector<std::uint8_t>> Add(std::span<const std::uint8_t> fragment);

    // Datagrams begun whose fragments never all came (those given up
    // included).
    std::uint64_t Incomplete() const { return m_givenUp + m_pending.size(); }

  private:
    // Source, destination, protocol, identification.
    using Key = std::tuple<std::uint32_t, std::uint32_t, std::uint8_t, std::uint16_t>;
    struct Pending {
        std::vector<std::uint8_t> header;   // the first fragment's, once it came
        std::vector<std::uint8_t> payload;  // grown to the furthest end seen
        std::vector<bool> have;             // per 8-byte block of the payload
        std::optional<std::size_t> total;   // the payload's length, once the last came
    };

    std::map<Key, Pending> m_pending;
    std::deque<Key> m_order;  // oldest first, for the bound
    std::uint64_t m_givenUp = 0;
};

}  // namespace orvane::capture
