/*
 * Checks the 32-byte document file in both directions: settings become a record and then bytes,
 * and bytes are decoded to a record that is applied to settings. Fixed expected bytes pin the
 * layout, a round trip covers the values, and two parameterized suites cover the signed frame rate
 * and the refusals with their messages. The refusal cases start from the encoded default settings
 * and overwrite a few bytes at a field's offset, so they depend on both the layout and the
 * defaults staying as they are.
 */
#include "engine/DocumentFile.h"

#include <gtest/gtest.h>

#include <ostream>
#include <span>
#include <vector>

#include "support/Hex.h"

using namespace orvane;
using orvane::test::Hex;

namespace {
// Kept as literal text rather than computed, so that a layout change made alike in encoder and
// decoder, which a round trip would let through, still fails.
constexpr const char* kDefaultFile =
    "01 00 7F 00 00 01 68 12 00 00 69 12 00 00 01 00 00 00 1E 00 00 00 40 40 00 00 80 3F 00 00 00 "
    "00";

// Gives a vector in place of the fixed-size array, so that tests can append, cut or patch bytes.
std::vector<std::uint8_t> Bytes(const std::array<std::uint8_t, kDocumentFileSize>& a) {
    return {a.begin(), a.end()};
}
}  // namespace

TEST(DocumentFile, DefaultConfigurationIsTheKnownThirtyTwoBytes) {
    const auto bytes = EncodeDocumentFile(RecordFromSettings(SimulatorSettings{}));
    EXPECT_EQ(Hex(bytes), kDefaultFile);
}

// Several values sit on the edge of what the decoder takes: 139 PMUs, a delay of 999 and remote
// port 0.
TEST(DocumentFile, RoundTripsEveryValue) {
    SimulatorSettings s;
    s.dwRemoteAddress = 0xC0A80A14;
    s.nLocalPort = 20000;
    s.nRemotePort = 0;
    s.nPMUCount = 139;
    s.nFrameRate = 60;
    s.fRampPercent = 2.5f;
    s.fNoisePercent = 0.0f;
    s.nDelay = 999;
    auto bytes = Bytes(EncodeDocumentFile(RecordFromSettings(s)));
    // The input is now 33 bytes long and must still load.
    bytes.push_back(0xAB);  // bytes after the 32nd are ignored
    const DocumentFileResult result = DecodeDocumentFile(bytes);
    ASSERT_EQ(result.status, DocumentFileStatus::Loaded);
    SimulatorSettings back;
    // Cleared first, so that the 4 found below can only have been set by applying the record.
    back.nRemoteAddressFields = 0;
    ApplyRecordToSettings(result.record, back);
    EXPECT_EQ(back.dwRemoteAddress, 0xC0A80A14u);
    EXPECT_EQ(back.nRemoteAddressFields, 4);
    EXPECT_EQ(back.nLocalPort, 20000);
    EXPECT_EQ(back.nRemotePort, 0);
    EXPECT_EQ(back.nPMUCount, 139);
    EXPECT_EQ(back.nFrameRate, 60u);
    EXPECT_EQ(back.fRampPercent, 2.5f);
    EXPECT_EQ(back.fNoisePercent, 0.0f);
    EXPECT_EQ(back.nDelay, 999u);
}

// DATA_RATE's 16 bits, little-endian at offset 18: a rate of one frame every
// N seconds is written as -N, and comes back as that, with the form's own
// frames per second kept for when a rate is typed over it.
struct RateCase {
    const char* name;
    std::uint32_t framesPerSecond;
    // Above 0 it takes the place of framesPerSecond in the file; 0 means the rate is in frames per
    // second.
    std::int32_t secondsPerFrame;
    const char* bytes;  // at offset 18
};

// GoogleTest finds this by argument-dependent lookup; without it a failing case would be printed
// as the raw bytes of the struct.
void PrintTo(const RateCase& c, std::ostream* os) {
    *os << c.name;
}

class DocumentFileRate : public ::testing::TestWithParam<RateCase> {};

TEST_P(DocumentFileRate, IsWrittenAsDataRateAndReadBack) {
    const RateCase& c = GetParam();
    SimulatorSettings s;
    s.nFrameRate = c.framesPerSecond;
    s.nSecondsPerFrame = c.secondsPerFrame;
    const auto bytes = EncodeDocumentFile(RecordFromSettings(s));
    // For one frame every 5 seconds the field holds -5, which is FB FF; the 60 frames per second
    // of that case are not in the file at all.
    EXPECT_EQ(Hex(std::span(bytes).subspan(18, 2)), c.bytes);

    const DocumentFileResult result = DecodeDocumentFile(bytes);
    ASSERT_EQ(result.status, DocumentFileStatus::Loaded) << result.strProblem;
    SimulatorSettings back;
    // Values that no case uses, so it shows which fields were written. A positive rate must
    // replace both, setting the seconds back to 0; a negative one must replace the 7 and leave the
    // 12.
    back.nFrameRate = 12;
    back.nSecondsPerFrame = 7;
    ApplyRecordToSettings(result.record, back);
    EXPECT_EQ(back.nSecondsPerFrame, c.secondsPerFrame);
    EXPECT_EQ(back.nFrameRate, c.secondsPerFrame > 0 ? 12u : c.framesPerSecond);
}

