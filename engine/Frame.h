#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace orvane::frame {

// IEEE C37.118 (2005) frame conventions shared by every builder and by command
// intake: big-endian fields, SYNC words, FRACSEC with time quality, CHK.

inline constexpr std::uint8_t kSyncByte = 0xAA;
inline constexpr std::uint8_t kVersion = 1;      // IEEE C37.118-2005
inline constexpr std::uint8_t kVersion2011 = 2;  // IEEE C37.118.2-2011

enum class FrameType : std::uint8_t {
    Data = 0,
    Header = 1,
    Config1 = 2,
    Config2 = 3,
    Command = 4,
    Config3 = 5,  // 2011 only
};

// Offsets of the common header.
inline constexpr std::size_t kSyncOffset = 0;
inline constexpr std::size_t kFrameSizeOffset = 2;
inline constexpr std::size_t kIdCodeOffset = 4;
inline constexpr std::size_t kSocOffset = 6;
inline constexpr std::size_t kFracSecOffset = 10;
inline constexpr std::size_t kHeaderSize = 14;
inline constexpr std::size_t kChkSize = 2;
inline constexpr std::size_t kMaxFrameSize = 0xFFFF;  // FRAMESIZE is 16 bits

// Second SYNC byte: reserved bit 7 zero, frame type in bits 6-4, version in 3-0.
constexpr std::uint16_t Sync(FrameType type, std::uint8_t version = kVersion) {
    return static_cast<std::uint16_t>(
        (kSyncByte << 8) | ((static_cast<unsigned>(type) & 0x7) << 4) | (version & 0x0F));
}
inline constexpr std::uint16_t kSyncData = Sync(FrameType::Data);        // 0xAA01
inline constexpr std::uint16_t kSyncConfig2 = Sync(FrameType::Config2);  // 0xAA31

constexpr FrameType TypeOfSync(std::uint8_t secondSyncByte) {
    return static_cast<FrameType>((secondSyncByte >> 4) & 0x7);
}

// FRACSEC: time-quality code in bits 27-24 (only its low four bits count),
// fraction of second in bits 23-0; the leap-second bits 30-28 as given (2011:
// direction, occurred, pending; zero in 2005) and the reserved bit 31 zero.
constexpr std::uint32_t FracSec(std::int32_t timeQuality, std::uint32_t fraction,
                                std::uint8_t leapSecond = 0) {
    return ((static_cast<std::uint32_t>(leapSecond) & 0x07u) << 28) |
           ((static_cast<std::uint32_t>(timeQuality) & 0x0Fu) << 24) | (fraction & 0x00FFFFFFu);
}

// The leap-second bits of FRACSEC's top byte, as FracSec takes them.
namespace leap {
inline constexpr std::uint8_t kDelete = 1u << 2;  // direction: 0 add, 1 delete
inline constexpr std::uint8_t kOccurred = 1u << 1;
inline constexpr std::uint8_t kPending = 1u << 0;
}  // namespace leap

inline void PutU16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 8);
    p[1] = static_cast<std::uint8_t>(v);
}
inline void PutU32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}
inline void PutFloat(std::uint8_t* p, float f) {
    std::uint32_t bits;
    static_assert(sizeof bits == sizeof f);
    std::memcpy(&bits, &f, sizeof bits);
    PutU32(p, bits);
}
inline std::uint16_t GetU16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}
inline std::uint32_t GetU32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}
inline float GetFloat(const std::uint8_t* p) {
    const std::uint32_t bits = GetU32(p);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// CRC-CCITT as IEEE C37.118 uses it for CHK: polynomial 0x1021, initial value
// 0xFFFF, most significant bit first, no reflection, no final XOR.
namespace detail {
inline constexpr std::size_t kCrcSlices = 16;

// Table k holds the remainder of byte b followed by k zero bytes, so that k
// bytes ahead of the end each contribute one look-up: 16 bytes take 16
// independent look-ups instead of a chain of 16 dependent ones.
constexpr std::array<std::array<std::uint16_t, 256>, kCrcSlices> MakeCrcTables() {
    std::array<std::array<std::uint16_t, 256>, kCrcSlices> tables{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned crc = i << 8;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x8000) ? ((crc << 1) ^ 0x1021) : (crc << 1);
        }
        tables[0][i] = static_cast<std::uint16_t>(crc);
    }
    for (std::size_t k = 1; k < kCrcSlices; ++k) {
        for (unsigned i = 0; i < 256; ++i) {
            const std::uint16_t prev = tables[k - 1][i];
            tables[k][i] = static_cast<std::uint16_t>((prev << 8) ^ tables[0][prev >> 8]);
        }
    }
    return tables;
}
inline constexpr auto kCrcTables = MakeCrcTables();
}  // namespace detail
inline constexpr const std::array<std::uint16_t, 256>& kCrcTable = detail::kCrcTables[0];

