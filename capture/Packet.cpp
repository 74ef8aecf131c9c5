/*
 * Strips the link-layer header from a captured packet, then the IPv4 header and the TCP or UDP
 * header, and returns addresses, ports and payload or the reason for stopping. DecodePacket finds
 * the network protocol for each link type; Ethernet and Linux cooked packets go through
 * ByEtherType, the others straight to DecodeIpv4. No state is kept between calls. The spans in the
 * result point into the caller's bytes, so those must outlive it.
 */
#include "capture/Packet.h"

#include "engine/Frame.h"

namespace orvane::capture {

namespace {

constexpr std::uint16_t kEtherIpv4 = 0x0800;
constexpr std::uint16_t kEtherIpv6 = 0x86DD;
constexpr std::uint16_t kEtherVlan = 0x8100;
constexpr std::uint16_t kEtherQinQ = 0x88A8;

DecodedPacket Skip(PacketSkip why) {
    return {std::nullopt, why, {}};
}

// The flag cut tells a packet that the capture shortened from one whose own lengths are wrong: the
// same shortage is Truncated in the first case and Malformed in the second. Once the total length
// fits in the bytes at hand, cut no longer matters, which is why the TCP and UDP checks give
// Malformed alone.
DecodedPacket DecodeIpv4(std::span<const std::uint8_t> ip, bool cut) {
    if (ip.size() < 20) {
        return Skip(cut ? PacketSkip::Truncated : PacketSkip::Malformed);
    }
    // The raw link types carry no EtherType, so an IPv6 packet can come this far and is known by
    // its version.
    if ((ip[0] >> 4) == 6) {
        return Skip(PacketSkip::Ipv6);
    }
    const std::size_t headerLength = std::size_t{ip[0] & 0x0Fu} * 4;
    const std::size_t totalLength = frame::GetU16(&ip[2]);
    if ((ip[0] >> 4) != 4 || headerLength < 20 || totalLength < headerLength) {
        return Skip(PacketSkip::Malformed);
    }
    if (totalLength > ip.size()) {
        return Skip(cut ? PacketSkip::Truncated : PacketSkip::Malformed);
    }
    // Link layers may pad a short packet (Ethernet's 60-byte minimum).
    ip = ip.first(totalLength);
    const std::uint16_t fragment = frame::GetU16(&ip[6]);
    if ((fragment & 0x2000) != 0 || (fragment & 0x1FFF) != 0) {
        // The fragment is already trimmed to its total length. Ipv4Reassembly::Add takes
        // everything after the header as data, so link padding left on it would move the end it
        // works out.
        return {std::nullopt, PacketSkip::Fragment, ip};
    }
    Packet p;
    p.srcIp = frame::GetU32(&ip[12]);
    p.dstIp = frame::GetU32(&ip[16]);
    const std::span<const std::uint8_t> l4 = ip.subspan(headerLength);
    if (ip[9] == 6) {
        if (l4.size() < 20) {
            return Skip(PacketSkip::Malformed);
        }
        // The high four bits count 32-bit words: 0x80 gives 8 * 4 = 32 bytes, 12 of them options.
        const std::size_t dataOffset = static_cast<std::size_t>(l4[12] >> 4) * 4;
        if (dataOffset < 20 || dataOffset > l4.size()) {
            return Skip(PacketSkip::Malformed);
        }
        p.transport = Transport::Tcp;
        p.srcPort = frame::GetU16(&l4[0]);
        p.dstPort = frame::GetU16(&l4[2]);
        p.seq = frame::GetU32(&l4[4]);
        p.fin = (l4[13] & 0x01) != 0;
        p.syn = (l4[13] & 0x02) != 0;
        p.rst = (l4[13] & 0x04) != 0;
        p.payload = l4.subspan(dataOffset);
        return {p, PacketSkip::None, {}};
    }
    if (ip[9] == 17) {
        if (l4.size() < 8) {
            return Skip(PacketSkip::Malformed);
        }
        // The UDP length includes its own 8-byte header, so 108 means 100 bytes of payload.
        const std::size_t udpLength = frame::GetU16(&l4[4]);
        if (udpLength < 8 || udpLength > l4.size()) {
            return Skip(PacketSkip::Malformed);
        }
        p.transport = Transport::Udp;
        p.srcPort = frame::GetU16(&l4[0]);
        p.dstPort = frame::GetU16(&l4[2]);
        p.payload = l4.subspan(8, udpLength - 8);
        return {p, PacketSkip::None, {}};
    }
    return Skip(PacketSkip::OtherProtocol);
}

DecodedPacket ByEtherType(std::uint16_t type, std::span<const std::uint8_t> rest, bool cut) {
    if (type == kEtherIpv4) {
        return DecodeIpv4(rest, cut);
    }
    return Skip(type == kEtherIpv6 ? PacketSkip::Ipv6 : PacketSkip::NotIp);
}

// Linux cooked captures (-i any) see a packet on the loopback device twice:
// going out and coming in. The outgoing copy is dropped; on any other device
// a packet the capturing host sent shows once, as outgoing, and is kept.
constexpr std::uint16_t kArphrdLoopback = 772;
constexpr std::uint8_t kPacketOutgoing = 4;

// The BSD address families that mean IPv6 on the systems that write DLT_NULL.
bool IsIpv6Family(std::uint32_t family) {
    // The number depends on the system: 10 on Linux, 24 on NetBSD and OpenBSD, 28 on FreeBSD, 30
    // on macOS.
    return family == 10 || family == 24 || family == 28 || family == 30;
}

}  // namespace

// Keep this list in step with the switch in DecodePacket, where a type without a case ends as
// NotIp.
bool LinkTypeSupported(int linkType) {
    switch (linkType) {
        case kLinkNull:
        case kLinkEthernet:
        case kLinkRaw:
        case kLinkRawFile:
        case kLinkLoop:
        case kLinkLinuxSll:
        case kLinkIpv4:
        case kLinkLinuxSll2:
            return true;
        default:
            return false;
    }
}

DecodedPacket DecodePacket(int linkType, std::span<const std::uint8_t> bytes,
                           std::uint32_t wireLength) {
    const bool cut = wireLength > bytes.size();
    switch (linkType) {
        case kLinkEthernet: {
            // The type follows two 6-byte addresses. Each VLAN tag moves it 4 bytes on, so with
            // one tag it is at 16 and the IP header at 18. The size test in each round ends the
            // loop on a packet that is nothing but tags.
            std::size_t at = 12;
            while (true) {
                if (bytes.size() < at + 2) {
                    return Skip(cut ? PacketSkip::Truncated : PacketSkip::Malformed);
                }
                const std::uint16_t type = frame::GetU16(&bytes[at]);
                if (type != kEtherVlan && type != kEtherQinQ) {
                    return ByEtherType(type, bytes.subspan(at + 2), cut);
                }
                at += 4;  // the tag's control word, then the inner type
            }
        }
        case kLinkLinuxSll:
            if (bytes.size() < 16) {
                return Skip(cut ? PacketSkip::Truncated : PacketSkip::Malformed);
            }
            if (frame::GetU16(&bytes[0]) == kPacketOutgoing &&
                frame::GetU16(&bytes[2]) == kArphrdLoopback) {
                return Skip(PacketSkip::LoopbackCopy);
            }
            return ByEtherType(frame::GetU16(&bytes[14]), bytes.subspan(16), cut);
        case kLinkLinuxSll2:
            if (bytes.size() < 20) {
                return Skip(cut ? PacketSkip::Truncated : PacketSkip::Malformed);
            }
            // This header has the same fields as the older one in another order, and its packet
            // type is a single byte.
            if (bytes[10] == kPacketOutgoing && frame::GetU16(&bytes[8]) == kArphrdLoopback) {
                return Skip(PacketSkip::LoopbackCopy);
            }
            return ByEtherType(frame::GetU16(&bytes[0]), bytes.subspan(20), cut);
        case kLinkRaw:
        case kLinkRawFile:
        case kLinkIpv4:
            return DecodeIpv4(bytes, cut);
        case kLinkNull:
        case kLinkLoop: {
            if (bytes.size() < 4) {
                return Skip(cut ? PacketSkip::Truncated : PacketSkip::Malformed);
            }
            // The writer's byte order: whichever reading gives a small number.
            std::uint32_t family = frame::GetU32(&bytes[0]);
            // Family 2 written by a little-endian host is 02 00 00 00, which reads as 0x02000000.
            // The swap brings the top byte down to give 2; it keeps just the low 16 bits of the
            // family, enough for the values compared here.
            if (family > 0xFFFF) {
                family = (family >> 24) | ((family >> 8) & 0xFF00u);
            }
            if (family == 2) {
                return DecodeIpv4(bytes.subspan(4), cut);
            }
            return Skip(IsIpv6Family(family) ? PacketSkip::Ipv6 : PacketSkip::NotIp);
        }
        default:
            return Skip(PacketSkip::NotIp);
    }
}

}  // namespace orvane::capture
