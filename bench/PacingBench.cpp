// Pacing over loopback: 139 PMUs streamed to a PDC that reads everything, at
// each frame rate given. The PDC notes the real-time clock when each data
// frame's last byte arrives and measures it against the frame's place on the
// absolute schedule, never against a moment the streaming loop chose:
// - aligned pacing: the report's exact instant t + n / rate plus the
//   configured latency;
// - burst pacing: the nominal instant t + i x period of its second t (the
//   streaming starts on a whole second of the real-time clock, so that
//   schedule lies on the calendar and every wake-up delay counts, the first
//   included).
// It prints p50, p99 and max in microseconds with the streaming thread's CPU
// time per second. Before each rate it
// measures the machine's own floor the same way: a thread with no work that
// sleeps to each instant of the same grid on the real-time clock and notes how
// late it wakes.
//   pacing_bench [--aligned] [--latency MS] [--rt-priority N] [SECONDS_PER_RATE] [RATE ...]
//   (defaults: burst pacing, latency 0, 10 s, rates 30 and 120)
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
#include <string_view>
#include <thread>
#include <vector>

#include "PacingReader.h"
#include "engine/Frame.h"
#include "engine/SimulatorControl.h"
#include "engine/SimulatorDoc.h"
#include "engine/StreamThread.h"
#include "platform/Clock.h"
#include "platform/NotificationLoop.h"
#include "platform/Threads.h"

namespace {

using namespace orvane;
using Clock = StreamPort::Clock;

using bench::kNsPerSecond;
using bench::Percentile;

// Where a burst-paced frame belongs on the real-time clock: frame i of second
// soc is due i whole-millisecond periods into it; i is recovered from the
// fraction, which is floor(TIME_BASE x i / rate).
std::int64_t BurstNominalNs(std::uint32_t soc, std::uint32_t fraction, std::uint32_t rate,
                            std::uint32_t timeBase) {
    const std::int64_t i = (std::int64_t{fraction} * rate + timeBase - 1) / timeBase;
    return std::int64_t{soc} * kNsPerSecond + i * (1000 / rate) * 1000000;
}

struct BenchPacing {
    bool aligned = false;
    std::int64_t latencyNs = 0;
    int rtPriority = 0;  // 0: an ordinary thread
};

// Reads the PDC's connection to its end, noting for each data frame how late
// its last byte arrived.
void ReadFrames(int fd, std::uint32_t rate, std::uint32_t timeBase, const BenchPacing& pacing,
                std::vector<double>& latenessUs, long long& bytes) {
    bytes = bench::ReadDataFrames(
        fd, [&](std::uint32_t soc, std::uint32_t fraction, std::int64_t arrivalNs) {
            const std::int64_t nominal =
                pacing.aligned ? bench::AlignedInstantOfStamp(
                                     soc, fraction, static_cast<std::int16_t>(rate), timeBase) +
                                     pacing.latencyNs
                               : BurstNominalNs(soc, fraction, rate, timeBase);
            latenessUs.push_back(static_cast<double>(arrivalNs - nominal) / 1000.0);
        });
}

// Sleeps on the real-time clock until its next whole second.
void SleepToWholeSecond() {
    const std::int64_t now = CalendarNanoseconds();
    const std::int64_t next = (now / kNsPerSecond + 1) * kNsPerSecond;
    const timespec at{static_cast<time_t>(next / kNsPerSecond), 0};
    while (clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, &at, nullptr) != 0) {
    }
}

double ThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

bool RaiseIfAsked(std::thread& thread, const BenchPacing& pacing) {
    if (pacing.rtPriority == 0) {
        return true;
    }
    const std::string refused = SetRealtimePriority(thread, pacing.rtPriority);
    if (!refused.empty()) {
        std::fprintf(stderr, "cannot raise to priority %d: %s\n", pacing.rtPriority,
                     refused.c_str());
    }
    return refused.empty();
}

// The machine's own floor: how late a thread with no work wakes on each
// instant of the grid, in microseconds.
std::vector<double> TimerFloorUs(std::int16_t rate, int seconds, const BenchPacing& pacing) {
    std::vector<double> lateUs;
    std::thread sleeper([&] {
        const std::int64_t start = CalendarNanoseconds();
        const std::int64_t end = start + seconds * kNsPerSecond;
        for (GridPoint p = FirstGridPointAtOrAfter(start + kNsPerSecond / 10, rate);;
             p = NextGridPoint(p, rate)) {
            const std::int64_t due = AlignedInstantNs(p.t, p.n, rate) + pacing.latencyNs;
            if (due >= end) {
                break;
            }
            const timespec at{static_cast<time_t>(due / kNsPerSecond), due % kNsPerSecond};
            while (clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, &at, nullptr) != 0) {
            }
            lateUs.push_back(static_cast<double>(CalendarNanoseconds() - due) / 1000.0);
        }
    });
    // Raised before its first instant, a tenth of a second away.
    const bool raised = RaiseIfAsked(sleeper, pacing);
    sleeper.join();
    return raised ? lateUs : std::vector<double>{};
}

