// End to end: a started simulator with its streaming thread, a PDC on real
// loopback TCP, and a UDP receiver for unicast data frames.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/Frame.h"
#include "engine/FrameSizes.h"
#include "engine/SimulatorControl.h"
#include "engine/SimulatorDoc.h"
#include "platform/NotificationLoop.h"
#include "support/Pcap.h"
#include "support/PdcClient.h"
#include "support/Simulator.h"
#include "support/Tshark.h"

using namespace orvane;
using namespace orvane::test;
using Bytes = std::vector<std::uint8_t>;

namespace {

bool Readable(int fd, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, timeoutMs) > 0;
}

std::uint32_t SocOf(const Bytes& f) {
    return frame::GetU32(&f[frame::kSocOffset]);
}
std::uint32_t FractionOf(const Bytes& f) {
    return frame::GetU32(&f[frame::kFracSecOffset]) & 0x00FFFFFF;
}
bool ChecksOut(const Bytes& f) {
    return f.size() >= 16 && frame::GetU16(&f[frame::kFrameSizeOffset]) == f.size() &&
           frame::GetU16(&f[f.size() - 2]) == frame::ComputeCRC(std::span(f).first(f.size() - 2));
}

class Streaming : public ::testing::Test {
  protected:
    void SetUp() override {
        SetNotificationLoop(&loop);
        settings.nLocalPort = 0;
        settings.bUdpUnicast = false;
    }
    void TearDown() override {
        doc.reset();
        SetNotificationLoop(nullptr);
    }

    void Start() {
        CreatePMUSet(*doc, settings);
        ASSERT_TRUE(StartSimulator(*doc, settings).Started());
        port = doc->m_pListenSocket->LocalPort();
        doc->OnNewDocument();
    }

    std::unique_ptr<PdcClient> Connect() { return ConnectPdc(loop, *doc, port); }
    void EnableData(PdcClient& pdc) { ASSERT_TRUE(test::EnableData(loop, *doc, pdc)); }

    // Command 5, then the CFG-2 answer read off the connection.
    Bytes AskForConfig(PdcClient& pdc) {
        EXPECT_TRUE(pdc.Send(CommandFrame(7, 5)));
        EXPECT_TRUE(loop.RunUntil([&] { return Readable(pdc.Handle(), 0); }, 5000));
        return pdc.ReadFrame();
    }

    std::vector<Bytes> ReadFrames(PdcClient& pdc, std::size_t count) {
        std::vector<Bytes> frames;
        while (frames.size() < count) {
            Bytes f = pdc.ReadFrame();
            if (f.empty()) {
                break;
            }
            frames.push_back(std::move(f));
        }
        return frames;
    }

    PollLoop loop;
    std::unique_ptr<CSimulatorDoc> doc = std::make_unique<CSimulatorDoc>();
    SimulatorSettings settings;
    std::uint16_t port = 0;
};

}  // namespace

TEST_F(Streaming, ThirtyFramesPerSecondOneSocPerBurst) {
    Start();
    auto pdc = Connect();
    ASSERT_EQ(AskForConfig(*pdc).size(), 494u);
    EnableData(*pdc);
    const auto frames = ReadFrames(*pdc, 60);
    ASSERT_EQ(frames.size(), 60u);
    for (std::size_t burst = 0; burst < 2; ++burst) {
        for (std::size_t i = 0; i < 30; ++i) {
            const Bytes& f = frames[burst * 30 + i];
            ASSERT_EQ(f.size(), 88u);
            EXPECT_TRUE(ChecksOut(f));
            EXPECT_EQ(FractionOf(f), 1000000 * i / 30) << "burst " << burst << " frame " << i;
            EXPECT_EQ(SocOf(f), SocOf(frames[burst * 30])) << "burst " << burst << " frame " << i;
            EXPECT_EQ(frame::GetU16(&f[frame::kHeaderSize + 70]), (burst * 30 + i) % 16);
        }
    }
    EXPECT_GT(SocOf(frames[30]), SocOf(frames[0]));
}

