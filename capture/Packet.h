#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace orvane::capture {

enum class Transport : std::uint8_t { Tcp, Udp };

// Why a captured packet carries nothing this reader follows.
enum class PacketSkip : std::uint8_t {
    None,
    NotIp,          // ARP, another link-layer payload
    Ipv6,           // not followed
    Fragment,       // an IPv4 fragment: put together with the others (Ipv4Reassembly)
    Truncated,      // cut short by the capture's snap length
    OtherProtocol,  // ICMP, ...
    Malformed,      // lengths that do not hold together
    LoopbackCopy,   // Linux cooked capture of loopback: each packet shows twice
};

// One IPv4 TCP segment or UDP datagram; payload points into the packet.
struct Packet {
    Transport transport = Transport::Tcp;
    std::uint32_t srcIp = 0;  // host order
    std::uint32_t dstIp = 0;
    std::uint16_t srcPort = 0;
    std::uint16_t dstPort = 0;
    std::uint32_t seq = 0;  // TCP only
    bool syn = false;
    bool fin = false;
    bool rst = false;
    std::span<const std::uint8_t> payload;
};

struct DecodedPacket {
    std::optional<Packet> packet;
    PacketSkip skip = PacketSkip::None;
    std::span<const std::uint8_t> fragment;  // the IPv4 packet, when it is a fragment
};

// The link types a capture of a PMU on a LAN or on this machine's loopback
// comes in (libpcap's DLT values).
inline constexpr int kLinkNull = 0;        // BSD loopback, family in host order
inline constexpr int kLinkEthernet = 1;    // DLT_EN10MB
inline constexpr int kLinkRaw = 12;        // DLT_RAW as libpcap maps LINKTYPE_RAW (101)
inline constexpr int kLinkRawFile = 101;   // LINKTYPE_RAW as stored
inline constexpr int kLinkLoop = 108;      // OpenBSD loopback, family in network order
inline constexpr int kLinkLinuxSll = 113;  // dumpcap -i any (older)
inline constexpr int kLinkIpv4 = 228;
inline constexpr int kLinkLinuxSll2 = 276;  // dumpcap -i any

bool LinkTypeSupported(int linkType);

// Walks a packet of linkType down to its TCP or UDP payload. bytes is what the
// capture kept; wireLength what was on the wire (a snap length may keep less).
DecodedPacket DecodePacket(int linkType, std::span<const std::uint8_t> bytes,
                           std::uint32_t wireLength);

}  // namespace orvane::capture