// The ends of the 16-bit range are covered: 32767 frames per second is FF 7F, and a wait of 32768
// seconds is -32768, or 00 80, a value with no positive counterpart in 16 bits.
INSTANTIATE_TEST_SUITE_P(DocumentFile, DocumentFileRate,
                         ::testing::Values(RateCase{"ThirtyPerSecond", 30, 0, "1E 00"},
                                           RateCase{"MostPerSecond", 32767, 0, "FF 7F"},
                                           RateCase{"EverySecond", 30, 1, "FF FF"},
                                           RateCase{"EveryFiveSeconds", 60, 5, "FB FF"},
                                           RateCase{"LongestWait", 30, 32768, "00 80"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct FileCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
    DocumentFileStatus status;
    // The whole text is compared, so rewording a message or changing a limit means changing the
    // cases too.
    const char* message;
};

class DocumentFileRefusal : public ::testing::TestWithParam<FileCase> {};

TEST_P(DocumentFileRefusal, StatusAndMessage) {
    const DocumentFileResult result = DecodeDocumentFile(GetParam().bytes);
    EXPECT_EQ(result.status, GetParam().status);
    // The path is only put into the message; no file is opened.
    EXPECT_EQ(DocumentFileMessage(result, "/data/x.sim"), GetParam().message);
}

namespace {
// Overwrites bytes in place, so offset plus the patch's length must stay within the 32 bytes:
// std::copy does not grow the vector. Bytes outside the patch keep their defaults, which is why a
// single 0x00 at offset 14 is enough to turn the default count of 1 into 0.
std::vector<std::uint8_t> DefaultWith(std::size_t offset, std::vector<std::uint8_t> patch) {
    auto bytes = Bytes(EncodeDocumentFile(RecordFromSettings(SimulatorSettings{})));
    std::copy(patch.begin(), patch.end(), bytes.begin() + static_cast<long>(offset));
    return bytes;
}
// For cutting a file short: with n above 32, resize would add zero bytes instead.
std::vector<std::uint8_t> FirstBytes(std::size_t n) {
    auto bytes = DefaultWith(0, {});
    bytes.resize(n);
    return bytes;
}
}  // namespace

// Each case has one thing wrong, so the message names the field that was patched. Numbers are
// little-endian: 00 00 01 00 at offset 6 is port 65536, one above the limit, and E8 03 at 28 is a
// delay of 1000. Four FF bytes read as -1, which shows that counts and ports are taken as signed
// and checked at their lower end too. A lone 0x01 counts as cut short, not as a bad version,
// because the version takes two bytes.
INSTANTIATE_TEST_SUITE_P(
    DocumentFile, DocumentFileRefusal,
    ::testing::Values(
        FileCase{"Empty", {}, DocumentFileStatus::Empty, ""},
        FileCase{"Version2", DefaultWith(0, {0x02, 0x00}), DocumentFileStatus::BadVersion,
                 "Invalid format of the file /data/x.sim"},
        FileCase{"OneByte",
                 {0x01},
                 DocumentFileStatus::Truncated,
                 "Unexpected format of the file /data/x.sim: it ends before its last value"},
        FileCase{"ThirtyOneBytes", FirstBytes(31), DocumentFileStatus::Truncated,
                 "Unexpected format of the file /data/x.sim: it ends before its last value"},
        FileCase{"RateZero", DefaultWith(18, {0x00, 0x00}), DocumentFileStatus::ValueOutOfRange,
                 "Invalid value in the file /data/x.sim: frame rate 0 is outside 1 to 32767"},
        FileCase{"CountZero", DefaultWith(14, {0x00}), DocumentFileStatus::ValueOutOfRange,
                 "Invalid value in the file /data/x.sim: number of PMUs 0 is outside 1 to 139"},
        FileCase{"NegativeCount", DefaultWith(14, {0xFF, 0xFF, 0xFF, 0xFF}),
                 DocumentFileStatus::ValueOutOfRange,
                 "Invalid value in the file /data/x.sim: number of PMUs -1 is outside 1 to 139"},
        FileCase{"LocalPort", DefaultWith(6, {0x00, 0x00, 0x01, 0x00}),
                 DocumentFileStatus::ValueOutOfRange,
                 "Invalid value in the file /data/x.sim: local TCP port 65536 is outside 0 to "
                 "65535"},
        FileCase{"UdpPort", DefaultWith(10, {0xFF, 0xFF, 0xFF, 0xFF}),
                 DocumentFileStatus::ValueOutOfRange,
                 "Invalid value in the file /data/x.sim: remote UDP port -1 is outside 0 to 65535"},
        FileCase{"RampNaN", DefaultWith(20, {0x00, 0x00, 0xC0, 0x7F}),
                 DocumentFileStatus::ValueOutOfRange,
                 "Invalid value in the file /data/x.sim: ramp rate is not a finite number"},
        FileCase{"NoiseInfinite", DefaultWith(24, {0x00, 0x00, 0x80, 0xFF}),
                 DocumentFileStatus::ValueOutOfRange,
                 "Invalid value in the file /data/x.sim: noise rate is not a finite number"},
        FileCase{"Delay", DefaultWith(28, {0xE8, 0x03}), DocumentFileStatus::ValueOutOfRange,
                 "Invalid value in the file /data/x.sim: delay 1000 is outside 0 to 999"}),
    [](const auto& info) { return std::string(info.param.name); });
