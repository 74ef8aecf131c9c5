/*
 * Turns the PMU set into the bytes of configuration frames. A CFG-1 or CFG-2 is measured first and
 * then written straight into the caller's buffer as one frame; StampConfigFrame later re-dates a
 * copy of such a frame, and ConfigFrameRefusal words the reason when the set is too large. CFG-3
 * takes another path: every PMU is appended to one payload, which is then cut into as many frames
 * as it needs. No state or lock is kept here, so the caller guards the PMUs while they are read.
 */
#include "engine/ConfigFrame.h"

#include <algorithm>
#include <cstring>

#include "engine/DataFrame.h"
#include "engine/FrameSizes.h"

namespace orvane {
namespace {

constexpr std::size_t kNameField = 16;
constexpr std::size_t kMaxConfig3Name = 255;  // a one-byte length

// IEEE C37.118 channel names in CFG-1 and CFG-2 are 16 bytes, space padded, no
// terminator.
void PutChannelName(frame::FrameWriter& w, std::string_view name) {
    // Padding goes in before the name, so "VA" leaves 14 spaces behind it. Writing through the
    // cursor does not move the writer, hence the Skip at the end.
    std::uint8_t* field = w.Cursor();
    std::memset(field, ' ', kNameField);
    const std::string_view cut = NamePrefix(name, kNameField);
    std::memcpy(field, cut.data(), cut.size());
    w.Skip(kNameField);
}

// CFG-3 names: a length byte, then the UTF-8 bytes.
void PutConfig3Name(std::vector<std::uint8_t>& out, std::string_view name) {
    // Cutting to 255 bytes first is what lets the size fit its one-byte cast. An empty name
    // becomes a single zero byte.
    const std::string_view cut = NamePrefix(name, kMaxConfig3Name);
    out.push_back(static_cast<std::uint8_t>(cut.size()));
    out.insert(out.end(), cut.begin(), cut.end());
}

// High byte first, the network order of the frames: 0x1234 is appended as 0x12, 0x34. Put32 and
// PutFloat build on this, so they share the order.
void Put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    Put16(out, static_cast<std::uint16_t>(v >> 16));
    Put16(out, static_cast<std::uint16_t>(v));
}
void PutFloat(std::vector<std::uint8_t>& out, float f) {
    std::uint32_t bits;
    // Copies the bit pattern; a cast to an integer would convert the value instead, turning 1.5
    // into 1.
    std::memcpy(&bits, &f, sizeof bits);
    Put32(out, bits);
}

// FNOM bit 0: 1 for 50 Hz, 0 for 60 Hz.
std::uint16_t Fnom(const CPMU& pmu) {
    // Any nominal frequency other than 50 is reported as 60 Hz.
    return pmu.m_nNominalFreq == 50 ? 1 : 0;
}

// Appends one PMU's part of the CFG-3 payload. Fields carry no tags, so a receiver finds them by
// order and by the three counts alone; adding, dropping or moving one shifts all that follows.
void PutConfig3Block(std::vector<std::uint8_t>& out, const CPMU& pmu) {
    PutConfig3Name(out, StationNameOf(pmu));
    Put16(out, pmu.m_wIdCode);
    out.insert(out.end(), pmu.m_gPmuId.begin(), pmu.m_gPmuId.end());
    Put16(out, pmu.m_wFormat);
    Put16(out, pmu.m_nPhasors);
    Put16(out, pmu.m_nAnalogs);
    Put16(out, pmu.m_nDigitals);
    for (const std::string& name : ChannelNamesOf(pmu)) {
        PutConfig3Name(out, name);
    }
    // With integer phasors, an m_dwUnit of 915527 gives a scale of 9.15527 per bit.
    const bool integerPhasors = (pmu.m_wFormat & format::kPhasorFloat) == 0;
    // Walks the array itself, while the count sent above is m_nPhasors: the two must agree or the
    // receiver loses its place.
    for (const auto& phasor : pmu.m_arrPhasors) {
        Put16(out, 0);  // modification flags: none
        // Phasor type: bit 3 current, bits 2-0 the component.
        out.push_back(
            static_cast<std::uint8_t>(((phasor->m_nType & 1) << 3) | (phasor->m_nComponent & 0x7)));
        out.push_back(0);  // user designation
        // Y scales an integer value to volts or amperes as PHUNIT does; floats
        // are in engineering units already.
        PutFloat(out, integerPhasors ? static_cast<float>(phasor->m_dwUnit * 1e-5) : 1.0f);
        PutFloat(out, 0.0f);  // angle adjustment
    }
    const bool integerAnalogs = (pmu.m_wFormat & format::kAnalogFloat) == 0;
    // The count is the bound here, so m_arrAnalogUnits needs at least m_nAnalogs entries.
    for (std::uint16_t k = 0; k < pmu.m_nAnalogs; ++k) {
        const AnalogUnit& unit = pmu.m_arrAnalogUnits[k];
        // IEEE C37.118.2: value = raw x scale + offset, so the scale is what one
        // bit of the data frame's integer is worth, not ANUNIT's raw factor.
        PutFloat(out, integerAnalogs ? static_cast<float>(AnalogPerBit(unit.factor)) : 1.0f);
        PutFloat(out, 0.0f);  // offset
    }
    for (std::uint16_t j = 0; j < pmu.m_nDigitals; ++j) {
        Put16(out, pmu.m_arrDigitalUnits[j].normal);
        Put16(out, pmu.m_arrDigitalUnits[j].valid);
    }
    PutFloat(out, pmu.m_fLatitude);
    PutFloat(out, pmu.m_fLongitude);
    PutFloat(out, pmu.m_fElevation);
    out.push_back(static_cast<std::uint8_t>(pmu.m_cServiceClass));
    Put32(out, static_cast<std::uint32_t>(pmu.m_nWindow));
    Put32(out, static_cast<std::uint32_t>(pmu.m_nGroupDelay));
    Put16(out, Fnom(pmu));
    Put16(out, pmu.m_wCfgCnt);
}

}  // namespace