bool RunAtRate(std::uint16_t rate, int seconds, const BenchPacing& pacing) {
    const std::vector<double> floor =
        TimerFloorUs(static_cast<std::int16_t>(rate), seconds, pacing);
    if (floor.empty()) {
        return false;
    }
    PollLoop loop;
    SetNotificationLoop(&loop);
    auto doc = std::make_unique<CSimulatorDoc>();
    SimulatorSettings settings;
    settings.nPMUCount = 139;
    settings.nFrameRate = rate;
    settings.nLocalPort = 0;
    settings.bUdpUnicast = false;
    CreatePMUSet(*doc, settings);
    if (pacing.aligned) {
        PacingSettings aligned;
        aligned.mode = PacingMode::Aligned;
        aligned.latency = std::chrono::nanoseconds(pacing.latencyNs);
        SetPacing(*doc, aligned);
    }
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
    long long received = 0;
    std::vector<double> latenessUs;
    std::thread reader(
        [&] { ReadFrames(pdc, rate, doc->m_nTimeBase, pacing, latenessUs, received); });

    doc->m_bSendData = true;
    DocStreamPort port(*doc);
    StreamSchedule schedule;
    std::atomic<bool> streaming{true};
    double cpuSeconds = 0;
    SleepToWholeSecond();
    const auto t0 = Clock::now();
    std::thread streamer([&] {
        const double cpu0 = ThreadCpuSeconds();
        while (streaming) {
            RunStreamPass(port, schedule);
        }
        cpuSeconds = ThreadCpuSeconds() - cpu0;
    });
    if (!RaiseIfAsked(streamer, pacing)) {
        streaming = false;
    }
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    streaming = false;
    doc->m_hQuitEvent.Set();
    streamer.join();
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    doc.reset();  // shuts the connection down: the reader sees the end
    reader.join();
    ::close(pdc);
    SetNotificationLoop(nullptr);

    const auto& d = latenessUs;
    if (d.empty()) {
        std::fprintf(stderr, "no frames\n");
        return false;
    }
    std::printf(
        "%s, 139 PMUs, %3u frames/s, %zu frames (%lld bytes received): arrival after schedule "
        "p50 %.0f us, p99 %.0f us, max %.0f us; timer floor p50 %.0f us, p99 %.0f us, max %.0f "
        "us; streaming thread CPU %.2f ms per second\n",
        pacing.aligned ? "aligned" : "burst", rate, d.size(), received, Percentile(d, 0.50),
        Percentile(d, 0.99), *std::max_element(d.begin(), d.end()), Percentile(floor, 0.50),
        Percentile(floor, 0.99), *std::max_element(floor.begin(), floor.end()),
        1000.0 * cpuSeconds / wall);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    BenchPacing pacing;
    int arg = 1;
    for (; arg < argc && argv[arg][0] == '-'; ++arg) {
        const std::string_view option = argv[arg];
        if (option == "--aligned") {
            pacing.aligned = true;
        } else if (option == "--rt-priority" && arg + 1 < argc) {
            pacing.rtPriority = std::atoi(argv[++arg]);
        } else if (option == "--latency" && arg + 1 < argc) {
            pacing.latencyNs = static_cast<std::int64_t>(std::atof(argv[++arg]) * 1e6);
        } else {
            std::fprintf(stderr, "unknown option %s\n", argv[arg]);
            return 2;
        }
    }
    const int seconds = arg < argc ? std::atoi(argv[arg++]) : 10;
    std::vector<std::uint16_t> rates;
    for (; arg < argc; ++arg) {
        rates.push_back(static_cast<std::uint16_t>(std::atoi(argv[arg])));
    }
    if (rates.empty()) {
        rates = {30, 120};
    }
    for (const std::uint16_t rate : rates) {
        if (rate == 0 || rate > 32767 || !RunAtRate(rate, seconds, pacing)) {
            return 1;
        }
    }
    return 0;
}
