// Arbitrary text read as a station file. What is accepted must build frames
// that fit their 16-bit FRAMESIZE and be written back to a file that reads as
// the same station; what is refused must say where.
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/ConfigFrame.h"
#include "engine/DataFrame.h"
#include "engine/FrameSizes.h"
#include "engine/StationFile.h"

using namespace orvane;

namespace {

// The frames of an accepted stream: each fits its 16-bit FRAMESIZE and is as
// long as the sizes say. The top level of a list may have no PMUs.
void CheckFrames(const StationFile& station) {
    if (station.pmus.empty()) {
        return;
    }
    std::vector<std::unique_ptr<CPMU>> pmus;
    for (const auto& d : station.pmus) {
        pmus.push_back(std::make_unique<CPMU>());
        DescribePMU(*pmus.back(), d);
    }
    static std::vector<std::uint8_t> buffer(131072);
    RandomSource random;
    const SimulationParams params{3.0f, 1.0f, station.dataRate, kFreqModeRandom};
    if (BuildDataFrame(buffer, pmus, 0, 0, 0, params, random,
                       {station.version, station.leapSecond, station.idCode}) !=
        frame::DataFrameSize(pmus)) {
        std::abort();
    }
    // 2005 streams must describe themselves in CFG-2.
    const ConfigFrameHeader header{1, 0, 1000000, station.dataRate};
    const bool fits = ConfigFrameRefusal(pmus).empty();
    if ((station.version == frame::kVersion && !fits) ||
        (fits && BuildConfigFrame(buffer, pmus, header) != frame::ConfigFrameSize(pmus))) {
        std::abort();
    }
    const auto cfg3 = BuildConfig3Frames(pmus, header);
    if (cfg3.size() != frame::Config3FramesSize(pmus)) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    StationFile station;
    std::string error;
    if (!ReadStationFile({reinterpret_cast<const char*>(data), size}, station, error)) {
        if (error.empty() || (error[0] != '/' && !error.starts_with("not JSON: "))) {
            std::abort();
        }
        return 0;
    }
    StationFile again;
    if (!ReadStationFile(WriteStationFile(station), again, error) || !(again == station)) {
        std::abort();
    }
    CheckFrames(station);
    for (const StationFile& stream : station.streams) {
        if (stream.pmus.empty() || !stream.streams.empty() || stream.scenario) {
            std::abort();
        }
        CheckFrames(stream);
    }
    return 0;
}
