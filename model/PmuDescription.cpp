#include "model/PmuDescription.h"

#include <algorithm>
#include <cstring>

namespace orvane {

void DescribePMU(CPMU& pmu, const PmuDescription& d) {
    pmu.InitPMU(d.station.c_str(), d.idCode, static_cast<std::uint16_t>(d.phasors.size()),
                static_cast<std::uint16_t>(d.analogs.size()),
                static_cast<std::uint16_t>(d.digitals.size()));
    pmu.m_wFormat = d.format;
    pmu.m_strStation = d.station;
    pmu.m_nNominalFreq = d.nominalFreq;
    pmu.m_wCfgCnt = d.cfgCnt;
    for (std::size_t k = 0; k < d.phasors.size(); ++k) {
        CPhasor& phasor = *pmu.m_arrPhasors[k];
        const PhasorDescription& p = d.phasors[k];
        std::memset(phasor.m_szName, 0, sizeof phasor.m_szName);
        std::memcpy(phasor.m_szName, p.name.data(), std::min(p.name.size(), kChannelNameSize));
        phasor.m_nType = p.type;
        phasor.m_nComponent = p.component;
        phasor.m_dwUnit = p.unit;
        pmu.m_arrChannelNames.push_back(p.name);
    }
    for (std::size_t k = 0; k < d.analogs.size(); ++k) {
        pmu.m_arrAnalogUnits[k] = d.analogs[k].unit;
        pmu.m_arrChannelNames.push_back(d.analogs[k].name);
    }
    for (std::size_t j = 0; j < d.digitals.size(); ++j) {
        pmu.m_arrDigitalUnits[j] = d.digitals[j].unit;
        pmu.m_arrChannelNames.insert(pmu.m_arrChannelNames.end(), d.digitals[j].names.begin(),
                                     d.digitals[j].names.end());
    }
    pmu.m_gPmuId = d.gPmuId;
    pmu.m_fLatitude = d.latitude;
    pmu.m_fLongitude = d.longitude;
    pmu.m_fElevation = d.elevation;
    pmu.m_cServiceClass = d.serviceClass;
    pmu.m_nWindow = d.window;
    pmu.m_nGroupDelay = d.groupDelay;
    pmu.m_wStat = d.stat;
    pmu.m_fFreq = static_cast<float>(d.nominalFreq);
    pmu.m_fDfreq = 0.0f;
}

}  // namespace orvane
