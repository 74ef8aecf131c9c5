#include "engine/FrameLayout.h"

#include <cmath>
#include <cstring>

#include "engine/FrameSizes.h"
#include "model/Stat.h"

namespace orvane {

FrameLayout LayoutOf(std::span<const std::unique_ptr<CPMU>> pmus, std::uint8_t version,
                     std::uint16_t idCode, std::uint32_t timeBase) {
    FrameLayout layout{version, idCode, timeBase, {}};
    layout.pmus.reserve(pmus.size());
    for (const auto& pmu : pmus) {
        PmuLayout each{StationNameOf(*pmu),
                       pmu->m_wIdCode,
                       pmu->m_wFormat,
                       pmu->m_nNominalFreq,
                       pmu->m_wCfgCnt,
                       {},
                       {},
                       pmu->m_nDigitals};
        const std::vector<std::string> names = ChannelNamesOf(*pmu);
        for (std::size_t k = 0; k < pmu->m_arrPhasors.size(); ++k) {
            const CPhasor& phasor = *pmu->m_arrPhasors[k];
            each.phasors.push_back(
                {k < names.size() ? names[k] : std::string(), phasor.m_nType, phasor.m_dwUnit});
        }
        for (std::size_t k = 0; k < pmu->m_nAnalogs; ++k) {
            const std::size_t at = pmu->m_arrPhasors.size() + k;
            each.analogs.push_back(
                {at < names.size() ? names[at] : std::string(),
                 k < pmu->m_arrAnalogUnits.size() ? pmu->m_arrAnalogUnits[k].factor : 0});
        }
        layout.pmus.push_back(std::move(each));
    }
    return layout;
}

bool LayoutDescribes(const FrameLayout& layout, std::span<const std::unique_ptr<CPMU>> pmus,
                     std::uint8_t version, std::uint16_t idCode) {
    if (layout.version != version || layout.idCode != idCode || layout.pmus.size() != pmus.size()) {
        return false;
    }
    for (std::size_t i = 0; i < pmus.size(); ++i) {
        const PmuLayout& was = layout.pmus[i];
        const CPMU& pmu = *pmus[i];
        if (was.idCode != pmu.m_wIdCode || was.format != pmu.m_wFormat ||
            was.nominalFreq != pmu.m_nNominalFreq || was.cfgCnt != pmu.m_wCfgCnt ||
            was.phasors.size() != pmu.m_arrPhasors.size() || was.analogs.size() != pmu.m_nAnalogs ||
            was.digitals != pmu.m_nDigitals) {
            return false;
        }
        // The station name as StationNameOf gives it, compared without a copy.
        const std::string_view station =
            pmu.m_strStation.empty()
                ? std::string_view(pmu.m_szStation, strnlen(pmu.m_szStation, kStationNameSize))
                : std::string_view(pmu.m_strStation);
        if (was.station != station) {
            return false;
        }
        for (std::size_t k = 0; k < was.phasors.size(); ++k) {
            if (was.phasors[k].type != pmu.m_arrPhasors[k]->m_nType ||
                was.phasors[k].unit != pmu.m_arrPhasors[k]->m_dwUnit) {
                return false;
            }
        }
        for (std::size_t k = 0; k < was.analogs.size(); ++k) {
            const std::int32_t factor =
                k < pmu.m_arrAnalogUnits.size() ? pmu.m_arrAnalogUnits[k].factor : 0;
            if (was.analogs[k].factor != factor) {
                return false;
            }
        }
    }
    return true;
}


void SentFrameSlot::Publish(std::span<const std::uint8_t> frame,
                            std::shared_ptr<const FrameLayout> layout) {
    std::lock_guard lock(m_cs);
    // The storage stays from frame to frame: no allocation once it has grown.
    m_frame.bytes.assign(frame.begin(), frame.end());
    m_frame.layout = std::move(layout);
}

void SentFrameSlot::Clear() {
    std::lock_guard lock(m_cs);
    m_frame.bytes.clear();
    m_frame.layout.reset();
    ++m_frame.run;
    m_bNewRun = true;
}

void SentFrameSlot::CopyTo(Frame& out) const {
    std::lock_guard lock(m_cs);
    out.bytes.assign(m_frame.bytes.begin(), m_frame.bytes.end());
    out.layout = m_frame.layout;
    out.run = m_frame.run;
}

}  // namespace orvane
