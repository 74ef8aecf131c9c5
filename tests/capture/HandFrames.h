#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/Frame.h"

namespace orvane::test {

// Frames written field by field from IEEE C37.118's CFG-2 and data frame
// layouts, without the engine's builders, so that what a reader makes of them
// can be checked against values the tests work out themselves.
struct HandPmu {
    std::string station;
    std::uint16_t format = 0;            // FORMAT bits: 0 polar, 1 float phasors, 2 float
                                         // analogs, 3 float FREQ/DFREQ
    std::vector<std::uint32_t> phunits;  // PHUNIT's 24-bit factor, 10^-5 V per bit
    std::vector<std::int32_t> anunits;   // ANUNIT's signed 24-bit factor
    std::uint16_t digitals = 0;
    bool fifty = false;  // FNOM
};

// Each PMU's STN and channel names are filler: readers place values by counts.
inline std::vector<std::uint8_t> HandConfig(std::uint16_t idCode, std::uint32_t soc,
                                            std::uint32_t timeBase, std::int16_t rate,
                                            const std::vector<HandPmu>& pmus) {
    std::vector<std::uint8_t> f(frame::kMaxFrameSize);
    frame::FrameWriter w(f);
    w.Header(frame::Sync(frame::FrameType::Config2), idCode, soc, 0);
    w.U32(timeBase);
    w.U16(static_cast<std::uint16_t>(pmus.size()));
    std::uint16_t pmuId = 100;
    for (const HandPmu& pmu : pmus) {
        std::string name = pmu.station;
        name.resize(16, ' ');
        w.Bytes(name.data(), 16);
        w.U16(pmuId++);
        w.U16(pmu.format);
        w.U16(static_cast<std::uint16_t>(pmu.phunits.size()));
        w.U16(static_cast<std::uint16_t>(pmu.anunits.size()));
        w.U16(pmu.digitals);
        const std::size_t names = pmu.phunits.size() + pmu.anunits.size() + 16u * pmu.digitals;
        const std::string channel(16, 'C');
        for (std::size_t n = 0; n < names; ++n) {
            w.Bytes(channel.data(), 16);
        }
        for (const std::uint32_t unit : pmu.phunits) {
            w.U32(unit & 0x00FFFFFF);  // type 0: voltage
        }
        for (const std::int32_t unit : pmu.anunits) {
            w.U32(static_cast<std::uint32_t>(unit) & 0x00FFFFFF);  // type 0: single point
        }
        for (std::uint16_t d = 0; d < pmu.digitals; ++d) {
            w.U32(0x0000FFFF);
        }
        w.U16(pmu.fifty ? 1 : 0);
        w.U16(1);  // CFGCNT
    }
    w.U16(static_cast<std::uint16_t>(rate));
    f.resize(w.Finish());
    return f;
}

// The fields of one PMU's block, written as given.
class BlockWriter {
  public:
    BlockWriter& U16(std::uint16_t v) {
        m_bytes.push_back(static_cast<std::uint8_t>(v >> 8));
        m_bytes.push_back(static_cast<std::uint8_t>(v));
        return *this;
    }
    BlockWriter& I16(std::int16_t v) { return U16(static_cast<std::uint16_t>(v)); }
    BlockWriter& Float(float v) {
        std::uint8_t b[4];
        frame::PutFloat(b, v);
        m_bytes.insert(m_bytes.end(), b, b + 4);
        return *this;
    }
    const std::vector<std::uint8_t>& Bytes() const { return m_bytes; }

  private:
    std::vector<std::uint8_t> m_bytes;
};

inline std::vector<std::uint8_t> HandData(std::uint16_t idCode, std::uint32_t soc,
                                          std::uint32_t fraction,
                                          const std::vector<BlockWriter>& blocks) {
    std::vector<std::uint8_t> f(frame::kMaxFrameSize);
    frame::FrameWriter w(f);
    w.Header(frame::Sync(frame::FrameType::Data), idCode, soc, fraction);
    for (const BlockWriter& block : blocks) {
        w.U16(0);  // STAT
        w.Bytes(block.Bytes().data(), block.Bytes().size());
    }
    f.resize(w.Finish());
    return f;
}

}  // namespace orvane::test
