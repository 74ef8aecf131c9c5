#include "capture/ConfigReader.h"

#include <cmath>
#include <string>

#include "engine/FrameSizes.h"
#include "wire/DataFrameReader.h"

namespace orvane::capture {

namespace {

// Bounds-checked big-endian reads over a configuration's bytes: any field past
// the end makes the whole reading fail.
class Reader {
  public:
    explicit Reader(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}

    bool Ok() const { return m_ok; }
    std::size_t Left() const { return m_ok ? m_bytes.size() - m_at : 0; }

    std::span<const std::uint8_t> Take(std::size_t n) {
        if (!m_ok || m_bytes.size() - m_at < n) {
            m_ok = false;
            return {};
        }
        const auto out = m_bytes.subspan(m_at, n);
        m_at += n;
        return out;
    }
    std::uint8_t U8() {
        const auto b = Take(1);
        return b.empty() ? 0 : b[0];
    }
    std::uint16_t U16() {
        const auto b = Take(2);
        return b.empty() ? 0 : frame::GetU16(b.data());
    }
    std::uint32_t U32() {
        const auto b = Take(4);
        return b.empty() ? 0 : frame::GetU32(b.data());
    }
    float Float() {
        const auto b = Take(4);
        return b.empty() ? 0.0f : frame::GetFloat(b.data());
    }
    // A CFG-2 name: sixteen bytes, padded with spaces or NULs.
    std::string FixedName() {
        const auto b = Take(frame::kChannelNameBytes);
        std::string name(b.begin(), b.end());
        while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) {
            name.pop_back();
        }
        return name;
    }
    // A CFG-3 name: a length byte, then that many bytes.
    std::string PrefixedName() {
        const auto b = Take(U8());
        return std::string(b.begin(), b.end());
    }

  private:
    std::span<const std::uint8_t> m_bytes;
    std::size_t m_at = 0;
    bool m_ok = true;
};

std::uint16_t NominalOf(std::uint16_t fnom) {
    return (fnom & 1) != 0 ? 50 : 60;
}

// Channel counts a reader can hold: every channel takes a name of at least
// one byte (CFG-3) or sixteen (CFG-2), so more than the bytes left is a lie.
bool CountsFit(const Reader& r, std::size_t phasors, std::size_t analogs, std::size_t digitals) {
    return phasors + analogs + 16 * digitals <= r.Left();
}

// PHNMR, ANNMR and DGNMR, read into pmu's shape: false when they claim more
// than the frame holds.
bool ReadCounts(Reader& r, PmuLayout& pmu) {
    const std::uint16_t phasors = r.U16();
    const std::uint16_t analogs = r.U16();
    const std::uint16_t digitals = r.U16();
    if (!r.Ok() || !CountsFit(r, phasors, analogs, digitals)) {
        return false;
    }
    pmu.phasors.resize(phasors);
    pmu.analogs.resize(analogs);
    pmu.digitals = digitals;
    return true;
}

}  // namespace

std::optional<ConfigContent> ReadConfig2(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < frame::kConfigFrameFixedSize) {
        return std::nullopt;
    }
    ConfigContent out;
    out.layout.version = bytes[1] & 0x0F;
    out.layout.idCode = frame::GetU16(&bytes[frame::kIdCodeOffset]);
    Reader r(
        bytes.subspan(frame::kHeaderSize, bytes.size() - frame::kHeaderSize - frame::kChkSize));
    out.layout.timeBase = r.U32() & 0x00FFFFFFu;
    const std::uint16_t count = r.U16();
    for (std::uint16_t i = 0; i < count && r.Ok(); ++i) {
        PmuLayout pmu;
        pmu.station = r.FixedName();
        pmu.idCode = r.U16();
        pmu.format = r.U16();
        if (!ReadCounts(r, pmu)) {
            return std::nullopt;
        }
        const std::uint16_t digitals = pmu.digitals;
        for (PhasorLayout& phasor : pmu.phasors) {
            phasor.name = r.FixedName();
        }
        for (AnalogLayout& analog : pmu.analogs) {
            analog.name = r.FixedName();
        }
        r.Take(frame::kChannelNameBytes * frame::kBitsPerDigitalWord * digitals);
        for (PhasorLayout& phasor : pmu.phasors) {
            // PHUNIT: 0 voltage or 1 current in the top byte, the factor below.
            const std::uint32_t unit = r.U32();
            phasor.type = static_cast<std::int32_t>(unit >> 24);
            phasor.unit = unit & 0x00FFFFFFu;
        }
        for (AnalogLayout& analog : pmu.analogs) {
            // ANUNIT: the type in the top byte, a signed 24-bit factor below.
            const std::uint32_t unit = r.U32() & 0x00FFFFFFu;
            analog.factor = static_cast<std::int32_t>(unit << 8) >> 8;
        }
        r.Take(4 * std::size_t{digitals});  // DIGUNIT
        pmu.nominalFreq = NominalOf(r.U16());
        pmu.cfgCnt = r.U16();
        out.layout.pmus.push_back(std::move(pmu));
    }
    out.dataRate = static_cast<std::int16_t>(r.U16());
    if (!r.Ok() || r.Left() != 0) {
        return std::nullopt;
    }
    out.dataFrameSize = DataFrameSizeOf(out.layout);
    return out;
}

