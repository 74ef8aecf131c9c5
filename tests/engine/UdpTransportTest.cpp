// Data frames by UDP to several destinations at once, over real sockets on
// 127.0.0.1: unicast PDCs and a multicast group all get the same datagrams,
// with a CFG-2 on each flow that tshark decodes them by; spontaneous mode
// streams without any TCP connection; a command sent by UDP turns data on or
// off for its sender alone.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "engine/ConfigFrame.h"
#include "engine/Frame.h"
#include "engine/ScenarioControl.h"
#include "engine/SendDataFrame.h"
#include "engine/SimulatorControl.h"
#include "engine/SimulatorDoc.h"
#include "platform/NotificationLoop.h"
#include "scenario/ScenarioFile.h"
#include "support/Pcap.h"
#include "support/PdcClient.h"
#include "support/Simulator.h"
#include "support/Tshark.h"

using namespace orvane;
using namespace orvane::test;
using Bytes = std::vector<std::uint8_t>;

namespace {

constexpr std::uint16_t kRate = 50;
constexpr const char* kGroup = "239.255.47.13";

// A PDC's UDP end: a unicast socket on 127.0.0.1, or a member of a multicast
// group on the loopback interface. Sends commands from its own port.
class UdpPeer {
  public:
    // Unicast when group is empty.
    explicit UdpPeer(const std::string& group = {}) {
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(group.empty() ? INADDR_LOOPBACK : INADDR_ANY);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        const int size = 8 << 20;
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        if (!group.empty()) {
            ip_mreq membership{};
            ::inet_pton(AF_INET, group.c_str(), &membership.imr_multiaddr);
            ::inet_pton(AF_INET, "127.0.0.1", &membership.imr_interface);
            m_joined = ::setsockopt(m_fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership,
                                    sizeof membership) == 0;
        }
    }
    ~UdpPeer() { ::close(m_fd); }
    UdpPeer(const UdpPeer&) = delete;
    UdpPeer& operator=(const UdpPeer&) = delete;

    bool Joined() const { return m_joined; }
    std::uint16_t Port() const { return LocalPortOf(m_fd); }
    std::string Name() const { return "127.0.0.1:" + std::to_string(Port()); }
    bool Pending() const {
        pollfd p{m_fd, POLLIN, 0};
        return ::poll(&p, 1, 0) > 0;
    }

    // The next datagram, running the simulator's notices while it is awaited;
    // empty when none comes within the deadline.
    Bytes Receive(PollLoop& loop, int timeoutMs = 5000) {
        if (!loop.RunUntil([&] { return Pending(); }, timeoutMs)) {
            return {};
        }
        Bytes datagram(65536);
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const ssize_t n = ::recvfrom(m_fd, datagram.data(), datagram.size(), 0,
                                     reinterpret_cast<sockaddr*>(&from), &length);
        datagram.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        m_senderPort = ntohs(from.sin_port);
        return datagram;
    }
    void Drain() {
        Bytes datagram(65536);
        while (Pending()) {
            ::recv(m_fd, datagram.data(), datagram.size(), 0);
        }
    }
    // The port the last datagram came from.
    std::uint16_t SenderPort() const { return m_senderPort; }

    bool SendTo(std::uint16_t port, const Bytes& bytes) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return ::sendto(m_fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to),
                        sizeof to) == static_cast<ssize_t>(bytes.size());
    }

  private:
    int m_fd = -1;
    bool m_joined = false;
    std::uint16_t m_senderPort = 0;
};

frame::FrameType TypeOf(const Bytes& f) {
    return frame::TypeOfSync(f[1]);
}

std::uint64_t StampOf(const Bytes& f) {
    return std::uint64_t{frame::GetU32(&f[frame::kSocOffset])} * 1'000'000 +
           (frame::GetU32(&f[frame::kFracSecOffset]) & 0x00FFFFFF);
}

