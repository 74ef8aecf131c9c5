// The same IPv4 segment under each link layer a capture may use: Ethernet (a
// LAN, and dumpcap on Linux's loopback), with a VLAN tag, Linux cooked v1 and
// v2 (dumpcap -i any), raw IPv4 and BSD loopback in either byte order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture/Packet.h"

using namespace orvane;
using capture::DecodePacket;
using capture::PacketSkip;

namespace {

// 192.0.2.7:4712 -> 198.51.100.9:50000, TCP seq 0x01020304, ACK PSH, "C37".
std::vector<std::uint8_t> TcpIpv4() {
    // The total length 0x002B is 43: 20 bytes of IPv4 header, 20 of TCP and 3 of payload. Ports
    // read 0x1268 = 4712 and 0xC350 = 50000, and flags 0x18 are ACK and PSH without SYN. Both
    // checksums are zero, so the tests below also need a decoder that does not reject a packet for
    // its checksum.
    return {0x45, 0x00, 0x00, 0x2B, 0x00, 0x00, 0x40, 0x00, 0x40, 0x06, 0x00, 0x00,  // IPv4
            192,  0,    2,    7,    198,  51,   100,  9,                             //
            0x12, 0x68, 0xC3, 0x50, 0x01, 0x02, 0x03, 0x04, 0x00, 0x00, 0x00, 0x01,  // TCP
            0x50, 0x18, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00,                          //
            'C',  '3',  '7'};
}

struct LinkCase {
    std::string name;
    int linkType;
    std::vector<std::uint8_t> prefix;       // the link layer's header before IPv4
    std::vector<std::uint8_t> suffix = {};  // padding after it
};

// GoogleTest finds this by argument-dependent lookup, so a failing case prints its name rather
// than a dump of its bytes. It has to stay in the namespace of LinkCase.
void PrintTo(const LinkCase& c, std::ostream* os) {
    *os << c.name;
}

// Destination and source address of an Ethernet header, six bytes each; the EtherType follows
// directly. It must be defined before kLinks, whose initializer reads it: within one source file
// such objects are initialized in order of definition.
const std::vector<std::uint8_t> kMacs(12, 0x02);

// The first argument is taken by value and extended, so the caller's vector stays as it was and
// calls can be nested.
std::vector<std::uint8_t> Cat(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// In the padded case 14 + 43 + 3 bytes make 60, the shortest Ethernet frame without its check
// sequence. The payload must still be three bytes long, so its end has to come from the IPv4 total
// length and not from the end of the capture.
const LinkCase kLinks[] = {
    {"Ethernet", 1, Cat(kMacs, {0x08, 0x00})},
    {"EthernetPaddedToMinimum", 1, Cat(kMacs, {0x08, 0x00}), std::vector<std::uint8_t>(3, 0)},
    {"EthernetVlan", 1, Cat(kMacs, {0x81, 0x00, 0x00, 0x05, 0x08, 0x00})},
    {"LinuxCooked", 113, {0x00, 0x00, 0x03, 0x04, 0x00, 0x06, 1, 2, 3, 4, 5, 6, 0, 0, 0x08, 0x00}},
    {"LinuxCookedV2", 276, {0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x03, 0x04,
                            0x00, 0x06, 1,    2,    3,    4,    5,    6,    0,    0}},
    {"RawIpv4", 12, {}},
    {"RawIpv4AsStored", 101, {}},
    {"LoopbackLittleEndian", 0, {0x02, 0x00, 0x00, 0x00}},
    {"LoopbackBigEndian", 108, {0x00, 0x00, 0x00, 0x02}},
};

class LinkLayer : public ::testing::TestWithParam<LinkCase> {};

}  // namespace

TEST_P(LinkLayer, GivesTheSegmentBeneath) {
    const LinkCase& c = GetParam();
    const auto bytes = Cat(Cat(c.prefix, TcpIpv4()), c.suffix);
    ASSERT_TRUE(capture::LinkTypeSupported(c.linkType));
    // The last argument is the length on the wire. Equal to the captured size, it says that
    // nothing was cut off.
    const auto decoded = DecodePacket(c.linkType, bytes, static_cast<std::uint32_t>(bytes.size()));
    ASSERT_TRUE(decoded.packet.has_value()) << static_cast<int>(decoded.skip);
    const capture::Packet& p = *decoded.packet;
    EXPECT_EQ(p.transport, capture::Transport::Tcp);
    // Addresses are compared as integers with the first octet in the top byte, whatever the byte
    // order of the machine.
    EXPECT_EQ(p.srcIp, (192u << 24) | (0u << 16) | (2u << 8) | 7u);
    EXPECT_EQ(p.dstIp, (198u << 24) | (51u << 16) | (100u << 8) | 9u);
    EXPECT_EQ(p.srcPort, 4712);
    EXPECT_EQ(p.dstPort, 50000);
    EXPECT_EQ(p.seq, 0x01020304u);
    EXPECT_FALSE(p.syn);
    EXPECT_EQ(std::string(p.payload.begin(), p.payload.end()), "C37");
}

INSTANTIATE_TEST_SUITE_P(Links, LinkLayer, ::testing::ValuesIn(kLinks),
                         [](const auto& info) { return info.param.name; });

// What is not followed is said, not guessed at.
TEST(LinkLayerSkips, SaysWhyAPacketCarriesNothing) {
    auto ipv4 = TcpIpv4();
    auto fragment = ipv4;
    fragment[6] = 0x20;  // more fragments
    // Only the protocol number and one length byte change, so the TCP header is now read as UDP.
    // Its length field falls on the sequence number's first two bytes and becomes 0x4002 = 16386,
    // while 23 bytes follow the IPv4 header.
    auto udpShort = ipv4;
    udpShort[9] = 17;
    udpShort[20 + 4] = 0x40;  // UDP length beyond the packet
    auto icmp = ipv4;
    icmp[9] = 1;
    // Just the first 8 of the 40 bytes of an IPv6 header. Over Ethernet it is used this short, so
    // the skip reason must be Ipv6 and not Truncated or Malformed.
    const std::vector<std::uint8_t> ipv6Header = {0x60, 0, 0, 0, 0, 0, 6, 64};
    // A wire of 0 stands for a packet captured whole. The snap length case sets it instead: 30
    // bytes kept of 43 sent. In the cooked cases the packet type 4, outgoing, sits in the first
    // two bytes for v1 and in the eleventh byte for v2.
    const struct {
        std::string name;
        int link;
        std::vector<std::uint8_t> bytes;
        std::uint32_t wire;
        PacketSkip why;
    } cases[] = {
        {"ipv6 over Ethernet", 1, Cat(Cat(kMacs, {0x86, 0xDD}), ipv6Header), 0, PacketSkip::Ipv6},
        {"ipv6 raw", 12, Cat(ipv6Header, std::vector<std::uint8_t>(40, 0)), 0, PacketSkip::Ipv6},
        {"arp", 1, Cat(kMacs, {0x08, 0x06, 0, 1}), 0, PacketSkip::NotIp},
        {"fragment", 12, fragment, 0, PacketSkip::Fragment},
        {"cut by snap length", 12, std::vector<std::uint8_t>(ipv4.begin(), ipv4.begin() + 30), 43,
         PacketSkip::Truncated},
        {"udp length beyond packet", 12, udpShort, 0, PacketSkip::Malformed},
        {"icmp", 12, icmp, 0, PacketSkip::OtherProtocol},
        {"empty", 1, {}, 0, PacketSkip::Malformed},
        {"loopback's outgoing copy, cooked", 113,
         Cat({0x00, 0x04, 0x03, 0x04, 0x00, 0x06, 1, 2, 3, 4, 5, 6, 0, 0, 0x08, 0x00}, ipv4), 0,
         PacketSkip::LoopbackCopy},
        {"loopback's outgoing copy, cooked v2", 276,
         Cat({0x08, 0x00, 0, 0, 0, 0, 0, 1, 0x03, 0x04, 0x04, 0x06, 1, 2, 3, 4, 5, 6, 0, 0}, ipv4),
         0, PacketSkip::LoopbackCopy},
    };
    for (const auto& c : cases) {
        const std::uint32_t wire =
            c.wire != 0 ? c.wire : static_cast<std::uint32_t>(c.bytes.size());
        const auto decoded = DecodePacket(c.link, c.bytes, wire);
        EXPECT_FALSE(decoded.packet.has_value()) << c.name;
        EXPECT_EQ(decoded.skip, c.why) << c.name;
    }
}
