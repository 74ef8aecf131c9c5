/*
 * Converts a PMU to a plain description and back, and builds sets of PMUs. DescriptionOf reads the
 * PMU out; DescribePMU rebuilds one through InitPMU and then overwrites what that call generated.
 * Channel names travel in frame order, phasors, analogs, then digital words, and both directions
 * must keep to it. The running frequency is not carried over: a described PMU starts at its
 * nominal frequency.
 */
#include "model/PmuDescription.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace orvane {

PmuDescription DescriptionOf(const CPMU& pmu) {
    PmuDescription d;
    d.station = StationNameOf(pmu);
    d.idCode = pmu.m_wIdCode;
    d.format = pmu.m_wFormat;
    d.nominalFreq = pmu.m_nNominalFreq;
    d.cfgCnt = pmu.m_wCfgCnt;
    const std::vector<std::string> names = ChannelNamesOf(pmu);
    // One index runs through all three loops, because the names form a single flat list. With 6
    // phasors, 3 analogs and 1 digital word, the phasors take places 0 to 5, the analogs 6 to 8
    // and the word's bits start at 9.
    std::size_t next = 0;
    for (const auto& phasor : pmu.m_arrPhasors) {
        d.phasors.push_back(
            {names.at(next++), phasor->m_nType, phasor->m_nComponent, phasor->m_dwUnit});
    }
    for (std::uint16_t k = 0; k < pmu.m_nAnalogs; ++k) {
        d.analogs.push_back({names.at(next++), pmu.m_arrAnalogUnits.at(k)});
    }
    for (std::uint16_t j = 0; j < pmu.m_nDigitals; ++j) {
        DigitalDescription digital;
        for (std::string& name : digital.names) {
            name = names.at(next++);
        }
        digital.unit = pmu.m_arrDigitalUnits.at(j);
        d.digitals.push_back(std::move(digital));
    }
    d.gPmuId = pmu.m_gPmuId;
    d.latitude = pmu.m_fLatitude;
    d.longitude = pmu.m_fLongitude;
    d.elevation = pmu.m_fElevation;
    d.serviceClass = pmu.m_cServiceClass;
    d.window = pmu.m_nWindow;
    d.groupDelay = pmu.m_nGroupDelay;
    d.stat = pmu.m_wStat;
    return d;
}

void DescribePMU(CPMU& pmu, const PmuDescription& d) {
    // Must come first: it sizes the phasor and unit arrays indexed below, and it resets the
    // format, the long station name and the channel name list, so values set earlier would be
    // lost.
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
        // The field has 17 bytes and at most 16 are copied, so the last zero always ends the name.
        // The uncut name goes into m_arrChannelNames, which ChannelNamesOf prefers.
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

std::vector<std::unique_ptr<CPMU>> MakePmuSet(const std::vector<PmuDescription>& descriptions,
                                              std::int32_t count, std::uint16_t firstIdCode) {
    std::vector<std::unique_ptr<CPMU>> set;
    for (const PmuDescription& description : descriptions) {
        set.push_back(std::make_unique<CPMU>());
        DescribePMU(*set.back(), description);
    }
    // Runs only when there are no descriptions; otherwise count and firstIdCode are ignored. With
    // firstIdCode 7 and count 2 it makes PMU.007 and PMU.008, which keep InitPMU's generated
    // channel names.
    for (std::int32_t i = 0; i < count && descriptions.empty(); ++i) {
        const auto idCode = static_cast<std::uint16_t>(firstIdCode + i);
        char name[20];
        std::snprintf(name, sizeof name, "PMU.%03u", static_cast<unsigned>(idCode));
        set.push_back(std::make_unique<CPMU>());
        set.back()->InitPMU(name, idCode, 6, 3, 1);
    }
    return set;
}

}  // namespace orvane
