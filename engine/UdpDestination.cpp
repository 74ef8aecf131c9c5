/*
 * Decides which UDP destinations get a data frame and which need a CFG-2 first, then sends both
 * and counts the outcome per destination. For each report, AnyConfigDue tells the caller whether a
 * configuration is needed, and SendToDestinations applies the same tests again as it sends.
 * AnyConfigDue has to be asked first, because sending updates bHadData and nConfigSoc, on which
 * the answer rests.
 */
#include "engine/UdpDestination.h"

#include <algorithm>

namespace orvane {

bool CUdpDestination::Send(CSocket& socket, std::span<const std::uint8_t> frame) {
    // Any result other than the full frame length counts as dropped. Configuration datagrams pass
    // through here too, so the counters cover both sorts.
    if (socket.SendTo(frame.data(), static_cast<int>(frame.size()), address) ==
        static_cast<int>(frame.size())) {
        nDatagramsSent.fetch_add(1, std::memory_order_relaxed);
        return true;
    }
    nDatagramsDropped.fetch_add(1, std::memory_order_relaxed);
    return false;
}

std::shared_ptr<CUdpDestination> MakeUdpDestination(const sockaddr_in& address,
                                                    CUdpDestination::Kind kind) {
    auto destination = std::make_shared<CUdpDestination>();
    destination->address = address;
    destination->strAddress = AddressText(address);
    destination->kind = kind;
    return destination;
}

bool TakesData(const CUdpDestination& destination, bool pdcDataOn) {
    switch (destination.eData.load()) {
        case CUdpDestination::DataSwitch::On:
            return true;
        case CUdpDestination::DataSwitch::FollowPdc:
            return pdcDataOn;
        case CUdpDestination::DataSwitch::Off:
            break;
    }
    return false;
}

bool ConfigDue(const CUdpDestination& destination, std::uint32_t soc,
               const ConfigSchedule& schedule) {
    // Without bFollowersToo a follower gets no CFG-2 at all, neither at data on nor periodically.
    if (destination.eData == CUdpDestination::DataSwitch::FollowPdc && !schedule.bFollowersToo) {
        return false;
    }
    const std::int64_t last = destination.nConfigSoc;
    if (!destination.bHadData || last < 0) {
        return true;
    }
    // A SOC that went back (a clock step) counts as due, so the flow is never
    // left without a CFG-2 for longer than the period.
    const std::int64_t since = std::int64_t{soc} - last;
    return schedule.nEverySec > 0 && (since >= schedule.nEverySec || since < 0);
}

bool AnyConfigDue(const UdpDestinations& destinations, std::uint32_t soc, bool pdcDataOn,
                  const ConfigSchedule& schedule) {
    return std::any_of(destinations.begin(), destinations.end(), [&](const auto& destination) {
        return TakesData(*destination, pdcDataOn) && ConfigDue(*destination, soc, schedule);
    });
}

std::size_t SendToDestinations(CSocket& socket, const UdpDestinations& destinations,
                               std::span<const std::uint8_t> frame, std::uint32_t soc,
                               bool pdcDataOn, const ConfigSchedule& schedule,
                               std::span<const std::uint8_t> config) {
    std::size_t sent = 0;
    for (const auto& destination : destinations) {
        if (!TakesData(*destination, pdcDataOn)) {
            // Forgetting the flow here makes a CFG-2 due again when its data comes back on.
            destination->bHadData = false;
            continue;
        }
        // Tested before bHadData is set below; the other way round, the first frame after data on
        // would no longer be recognised as such.
        if (!config.empty() && ConfigDue(*destination, soc, schedule)) {
            destination->Send(socket, config);
            destination->nConfigSoc = soc;
        }
        destination->bHadData = true;
        sent += destination->Send(socket, frame) ? 1 : 0;
    }
    return sent;
}

std::shared_ptr<CUdpDestination> CommandDestinationOf(const UdpDestinations& destinations,
                                                      const sockaddr_in& sender) {
    std::shared_ptr<CUdpDestination> found;
    for (const auto& each : destinations) {
        // Address and port are compared as stored, both in network byte order. Should two entries
        // match, the later one is returned.
        if (each->kind == CUdpDestination::Kind::Unicast &&
            each->address.sin_addr.s_addr == sender.sin_addr.s_addr &&
            each->address.sin_port == sender.sin_port) {
            found = each;
        }
    }
    return found;
}

bool IgnoredSenders::FirstTime(const std::string& sender) {
    // Once 64 senders are held, new ones also get false until Clear, which bounds both the list
    // and this linear search.
    if (m_arrSenders.size() >= kRemembered ||
        std::find(m_arrSenders.begin(), m_arrSenders.end(), sender) != m_arrSenders.end()) {
        return false;
    }
    m_arrSenders.push_back(sender);
    return true;
}

}  // namespace orvane