std::optional<ConfigContent> ReadConfig3(std::span<const std::uint8_t> firstFrame,
                                         std::span<const std::uint8_t> payload) {
    if (firstFrame.size() < frame::kHeaderSize) {
        return std::nullopt;
    }
    ConfigContent out;
    out.layout.version = firstFrame[1] & 0x0F;
    out.layout.idCode = frame::GetU16(&firstFrame[frame::kIdCodeOffset]);
    Reader r(payload);
    out.layout.timeBase = r.U32() & 0x00FFFFFFu;
    const std::uint16_t count = r.U16();
    for (std::uint16_t i = 0; i < count && r.Ok(); ++i) {
        PmuLayout pmu;
        pmu.station = r.PrefixedName();
        pmu.idCode = r.U16();
        r.Take(16);  // G_PMU_ID
        pmu.format = r.U16();
        if (!ReadCounts(r, pmu)) {
            return std::nullopt;
        }
        const std::uint16_t digitals = pmu.digitals;
        for (PhasorLayout& phasor : pmu.phasors) {
            phasor.name = r.PrefixedName();
        }
        for (AnalogLayout& analog : pmu.analogs) {
            analog.name = r.PrefixedName();
        }
        for (std::size_t k = 0; k < frame::kBitsPerDigitalWord * digitals; ++k) {
            r.PrefixedName();
        }
        for (PhasorLayout& phasor : pmu.phasors) {
            r.U16();  // modification flags
            phasor.type = (r.U8() >> 3) & 1;
            r.U8();  // user designation
            // Y is what one bit of an integer is worth; the layout holds it as
            // PHUNIT does, in 10^-5 V or A.
            const float scale = r.Float();
            r.Float();  // angle adjustment
            const double unit = std::isfinite(scale) ? std::round(scale * 1e5) : 0.0;
            phasor.unit = unit > 0 && unit <= 0x00FFFFFF ? static_cast<std::uint32_t>(unit) : 0;
        }
        for (AnalogLayout& analog : pmu.analogs) {
            const float scale = r.Float();
            r.Float();  // offset
            const double factor = std::isfinite(scale) ? std::round(scale * 1e5) : 0.0;
            analog.factor = std::abs(factor) < 0x00800000 ? static_cast<std::int32_t>(factor) : 0;
        }
        r.Take(4 * std::size_t{digitals});  // DIGUNIT
        r.Take(4 + 4 + 4 + 1 + 4 + 4);  // PMU_LAT, PMU_LON, PMU_ELEV, SVC_CLASS, WINDOW, GRP_DLY
        pmu.nominalFreq = NominalOf(r.U16());
        pmu.cfgCnt = r.U16();
        out.layout.pmus.push_back(std::move(pmu));
    }
    out.dataRate = static_cast<std::int16_t>(r.U16());
    if (!r.Ok() || r.Left() != 0) {
        return std::nullopt;
    }
    out.dataFrameSize = DataFrameSizeOf(out.layout);
    return out;
}

std::optional<std::int64_t> ReportIndex(std::uint32_t soc, std::uint32_t fraction,
                                        std::uint32_t timeBase, std::int16_t dataRate) {
    if (dataRate == 0 || timeBase == 0) {
        return std::nullopt;
    }
    if (dataRate < 0) {
        // One report every -DATA_RATE seconds.
        return static_cast<std::int64_t>(soc) / -static_cast<std::int64_t>(dataRate);
    }
    // Report n of second t is stamped t + n / rate, FRACSEC rounded.
    const std::int64_t rate = dataRate;
    const std::int64_t within =
        (static_cast<std::int64_t>(fraction) * rate + timeBase / 2) / timeBase;
    return static_cast<std::int64_t>(soc) * rate + within;
}

}  // namespace orvane::capture
