// A fleet whose streams send their data by UDP, end to end on 127.0.0.1:
// stream k to the destination's port + k, from a socket on its own TCP port.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/Frame.h"
#include "fleet/Fleet.h"
#include "support/Pcap.h"
#include "support/PdcClient.h"
#include "support/Tshark.h"

namespace orvane::fleet {
namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::uint16_t kRate = 50;

sockaddr_in Loopback(std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    return a;
}

// A PDC that listens on one UDP port and may send commands from it.
class UdpPdc {
  public:
    // Bound to 127.0.0.1:port; Bound() tells whether the port was free.
    explicit UdpPdc(std::uint16_t port) {
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const sockaddr_in a = Loopback(port);
        m_bound = m_fd >= 0 && ::bind(m_fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
        const int size = 4 << 20;
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }
    ~UdpPdc() { ::close(m_fd); }
    UdpPdc(const UdpPdc&) = delete;
    UdpPdc& operator=(const UdpPdc&) = delete;

    bool Bound() const { return m_bound; }
    std::uint16_t Port() const { return test::LocalPortOf(m_fd); }

    struct Datagram {
        Bytes bytes;
        std::uint16_t fromPort = 0;
    };
    // The next datagram, or none within timeoutMs.
    std::optional<Datagram> Receive(int timeoutMs = 5000) {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0) {
            return std::nullopt;
        }
        Datagram d;
        d.bytes.resize(65536);
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n = ::recvfrom(m_fd, d.bytes.data(), d.bytes.size(), 0,
                                     reinterpret_cast<sockaddr*>(&from), &len);
        d.bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        d.fromPort = ntohs(from.sin_port);
        return d;
    }
    // The next datagram of the frame type in sync (0xAA01 data, 0xAA31 CFG-2),
    // passing over others.
    std::optional<Datagram> ReceiveType(std::uint16_t sync) {
        for (int i = 0; i < 200; ++i) {
            std::optional<Datagram> d = Receive();
            if (!d || (d->bytes.size() >= 2 && frame::GetU16(d->bytes.data()) == sync)) {
                return d;
            }
        }
        return std::nullopt;
    }
    // Waits until no datagram has come for a while, or gives up.
    void DrainUntilQuiet() {
        for (int i = 0; i < 1000 && Receive(400); ++i) {
        }
    }
    bool SendTo(std::uint16_t port, const Bytes& bytes) {
        const sockaddr_in a = Loopback(port);
        return ::sendto(m_fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&a),
                        sizeof a) == static_cast<ssize_t>(bytes.size());
    }

  private:
    int m_fd = -1;
    bool m_bound = false;
};

// n PDCs on consecutive UDP ports: a free port is taken, and the ones after
// it tried, until a run of n is free.
std::vector<std::unique_ptr<UdpPdc>> ConsecutivePdcs(std::size_t n) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::vector<std::unique_ptr<UdpPdc>> pdcs;
        pdcs.push_back(std::make_unique<UdpPdc>(0));
        const std::uint16_t base = pdcs.front()->Port();
        for (std::size_t k = 1; k < n && base + k <= 65535; ++k) {
            auto pdc = std::make_unique<UdpPdc>(static_cast<std::uint16_t>(base + k));
            if (!pdc->Bound()) {
                break;
            }
            pdcs.push_back(std::move(pdc));
        }
        if (pdcs.size() == n) {
            return pdcs;
        }
    }
    return {};
}

bool ChkGood(const Bytes& f) {
    return f.size() >= frame::kHeaderSize + frame::kChkSize &&
           frame::GetU16(&f[f.size() - 2]) ==
               frame::ComputeCRC(std::span<const std::uint8_t>(f.data(), f.size() - 2));
}

FleetSettings UdpFleet(std::int64_t streams, std::uint16_t udpBase) {
    FleetSettings s;
    s.layout = FleetLayout{0, streams, 1, 0};
    s.rate = kRate;
    s.udp.unicast.push_back(Loopback(udpBase));
    return s;
}

