#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/DataFrame.h"
#include "engine/TruthRecorder.h"
#include "model/PMU.h"
#include "model/PmuDescription.h"
#include "scenario/Grid.h"

namespace orvane {

// One stream's PMUs on a grid: each PMU's bus, the name events know it by,
// its nominal frequency and the error it reports with.
struct GridPmu {
    scenario::GridBus bus;
    std::string name;
    double f0 = 60.0;
    scenario::StatedError error;
};

struct GridSetup {
    scenario::GridDescription description;
    std::int64_t startSoc = 0;  // the UTC second of t = 0
    std::vector<GridPmu> pmus;
};

// The UTC second of t = 0 for a grid without a start of its own: the second
// in which the process first asked, the same for every stream it serves.
std::int64_t ProcessGridStart();

// The setup of a stream of these PMUs on the grid.
std::shared_ptr<const GridSetup> MakeGridSetup(const scenario::GridDescription& description,
                                               const std::vector<PmuDescription>& pmus);

// Seconds since the grid's start of the stamp soc + fraction / timeBase, in a
// double that keeps the microseconds: the whole seconds are subtracted as
// integers first.
double GridTime(const GridSetup& grid, std::uint32_t soc, std::uint32_t fraction,
                std::uint32_t timeBase);

// Reused between frames so that building one allocates nothing once warm.
struct GridScratch {
    std::vector<scenario::PmuSample> samples;
    std::vector<std::uint16_t> extraStat;
    std::vector<scenario::ChannelKind> channels;
    scenario::PmuValues truth;
    scenario::PmuValues reported;
};

// Builds the data frame stamped soc + fraction / timeBase with every PMU's
// values from the grid at exactly that stamp. With record, fills it with
// the truth and the values as the frame carries them (single precision).
// Returns the length, 0 when it does not fit.
std::size_t BuildGridDataFrame(std::span<std::uint8_t> buffer,
                               std::span<const std::unique_ptr<CPMU>> pmus, const GridSetup& grid,
                               std::int32_t timeQuality, std::uint32_t fraction, std::uint32_t soc,
                               std::uint32_t timeBase, const DataFrameOptions& options,
                               GridScratch& scratch, TruthFrame* record);

}  // namespace orvane