constexpr std::uint16_t ComputeCRC(std::span<const std::uint8_t> bytes) {
    const auto& t = detail::kCrcTables;
    static_assert(detail::kCrcSlices == 16, "the block below reads sixteen bytes");
    std::uint16_t crc = 0xFFFF;
    const std::uint8_t* p = bytes.data();
    std::size_t n = bytes.size();
    for (; n >= detail::kCrcSlices; n -= detail::kCrcSlices, p += detail::kCrcSlices) {
        // The running remainder folds into the block's first two bytes.
        crc = static_cast<std::uint16_t>(
            t[15][p[0] ^ (crc >> 8)] ^ t[14][p[1] ^ (crc & 0xFF)] ^ t[13][p[2]] ^ t[12][p[3]] ^
            t[11][p[4]] ^ t[10][p[5]] ^ t[9][p[6]] ^ t[8][p[7]] ^ t[7][p[8]] ^ t[6][p[9]] ^
            t[5][p[10]] ^ t[4][p[11]] ^ t[3][p[12]] ^ t[2][p[13]] ^ t[1][p[14]] ^ t[0][p[15]]);
    }
    for (; n > 0; --n, ++p) {
        crc = static_cast<std::uint16_t>((crc << 8) ^ t[0][((crc >> 8) ^ *p) & 0xFF]);
    }
    return crc;
}

// Writes a frame field by field into a zeroed build buffer, converting each
// field to big-endian as it is stored. The caller sizes the buffer for the
// frame; the writer does not check bounds on the hot path.
class FrameWriter {
  public:
    explicit FrameWriter(std::span<std::uint8_t> buffer) : m_buffer(buffer) {}

    // Clears the whole buffer so that every field or bit not written is zero.
    void Clear() { std::memset(m_buffer.data(), 0, m_buffer.size()); }

    void Header(std::uint16_t sync, std::uint16_t idCode, std::uint32_t soc,
                std::uint32_t fracSec) {
        m_pos = 0;
        U16(sync);
        U16(0);  // FRAMESIZE, stored by Finish
        U16(idCode);
        U32(soc);
        U32(fracSec);
    }
    void U16(std::uint16_t v) {
        PutU16(m_buffer.data() + m_pos, v);
        m_pos += 2;
    }
    void U32(std::uint32_t v) {
        PutU32(m_buffer.data() + m_pos, v);
        m_pos += 4;
    }
    void U8(std::uint8_t v) { m_buffer[m_pos++] = v; }
    void Bytes(const void* data, std::size_t n) {
        std::memcpy(m_buffer.data() + m_pos, data, n);
        m_pos += n;
    }
    void Float(float f) {
        PutFloat(m_buffer.data() + m_pos, f);
        m_pos += 4;
    }
    void Skip(std::size_t n) { m_pos += n; }
    std::uint8_t* Cursor() { return m_buffer.data() + m_pos; }
    std::size_t Offset() const { return m_pos; }

    // Stores FRAMESIZE and CHK (IEEE C37.118: CHK covers every byte before it)
    // and returns the frame's length.
    std::size_t Finish() {
        const std::size_t size = m_pos + kChkSize;
        PutU16(m_buffer.data() + kFrameSizeOffset, static_cast<std::uint16_t>(size));
        PutU16(m_buffer.data() + m_pos, ComputeCRC(m_buffer.first(m_pos)));
        m_pos = size;
        return size;
    }

  private:
    std::span<std::uint8_t> m_buffer;
    std::size_t m_pos = 0;
};

}  // namespace orvane::frame