bool HasLine(LogRecorder& log, const std::string& line) {
    const auto lines = log.Lines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

UdpEndpoint Endpoint(const std::string& address, std::uint16_t port) {
    return {address, port};
}

class UdpTransport : public ::testing::Test {
  protected:
    void SetUp() override {
        SetNotificationLoop(&loop);
        settings.nLocalPort = 0;
        settings.nPMUCount = 2;
        settings.nFrameRate = kRate;
        settings.bUdpUnicast = true;
        settings.dwRemoteAddress = 0x7F000001;
        settings.nRemotePort = first.Port();
        settings.arrMoreUdp = {Endpoint("127.0.0.1", second.Port())};
    }
    void TearDown() override {
        doc.reset();
        EXPECT_TRUE(loop.Empty());
        SetNotificationLoop(nullptr);
    }

    void Start() {
        doc->OnNewDocument();
        const StartSimulationResult run = StartSimulation(*doc, settings);
        ASSERT_TRUE(run.start.Started()) << run.start.strMessage;
    }

    // The simulator's UDP port, as a destination learns it from a datagram.
    std::uint16_t SimulatorUdpPort() { return doc->m_pUdpSocket->LocalPort(); }

    PollLoop loop;
    LogRecorder log;
    UdpPeer first;
    UdpPeer second;
    SimulatorSettings settings;
    std::unique_ptr<CSimulatorDoc> doc = std::make_unique<CSimulatorDoc>();
};

TEST_F(UdpTransport, SpontaneousFlowsCarryTheSameFramesToEveryDestination) {
    UdpPeer group(kGroup);
    if (!group.Joined()) {
        GTEST_SKIP() << "the kernel refuses to join a multicast group on 127.0.0.1";
    }
    settings.arrMulticast = {Endpoint(kGroup, group.Port())};
    settings.strMulticastInterface = "127.0.0.1";
    settings.bSpontaneous = true;
    Start();

    // No PDC has connected, and none needs to.
    constexpr std::size_t kFrames = 2 * kRate;
    std::vector<std::vector<Bytes>> flows;
    std::uint16_t simulatorPort = 0;
    for (UdpPeer* peer : {&first, &second, &group}) {
        std::vector<Bytes> flow;
        while (flow.size() < kFrames + 1) {
            Bytes datagram = peer->Receive(loop);
            ASSERT_FALSE(datagram.empty()) << "flow " << flows.size() << " ended";
            flow.push_back(std::move(datagram));
        }
        simulatorPort = peer->SenderPort();
        flows.push_back(std::move(flow));
    }
    EXPECT_TRUE(doc->m_arrSessions.empty());

    for (const auto& flow : flows) {
        // Each flow opens with the stream's CFG-2, then data frames one
        // report apart, each a whole frame with a good CHK.
        ASSERT_EQ(TypeOf(flow[0]), frame::FrameType::Config2);
        for (std::size_t i = 1; i < flow.size(); ++i) {
            ASSERT_EQ(TypeOf(flow[i]), frame::FrameType::Data) << "datagram " << i;
            ASSERT_EQ(frame::GetU16(&flow[i][2]), flow[i].size());
            EXPECT_EQ(frame::GetU16(&flow[i][flow[i].size() - 2]),
                      frame::ComputeCRC(std::span(flow[i]).first(flow[i].size() - 2)));
            if (i > 1) {
                EXPECT_EQ(StampOf(flow[i]), StampOf(flow[i - 1]) + 1'000'000 / kRate)
                    << "gap before datagram " << i;
            }
        }
    }
    // The three flows started with the same report and carry the same bytes.
    EXPECT_EQ(flows[1], flows[0]);
    EXPECT_EQ(flows[2], flows[0]);

    const StreamSnapshot snapshot = TakeStreamSnapshot(*doc);
    ASSERT_EQ(snapshot.udpDestinations.size(), 3u);
    EXPECT_EQ(snapshot.udpDestinations[0].strAddress, first.Name());
    EXPECT_EQ(snapshot.udpDestinations[1].strAddress, second.Name());
    EXPECT_EQ(snapshot.udpDestinations[2].strAddress,
              std::string(kGroup) + ":" + std::to_string(group.Port()));
    EXPECT_TRUE(snapshot.udpDestinations[2].bMulticast);
    for (const auto& destination : snapshot.udpDestinations) {
        EXPECT_TRUE(destination.bSendData);
        // The datagram read last may arrive before its send has been counted.
        EXPECT_GE(destination.nDatagramsSent, kFrames);
        EXPECT_EQ(destination.nDatagramsDropped, 0u);
    }

    // tshark, knowing only that the simulator's port carries C37.118, finds
    // the CFG-2 on each flow and decodes every data frame by it.
    if (::access("/usr/bin/tshark", X_OK) != 0) {
        GTEST_SKIP() << "needs Wireshark's tshark";
    }
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("orvane-udp-" + std::to_string(::getpid()) + ".pcap"))
                                 .string();
    {
        PcapWriter pcap(path);
        ASSERT_TRUE(pcap.ok());
        const std::uint16_t ports[] = {first.Port(), second.Port(), group.Port()};
        for (std::size_t f = 0; f < flows.size(); ++f) {
            for (const Bytes& datagram : flows[f]) {
                pcap.UdpDatagram(simulatorPort, ports[f], datagram);
            }
        }
    }
    const auto rows =
        TsharkFields(path, "udp.port==" + std::to_string(simulatorPort) + ",synphasor",
                     {"synphasor.frtype", "synphasor.checksum.status", "_ws.malformed",
                      "_ws.expert", "synphasor.data.conf_frame"});
    std::filesystem::remove(path);
    ASSERT_EQ(rows.size(), 3 * (kFrames + 1));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE("datagram " + std::to_string(i));
        EXPECT_EQ(rows[i][1], "1");  // checksum good
        EXPECT_EQ(rows[i][2], "") << "malformed";
        EXPECT_EQ(rows[i][3], "") << "expert note";
        if (i % (kFrames + 1) != 0) {
            EXPECT_FALSE(rows[i][4].empty()) << "data frame not decoded by its CFG-2";
        }
    }
}

