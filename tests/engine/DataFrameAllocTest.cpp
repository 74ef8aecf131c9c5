// Own executable: it replaces the global allocation functions to count calls.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "engine/DataFrame.h"
#include "engine/Frame.h"
#include "engine/SendDataFrame.h"
#include "engine/SimulatorControl.h"
#include "engine/SimulatorDoc.h"
#include "support/PdcClient.h"
#include "support/PmuSet.h"

namespace {
std::atomic<long> g_allocations{0};
}

// GCC takes free() on what operator new returned for a mismatch, not seeing
// that this new is the replacement that took it from malloc().
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    ++g_allocations;
    if (void* p = std::malloc(size ? size : 1)) {
        return p;
    }
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
#pragma GCC diagnostic pop

using namespace orvane;

TEST(DataFrame, BuildingAllocatesNothing) {
    const auto set = test::MakePmuSet(139);
    std::vector<std::uint8_t> buffer(CSimulatorDoc::kBufferSize);
    RandomSource random;
    const SimulationParams params{3.0f, 1.0f, 30, kFreqModeSine};
    const long before = g_allocations;
    ASSERT_GT(before, 0);  // building the set went through the counter
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(BuildDataFrame(buffer, set, 3, i * 33333u, 1u, params, random), 10024u);
    }
    EXPECT_EQ(g_allocations - before, 0);
}

namespace {

// A PDC's UDP end on 127.0.0.1 that takes every datagram the test sends it.
class UdpSink {
  public:
    UdpSink() {
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        const int size = 8 << 20;
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }
    ~UdpSink() { ::close(m_fd); }
    UdpSink(const UdpSink&) = delete;
    UdpSink& operator=(const UdpSink&) = delete;

    std::uint16_t Port() const { return test::LocalPortOf(m_fd); }
    // Every datagram waiting, in order of arrival.
    std::vector<std::vector<std::uint8_t>> TakeAll() {
        std::vector<std::vector<std::uint8_t>> datagrams;
        std::vector<std::uint8_t> datagram(65536);
        for (;;) {
            const ssize_t n = ::recv(m_fd, datagram.data(), datagram.size(), MSG_DONTWAIT);
            if (n <= 0) {
                return datagrams;
            }
            datagrams.emplace_back(datagram.begin(), datagram.begin() + n);
        }
    }

  private:
    int m_fd = -1;
};

}  // namespace

// A spontaneous UDP flow with a CFG-2 every second and one report a second,
// so that every report's frame follows a CFG-2. The configuration does not
// change, so no report after the first builds it again: each report, its
// targets and its CFG-2 go out without an allocation.
TEST(SendDataFrame, AFlowDueItsConfigWithEveryReportAllocatesNothing) {
    UdpSink sink;
    SimulatorSettings settings;
    settings.nLocalPort = 0;
    settings.nPMUCount = 139;
    settings.nFrameRate = 1;
    settings.bUdpUnicast = true;
    settings.dwRemoteAddress = 0x7F000001;
    settings.nRemotePort = sink.Port();
    settings.bSpontaneous = true;
    settings.nConfigEverySec = 1;
    // No streaming thread: the test sends each report itself.
    CSimulatorDoc doc;
    const StartSimulationResult run = StartSimulation(doc, settings);
    ASSERT_TRUE(run.start.Started()) << run.start.strMessage;

    constexpr std::uint32_t kFirstSoc = 1'700'000'000;
    constexpr std::uint32_t kReports = 50;
    SendDataFrame(&doc, 0, kFirstSoc);
    const long before = g_allocations;
    for (std::uint32_t i = 1; i <= kReports; ++i) {
        SendDataFrame(&doc, 0, kFirstSoc + i);
    }
    EXPECT_EQ(g_allocations - before, 0);

    // Each report went out after its own CFG-2, stamped with its SOC.
    const auto datagrams = sink.TakeAll();
    ASSERT_EQ(datagrams.size(), 2 * (kReports + 1));
    for (std::uint32_t i = 0; i <= kReports; ++i) {
        const auto& config = datagrams[2 * i];
        const auto& data = datagrams[2 * i + 1];
        ASSERT_EQ(frame::TypeOfSync(config[1]), frame::FrameType::Config2) << "report " << i;
        ASSERT_EQ(frame::TypeOfSync(data[1]), frame::FrameType::Data) << "report " << i;
        EXPECT_EQ(frame::GetU32(&config[frame::kSocOffset]), kFirstSoc + i);
        EXPECT_EQ(frame::GetU32(&data[frame::kSocOffset]), kFirstSoc + i);
        EXPECT_EQ(frame::GetU16(&config[config.size() - 2]),
                  frame::ComputeCRC(std::span(config).first(config.size() - 2)));
    }
}