TEST(FleetUdpTest, EachStreamSendsCfg2AndDataToItsOwnPortFromItsTcpPortNumber) {
    auto pdcs = ConsecutivePdcs(3);
    ASSERT_EQ(pdcs.size(), 3u) << "no run of three free UDP ports";
    FleetSettings settings = UdpFleet(3, pdcs[0]->Port());
    settings.udp.spontaneous = true;
    Fleet fleet;
    std::string error;
    ASSERT_TRUE(fleet.Start(settings, error)) << error;
    std::vector<std::vector<Bytes>> flows(3);
    for (std::size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE("stream " + std::to_string(k));
        const std::uint16_t idCode = fleet.Stream(k).Shape().idCode;
        EXPECT_EQ(idCode, k + 1);
        for (int i = 0; i < 20; ++i) {
            const auto d = pdcs[k]->Receive();
            ASSERT_TRUE(d) << "datagram " << i;
            EXPECT_EQ(d->fromPort, fleet.Stream(k).nPort);
            ASSERT_TRUE(ChkGood(d->bytes)) << "datagram " << i;
            // Spontaneous: the flow starts with its CFG-2, then data.
            EXPECT_EQ(frame::GetU16(d->bytes.data()), i == 0 ? 0xAA31 : 0xAA01) << i;
            EXPECT_EQ(frame::GetU16(&d->bytes[frame::kIdCodeOffset]), idCode);
            flows[k].push_back(d->bytes);
        }
    }
    // A datagram is counted once sendto returns, which may be after its
    // reader has it.
    FleetStats stats = fleet.Stats();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (stats.udpSent < 60u && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        stats = fleet.Stats();
    }
    EXPECT_EQ(stats.udpDestinations, 3u);
    EXPECT_GE(stats.udpSent, 60u);
    EXPECT_EQ(stats.framesSent, 0u) << "no data on TCP";
    if (!test::TsharkAvailable()) {
        return;
    }
    // tshark reads each flow by its own CFG-2: a conversation per source port.
    std::string path =
        (std::filesystem::temp_directory_path() / "orvane-fleet-udp-XXXXXX").string();
    ::close(::mkstemp(path.data()));
    {
        test::PcapWriter pcap(path);
        ASSERT_TRUE(pcap.ok());
        for (std::size_t k = 0; k < 3; ++k) {
            for (const Bytes& bytes : flows[k]) {
                pcap.UdpDatagram(fleet.Stream(k).nPort, 4713, bytes);
            }
        }
    }
    const auto rows = test::TsharkAllFields(
        path, "udp.port==4713,synphasor",
        {"synphasor.frtype", "synphasor.idcode_stream_source", "synphasor.checksum.status",
         "_ws.malformed", "synphasor.data.conf_frame"});
    std::filesystem::remove(path);
    ASSERT_EQ(rows.size(), 60u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        EXPECT_EQ(std::stol(rows[i][1], nullptr, 0), static_cast<long>(i / 20 + 1));
        EXPECT_EQ(rows[i][2], "1");
        EXPECT_EQ(rows[i][3], "");
        if (i % 20 != 0) {
            // Pcap frames count from 1: the flow's CFG-2 is frame 20 x k + 1.
            EXPECT_EQ(rows[i][4], std::to_string(i / 20 * 20 + 1)) << "decoded by its flow's CFG-2";
        }
    }
}

TEST(FleetUdpTest, CommandsByUdpAndTheTcpPdcsSwitchDriveTheirOwnStreamOnly) {
    auto pdcs = ConsecutivePdcs(3);
    ASSERT_EQ(pdcs.size(), 3u) << "no run of three free UDP ports";
    Fleet fleet;
    std::string error;
    ASSERT_TRUE(fleet.Start(UdpFleet(3, pdcs[0]->Port()), error)) << error;

    // Stream 1's destination turns its own data on: CFG-2 first, then data.
    ASSERT_TRUE(pdcs[1]->SendTo(fleet.Stream(1).nPort, test::CommandFrame(2, 2)));
    const auto first = pdcs[1]->Receive();
    ASSERT_TRUE(first);
    EXPECT_EQ(frame::GetU16(first->bytes.data()), 0xAA31);
    for (int i = 0; i < 10; ++i) {
        const auto d = pdcs[1]->Receive();
        ASSERT_TRUE(d);
        EXPECT_EQ(frame::GetU16(d->bytes.data()), 0xAA01);
        EXPECT_EQ(frame::GetU16(&d->bytes[frame::kIdCodeOffset]), 2);
    }
    // It asks for CFG-2 by UDP and gets it back, stamped with the stream's
    // IDCODE, its data frames' one, whatever the command's.
    ASSERT_TRUE(pdcs[1]->SendTo(fleet.Stream(1).nPort, test::CommandFrame(700, 5)));
    const auto answer = pdcs[1]->ReceiveType(0xAA31);
    ASSERT_TRUE(answer);
    EXPECT_EQ(frame::GetU16(&answer->bytes[frame::kIdCodeOffset]), 2);
    EXPECT_TRUE(ChkGood(answer->bytes));

    // A stranger's command to stream 0 is ignored; so is a command sent to the
    // wrong stream (stream 0 is not pdcs[1]'s).
    UdpPdc stranger(0);
    ASSERT_TRUE(stranger.SendTo(fleet.Stream(0).nPort, test::CommandFrame(1, 2)));
    ASSERT_TRUE(pdcs[1]->SendTo(fleet.Stream(0).nPort, test::CommandFrame(1, 2)));

    // Stream 2's follower destination takes data while its TCP PDC has it on,
    // with no CFG-2 on the flow by default, and the PDC gets none on TCP.
    test::PdcClient tcp(fleet.Stream(2).nPort);
    ASSERT_TRUE(tcp.Send(test::CommandFrame(3, 2)));
    for (int i = 0; i < 10; ++i) {
        const auto d = pdcs[2]->Receive();
        ASSERT_TRUE(d);
        EXPECT_EQ(frame::GetU16(d->bytes.data()), 0xAA01) << i;
        EXPECT_EQ(frame::GetU16(&d->bytes[frame::kIdCodeOffset]), 3);
        EXPECT_EQ(d->fromPort, fleet.Stream(2).nPort);
    }
    EXPECT_FALSE(pdcs[0]->Receive(0)) << "stream 0 sent data while nobody turned it on";
    EXPECT_EQ(fleet.Udp(0)->Destinations()[0]->eData, CUdpDestination::DataSwitch::FollowPdc);

    // Data off by UDP ends stream 1's flow and leaves stream 2's alone.
    ASSERT_TRUE(pdcs[1]->SendTo(fleet.Stream(1).nPort, test::CommandFrame(2, 1)));
    pdcs[1]->DrainUntilQuiet();
    EXPECT_EQ(fleet.Udp(1)->Destinations()[0]->eData, CUdpDestination::DataSwitch::Off);
    const std::uint64_t sentWhenOff = fleet.Udp(1)->DatagramsSent();
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(pdcs[2]->Receive()) << "stream 2 stopped too";
    }
    EXPECT_EQ(fleet.Udp(1)->DatagramsSent(), sentWhenOff);
    EXPECT_EQ(tcp.ReadFrame(200).size(), 0u) << "data went on TCP beside UDP";
}