TEST_F(Streaming, DelayStampsTheFirstFramesWithThePreviousSecond) {
    settings.nDelay = 100;
    Start();
    auto pdc = Connect();
    EnableData(*pdc);
    const auto frames = ReadFrames(*pdc, 5);
    ASSERT_EQ(frames.size(), 5u);
    const std::uint32_t t = SocOf(frames[4]);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> stamps;
    for (const auto& f : frames) {
        stamps.emplace_back(SocOf(f), FractionOf(f));
    }
    EXPECT_THAT(stamps, ::testing::ElementsAre(std::pair{t - 1, 900000u}, std::pair{t - 1, 933333u},
                                               std::pair{t - 1, 966666u}, std::pair{t, 0u},
                                               std::pair{t, 33333u}));
}

TEST_F(Streaming, UdpUnicastCarriesTheDataFramesAndTcpOnlyTheConfig) {
    UdpReceiver pdcUdp;
    settings.bUdpUnicast = true;
    settings.nRemotePort = pdcUdp.Port();
    Start();
    auto pdc = Connect();
    ASSERT_EQ(AskForConfig(*pdc).size(), 494u);
    EnableData(*pdc);
    for (std::uint32_t i = 0; i < 31; ++i) {
        const Bytes datagram = pdcUdp.Receive();
        ASSERT_EQ(datagram.size(), 88u) << "datagram " << i;
        EXPECT_TRUE(ChecksOut(datagram));
        EXPECT_EQ(FractionOf(datagram), 1000000 * (i % 30) / 30);
    }
    std::uint8_t byte;
    EXPECT_EQ(::recv(pdc->Handle(), &byte, 1, MSG_DONTWAIT), -1) << "a data frame came on TCP";
}

TEST_F(Streaming, DataOnWithoutPdcSendsNothingAndLeavesTheEventUnset) {
    UdpReceiver pdcUdp;
    settings.bUdpUnicast = true;
    settings.nRemotePort = pdcUdp.Port();
    CreatePMUSet(*doc, settings);
    ASSERT_TRUE(StartSimulator(*doc, settings).Started());
    doc->m_bSendData = true;  // as a PDC that has since gone would have left it
    doc->OnNewDocument();
    // Two passes of the loop: nothing arrives, not even by UDP.
    EXPECT_TRUE(pdcUdp.Receive(2200).empty());
    EXPECT_FALSE(doc->m_hStreamEvent->IsSet());
    EXPECT_TRUE(doc->m_arrSessions.empty());
}

// The streaming thread sets the event in every idle second, so one from the
// spell before data on is still set while the burst goes out. Stop must
// still wait for the thread to finish that burst: after it returns, no data
// frame is built.
TEST_F(Streaming, StopWaitsForTheBurstInProgressThoughAnEarlierIdleSecondLeftTheEventSet) {
    Start();
    ASSERT_TRUE(doc->m_hStreamEvent->Wait(5000));  // an idle second before any PDC
    auto pdc = Connect();
    EnableData(*pdc);
    ASSERT_TRUE(loop.RunUntil([&] { return doc->m_nDataFramesSent.load() > 0; }, 5000));
    ASSERT_TRUE(doc->m_hStreamEvent->IsSet());

    StopSimulator(*doc, settings);
    const std::uint64_t sentByStop = doc->m_nDataFramesSent.load();
    // Set again once the thread has spent another second idle.
    ASSERT_TRUE(doc->m_hStreamEvent->Wait(5000));
    EXPECT_EQ(doc->m_nDataFramesSent.load(), sentByStop);
}

namespace {

struct CaptureCase {
    const char* name;
    int count;
    bool udp;
};

class StreamingCapture : public Streaming, public ::testing::WithParamInterface<CaptureCase> {};

}  // namespace

