#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "engine/UdpDestination.h"
#include "net/Socket.h"

namespace orvane::fleet {

// Where a fleet's data frames go by UDP, as the single stream's options say
// it: the stream at place k of this process sends to each address here with
// k added to its port. Empty: data goes on the PDCs' TCP connections.
struct FleetUdpSettings {
    std::vector<sockaddr_in> unicast;
    std::vector<sockaddr_in> multicast;
    std::int32_t multicastTtl = 1;
    in_addr multicastInterface{};  // INADDR_ANY: the kernel's choice
    // UDP data to every destination from the start, with no PDC and no command.
    bool spontaneous = false;
    // CFG-2 on every flow every so many seconds (0: at data on only); -1: only
    // on flows with a switch of their own, at data on, and every 60 s when
    // spontaneous.
    std::int32_t configEverySec = -1;

    bool Used() const { return !unicast.empty() || !multicast.empty(); }
};

// Empty when the destinations of `streams` streams all have ports that fit
// 16 bits; otherwise the line naming the first one that does not.
std::string UdpRefusal(const FleetUdpSettings& settings, std::int64_t streams);

// One fleet stream's UDP side: its socket, bound to the stream's TCP port
// number so that a PDC tells the streams apart by source port as it does real
// devices, and its destinations with their data switches.
class FleetUdp {
  public:
    // Opens the socket on localPort for the stream at place `place` of the
    // process; empty when it holds, otherwise the line that says why not.
    std::string Open(const FleetUdpSettings& settings, std::int64_t place, std::uint16_t localPort);

    int Handle() const { return m_socket.Handle(); }
    std::uint16_t LocalPort() const { return m_socket.LocalPort(); }
    const UdpDestinations& Destinations() const { return m_arrDestinations; }

    // Pacing thread: whether any destination takes data now (pdcDataOn: a TCP
    // PDC of the stream has turned data on).
    bool TakesAny(bool pdcDataOn) const;
    // Pacing thread: the frame of report soc to every destination that takes
    // it, a CFG-2 made by config first where one is due.
    void Deliver(std::span<const std::uint8_t> frame, std::uint32_t soc, bool pdcDataOn,
                 const std::function<std::vector<std::uint8_t>()>& config);
    // Pacing thread, when no frame is built: each flow starts afresh, CFG-2
    // first, when data comes back.
    void Idle();

    // I/O loop: reads at most kDatagramsPerNotice datagrams and hands each
    // one from a unicast destination's exact address to obey; anyone else's
    // is ignored and logged once per sender, with the stream's name.
    void Receive(const std::string& streamName,
                 const std::function<void(CUdpDestination&, std::span<const std::uint8_t>)>& obey);
    // Any thread: one answer frame to a destination.
    void Reply(CUdpDestination& destination, std::span<const std::uint8_t> frame);

    std::uint64_t DatagramsSent() const;
    std::uint64_t DatagramsDropped() const;

  private:
    CUdpSocket m_socket;
    UdpDestinations m_arrDestinations;
    ConfigSchedule m_schedule;
    IgnoredSenders m_ignored;              // I/O loop only
    std::vector<std::uint8_t> m_received;  // I/O loop only
};

}  // namespace orvane::fleet
