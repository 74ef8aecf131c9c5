/*
 * Times two pieces of work on the frame path, without sockets or threads: building a complete data
 * frame for a set of PMUs, and computing the CRC over a plain byte buffer. Inputs are prepared
 * before the timed loops, so their cost stays out of the figures, and throughput is worked out
 * after them.
 */
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "engine/DataFrame.h"
#include "engine/Frame.h"
#include "engine/FrameSizes.h"
#include "engine/SimulatorDoc.h"

namespace {

using namespace orvane;

// Numbers start at 1 and serve as both name and ID code: the first PMU is "PMU.001" with ID 1.
std::vector<std::unique_ptr<CPMU>> MakeCreateSet(int count) {
    std::vector<std::unique_ptr<CPMU>> set;
    for (int i = 1; i <= count; ++i) {
        char name[20];
        std::snprintf(name, sizeof name, "PMU.%03d", i);
        auto pmu = std::make_unique<CPMU>();
        pmu->InitPMU(name, static_cast<std::uint16_t>(i), 6, 3, 1);
        set.push_back(std::move(pmu));
    }
    return set;
}

void BM_BuildDataFrame(benchmark::State& state) {
    const auto set = MakeCreateSet(static_cast<int>(state.range(0)));
    std::vector<std::uint8_t> buffer(CSimulatorDoc::kBufferSize);
    RandomSource random;
    const SimulationParams params{3.0f, 1.0f, 30, kFreqModeDoubleSine};
    std::uint32_t fraction = 0;
    for (auto _ : state) {
        const std::size_t size =
            BuildDataFrame(buffer, set, 0, fraction, 1700000000u, params, random);
        benchmark::DoNotOptimize(size);
        benchmark::DoNotOptimize(buffer.data());
        // Moves the stamp on by about a thirtieth of a million and wraps it below 1000000: after
        // 999990 comes 33323. The second stays fixed.
        fraction = (fraction + 33333) % 1000000;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(frame::DataFrameSize(set)));
}
BENCHMARK(BM_BuildDataFrame)->Arg(1)->Arg(139)->Unit(benchmark::kMicrosecond);

void BM_ComputeCRC(benchmark::State& state) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(state.range(0)));
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 31 + 7);
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(frame::ComputeCRC(bytes));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
    // Bytes per second, inverted, is seconds per byte: 1000000 bytes in 0.002 s give 2e-9, which
    // reads as 2 ns.
    state.counters["ns_per_byte"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * static_cast<double>(state.range(0)),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ComputeCRC)->Arg(88)->Arg(10024)->Arg(65354);

}  // namespace

BENCHMARK_MAIN();
