/*
 * Converts the control panel's parameters to the 32-byte document file and back. For saving,
 * RecordFromSettings fills a record and EncodeDocumentFile lays it out as bytes. For loading,
 * DecodeDocumentFile checks length and version, reads the fields in the same order and has
 * RefusedValue judge them; a Loaded result can then go to ApplyRecordToSettings, while
 * DocumentFileMessage words a refusal. The encoder and decoder share no layout table, so a field
 * changed in one must be changed in the other.
 */
#include "engine/DocumentFile.h"

#include <cmath>
#include <cstring>

namespace orvane {
namespace {

// Stores each value low byte first, whatever the host's byte order, by building the wider writes
// from U8. It checks no bounds: the span must hold everything written.
class LittleEndianWriter {
  public:
    explicit LittleEndianWriter(std::span<std::uint8_t> out) : m_out(out) {}
    void U8(std::uint8_t v) { m_out[m_pos++] = v; }
    void U16(std::uint16_t v) {
        U8(static_cast<std::uint8_t>(v));
        U8(static_cast<std::uint8_t>(v >> 8));
    }
    void U32(std::uint32_t v) {
        U16(static_cast<std::uint16_t>(v));
        U16(static_cast<std::uint16_t>(v >> 16));
    }
    void I32(std::int32_t v) { U32(static_cast<std::uint32_t>(v)); }
    // The bit pattern is copied, not converted, so a float comes back from the file exactly as it
    // was.
    void F32(float f) {
        std::uint32_t bits;
        std::memcpy(&bits, &f, sizeof bits);
        U32(bits);
    }

  private:
    std::span<std::uint8_t> m_out;
    std::size_t m_pos = 0;
};

// The mirror of LittleEndianWriter, also without bounds checks: the caller must compare the length
// with what it will read.
class LittleEndianReader {
  public:
    explicit LittleEndianReader(std::span<const std::uint8_t> in) : m_in(in) {}
    std::uint8_t U8() { return m_in[m_pos++]; }
    std::uint16_t U16() {
        // The low byte is read in a statement of its own because the operands of | have no fixed
        // evaluation order; with both reads in one expression the bytes could swap. U32 does the
        // same with its halves.
        const std::uint16_t lo = U8();
        return static_cast<std::uint16_t>(lo | (U8() << 8));
    }
    std::uint32_t U32() {
        const std::uint32_t lo = U16();
        return lo | (std::uint32_t{U16()} << 16);
    }
    std::int32_t I32() { return static_cast<std::int32_t>(U32()); }
    float F32() {
        const std::uint32_t bits = U32();
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }

