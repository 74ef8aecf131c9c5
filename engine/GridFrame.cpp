#include "engine/GridFrame.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace orvane {

std::int64_t ProcessGridStart() {
    static const std::int64_t start = std::chrono::duration_cast<std::chrono::seconds>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                          .count();
    return start;
}

std::shared_ptr<const GridSetup> MakeGridSetup(const scenario::GridDescription& description,
                                               const std::vector<PmuDescription>& pmus) {
    auto setup = std::make_shared<GridSetup>();
    setup->description = description;
    setup->startSoc = description.start.value_or(ProcessGridStart());
    for (std::size_t k = 0; k < pmus.size(); ++k) {
        GridPmu pmu;
        if (k < description.buses.size()) {
            pmu.bus = description.buses[k];
        }
        pmu.name = pmu.bus.name.empty() ? pmus[k].station : pmu.bus.name;
        pmu.f0 = pmus[k].nominalFreq;
        pmu.error = pmu.bus.error.value_or(description.error);
        setup->pmus.push_back(std::move(pmu));
    }
    return setup;
}

double GridTime(const GridSetup& grid, std::uint32_t soc, std::uint32_t fraction,
                std::uint32_t timeBase) {
    const std::int64_t seconds = std::int64_t{soc} - grid.startSoc;
    return static_cast<double>(seconds) +
           static_cast<double>(fraction) / static_cast<double>(std::max(timeBase, 1u));
}

std::size_t BuildGridDataFrame(std::span<std::uint8_t> buffer,
                               std::span<const std::unique_ptr<CPMU>> pmus, const GridSetup& grid,
                               std::int32_t timeQuality, std::uint32_t fraction, std::uint32_t soc,
                               std::uint32_t timeBase, const DataFrameOptions& options,
                               GridScratch& scratch, TruthFrame* record) {
    const double t = GridTime(grid, soc, fraction, timeBase);
    scratch.samples.resize(pmus.size());
    scratch.extraStat.assign(pmus.size(), 0);
    if (record != nullptr) {
        record->soc = soc;
        record->fraction = fraction;
        record->t = t;
        record->pmus.resize(pmus.size());
    }
    static const GridPmu kDefaultPmu;
    for (std::size_t k = 0; k < pmus.size(); ++k) {
        const CPMU& pmu = *pmus[k];
        const GridPmu& on = k < grid.pmus.size() ? grid.pmus[k] : kDefaultPmu;
        scratch.channels.resize(pmu.m_arrPhasors.size());
        for (std::size_t p = 0; p < pmu.m_arrPhasors.size(); ++p) {
            scratch.channels[p] = {pmu.m_arrPhasors[p]->m_nType == 1,
                                   pmu.m_arrPhasors[p]->m_nComponent};
        }
        scenario::ReportedValues(grid.description, on.bus, on.name, on.f0, scratch.channels,
                                 on.error, t, scratch.reported);
        scenario::PmuSample& sample = scratch.samples[k];
        sample.freq = scratch.reported.freq;
        sample.dfreq = scratch.reported.rocof;
        sample.phasors.resize(scratch.reported.phasors.size());
        for (std::size_t p = 0; p < sample.phasors.size(); ++p) {
            const scenario::Complex x = scratch.reported.phasors[p];
            sample.phasors[p] = {std::abs(x), std::arg(x)};
        }
        sample.analogs.assign(pmu.m_nAnalogs, 0.0);
        sample.digitals.assign(pmu.m_nDigitals, 0);
        if (record == nullptr) {
            continue;
        }
        scenario::TrueValues(grid.description, on.bus, on.name, on.f0, scratch.channels, t,
                             scratch.truth);
        TruthPmu& row = record->pmus[k];
        row.idCode = pmu.m_wIdCode;
        row.number = static_cast<std::uint32_t>(k + 1);
        row.freq = scratch.truth.freq;
        row.rocof = scratch.truth.rocof;
        row.sentFreq = static_cast<float>(sample.freq);
        row.sentRocof = static_cast<float>(sample.dfreq);
        row.phasors.resize(sample.phasors.size());
        for (std::size_t p = 0; p < sample.phasors.size(); ++p) {
            const scenario::Complex x = scratch.truth.phasors[p];
            row.phasors[p] = {std::abs(x), std::arg(x),
                              static_cast<float>(sample.phasors[p].magnitude),
                              static_cast<float>(sample.phasors[p].angle)};
        }
    }
    return BuildSampledDataFrame(buffer, pmus, timeQuality, fraction, soc, scratch.samples,
                                 scratch.extraStat, options);
}

}  // namespace orvane