std::size_t BuildConfigFrame(std::span<std::uint8_t> buffer,
                             const std::vector<std::unique_ptr<CPMU>>& pmus,
                             const ConfigFrameHeader& header) {
    // Both limits are tested before the first write, so a refusal leaves buffer as it was.
    const std::size_t size = frame::ConfigFrameSize(pmus);
    if (size > frame::kMaxFrameSize || size > buffer.size()) {
        return 0;
    }

    frame::FrameWriter w(buffer);
    w.Clear();
    w.Header(frame::Sync(header.type, header.version), header.idCode, header.soc,
             frame::FracSec(0, 0));
    w.U32(header.timeBase);
    w.U16(static_cast<std::uint16_t>(pmus.size()));
    for (const auto& pmu : pmus) {
        std::memcpy(w.Cursor(), pmu->m_szStation, kStationNameSize);  // STN: zero padded
        w.Skip(kStationNameSize);
        w.U16(pmu->m_wIdCode);
        w.U16(pmu->m_wFormat);
        w.U16(pmu->m_nPhasors);
        w.U16(pmu->m_nAnalogs);
        w.U16(pmu->m_nDigitals);
        for (const std::string& name : ChannelNamesOf(*pmu)) {
            PutChannelName(w, name);
        }
        for (std::uint16_t k = 0; k < pmu->m_nPhasors; ++k) {
            // PHUNIT: type in the top byte, then the 24-bit conversion factor.
            const CPhasor& phasor = *pmu->m_arrPhasors[k];
            // Type 1 with factor 915527 (0x0DF847) becomes 0x010DF847.
            w.U32((static_cast<std::uint32_t>(phasor.m_nType & 0xFF) << 24) |
                  (phasor.m_dwUnit & 0x00FFFFFFu));
        }
        for (std::uint16_t k = 0; k < pmu->m_nAnalogs; ++k) {
            // ANUNIT: kind in the top byte, then the signed 24-bit factor.
            const AnalogUnit& unit = pmu->m_arrAnalogUnits[k];
            // The mask drops the sign extension of a negative factor, which would otherwise
            // overwrite the kind: kind 1 with factor -2 gives 0x01FFFFFE.
            w.U32((static_cast<std::uint32_t>(unit.kind) << 24) |
                  (static_cast<std::uint32_t>(unit.factor) & 0x00FFFFFFu));
        }
        for (std::uint16_t j = 0; j < pmu->m_nDigitals; ++j) {
            w.U16(pmu->m_arrDigitalUnits[j].normal);
            w.U16(pmu->m_arrDigitalUnits[j].valid);
        }
        w.U16(Fnom(*pmu));
        w.U16(pmu->m_wCfgCnt);
    }
    w.U16(header.dataRate);
    return w.Finish();
}

std::size_t StampConfigFrame(std::span<std::uint8_t> buffer, std::span<const std::uint8_t> built,
                             std::uint32_t soc) {
    constexpr std::size_t kCheckSize = 2;
    // The length test comes first because GetU16 may read FRAMESIZE only once those bytes are
    // known to exist. It also makes room for the SOC and CHK written below.
    if (built.size() < frame::kFracSecOffset + kCheckSize || built.size() > buffer.size() ||
        frame::GetU16(built.data() + frame::kFrameSizeOffset) != built.size()) {
        return 0;
    }
    // The copy runs forwards, so buffer must not begin inside built.
    std::copy(built.begin(), built.end(), buffer.begin());
    frame::PutU32(buffer.data() + frame::kSocOffset, soc);
    // For a 454-byte frame, CHK is computed over the first 452 bytes and stored in the last two.
    const std::size_t checked = built.size() - kCheckSize;
    // IEEE C37.118: CHK covers every byte before it, the new SOC among them.
    frame::PutU16(buffer.data() + checked, frame::ComputeCRC(buffer.first(checked)));
    return built.size();
}