// tshark decodes a data frame only when its size is the one the CFG-2 frame
// announced, and silently skips it otherwise: so decoded frames are counted,
// not only errors looked for. Its UDP decoder needs the CFG-2 in the same
// flow, so the capture puts the CFG-2 received on TCP first in the flow of
// the datagrams.
TEST_P(StreamingCapture, TsharkDecodesEveryFrameWithAGoodChecksum) {
    if (::access("/usr/bin/tshark", X_OK) != 0) {
        GTEST_SKIP() << "needs Wireshark's tshark";
    }
    constexpr std::size_t kFrames = 35;
    const auto& c = GetParam();
    UdpReceiver pdcUdp;
    settings.nPMUCount = c.count;
    settings.bUdpUnicast = c.udp;
    settings.nRemotePort = pdcUdp.Port();
    Start();
    auto pdc = Connect();
    const Bytes config = AskForConfig(*pdc);
    ASSERT_EQ(config.size(), frame::ConfigFrameSize(c.count));
    EnableData(*pdc);
    std::vector<Bytes> frames;
    if (c.udp) {
        for (std::size_t i = 0; i < kFrames; ++i) {
            frames.push_back(pdcUdp.Receive());
        }
    } else {
        frames = ReadFrames(*pdc, kFrames);
    }
    ASSERT_EQ(frames.size(), kFrames);

    const std::string path = (std::filesystem::temp_directory_path() /
                              ("orvane-stream-" + std::to_string(::getpid()) + ".pcap"))
                                 .string();
    {
        PcapWriter pcap(path);
        ASSERT_TRUE(pcap.ok());
        std::vector<const Bytes*> captured{&config};
        for (const Bytes& f : frames) {
            captured.push_back(&f);
        }
        for (const Bytes* f : captured) {
            if (c.udp) {
                pcap.UdpDatagram(40000, pdcUdp.Port(), *f);
            } else {
                pcap.TcpSegment(port, 50000, *f);
            }
        }
    }
    const std::string decodeAs = (c.udp ? "udp.port==" + std::to_string(pdcUdp.Port())
                                        : "tcp.port==" + std::to_string(port)) +
                                 ",synphasor";
    const auto rows = TsharkFields(
        path, decodeAs,
        {"synphasor.frtype", "synphasor.frsize", "synphasor.checksum.status",
         "synphasor.data.conf_frame", "synphasor.actual_frequency_value", "_ws.malformed"});
    std::filesystem::remove(path);

    ASSERT_EQ(rows.size(), kFrames + 1);
    EXPECT_EQ(rows[0][0], "0x0003");
    EXPECT_EQ(rows[0][1], std::to_string(config.size()));
    EXPECT_EQ(rows[0][2], "1");  // checksum good
    std::size_t decoded = 0;
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const auto& row = rows[i];
        EXPECT_EQ(row[0], "0x0000") << "frame " << i;
        EXPECT_EQ(row[1], std::to_string(frame::DataFrameSize(c.count))) << "frame " << i;
        EXPECT_EQ(row[2], "1") << "frame " << i;
        EXPECT_EQ(row[5], "") << "malformed frame " << i;
        decoded += !row[3].empty() && !row[4].empty();
    }
    EXPECT_EQ(decoded, kFrames);
}

INSTANTIATE_TEST_SUITE_P(Streaming, StreamingCapture,
                         ::testing::Values(CaptureCase{"OnePmuTcp", 1, false},
                                           CaptureCase{"MaxPmusTcp", 139, false},
                                           CaptureCase{"OnePmuUdp", 1, true},
                                           CaptureCase{"MaxPmusUdp", 139, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The streaming thread blocks in a send, holding the stream lock, once the
// PDC's connection is full. Closing the document still ends at once: the
// socket is shut down before the thread is joined.
TEST_F(Streaming, ClosingWhileThePdcNeverReadsEndsWithinTheBound) {
    settings.nPMUCount = 139;
    settings.nFrameRate = 1000;
    Start();
    auto pdc = Connect();
    EnableData(*pdc);
    ASSERT_TRUE(WaitUntilFull(loop, *pdc)) << "the connection never filled up";

    const auto t0 = std::chrono::steady_clock::now();
    doc.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(3000 + 1000));
    EXPECT_TRUE(pdc->SeesClose());
}
