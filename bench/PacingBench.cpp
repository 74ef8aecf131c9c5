// Pacing over loopback: 139 PMUs streamed to a PDC that reads everything, at
// each frame rate given. For every frame it takes the deviation of the moment
// its send returned from the schedule (burst start + i x period), and prints
// p50, p99 and max in microseconds with the streaming thread's CPU time per
// second.
//   pacing_bench [SECONDS_PER_RATE] [RATE ...]    (defaults: 10 s, 30 and 120)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>
#include <vector>

#include "engine/SimulatorControl.h"
#include "engine/SimulatorDoc.h"
#include "engine/StreamThread.h"
#include "platform/NotificationLoop.h"

namespace {

using namespace orvane;
using Clock = StreamPort::Clock;

// The streaming thread's own port, noting when each burst starts (its one call
// of Now) and when each frame's build and send are done.
class TimingPort : public DocStreamPort {
  public:
    TimingPort(CSimulatorDoc& doc, std::uint16_t rate)
        : DocStreamPort(doc), m_period(std::chrono::milliseconds(1000 / rate)) {}

    Clock::time_point Now() override {
        m_lastNow = DocStreamPort::Now();
        return m_lastNow;
    }
    void SendFrame(std::uint32_t fraction, std::uint32_t soc) override {
        if (m_lastNow != m_burstStart) {
            m_burstStart = m_lastNow;
            m_index = 0;
        }
        DocStreamPort::SendFrame(fraction, soc);
        const auto late = Clock::now() - (m_burstStart + m_index * m_period);
        m_deviationsUs.push_back(
            std::chrono::duration_cast<std::chrono::duration<double, std::micro>>(late).count());
        ++m_index;
    }

    std::vector<double> m_deviationsUs;

  private:
    Clock::duration m_period;
    Clock::time_point m_lastNow{};
    Clock::time_point m_burstStart{};
    long m_index = 0;
};

double ThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double Percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    const auto at = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[at];
}

bool RunAtRate(std::uint16_t rate, int seconds) {
    PollLoop loop;
    SetNotificationLoop(&loop);
    auto doc = std::make_unique<CSimulatorDoc>();
    SimulatorSettings settings;
    settings.nPMUCount = 139;
    settings.nFrameRate = rate;
    settings.nLocalPort = 0;
    settings.bUdpUnicast = false;
    CreatePMUSet(*doc, settings);
    if (!StartSimulator(*doc, settings).Started()) {
        std::fprintf(stderr, "cannot start\n");
        return false;
    }

    const int pdc = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(doc->m_pListenSocket->LocalPort());
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(pdc, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        !loop.RunUntil([&] { return !doc->m_arrSessions.empty(); }, 5000)) {
        std::fprintf(stderr, "cannot connect\n");
        return false;
    }
    std::atomic<long long> received{0};
    std::thread reader([&] {
        std::vector<char> buf(1 << 16);
        for (ssize_t n; (n = ::recv(pdc, buf.data(), buf.size(), 0)) > 0;) {
            received += n;
        }
    });

    doc->m_bSendData = true;
    TimingPort port(*doc, rate);
    StreamSchedule schedule;
    std::atomic<bool> streaming{true};
    double cpuSeconds = 0;
    const auto t0 = Clock::now();
    std::thread streamer([&] {
        const double cpu0 = ThreadCpuSeconds();
        while (streaming) {
            RunStreamPass(port, schedule);
        }
        cpuSeconds = ThreadCpuSeconds() - cpu0;
    });
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    streaming = false;
    doc->m_hQuitEvent.Set();
    streamer.join();
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    doc.reset();  // shuts the connection down: the reader sees the end
    reader.join();
    ::close(pdc);
    SetNotificationLoop(nullptr);

    const auto& d = port.m_deviationsUs;
    if (d.empty()) {
        std::fprintf(stderr, "no frames\n");
        return false;
    }
    std::printf(
        "139 PMUs, %3u frames/s, %zu frames (%lld bytes received): deviation from schedule "
        "p50 %.0f us, p99 %.0f us, max %.0f us; streaming thread CPU %.1f ms per second\n",
        rate, d.size(), received.load(), Percentile(d, 0.50), Percentile(d, 0.99),
        *std::max_element(d.begin(), d.end()), 1000.0 * cpuSeconds / wall);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
    std::vector<std::uint16_t> rates;
    for (int i = 2; i < argc; ++i) {
        rates.push_back(static_cast<std::uint16_t>(std::atoi(argv[i])));
    }
    if (rates.empty()) {
        rates = {30, 120};
    }
    for (const std::uint16_t rate : rates) {
        if (rate == 0 || !RunAtRate(rate, seconds)) {
            return 1;
        }
    }
    return 0;
}
