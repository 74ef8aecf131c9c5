/*
 * Derives from a CFG-2 frame the exact shape its data frames must have, then holds each data frame
 * against it. ParseConfig2 must succeed first, because Check divides by the time base and indexes
 * by the stored offsets without testing them. Check compares each well-formed frame with the one
 * before it and only counts faults, so one bad frame never stops a run.
 */
#include "StreamChecker.h"

#include <cmath>

#include "engine/Frame.h"

namespace orvane::soak {
namespace {

bool ChkCorrect(std::span<const std::uint8_t> frame) {
    return frame.size() >= 16 && frame::GetU16(&frame[frame.size() - 2]) ==
                                     frame::ComputeCRC(frame.first(frame.size() - 2));
}

}  // namespace

bool ParseConfig2(std::span<const std::uint8_t> f, StreamLayout& layout) {
    if (f.size() < 24 || frame::GetU16(&f[0]) != frame::kSyncConfig2 ||
        frame::GetU16(&f[2]) != f.size() || !ChkCorrect(f)) {
        return false;
    }
    layout.timeBase = frame::GetU32(&f[14]) & 0x00FFFFFF;
    const std::uint16_t pmus = frame::GetU16(&f[18]);
    std::size_t at = 20;
    std::size_t dataOffset = 14;
    layout.digitalOffsets.clear();
    for (std::uint16_t k = 0; k < pmus; ++k) {
        // The 26 bytes are the PMU's fixed fields; the counts read next lie in their last 6.
        if (at + 26 > f.size()) {
            return false;
        }
        const std::uint16_t phasors = frame::GetU16(&f[at + 20]);
        const std::uint16_t analogs = frame::GetU16(&f[at + 22]);
        const std::uint16_t digitals = frame::GetU16(&f[at + 24]);
        // FORMAT 0x000F: polar float phasors, float analog values and FREQ/DFREQ.
        const std::size_t block = 2 + 8u * phasors + 8 + 4u * analogs + 2u * digitals;
        // Digital words end the block. With 1 phasor, no analogs and 1 digital, the block is 20
        // bytes and the first PMU's digital is at 14 + 20 - 2 = 32. Zero marks a PMU without
        // digitals.
        layout.digitalOffsets.push_back(digitals > 0 ? dataOffset + block - 2u * digitals : 0);
        dataOffset += block;
        // Names take 16 bytes per channel, but a digital word has 16 of them, one per bit; units
        // take 4 bytes per channel.
        at += 26 + 16u * (phasors + analogs + 16u * digitals) +
              4u * (phasors + analogs + digitals) + 4;
    }
    layout.dataRate = frame::GetU16(&f[at]);
    layout.dataFrameSize = dataOffset + 2;
    return at + 4 == f.size() && layout.dataRate > 0 && layout.timeBase > 0;
}

void StreamChecker::Check(std::span<const std::uint8_t> f) {
    ++m_counts.received;
    if (f.size() != m_layout.dataFrameSize || frame::GetU16(&f[0]) != frame::kSyncData ||
        frame::GetU16(&f[2]) != f.size() || !ChkCorrect(f)) {
        ++m_counts.malformed;
        // The previous slot and digitals stay as they were, so the next good frame also shows this
        // one as lost.
        return;
    }
    const std::int64_t soc = frame::GetU32(&f[6]);
    const std::int64_t fraction = frame::GetU32(&f[10]) & 0x00FFFFFF;
    // The frame's slot: nominal stamps are i / rate of a second.
    const std::int64_t slot =
        soc * m_layout.dataRate +
        std::llround(static_cast<double>(fraction) * m_layout.dataRate / m_layout.timeBase);
    if (!m_first) {
        if (slot <= m_lastSlot) {
            ++m_counts.outOfOrder;
        } else {
            // From slot 5 to slot 8, two frames are lost.
            m_counts.lost += static_cast<std::uint64_t>(slot - m_lastSlot - 1);
        }
    }
    m_lastDigital.resize(m_layout.digitalOffsets.size());
    for (std::size_t k = 0; k < m_layout.digitalOffsets.size(); ++k) {
        const std::size_t at = m_layout.digitalOffsets[k];
        if (at == 0) {
            continue;
        }
        const std::uint16_t digital = frame::GetU16(&f[at]);
        // The counter runs 0 to 15 and wraps, so 0 must follow 15.
        if (!m_first && digital != (m_lastDigital[k] + 1) % 16) {
            ++m_counts.counterJumps;
        }
        m_lastDigital[k] = digital;
    }
    m_first = false;
    m_lastSlot = slot;
}

}  // namespace orvane::soak