  private:
    std::span<const std::uint8_t> m_in;
    std::size_t m_pos = 0;
};

// The first value the simulator cannot run with, or empty.
std::string RefusedValue(const DocumentFileRecord& r) {
    // long long takes the fields' signed and unsigned types alike, so one helper words every range
    // message.
    auto range = [](const char* what, long long v, long long lo, long long hi) {
        return std::string(what) + " " + std::to_string(v) + " is outside " + std::to_string(lo) +
               " to " + std::to_string(hi);
    };
    if (r.nLocalPort < 0 || r.nLocalPort > 65535) {
        return range("local TCP port", r.nLocalPort, 0, 65535);
    }
    if (r.nUdpPort < 0 || r.nUdpPort > 65535) {
        return range("remote UDP port", r.nUdpPort, 0, 65535);
    }
    if (r.nPMUCount < 1 || r.nPMUCount > kMaxStreamedPMUs) {
        return range("number of PMUs", r.nPMUCount, 1, kMaxStreamedPMUs);
    }
    if (!DataRateUsable(r.nDataRate)) {
        return range("frame rate", r.nDataRate, 1, kMaxFrameRate);
    }
    // The command line refuses them too: every later data frame would carry
    // NaN magnitudes and angles.
    if (!std::isfinite(r.fRampRate)) {
        return "ramp rate is not a finite number";
    }
    if (!std::isfinite(r.fNoiseRate)) {
        return "noise rate is not a finite number";
    }
    // Negative delays must stop here: ApplyRecordToSettings casts to unsigned, where -1 would
    // become 4294967295 ms.
    if (r.nDelayMs < 0 || r.nDelayMs > static_cast<std::int32_t>(kMaxDelayMs)) {
        return range("delay", r.nDelayMs, 0, kMaxDelayMs);
    }
    return {};
}

}  // namespace

std::array<std::uint8_t, kDocumentFileSize> EncodeDocumentFile(const DocumentFileRecord& r) {
    // Field offsets: version 0, address 2, local port 6, UDP port 10, PMU count 14, data rate 18,
    // ramp 20, noise 24, delay 28, which ends at byte 32.
    std::array<std::uint8_t, kDocumentFileSize> bytes{};
    LittleEndianWriter w(bytes);
    w.U16(kDocumentFileVersion);
    for (const std::uint8_t field : r.address) {
        w.U8(field);
    }
    w.I32(r.nLocalPort);
    w.I32(r.nUdpPort);
    w.I32(r.nPMUCount);
    w.U16(r.nDataRate);
    w.F32(r.fRampRate);
    w.F32(r.fNoiseRate);
    w.I32(r.nDelayMs);
    return bytes;
}

DocumentFileResult DecodeDocumentFile(std::span<const std::uint8_t> bytes) {
    DocumentFileResult result{DocumentFileStatus::Loaded, {}, {}};
    if (bytes.empty()) {
        result.status = DocumentFileStatus::Empty;
        return result;
    }
    // The version word needs two bytes, so a single byte cannot even be checked for its version.
    if (bytes.size() < 2) {
        result.status = DocumentFileStatus::Truncated;
        return result;
    }
    LittleEndianReader in(bytes);
    // The version is tested before the full length, so a short file of another version is reported
    // as BadVersion rather than Truncated.
    if (in.U16() != kDocumentFileVersion) {
        result.status = DocumentFileStatus::BadVersion;
        return result;
    }
    // This check covers all the reads below, which have none of their own.
    if (bytes.size() < kDocumentFileSize) {
        result.status = DocumentFileStatus::Truncated;
        return result;
    }
    DocumentFileRecord& r = result.record;
    for (std::uint8_t& field : r.address) {
        field = in.U8();
    }
    r.nLocalPort = in.I32();
    r.nUdpPort = in.I32();
    r.nPMUCount = in.I32();
    r.nDataRate = in.U16();
    r.fRampRate = in.F32();
    r.fNoiseRate = in.F32();
    r.nDelayMs = in.I32();
    // The record is already filled at this point, so after a refusal it still holds the refused
    // values; only the status tells them apart.
    result.strProblem = RefusedValue(r);
    if (!result.strProblem.empty()) {
        result.status = DocumentFileStatus::ValueOutOfRange;
    }
    return result;
}

std::string DocumentFileMessage(const DocumentFileResult& result, const std::string& path) {
    switch (result.status) {
        case DocumentFileStatus::BadVersion:
            return "Invalid format of the file " + path;
        case DocumentFileStatus::Truncated:
            return "Unexpected format of the file " + path + ": it ends before its last value";
        case DocumentFileStatus::ValueOutOfRange:
            return "Invalid value in the file " + path + ": " + result.strProblem;
        case DocumentFileStatus::Loaded:
        case DocumentFileStatus::Empty:
            break;
    }
    return {};
}

DocumentFileRecord RecordFromSettings(const SimulatorSettings& s) {
    // The address is split from its top byte down: 0x01020304 gives the fields 1, 2, 3, 4.
    const std::uint32_t a = s.dwRemoteAddress;
    return DocumentFileRecord{
        {static_cast<std::uint8_t>(a >> 24), static_cast<std::uint8_t>(a >> 16),
         static_cast<std::uint8_t>(a >> 8), static_cast<std::uint8_t>(a)},
        s.nLocalPort,
        s.nRemotePort,
        s.nPMUCount,
        DataRateOf(s),
        s.fRampPercent,
        s.fNoisePercent,
        static_cast<std::int32_t>(s.nDelay),
    };
}

// Expects a record that RefusedValue has passed, since nothing is checked again here.
void ApplyRecordToSettings(const DocumentFileRecord& r, SimulatorSettings& s) {
    // Each byte is widened before its shift; as a plain int, a first field of 128 or more shifted
    // by 24 would reach the sign bit.
    s.dwRemoteAddress = (std::uint32_t{r.address[0]} << 24) | (std::uint32_t{r.address[1]} << 16) |
                        (std::uint32_t{r.address[2]} << 8) | r.address[3];
    s.nRemoteAddressFields = 4;
    s.nLocalPort = r.nLocalPort;
    s.nRemotePort = r.nUdpPort;
    s.nPMUCount = r.nPMUCount;
    ApplyDataRate(r.nDataRate, s);
    s.fRampPercent = r.fRampRate;
    s.fNoisePercent = r.fNoiseRate;
    s.nDelay = static_cast<std::uint32_t>(r.nDelayMs);
}

}  // namespace orvane
