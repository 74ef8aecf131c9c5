/*
 * Sends one stream's data frames over UDP to a set of unicast and multicast destinations and
 * passes on the command datagrams that come back. All of it goes through one socket, which Open
 * must create before anything is sent or read. Open also fills the destination list and the
 * configuration schedule that Deliver later consults for every frame. Receive matches each
 * datagram's sender to a destination and hands both to a callback, which can answer through Reply.
 * Streams share the same configured addresses and are told apart by port, each stream's place
 * being added to the base port.
 */
#include "fleet/FleetUdp.h"

#include <arpa/inet.h>

#include <cerrno>
#include <cstring>

#include "engine/SimulatorControl.h"
#include "log/EventLog.h"

namespace orvane::fleet {
namespace {

// The largest datagram IPv4 carries.
constexpr std::size_t kMaxDatagram = 65535;

// The port is kept in network byte order, so it is converted before the addition and back after
// it. The cast to 16 bits would wrap past 65535, which is why UdpRefusal checks the whole range of
// streams: base port 4713 at place 2 gives 4715.
sockaddr_in Shifted(sockaddr_in address, std::int64_t by) {
    address.sin_port = htons(static_cast<std::uint16_t>(ntohs(address.sin_port) + by));
    return address;
}

}  // namespace

// Returns the reason the settings cannot serve this many streams, or an empty string if they can.
// The last stream uses port + streams - 1, so base port 65530 is accepted for 6 streams (ending at
// 65535) and refused for 7.
std::string UdpRefusal(const FleetUdpSettings& settings, std::int64_t streams) {
    for (const auto* list : {&settings.unicast, &settings.multicast}) {
        for (const sockaddr_in& address : *list) {
            if (ntohs(address.sin_port) + streams - 1 > 65535) {
                return std::string(list == &settings.unicast ? "UDP destination "
                                                             : "Multicast group ") +
                       AddressText(address) + ": " + std::to_string(streams) +
                       " streams would pass port 65535";
            }
        }
    }
    return {};
}

// Returns an empty string on success, otherwise the error text. Destinations are added only after
// the socket is ready, so a failed call adds none.
std::string FleetUdp::Open(const FleetUdpSettings& settings, std::int64_t place,
                           std::uint16_t localPort) {
    if (!m_socket.Create(localPort, CSocket::Type::Datagram)) {
        return "cannot open UDP port " + std::to_string(localPort) + ": " + std::strerror(errno);
    }
    if (!settings.multicast.empty() &&
        !m_socket.SetMulticastSending(settings.multicastTtl, settings.multicastInterface)) {
        char where[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &settings.multicastInterface, where, sizeof where);
        return std::string("Cannot send multicast on ") +
               (settings.multicastInterface.s_addr == htonl(INADDR_ANY) ? "the default interface"
                                                                        : where) +
               ": " + std::strerror(errno);
    }
    const auto add = [&](const sockaddr_in& address, CUdpDestination::Kind kind) {
        auto destination = MakeUdpDestination(Shifted(address, place), kind);
        // A spontaneous destination has its data switched on from the start; the others follow the
        // PDC's data state, which callers pass as pdcDataOn.
        destination->eData = settings.spontaneous ? CUdpDestination::DataSwitch::On
                                                  : CUdpDestination::DataSwitch::FollowPdc;
        m_arrDestinations.push_back(std::move(destination));
    };
    for (const sockaddr_in& address : settings.unicast) {
        add(address, CUdpDestination::Kind::Unicast);
    }
    for (const sockaddr_in& address : settings.multicast) {
        add(address, CUdpDestination::Kind::Multicast);
    }
    // As the single stream schedules its flows' CFG-2.
    m_schedule.bFollowersToo = settings.configEverySec >= 0;
    // Zero or more is taken as given, so 60 stays 60. A negative setting means none was chosen:
    // spontaneous streams then use the default interval and the others 0.
    m_schedule.nEverySec = settings.configEverySec >= 0 ? settings.configEverySec
                           : settings.spontaneous       ? kSpontaneousConfigEverySec
                                                        : 0;
    return {};
}

bool FleetUdp::TakesAny(bool pdcDataOn) const {
    for (const auto& destination : m_arrDestinations) {
        if (TakesData(*destination, pdcDataOn)) {
            return true;
        }
    }
    return false;
}

void FleetUdp::Deliver(std::span<const std::uint8_t> frame, std::uint32_t soc, bool pdcDataOn,
                       const std::function<std::vector<std::uint8_t>()>& config) {
    // The configuration is built only when some destination is due one, which spares that work on
    // the other frames. Both calls must get the same soc, pdcDataOn and schedule, or a due
    // destination could meet an empty configFrame.
    const std::vector<std::uint8_t> configFrame =
        AnyConfigDue(m_arrDestinations, soc, pdcDataOn, m_schedule) ? config()
                                                                    : std::vector<std::uint8_t>{};
    SendToDestinations(m_socket, m_arrDestinations, frame, soc, pdcDataOn, m_schedule, configFrame);
}

void FleetUdp::Idle() {
    for (const auto& destination : m_arrDestinations) {
        destination->bHadData = false;
    }
}

// Reads until the socket is empty or kDatagramsPerNotice attempts are used up, so that a flood of
// datagrams cannot hold the calling thread. What is left stays in the socket for a later call.
void FleetUdp::Receive(
    const std::string& streamName,
    const std::function<void(CUdpDestination&, std::span<const std::uint8_t>)>& obey) {
    m_received.resize(kMaxDatagram);
    for (int i = 0; i < kDatagramsPerNotice; ++i) {
        sockaddr_in sender{};
        const int n =
            m_socket.ReceiveFrom(m_received.data(), static_cast<int>(m_received.size()), sender);
        if (n < 0) {
            // An error report of an earlier send is taken with this read; the
            // next datagram is still welcome.
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                return;
            }
            // A failed read uses up one attempt too, so repeated errors cannot keep the loop
            // running.
            continue;
        }
        // The shared pointer keeps the destination alive while obey runs.
        const std::shared_ptr<CUdpDestination> destination =
            CommandDestinationOf(m_arrDestinations, sender);
        if (!destination) {
            const std::string text = AddressText(sender);
            if (m_ignored.FirstTime(text)) {
                WriteLog(streamName + ": UDP datagram from " + text +
                         " ignored: not a UDP destination");
            }
            continue;
        }
        // Only the n bytes just read are passed on, since the rest of the buffer may hold an
        // earlier datagram. The next read overwrites them, so obey must copy what it wants to
        // keep; an empty datagram arrives as an empty span.
        obey(*destination, std::span(m_received).first(static_cast<std::size_t>(n)));
    }
}

// Uses the socket that receives the commands, so the answer leaves from the same local port.
void FleetUdp::Reply(CUdpDestination& destination, std::span<const std::uint8_t> frame) {
    destination.Send(m_socket, frame);
}

std::uint64_t FleetUdp::DatagramsSent() const {
    std::uint64_t sum = 0;
    for (const auto& destination : m_arrDestinations) {
        sum += destination->nDatagramsSent;
    }
    return sum;
}

std::uint64_t FleetUdp::DatagramsDropped() const {
    std::uint64_t sum = 0;
    for (const auto& destination : m_arrDestinations) {
        sum += destination->nDatagramsDropped;
    }
    return sum;
}

}  // namespace orvane::fleet