TEST_F(UdpTransport, ACommandByUdpTurnsDataOnAndOffForItsSenderAlone) {
    Start();
    const std::uint16_t simulator = SimulatorUdpPort();
    UdpPeer stranger;

    // Asked by UDP, CFG-2 comes back by UDP, repeating the command's IDCODE.
    ASSERT_TRUE(first.SendTo(simulator, CommandFrame(7, 5)));
    const Bytes config = first.Receive(loop);
    ASSERT_FALSE(config.empty());
    EXPECT_EQ(TypeOf(config), frame::FrameType::Config2);
    EXPECT_EQ(frame::GetU16(&config[frame::kIdCodeOffset]), 7);
    EXPECT_TRUE(HasLine(log, "Received Send Config-2 file command from UDP " + first.Name()));

    // Data on for the first destination: its flow starts with a CFG-2, and
    // the second destination, whose data follows the TCP PDCs, gets nothing.
    ASSERT_TRUE(first.SendTo(simulator, CommandFrame(7, 2)));
    ASSERT_EQ(TypeOf(first.Receive(loop)), frame::FrameType::Config2);
    for (int i = 0; i < 10; ++i) {
        const Bytes datagram = first.Receive(loop);
        ASSERT_FALSE(datagram.empty());
        ASSERT_EQ(TypeOf(datagram), frame::FrameType::Data);
    }
    EXPECT_FALSE(second.Pending());
    EXPECT_TRUE(doc->m_arrSessions.empty());
    EXPECT_TRUE(HasLine(log, "Received Enable Real-time Data command from UDP " + first.Name()));

    // A sender that is no destination is ignored, and logged once.
    ASSERT_TRUE(stranger.SendTo(simulator, CommandFrame(7, 2)));
    ASSERT_TRUE(stranger.SendTo(simulator, CommandFrame(7, 5)));
    ASSERT_TRUE(loop.RunUntil(
        [&] {
            return HasLine(
                log, "UDP datagram from " + stranger.Name() + " ignored: not a UDP destination");
        },
        5000));

    // Data off for the first one: once obeyed, nothing more reaches it, while
    // the second, turned on meanwhile, goes on receiving.
    ASSERT_TRUE(second.SendTo(simulator, CommandFrame(7, 2)));
    ASSERT_EQ(TypeOf(second.Receive(loop)), frame::FrameType::Config2);
    ASSERT_TRUE(first.SendTo(simulator, CommandFrame(7, 1)));
    ASSERT_TRUE(loop.RunUntil(
        [&] {
            return HasLine(log, "Received Disable Real-time Data command from UDP " + first.Name());
        },
        5000));
    first.Drain();
    for (int i = 0; i < 10; ++i) {
        const Bytes datagram = second.Receive(loop);
        ASSERT_FALSE(datagram.empty());
        ASSERT_EQ(TypeOf(datagram), frame::FrameType::Data);
    }
    EXPECT_FALSE(first.Pending());
    EXPECT_FALSE(stranger.Pending());

    const StreamSnapshot snapshot = TakeStreamSnapshot(*doc);
    ASSERT_EQ(snapshot.udpDestinations.size(), 2u);
    EXPECT_FALSE(snapshot.udpDestinations[0].bSendData);
    EXPECT_TRUE(snapshot.udpDestinations[1].bSendData);
}

