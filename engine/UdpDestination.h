#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "net/Socket.h"

namespace orvane {

// One UDP destination of the data frames: a PDC's unicast address and port,
// or a multicast group. Its owner alone sets its data switch; the thread that
// streams sends to it; the counters are atomics so that a snapshot may read
// them from any thread.
struct CUdpDestination {
    enum class Kind { Unicast, Multicast };
    enum class DataSwitch {
        FollowPdc,  // data while a TCP PDC has turned it on, as the form's destination always did
        On,         // turned on by its own command, or from Start in spontaneous mode
        Off,        // turned off by its own command
    };

    sockaddr_in address{};
    std::string strAddress;  // "a.b.c.d:port"
    Kind kind = Kind::Unicast;
    std::atomic<DataSwitch> eData{DataSwitch::FollowPdc};
    std::atomic<std::uint64_t> nDatagramsSent{0};
    std::atomic<std::uint64_t> nDatagramsDropped{0};
    // Streaming thread: whether the last frame went to it, and the SOC of the
    // last CFG-2 it got on its flow (-1: none since its data went on).
    std::atomic<bool> bHadData{false};
    std::atomic<std::int64_t> nConfigSoc{-1};

    // Any thread: one datagram, counted; true when the kernel took it.
    bool Send(CSocket& socket, std::span<const std::uint8_t> frame);
};

using UdpDestinations = std::vector<std::shared_ptr<CUdpDestination>>;

std::shared_ptr<CUdpDestination> MakeUdpDestination(const sockaddr_in& address,
                                                    CUdpDestination::Kind kind);

// When the UDP flows carry a CFG-2 of their own, so that a PDC that only
// listens (and tshark) can decode the data frames.
struct ConfigSchedule {
    // Destinations that follow a TCP PDC's data switch get one at data on as
    // well (destinations with a switch of their own always do).
    bool bFollowersToo = false;
    std::int32_t nEverySec = 0;  // repeated every so many seconds of SOC; 0: at data on only
};

// Whether a destination takes data frames now.
bool TakesData(const CUdpDestination& destination, bool pdcDataOn);

// Whether a destination that takes the frame of report soc gets a CFG-2 before it.
bool ConfigDue(const CUdpDestination& destination, std::uint32_t soc,
               const ConfigSchedule& schedule);

// Whether any destination that takes data now is due a CFG-2 before the
// frame of report soc: the caller builds one only then.
bool AnyConfigDue(const UdpDestinations& destinations, std::uint32_t soc, bool pdcDataOn,
                  const ConfigSchedule& schedule);

// One finished frame of report soc as a datagram to every destination that
// takes data, config first to those due one (config empty: none was due).
// Never waits: a datagram the kernel has no room for is lost and counted.
// Returns how many destinations the frame went to.
std::size_t SendToDestinations(CSocket& socket, const UdpDestinations& destinations,
                               std::span<const std::uint8_t> frame, std::uint32_t soc,
                               bool pdcDataOn, const ConfigSchedule& schedule,
                               std::span<const std::uint8_t> config);

// The unicast destination whose address and port are exactly the sender's:
// only it may send commands by UDP. Empty for anyone else.
std::shared_ptr<CUdpDestination> CommandDestinationOf(const UdpDestinations& destinations,
                                                      const sockaddr_in& sender);

// A bounded batch per notice, so that a flood of datagrams cannot hold the
// loop; the rest are reported again at once.
inline constexpr int kDatagramsPerNotice = 64;

// Senders of datagrams that are no destination: each is logged once, and the
// list stays bounded whoever sends.
class IgnoredSenders {
  public:
    // True the first time a sender is seen, while fewer than kRemembered are.
    bool FirstTime(const std::string& sender);
    void Clear() { m_arrSenders.clear(); }

  private:
    static constexpr std::size_t kRemembered = 64;
    std::vector<std::string> m_arrSenders;
};

}  // namespace orvane
