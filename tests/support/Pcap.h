#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

namespace orvane::test {

// Writes what a test client received into a capture file that tshark can read:
// IPv4 packets on 127.0.0.1 (at most 65495 bytes of payload each), raw or in
// Ethernet frames, TCP segments of one stream with running sequence numbers
// (or sequence numbers of the test's choosing), or UDP datagrams. Checksums
// are left zero; tshark does not check them by default.
class PcapWriter {
  public:
    enum class Link : std::uint32_t { RawIpv4 = 101, Ethernet = 1 };

    explicit PcapWriter(const std::string& path, Link link = Link::RawIpv4)
        : m_file(std::fopen(path.c_str(), "wb")), m_link(link) {
        if (m_file) {
            PutLe32(0xA1B2C3D4);
            PutLe16(2);
            PutLe16(4);
            PutLe32(0);
            PutLe32(0);
            PutLe32(262144);
            PutLe32(static_cast<std::uint32_t>(link));
        }
    }
    ~PcapWriter() {
        if (m_file) {
            std::fclose(m_file);
        }
    }
    PcapWriter(const PcapWriter&) = delete;
    PcapWriter& operator=(const PcapWriter&) = delete;

    bool ok() const { return m_file != nullptr; }

    // The next segment of the one TCP stream from srcPort to dstPort.
    void TcpSegment(std::uint16_t srcPort, std::uint16_t dstPort,
                    std::span<const std::uint8_t> bytes) {
        TcpSegmentAt(srcPort, dstPort, m_tcpSeq, bytes);
        m_tcpSeq += static_cast<std::uint32_t>(bytes.size());
    }

    // A segment with the sequence number given: a retransmission, a segment
    // out of order, or one after a segment left out.
    void TcpSegmentAt(std::uint16_t srcPort, std::uint16_t dstPort, std::uint32_t seq,
                      std::span<const std::uint8_t> bytes) {
        // Sized once and copied into: GCC 12 at -O3 warns falsely
        // (-Warray-bounds) on inserting at the end of a header vector.
        std::vector<std::uint8_t> tcp(20 + bytes.size());
        Be16(&tcp[0], srcPort);
        Be16(&tcp[2], dstPort);
        Be32(&tcp[4], seq);
        Be32(&tcp[8], 1);
        tcp[12] = 0x50;  // header of five words
        tcp[13] = 0x18;  // PSH, ACK
        Be16(&tcp[14], 65535);
        std::copy(bytes.begin(), bytes.end(), tcp.begin() + 20);
        Packet(6, tcp);
    }

    void UdpDatagram(std::uint16_t srcPort, std::uint16_t dstPort,
                     std::span<const std::uint8_t> bytes) {
        std::vector<std::uint8_t> udp(8 + bytes.size());
        Be16(&udp[0], srcPort);
        Be16(&udp[2], dstPort);
        Be16(&udp[4], static_cast<std::uint16_t>(8 + bytes.size()));
        std::copy(bytes.begin(), bytes.end(), udp.begin() + 8);
        Packet(17, udp);
    }

    // One UDP datagram cut into IPv4 fragments of `piece` bytes (a multiple
    // of 8) of the IP payload, written in the order given by their indexes;
    // an index left out is a fragment the capture missed.
    void UdpFragments(std::uint16_t srcPort, std::uint16_t dstPort,
                      std::span<const std::uint8_t> bytes, std::size_t piece,
                      const std::vector<std::size_t>& order, std::uint16_t id) {
        std::vector<std::uint8_t> udp(8 + bytes.size());
        Be16(&udp[0], srcPort);
        Be16(&udp[2], dstPort);
        Be16(&udp[4], static_cast<std::uint16_t>(udp.size()));
        std::copy(bytes.begin(), bytes.end(), udp.begin() + 8);
        for (const std::size_t k : order) {
            const std::size_t from = k * piece;
            const std::size_t to = std::min(from + piece, udp.size());
            const bool more = to < udp.size();
            IpPacket(17, std::vector<std::uint8_t>(udp.begin() + from, udp.begin() + to), id,
                     static_cast<std::uint16_t>((more ? 0x2000 : 0) | (from / 8)));
        }
    }

  private:
    static void Be16(std::uint8_t* p, std::uint16_t v) {
        p[0] = static_cast<std::uint8_t>(v >> 8);
        p[1] = static_cast<std::uint8_t>(v);
    }
    static void Be32(std::uint8_t* p, std::uint32_t v) {
        Be16(p, static_cast<std::uint16_t>(v >> 16));
        Be16(p + 2, static_cast<std::uint16_t>(v));
    }
    void PutLe16(std::uint16_t v) {
        const std::uint8_t b[2] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
        std::fwrite(b, 1, 2, m_file);
    }
    void PutLe32(std::uint32_t v) {
        PutLe16(static_cast<std::uint16_t>(v));
        PutLe16(static_cast<std::uint16_t>(v >> 16));
    }

    void Packet(std::uint8_t protocol, const std::vector<std::uint8_t>& payload) {
        IpPacket(protocol, payload, 0, 0x4000);  // don't fragment
    }

    // One IPv4 packet: flagsOffset is the flags and fragment offset field.
    void IpPacket(std::uint8_t protocol, const std::vector<std::uint8_t>& payload, std::uint16_t id,
                  std::uint16_t flagsOffset) {
        std::vector<std::uint8_t> ip(20);
        ip[0] = 0x45;
        Be16(&ip[2], static_cast<std::uint16_t>(20 + payload.size()));
        Be16(&ip[4], id);
        Be16(&ip[6], flagsOffset);
        ip[8] = 64;
        ip[9] = protocol;
        const std::uint8_t loopback[4] = {127, 0, 0, 1};
        std::copy(loopback, loopback + 4, &ip[12]);
        std::copy(loopback, loopback + 4, &ip[16]);
        ip.insert(ip.end(), payload.begin(), payload.end());
        if (m_link == Link::Ethernet) {
            // Destination and source MAC zero, then EtherType IPv4.
            std::vector<std::uint8_t> ethernet(14);
            Be16(&ethernet[12], 0x0800);
            ip.insert(ip.begin(), ethernet.begin(), ethernet.end());
        }
        PutLe32(m_seconds);
        PutLe32(m_micros);
        PutLe32(static_cast<std::uint32_t>(ip.size()));
        PutLe32(static_cast<std::uint32_t>(ip.size()));
        std::fwrite(ip.data(), 1, ip.size(), m_file);
        m_micros += 1000;  // packets a millisecond apart, in order
        if (m_micros >= 1000000) {
            m_micros -= 1000000;
            ++m_seconds;
        }
    }

    std::FILE* m_file;
    Link m_link;
    std::uint32_t m_tcpSeq = 1;
    std::uint32_t m_seconds = 1700000000;
    std::uint32_t m_micros = 0;
};

}  // namespace orvane::test