// Aligned pacing notices data off before it builds another frame, so no frame
// marks the flow as ended: the pause itself must, or the flow would resume
// without its CFG-2.
TEST_F(UdpTransport, EveryDataOnStartsTheFlowWithItsCfg2) {
    PacingSettings pacing;
    pacing.mode = PacingMode::Aligned;
    ASSERT_TRUE(SetPacing(*doc, pacing));
    Start();
    const std::uint16_t simulator = SimulatorUdpPort();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("data on, time " + std::to_string(round + 1));
        ASSERT_TRUE(first.SendTo(simulator, CommandFrame(7, 2)));
        ASSERT_EQ(TypeOf(first.Receive(loop)), frame::FrameType::Config2);
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(TypeOf(first.Receive(loop)), frame::FrameType::Data);
        }
        doc->m_hStreamEvent->Reset();
        ASSERT_TRUE(first.SendTo(simulator, CommandFrame(7, 1)));
        // The event: the streaming thread has seen data off and gone idle.
        ASSERT_TRUE(loop.RunUntil([&] { return doc->m_hStreamEvent->Wait(0); }, 10000));
        first.Drain();
    }
}

TEST_F(UdpTransport, ATcpPdcStillDrivesTheFormsDestinationWithoutACfg2OnTheFlow) {
    settings.arrMoreUdp.clear();
    Start();
    PdcClient pdc(doc->m_pListenSocket->LocalPort());
    ASSERT_TRUE(pdc.Connected());
    ASSERT_TRUE(loop.RunUntil([&] { return Holds(*doc, pdc); }, 5000));
    ASSERT_TRUE(EnableData(loop, *doc, pdc));
    // As before: the first datagram is a data frame, no CFG-2 precedes it.
    for (int i = 0; i < 5; ++i) {
        const Bytes datagram = first.Receive(loop);
        ASSERT_FALSE(datagram.empty());
        EXPECT_EQ(TypeOf(datagram), frame::FrameType::Data) << "datagram " << i;
    }
}

struct RefusalCase {
    const char* name;
    void (*adjust)(SimulatorSettings&);
    std::string message;
};

class UdpRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(UdpRefusal, NamesTheValueAndStartsNothing) {
    PollLoop loop;
    SetNotificationLoop(&loop);
    {
        CSimulatorDoc doc;
        doc.OnNewDocument();
        SimulatorSettings settings;
        settings.nLocalPort = 0;
        GetParam().adjust(settings);
        const StartSimulationResult run = StartSimulation(doc, settings);
        EXPECT_EQ(run.start.outcome, StartOutcome::UdpUnusable);
        EXPECT_EQ(run.start.strMessage, GetParam().message);
        EXPECT_FALSE(IsStarted(doc));
        EXPECT_EQ(doc.m_pUdpSocket, nullptr);
    }
    EXPECT_TRUE(loop.Empty());
    SetNotificationLoop(nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, UdpRefusal,
    ::testing::Values(
        RefusalCase{"GroupOutsideTheMulticastRange",
                    [](SimulatorSettings& s) {
                        s.arrMulticast = {{"10.0.0.1", 5000}};
                    },
                    "Multicast group 10.0.0.1:5000 is not an address of 224.0.0.0 to "
                    "239.255.255.255 and a port of 1 to 65535"},
        RefusalCase{"GroupWithoutPort",
                    [](SimulatorSettings& s) {
                        s.arrMulticast = {{"239.1.2.3", 0}};
                    },
                    "Multicast group 239.1.2.3:0 is not an address of 224.0.0.0 to "
                    "239.255.255.255 and a port of 1 to 65535"},
        RefusalCase{"UnicastThatIsAGroup",
                    [](SimulatorSettings& s) {
                        s.arrMoreUdp = {{"239.1.2.3", 5000}};
                    },
                    "UDP destination 239.1.2.3:5000 is a multicast group: give it as one"},
        RefusalCase{"UnicastNotAnAddress",
                    [](SimulatorSettings& s) {
                        s.arrMoreUdp = {{"pdc.example", 5000}};
                    },
                    "UDP destination pdc.example:5000 is not a dotted IPv4 address and a port "
                    "of 1 to 65535"},
        RefusalCase{"TtlAbove255",
                    [](SimulatorSettings& s) {
                        s.arrMulticast = {{"239.1.2.3", 5000}};
                        s.nMulticastTtl = 256;
                    },
                    "Multicast TTL 256 has to be between 0 and 255"},
        RefusalCase{"InterfaceNotLocal",
                    [](SimulatorSettings& s) {
                        s.arrMulticast = {{"239.1.2.3", 5000}};
                        s.strMulticastInterface = "192.0.2.77";
                    },
                    "Cannot send multicast on 192.0.2.77: Cannot assign requested address"},
        RefusalCase{"SpontaneousWithoutDestination",
                    [](SimulatorSettings& s) {
                        s.bUdpUnicast = false;
                        s.bSpontaneous = true;
                    },
                    "Spontaneous mode needs a UDP destination"},
        RefusalCase{"ConfigPeriodAboveADay",
                    [](SimulatorSettings& s) { s.nConfigEverySec = 86401; },
                    "CFG-2 period 86401 has to be between 0 and 86400 seconds"}),
    [](const auto& info) { return std::string(info.param.name); });

// When a destination that takes a frame gets a CFG-2 before it.
struct DueCase {
    const char* name;
    CUdpDestination::DataSwitch data;
    bool hadData;            // it took the frame before
    std::int64_t configSoc;  // of its last CFG-2, -1 for none
    std::uint32_t soc;       // of this frame
    ConfigSchedule schedule;
    bool due;
};

class ConfigOnTheFlow : public ::testing::TestWithParam<DueCase> {};

TEST_P(ConfigOnTheFlow, IsSentAtDataOnAndEveryPeriod) {
    const DueCase& c = GetParam();
    CUdpDestination destination;
    destination.eData = c.data;
    destination.bHadData = c.hadData;
    destination.nConfigSoc = c.configSoc;
    EXPECT_EQ(ConfigDue(destination, c.soc, c.schedule), c.due);
}

using Switch = CUdpDestination::DataSwitch;

INSTANTIATE_TEST_SUITE_P(
    Schedules, ConfigOnTheFlow,
    ::testing::Values(
        DueCase{"OwnSwitchAtDataOn", Switch::On, false, -1, 100, {false, 0}, true},
        DueCase{"OwnSwitchAgainAfterDataOff", Switch::On, false, 90, 100, {false, 0}, true},
        DueCase{"OwnSwitchNoPeriodNotRepeated", Switch::On, true, 90, 10000, {false, 0}, false},
        DueCase{"OwnSwitchWithinThePeriod", Switch::On, true, 90, 149, {false, 60}, false},
        DueCase{"OwnSwitchOnePeriodLater", Switch::On, true, 90, 150, {false, 60}, true},
        DueCase{"OwnSwitchClockSteppedBack", Switch::On, true, 90, 80, {false, 60}, true},
        DueCase{"FollowerByDefaultNever", Switch::FollowPdc, false, -1, 100, {false, 60}, false},
        DueCase{"FollowerAskedForAtDataOn", Switch::FollowPdc, false, -1, 100, {true, 0}, true},
        DueCase{"FollowerAskedForEveryPeriod", Switch::FollowPdc, true, 40, 100, {true, 60}, true},
        DueCase{
            "FollowerAskedForWithinPeriod", Switch::FollowPdc, true, 41, 100, {true, 60}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A flow gets the stream's CFG-2 with every report (one a second, a CFG-2
// every second), which is built once and stamped for each report; after each
// kind of change the CFG-2 on the flow is the one the stream's PMUs give now.
struct ChangeCase {
    const char* name;
    std::function<void(CSimulatorDoc&, SimulatorSettings&)> change;
};

void PrintTo(const ChangeCase& c, std::ostream* os) {
    *os << c.name;
}

class FollowerConfig : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(FollowerConfig, DescribesTheStreamAsItIsAtEachReport) {
    UdpPeer peer;
    SimulatorSettings settings;
    settings.nLocalPort = 0;
    settings.nPMUCount = 3;
    settings.nFrameRate = 1;
    settings.bUdpUnicast = true;
    settings.dwRemoteAddress = 0x7F000001;
    settings.nRemotePort = peer.Port();
    settings.bSpontaneous = true;
    settings.nConfigEverySec = 1;
    // No streaming thread: the test sends each report itself.
    CSimulatorDoc doc;
    ASSERT_TRUE(StartSimulation(doc, settings).start.Started());

    constexpr std::uint32_t kFirstSoc = 1'700'000'000;
    constexpr std::uint32_t kReports = 6;
    constexpr std::uint32_t kChangeAfter = 2;
    PollLoop loop;
    for (std::uint32_t i = 0; i < kReports; ++i) {
        if (i == kChangeAfter) {
            GetParam().change(doc, settings);
        }
        const std::uint32_t soc = kFirstSoc + i;
        SendDataFrame(&doc, 0, soc);
        Bytes expected(CSimulatorDoc::kBufferSize);
        expected.resize(
            BuildConfigFrame(expected, doc.m_arrPMU,
                             {doc.m_nStreamIdCode, soc, doc.m_nTimeBase, doc.m_nDataRate,
                              frame::FrameType::Config2, doc.m_nProtocolVersion}));
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(peer.Receive(loop), expected) << "report " << i;
        ASSERT_EQ(TypeOf(peer.Receive(loop)), frame::FrameType::Data) << "report " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Changes, FollowerConfig,
    ::testing::Values(ChangeCase{"None", [](CSimulatorDoc&, SimulatorSettings&) {}},
                      ChangeCase{"AnotherPmuSet",
                                 [](CSimulatorDoc& doc, SimulatorSettings& settings) {
                                     settings.nPMUCount = 5;
                                     CreatePMUSet(doc, settings);
                                 }},
                      ChangeCase{"AnotherRate", [](CSimulatorDoc& doc,
                                                   SimulatorSettings&) { doc.m_nDataRate = 2; }},
                      ChangeCase{"ScenarioConfigChange",
                                 [](CSimulatorDoc& doc, SimulatorSettings&) {
                                     // Takes effect with the scenario's second report.
                                     SetScenario(
                                         doc,
                                         MakeScenarioSetup(
                                             scenario::ParseScenario(
                                                 R"({"events": [{"at": 1, "kind": "config-change",
                                                    "pmu": 2, "warn_s": 0, "new_phasors": 2}]})",
                                                 "test.json"),
                                             doc.m_arrPMU, ".", "test.json"));
                                 }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
