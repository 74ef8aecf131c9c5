#include "model/PMU.h"

#include <cstdio>
#include <cstring>

#include "model/Stat.h"

namespace orvane {
namespace {

std::unique_ptr<CHANNELNAME[]> MakeNameTable(std::uint16_t count, const char* stem) {
    if (count == 0) {
        return nullptr;
    }
    auto table = std::make_unique<CHANNELNAME[]>(count);  // value-initialised: zero-filled
    for (std::uint16_t k = 0; k < count; ++k) {
        std::snprintf(table[k].szName, sizeof table[k].szName, "%s%d", stem, k + 1);
        table[k].nNumber = k + 1;
    }
    return table;
}

}  // namespace

CPMU::~CPMU() {
    CreatePhasors(true);
}

void CPMU::InitPMU(const char* pszStation, std::uint16_t wIdCode, std::uint16_t nPhasors,
                   std::uint16_t nAnalogs, std::uint16_t nDigitals) {
    std::memset(m_szStation, 0, sizeof m_szStation);
    m_wIdCode = m_wFormat = m_nPhasors = m_nAnalogs = m_nDigitals = 0;

    // STN is a fixed 16-byte field: a name of 16 characters or more keeps no terminator.
    std::memcpy(m_szStation, pszStation, strnlen(pszStation, sizeof m_szStation));
    m_wFormat = format::kSimulated;
    m_wIdCode = wIdCode;
    m_nPhasors = nPhasors;
    m_nAnalogs = nAnalogs;
    m_nDigitals = nDigitals;

    CreatePhasors(false);
    m_pAnalogNames = MakeNameTable(nAnalogs, "ANA");
    m_pDigitalNames = MakeNameTable(nDigitals, "DIG.stat");
    m_strStation.clear();
    m_arrChannelNames.clear();
    m_arrAnalogUnits.assign(nAnalogs, AnalogUnit{});
    m_arrDigitalUnits.assign(nDigitals, DigitalUnit{});
}

namespace {

// Resized to count, new entries copying the last one (or a default one).
template <typename T>
void ResizeKeepingLast(std::vector<T>& entries, std::size_t count) {
    entries.resize(count, entries.empty() ? T{} : entries.back());
}

}  // namespace

void CPMU::Reshape(std::uint16_t nPhasors, std::uint16_t nAnalogs, std::uint16_t nDigitals) {
    std::vector<std::uint32_t> units;
    for (const auto& phasor : m_arrPhasors) {
        units.push_back(phasor->m_dwUnit);
    }
    ResizeKeepingLast(units, nPhasors);
    m_nPhasors = nPhasors;
    m_nAnalogs = nAnalogs;
    m_nDigitals = nDigitals;
    CreatePhasors(false);
    for (std::size_t p = 0; p < m_arrPhasors.size(); ++p) {
        m_arrPhasors[p]->m_dwUnit = units[p];
    }
    m_pAnalogNames = MakeNameTable(nAnalogs, "ANA");
    m_pDigitalNames = MakeNameTable(nDigitals, "DIG.stat");
    m_arrChannelNames.clear();
    ResizeKeepingLast(m_arrAnalogUnits, nAnalogs);
    ResizeKeepingLast(m_arrDigitalUnits, nDigitals);
}

void CPMU::CreatePhasors(bool bDeleteOnly) {
    m_arrPhasors.clear();
    if (bDeleteOnly) {
        return;
    }
    m_arrPhasors.reserve(m_nPhasors);
    for (std::uint16_t i = 0; i < m_nPhasors; ++i) {
        auto phasor = std::make_unique<CPhasor>();
        // Current and voltage channels interleave while the phase letter cycles
        // every three channels, so six channels get six different names.
        const bool current = i % 2 == 0;
        phasor->m_nType = current ? 1 : 0;
        const char phase = static_cast<char>('A' + i % 3);
        std::snprintf(phasor->m_szName, sizeof phasor->m_szName, "PZR.%c%c", phase,
                      current ? 'I' : 'V');
        phasor->m_nComponent = static_cast<std::uint8_t>(component::kPhaseA + i % 3);
        m_arrPhasors.push_back(std::move(phasor));
    }
}

std::string StationNameOf(const CPMU& pmu) {
    if (!pmu.m_strStation.empty()) {
        return pmu.m_strStation;
    }
    return std::string(pmu.m_szStation, strnlen(pmu.m_szStation, sizeof pmu.m_szStation));
}

std::vector<std::string> ChannelNamesOf(const CPMU& pmu) {
    if (!pmu.m_arrChannelNames.empty()) {
        return pmu.m_arrChannelNames;
    }
    std::vector<std::string> names;
    names.reserve(pmu.m_nPhasors + pmu.m_nAnalogs + 16u * pmu.m_nDigitals);
    for (const auto& phasor : pmu.m_arrPhasors) {
        names.emplace_back(phasor->m_szName, strnlen(phasor->m_szName, kChannelNameSize));
    }
    for (std::uint16_t k = 0; k < pmu.m_nAnalogs; ++k) {
        names.emplace_back(pmu.m_pAnalogNames[k].szName,
                           strnlen(pmu.m_pAnalogNames[k].szName, kChannelNameSize));
    }
    // The digital channels take their word's name and the bit number 1 to 16;
    // the 20-character buffer is what the CFG-2 frame has always formatted into.
    for (std::uint16_t j = 0; j < pmu.m_nDigitals; ++j) {
        for (int bit = 1; bit <= 16; ++bit) {
            char name[20];
            std::snprintf(name, sizeof name, "%s_%02d", pmu.m_pDigitalNames[j].szName, bit);
            names.emplace_back(name, strnlen(name, kChannelNameSize));
        }
    }
    return names;
}

std::string_view NamePrefix(std::string_view name, std::size_t n) {
    if (name.size() <= n) {
        return name;
    }
    // Back off over continuation bytes (10xxxxxx) so that no character is split.
    while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) {
        --n;
    }
    return name.substr(0, n);
}

}  // namespace orvane
