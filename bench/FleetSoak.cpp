// A long run of a whole fleet, outside CI: a PDC on every stream reads until
// each has received SECONDS x RATE data frames, every one checked against the
// aligned grid (no gap, no repeat, FRACSEC on the grid, CHK, IDCODE).
//
//   fleet_soak STREAMS PMUS RATE SECONDS
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fleet/Fleet.h"
#include "fleet/FleetReader.h"  // tests/fleet

// Returns 2 for a wrong argument count, 1 when the fleet cannot start, a connection fails or the
// run is flawed, and 0 for a complete run with no flaw.
int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: fleet_soak STREAMS PMUS RATE SECONDS\n");
        return 2;
    }
    const int streams = std::atoi(argv[1]);
    const int pmus = std::atoi(argv[2]);
    const auto rate = static_cast<std::uint16_t>(std::atoi(argv[3]));
    const int seconds = std::atoi(argv[4]);
    orvane::fleet::FleetSettings settings;
    settings.layout = {0, streams, pmus, 0};
    settings.rate = rate;
    orvane::fleet::Fleet fleet;
    std::string error;
    if (!fleet.Start(settings, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    orvane::test::FleetReader reader(rate);
    // Runs after Start has succeeded, because port and ID code are read from the running fleet.
    // One refused connection ends the run, since a missing stream could never reach its count.
    for (std::size_t i = 0; i < fleet.StreamCount(); ++i) {
        if (!reader.Add(fleet.Stream(i).nPort, fleet.Stream(i).Shape().idCode)) {
            std::fprintf(stderr, "cannot connect to stream %zu\n", i);
            return 1;
        }
    }
    // The count is per stream, not for the fleet: 30 frames/s for 60 s asks 1800 of each. Rate is
    // widened first so that the product is formed in 64 bits.
    const std::uint64_t wanted = std::uint64_t{rate} * static_cast<std::uint64_t>(seconds);
    // The time limit is twice the nominal length plus 30 s, so a 60 s run may take 150 s. When it
    // runs out, done is false and the report is still printed with what arrived.
    const bool done = reader.ReadUntil([&] { return reader.EachHasAtLeast(wanted); },
                                       std::chrono::seconds(seconds * 2 + 30));
    orvane::test::StreamRecord sum;
    for (const auto& r : reader.Records()) {
        sum.dataFrames += r.dataFrames;
        sum.gaps += r.gaps;
        sum.repeats += r.repeats;
        sum.offGrid += r.offGrid;
        sum.badChk += r.badChk;
        sum.wrongIdCode += r.wrongIdCode;
    }
    const orvane::fleet::FleetStats stats = fleet.Stats();
    std::printf(
        "%d streams x %d PMUs x %u/s, %d s: %s; %llu data frames, %llu gaps, %llu repeats, "
        "%llu off the grid, %llu bad CHK, %llu wrong IDCODE; %llu late at the sender\n",
        streams, pmus, rate, seconds, done ? "every stream complete" : "NOT complete",
        static_cast<unsigned long long>(sum.dataFrames), static_cast<unsigned long long>(sum.gaps),
        static_cast<unsigned long long>(sum.repeats), static_cast<unsigned long long>(sum.offGrid),
        static_cast<unsigned long long>(sum.badChk),
        static_cast<unsigned long long>(sum.wrongIdCode),
        static_cast<unsigned long long>(stats.lateFrames));
    // Adding the streams up loses nothing here, as a single flaw in one stream makes its sum
    // nonzero. Late frames at the sender are printed but do not change the exit status.
    const bool whole = done && sum.gaps == 0 && sum.repeats == 0 && sum.offGrid == 0 &&
                       sum.badChk == 0 && sum.wrongIdCode == 0;
    return whole ? 0 : 1;
}