// Weighs only the frame size limit. When BuildConfigFrame returns 0 because its buffer is too
// small, this text stays empty.
std::string ConfigFrameRefusal(std::span<const std::unique_ptr<CPMU>> pmus) {
    const std::size_t size = frame::ConfigFrameSize(pmus);
    if (size <= frame::kMaxFrameSize) {
        return {};
    }
    return "a CFG-1 or CFG-2 frame for " + std::to_string(pmus.size()) + " PMUs would take " +
           std::to_string(size) + " bytes, more than the " + std::to_string(frame::kMaxFrameSize) +
           " a frame holds: at most " + std::to_string(frame::ConfigFramePmuLimit(pmus)) +
           " PMUs of this shape fit (CFG-3 has no such limit)";
}

namespace {

// Rounds up: a payload of exactly kConfig3MaxPayload bytes takes one frame, one byte more takes
// two. The minimum of 1 gives even an empty payload a frame.
std::size_t Config3Pieces(std::size_t payloadSize) {
    return std::max<std::size_t>(
        1, (payloadSize + frame::kConfig3MaxPayload - 1) / frame::kConfig3MaxPayload);
}

}  // namespace

// Uses the same sum as the sizing of frames in BuildConfig3Frames; change both together, or the
// build may allocate while its caller holds the lock.
void Config3Buffers::Reserve(std::size_t payloadSize) {
    payload.reserve(payloadSize);
    frames.reserve(payloadSize + Config3Pieces(payloadSize) * frame::kConfig3FrameOverhead);
}

std::vector<std::uint8_t> BuildConfig3Frames(std::span<const std::unique_ptr<CPMU>> pmus,
                                             const ConfigFrameHeader& header) {
    Config3Buffers buffers;
    buffers.Reserve(frame::Config3PayloadSize(pmus));
    BuildConfig3Frames(pmus, header, buffers);
    // A member of a local object is not moved on return by itself; without std::move the frames
    // would be copied.
    return std::move(buffers.frames);
}

// The payload is completed before any frame is written, since the frame count, and with it each
// CONT_IDX, depends on its total size. Cuts fall at any byte, even inside a PMU's block, so a
// receiver must join the pieces before reading them.
void BuildConfig3Frames(std::span<const std::unique_ptr<CPMU>> pmus,
                        const ConfigFrameHeader& header, Config3Buffers& buffers) {
    std::vector<std::uint8_t>& payload = buffers.payload;
    // Clearing keeps the reserved capacity.
    payload.clear();
    Put32(payload, header.timeBase);
    Put16(payload, static_cast<std::uint16_t>(pmus.size()));
    for (const auto& pmu : pmus) {
        PutConfig3Block(payload, *pmu);
    }
    Put16(payload, header.dataRate);

    const std::size_t pieces = Config3Pieces(payload.size());
    std::vector<std::uint8_t>& frames = buffers.frames;
    // Sized exactly, because callers send frames.size() bytes; leftovers of an earlier, longer
    // build would go out too.
    frames.assign(payload.size() + pieces * frame::kConfig3FrameOverhead, 0);
    std::size_t offset = 0;
    std::size_t taken = 0;
    // Three pieces are numbered 1, 2, 0xFFFF, and the last takes whatever payload remains.
    for (std::size_t i = 0; i < pieces; ++i) {
        const std::size_t n = std::min(frame::kConfig3MaxPayload, payload.size() - taken);
        // IEEE C37.118.2: CONT_IDX 0 for a single frame, else 1, 2, ... and 0xFFFF last.
        const std::uint16_t contIdx = pieces == 1       ? 0
                                      : i + 1 == pieces ? 0xFFFF
                                                        : static_cast<std::uint16_t>(i + 1);
        // Each writer sees only its own frame's bytes, so the length it finishes with leads to the
        // start of the next.
        std::span<std::uint8_t> out(frames.data() + offset, n + frame::kConfig3FrameOverhead);
        frame::FrameWriter w(out);
        w.Header(frame::Sync(frame::FrameType::Config3, frame::kVersion2011), header.idCode,
                 header.soc, frame::FracSec(0, 0));
        w.U16(contIdx);
        w.Bytes(payload.data() + taken, n);
        offset += w.Finish();
        taken += n;
    }
}

}  // namespace orvane
