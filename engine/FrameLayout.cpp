#include "engine/FrameLayout.h"

#include "engine/DataFrameReader.h"

#include <cmath>
#include <cstring>

#include "engine/FrameSizes.h"
#include "model/Stat.h"

namespace orvane {
namespace {

// IEEE C37.118: an integer phasor times PHUNIT x 10^-5 is in volts or amperes.
double PerBit(std::uint32_t unit) {
    return unit * 1e-5;
}

std::int16_t Signed(std::uint16_t word) {
    return static_cast<std::int16_t>(word);
}

std::size_t BlockSize(const PmuLayout& pmu) {
    return frame::DataBlockSize({pmu.phasors.size(), pmu.analogs.size(), pmu.digitals, pmu.format});
}

PhasorValue ReadPhasor(const std::uint8_t*& p, std::uint16_t format, const PhasorLayout& phasor) {
    const bool polar = (format & format::kPhasorPolar) != 0;
    double first;
    double second;
    if (format & format::kPhasorFloat) {
        first = frame::GetFloat(p);
        second = frame::GetFloat(p + 4);
        p += 8;
        if (polar) {
            return {static_cast<float>(first), static_cast<float>(second)};
        }
    } else {
        const std::uint16_t a = frame::GetU16(p);
        const std::uint16_t b = frame::GetU16(p + 2);
        p += 4;
        if (polar) {
            // Magnitude unsigned, angle in radians x 10^4.
            return {static_cast<float>(a * PerBit(phasor.unit)),
                    static_cast<float>(Signed(b) * 1e-4)};
        }
        first = Signed(a) * PerBit(phasor.unit);
        second = Signed(b) * PerBit(phasor.unit);
    }
    return {static_cast<float>(std::hypot(first, second)),
            static_cast<float>(std::atan2(second, first))};
}

}  // namespace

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

std::optional<DataFrameValues> ReadDataFrame(std::span<const std::uint8_t> bytes,
                                             const FrameLayout& layout) {
    std::size_t size = frame::kDataFrameFixedSize;
    for (const PmuLayout& pmu : layout.pmus) {
        size += BlockSize(pmu);
    }
    if (bytes.size() != size ||
        frame::GetU16(&bytes[frame::kSyncOffset]) !=
            frame::Sync(frame::FrameType::Data, layout.version) ||
        frame::GetU16(&bytes[frame::kFrameSizeOffset]) != size ||
        frame::GetU16(&bytes[frame::kIdCodeOffset]) != layout.idCode ||
        frame::GetU16(&bytes[size - frame::kChkSize]) !=
            frame::ComputeCRC(bytes.first(size - frame::kChkSize))) {
        return std::nullopt;
    }
    DataFrameValues values;
    values.version = layout.version;
    values.soc = frame::GetU32(&bytes[frame::kSocOffset]);
    const std::uint32_t fracsec = frame::GetU32(&bytes[frame::kFracSecOffset]);
    values.fraction = fracsec & 0x00FFFFFF;
    values.nTimeQuality = static_cast<int>((fracsec >> 24) & 0x0F);
    values.pmus.reserve(layout.pmus.size());
    const std::uint8_t* p = &bytes[frame::kHeaderSize];
    for (const PmuLayout& layoutOfPmu : layout.pmus) {
        const std::uint16_t format = layoutOfPmu.format;
        PmuValues pmu;
        pmu.wStat = frame::GetU16(p);
        p += 2;
        for (const PhasorLayout& phasor : layoutOfPmu.phasors) {
            pmu.phasors.push_back(ReadPhasor(p, format, phasor));
        }
        if (format & format::kFreqFloat) {
            pmu.fFreq = frame::GetFloat(p);
            pmu.fDFreq = frame::GetFloat(p + 4);
            p += 8;
        } else {
            // IEEE C37.118: FREQ as the deviation from nominal in mHz, DFREQ times 100.
            pmu.fFreq =
                static_cast<float>(layoutOfPmu.nominalFreq + Signed(frame::GetU16(p)) / 1000.0);
            pmu.fDFreq = static_cast<float>(Signed(frame::GetU16(p + 2)) / 100.0);
            p += 4;
        }
        for (const AnalogLayout& analog : layoutOfPmu.analogs) {
            if (format & format::kAnalogFloat) {
                pmu.analogs.push_back(frame::GetFloat(p));
                p += 4;
            } else {
                // Scaled as the builder scales it: by ANUNIT's factor x 10^-5,
                // or the value itself with a factor of 0.
                const double raw = Signed(frame::GetU16(p));
                pmu.analogs.push_back(
                    static_cast<float>(analog.factor != 0 ? raw * analog.factor * 1e-5 : raw));
                p += 2;
            }
        }
        for (std::size_t k = 0; k < layoutOfPmu.digitals; ++k, p += 2) {
            pmu.digitals.push_back(frame::GetU16(p));
        }
        values.pmus.push_back(std::move(pmu));
    }
    return values;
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