struct Refusal {
    const char* name;
    std::function<void(FleetSettings&, std::uint16_t taken)> change;
    std::string error;  // with %u: the taken port
};

void PrintTo(const Refusal& r, std::ostream* os) {
    *os << r.name;
}

class FleetUdpRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(FleetUdpRefusal, NamesTheCauseAndStartsNothing) {
    // A UDP port held by another socket: the stream on that TCP port number
    // cannot send from it.
    // The port number a free UDP port has may be held on TCP by another
    // test's connection: then another is tried.
    std::unique_ptr<UdpPdc> holderOwner;
    Fleet fleet;
    std::string error;
    for (int attempt = 0; attempt < 5; ++attempt) {
        holderOwner = std::make_unique<UdpPdc>(0);
        FleetSettings settings = UdpFleet(3, 5000);
        GetParam().change(settings, holderOwner->Port());
        EXPECT_FALSE(fleet.Start(settings, error));
        if (error.find("cannot open TCP port") == std::string::npos) {
            break;
        }
    }
    const UdpPdc& holder = *holderOwner;
    char expected[256];
    std::snprintf(expected, sizeof expected, GetParam().error.c_str(), holder.Port());
    EXPECT_NE(error.find(expected), std::string::npos) << error;
    EXPECT_EQ(fleet.StreamCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FleetUdpRefusal,
    ::testing::Values(
        Refusal{"UnicastPortsPast65535",
                [](FleetSettings& s, std::uint16_t) { s.udp.unicast[0] = Loopback(65534); },
                "UDP destination 127.0.0.1:65534: 3 streams would pass port 65535"},
        Refusal{"MulticastPortsPast65535",
                [](FleetSettings& s, std::uint16_t) {
                    sockaddr_in group = Loopback(65535);
                    group.sin_addr.s_addr = htonl(0xEFFF2F0D);
                    s.udp.multicast.push_back(group);
                },
                "Multicast group 239.255.47.13:65535: 3 streams would pass port 65535"},
        Refusal{"SourcePortTaken",
                [](FleetSettings& s, std::uint16_t taken) {
                    s.layout.streams = 1;
                    s.layout.basePort = taken;
                },
                "Stream 0: cannot open UDP port %u: Address already in use"},
        Refusal{"MulticastInterfaceRefused",
                [](FleetSettings& s, std::uint16_t) {
                    sockaddr_in group = Loopback(5000);
                    group.sin_addr.s_addr = htonl(0xEFFF2F0D);
                    s.udp.multicast.push_back(group);
                    s.udp.multicastInterface.s_addr = htonl(0xC000024D);  // 192.0.2.77
                },
                "Stream 0: Cannot send multicast on 192.0.2.77"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvane::fleet
