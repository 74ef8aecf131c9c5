#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/FrameLayout.h"
#include "engine/StreamThread.h"

namespace orvane::relay {

// What the relay asks of the device, as a PDC asks it.
inline constexpr std::uint16_t kCmdDataOff = 0x0001;
inline constexpr std::uint16_t kCmdDataOn = 0x0002;
inline constexpr std::uint16_t kCmdHeader = 0x0003;
inline constexpr std::uint16_t kCmdConfig1 = 0x0004;
inline constexpr std::uint16_t kCmdConfig2 = 0x0005;
inline constexpr std::uint16_t kCmdConfig3 = 0x0006;
inline constexpr std::size_t kCommandFrameSize = 18;

// A command frame without extended data into out (at least
// kCommandFrameSize bytes); returns its size.
std::size_t BuildCommandFrame(std::span<std::uint8_t> out, std::uint16_t idCode, std::uint16_t cmd,
                              std::uint32_t soc, std::uint32_t fraction, std::uint8_t version);

// A data frame of layout that carries no measurement: every PMU's STAT says
// its data is not valid (bit 15), and each phasor, FREQ, DFREQ and analog
// holds IEEE C37.118's "no data" value, NaN as a float or 0x8000 as a 16-bit
// integer; digital words are 0 (no input asserted). Returns its size, 0 when
// out is too small.
std::size_t BuildNoDataFrame(std::span<std::uint8_t> out, const FrameLayout& layout,
                             std::uint32_t soc, std::uint32_t fraction);

// The waits between attempts to reach the device: 0.5 s, doubling up to 8 s,
// and 0.5 s again once the device has given a good CFG-2.
class ReconnectBackoff {
  public:
    static constexpr std::int64_t kFirstNs = 500'000'000;
    static constexpr std::int64_t kMostNs = 8'000'000'000;

    std::int64_t NextNs() {
        const std::int64_t wait = m_nextNs;
        m_nextNs = wait * 2 > kMostNs ? kMostNs : wait * 2;
        return wait;
    }
    void Reset() { m_nextNs = kFirstNs; }

  private:
    std::int64_t m_nextNs = kFirstNs;
};

// How long the device may send nothing before it counts as gone: five report
// periods, and never less than 2 s.
std::int64_t SilenceLimitNs(std::int16_t rate);

// "HOST:PORT" split; nothing when the port is not 1 to 65535 or a part is
// missing.
struct RelayEndpoint {
    std::string host;
    std::uint16_t port = 0;
};
std::optional<RelayEndpoint> ParseRelayEndpoint(std::string_view text);

// The IPv4 address of endpoint (a name or dotted decimal), asked of the
// resolver once; empty error when it holds, else the line that says why.
std::optional<sockaddr_in> ResolveRelayEndpoint(const RelayEndpoint& endpoint, std::string& error);

}  // namespace orvane::relay
