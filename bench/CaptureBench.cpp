// Reads a capture file once and prints what came out of it, with the time the
// reading took and the process's peak memory: the cost of reading a long
// capture of a large PMU set before replaying it.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "capture/CaptureReader.h"

using namespace orvane::capture;

// Exits with 2 on a wrong argument count, 1 when the capture cannot be read, and 0 otherwise.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: capture_bench FILE\n");
        return 2;
    }
    // A steady clock, so that setting the system time during a long read does not distort the
    // result.
    const auto start = std::chrono::steady_clock::now();
    CaptureContents contents;
    try {
        contents = ReadCapture(argv[1]);
    } catch (const CaptureError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    // Taken before the printing, so that only the reading is timed.
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // ru_maxrss is the peak of the whole process so far, in KiB on Linux; dividing by 1024 gives
    // MiB.
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // Sums the frames' own bytes only, without the containers around them, so it understates what
    // the frames cost in memory.
    std::size_t kept = 0;
    for (const CapturedFlow& flow : contents.flows) {
        std::size_t bytes = 0;
        for (const CapturedFrame& f : flow.dataFrames) {
            bytes += f.bytes.size();
        }
        kept += bytes;
        std::printf(
            "%s -> %s %s IDCODE %u version %u: %zu configurations, %zu data frames "
            "(%zu bytes), bad CHK %llu, TCP gaps %llu, missed reports %llu, skipped "
            "%llu bytes\n",
            EndpointText(flow.source).c_str(), EndpointText(flow.destination).c_str(),
            flow.transport == Transport::Tcp ? "TCP" : "UDP", flow.idCode, flow.version,
            flow.configs.size(), flow.dataFrames.size(), bytes,
            static_cast<unsigned long long>(flow.counts.badChk),
            static_cast<unsigned long long>(flow.counts.tcpGaps),
            static_cast<unsigned long long>(flow.counts.missedReports),
            static_cast<unsigned long long>(flow.counts.skippedBytes));
    }
    if (!contents.truncation.empty()) {
        std::printf("%s\n", contents.truncation.c_str());
    }
    // 1048576 bytes are one MiB: 3145728 bytes kept print as 3.0 MiB.
    std::printf("%llu packets in %.2f s; data frames kept %.1f MiB; peak RSS %.1f MiB\n",
                static_cast<unsigned long long>(contents.stats.packets), seconds, kept / 1048576.0,
                usage.ru_maxrss / 1024.0);
    return 0;
}
