// Streams x rate x PMUs against the fleet's CPU time per second, resident
// memory and the lateness of every data frame against its absolute schedule
// (stamp + latency), measured when its last byte arrives at a PDC in the same
// process that reads every stream.
//
//   fleet_bench [--stagger] [--rt-priority N] [--threads N] SECONDS PMUS RATE STREAMS...
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/Frame.h"
#include "fleet/Fleet.h"
#include "support/PdcClient.h"

namespace {

using orvane::fleet::Fleet;
using orvane::fleet::FleetSettings;

// The wall clock, not a steady one, because arrivals are compared with the time stamps inside the
// frames.
std::int64_t RealNowNs() {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return std::int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

// User and system time of all threads, the reader's included; main takes the reader's share off
// again.
double ProcessCpuSeconds() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Counts the calling thread alone, so Read has to call it itself before it ends.
double ThreadCpuSeconds() {
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Steps through the file word by word to the number after "VmRSS:"; 0 when there is none.
long VmRssKiB() {
    std::ifstream status("/proc/self/status");
    std::string word;
    while (status >> word) {
        if (word == "VmRSS:") {
            long kib = 0;
            status >> kib;
            return kib;
        }
    }
    return 0;
}

// The first number is the one-minute average of the whole machine, not of this process; 0 if it
// cannot be read.
double LoadAverage() {
    double load = 0;
    std::ifstream("/proc/loadavg") >> load;
    return load;
}

// clients, pending and delays are parallel: index i is the same stream in each. main fills them
// before the reading thread starts and takes the results after joining it, so no lock is needed.
struct Reader {
    std::vector<std::unique_ptr<orvane::test::PdcClient>> clients;
    std::vector<std::vector<std::uint8_t>> pending;
    std::vector<std::int64_t> delays;  // per stream: latency plus stagger
    std::vector<std::int64_t> lateness;
    std::uint64_t frames = 0;
    std::uint64_t badChk = 0;
    double cpuSeconds = 0;
};

// Runs on a thread of its own and serves every stream through one epoll set, whose events carry
// the stream's index.
void Read(Reader& r, std::atomic<bool>& stop, std::atomic<bool>& measuring) {
    const int ep = ::epoll_create1(EPOLL_CLOEXEC);
    for (std::size_t i = 0; i < r.clients.size(); ++i) {
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u64 = i;
        ::epoll_ctl(ep, EPOLL_CTL_ADD, r.clients[i]->Handle(), &ev);
    }
    std::vector<epoll_event> events(1024);
    std::vector<std::uint8_t> chunk(65536);
    while (!stop) {
        // The 100 ms limit lets the loop see stop even when no stream sends.
        const int n = ::epoll_wait(ep, events.data(), static_cast<int>(events.size()), 100);
        for (int e = 0; e < n; ++e) {
            const std::size_t i = events[e].data.u64;
            // One read per event is enough: epoll reports the socket again while bytes remain.
            const ssize_t got = ::recv(r.clients[i]->Handle(), chunk.data(), chunk.size(), 0);
            if (got <= 0) {
                continue;
            }
            // Taken before any parsing, so that the work below does not count as lateness; frames
            // completed by the same read share it.
            const std::int64_t arrival = RealNowNs();
            auto& p = r.pending[i];
            p.insert(p.end(), chunk.begin(), chunk.begin() + got);
            std::size_t at = 0;
            // The size stands in bytes 2 and 3, so 4 bytes are needed to read it. With 100 bytes
            // pending and frames of 40, two are taken and 20 bytes wait for the next read.
            while (p.size() - at >= 4) {
                const std::size_t size = orvane::frame::GetU16(&p[at + 2]);
                // 16 bytes cover the 14 read for the stamp and the 2 of the CHK; a size of 0 would
                // never move at forward.
                if (size < 16 || p.size() - at < size) {
                    break;
                }
                const std::uint8_t* f = &p[at];
                // Other frames, and those outside the measured window, are stepped over uncounted.
                if (f[1] == 0x01 && measuring) {
                    // Seconds plus microseconds, with the top byte of the second word masked off.
                    // A stamp of 100.500 s with a delay of 20 ms, arriving at 100.523 s, is 3 ms
                    // late; an early frame gives a negative value.
                    const std::int64_t stamp =
                        std::int64_t{orvane::frame::GetU32(f + 6)} * 1'000'000'000 +
                        std::int64_t{orvane::frame::GetU32(f + 10) & 0xFFFFFF} * 1000;
                    r.lateness.push_back(arrival - stamp - r.delays[i]);
                    ++r.frames;
                    if (orvane::frame::GetU16(f + size - 2) !=
                        orvane::frame::ComputeCRC(std::span(f, size - 2))) {
                        ++r.badChk;
                    }
                }
                at += size;
            }
            p.erase(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(at));
        }
    }
    r.cpuSeconds = ThreadCpuSeconds();
    ::close(ep);
}

// Rounds the rank down, without interpolation: for 10 values, 0.5 gives index 4, the fifth
// smallest, and 1.0 the largest. Reorders v and turns nanoseconds into milliseconds.
double Percentile(std::vector<std::int64_t>& v, double q) {
    if (v.empty()) {
        return 0;
    }
    const auto k = static_cast<std::size_t>(q * static_cast<double>(v.size() - 1));
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k), v.end());
    return static_cast<double>(v[k]) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    int arg = 1;
    bool stagger = false;
    std::optional<int> rtPriority;
    int threads = 0;  // the fleet's default: the cores the process may use
    for (; arg < argc && argv[arg][0] == '-'; ++arg) {
        if (std::strcmp(argv[arg], "--stagger") == 0) {
            stagger = true;
        } else if (std::strcmp(argv[arg], "--rt-priority") == 0 && arg + 1 < argc) {
            rtPriority = std::atoi(argv[++arg]);
        } else if (std::strcmp(argv[arg], "--threads") == 0 && arg + 1 < argc) {
            threads = std::atoi(argv[++arg]);
        } else {
            break;
        }
    }
    // SECONDS, PMUS, RATE and at least one STREAMS.
    if (argc - arg < 4) {
        std::fprintf(stderr,
                     "usage: fleet_bench [--stagger] [--rt-priority N] [--threads N] SECONDS PMUS RATE "
                     "STREAMS...\n");
        return 2;
    }
    const int seconds = std::atoi(argv[arg]);
    const int pmus = std::atoi(argv[arg + 1]);
    const int rate = std::atoi(argv[arg + 2]);
    std::printf(
        "| Streams x PMUs x rate | load | frames | bad CHK | fleet CPU per s | VmRSS | "
        "lateness p50 / p99 / max |\n|---|---|---|---|---|---|---|\n");
    // Each STREAMS value gets a fresh fleet and reader and prints one table row.
    for (int a = arg + 3; a < argc; ++a) {
        const int streams = std::atoi(argv[a]);
        FleetSettings settings;
        settings.layout = {0, streams, pmus, 0};
        settings.rate = static_cast<std::uint16_t>(rate);
        settings.stagger = stagger;
        settings.rtPriority = rtPriority;
        settings.threads = threads;
        Fleet fleet;
        std::string error;
        if (!fleet.Start(settings, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        Reader reader;
        for (std::size_t i = 0; i < fleet.StreamCount(); ++i) {
            auto client = std::make_unique<orvane::test::PdcClient>(fleet.Stream(i).nPort);
            client->Send(orvane::test::CommandFrame(1, 2));
            reader.clients.push_back(std::move(client));
            // Added in the same order as the clients, since Read looks both up by one index.
            reader.delays.push_back(fleet.SendDelayNs(i));
        }
        reader.pending.resize(reader.clients.size());
        std::atomic<bool> stop{false}, measuring{false};
        std::thread thread([&] { Read(reader, stop, measuring); });
        std::this_thread::sleep_for(std::chrono::seconds(1));  // every stream under way
        const double load = LoadAverage();
        const double cpu0 = ProcessCpuSeconds();
        // The flag is raised after the first CPU reading and lowered before the second, so the CPU
        // span encloses the counted frames.
        measuring = true;
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        measuring = false;
        const double cpu1 = ProcessCpuSeconds();
        // Read before fleet.Stop, while the streams' memory is still held; it includes the
        // reader's buffers.
        const long rss = VmRssKiB();
        stop = true;
        // Only after the join may the reader's fields be used here.
        thread.join();
        fleet.Stop();
        // The reader's own CPU time is not the fleet's; it ran a second longer.
        const double fleetCpu =
            (cpu1 - cpu0 - reader.cpuSeconds * seconds / (seconds + 1.0)) / seconds;
        // For 10 s measured, a reader that used 1.1 s over its 11 s is charged 1.0 s; if the
        // process used 3.0 s, the fleet's share is 0.2 s per second, printed as 200.0 ms.
        std::printf(
            "| %d x %d x %d | %.1f | %llu | %llu | %.1f ms | %.1f MiB | %.2f / %.2f / "
            "%.2f ms |\n",
            streams, pmus, rate, load, static_cast<unsigned long long>(reader.frames),
            static_cast<unsigned long long>(reader.badChk), fleetCpu * 1e3,
            static_cast<double>(rss) / 1024.0, Percentile(reader.lateness, 0.5),
            Percentile(reader.lateness, 0.99), Percentile(reader.lateness, 1.0));
        // Shows each row as it is ready, even when the output goes to a file or pipe.
        std::fflush(stdout);
    }
    return 0;
}
