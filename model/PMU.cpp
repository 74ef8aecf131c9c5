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
        m_arrPhasors.push_back(std::move(phasor));
    }
}

}  // namespace orvane
