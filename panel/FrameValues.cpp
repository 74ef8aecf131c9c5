/*
 * Decodes a data frame of equal PMU blocks and puts STAT words into text. The decoder builds a
 * FrameLayout from the shape and the frame's own header, then leaves the reading of values to
 * ReadDataFrame.
 */
#include "panel/FrameValues.h"

#include <array>

#include "engine/Frame.h"
#include "model/Stat.h"

namespace orvane {

std::optional<DataFrameValues> DecodeDataFrame(std::span<const std::uint8_t> bytes,
                                               const frame::PmuShape& shape) {
    const std::size_t block = frame::DataBlockSize(shape);
    // The minimum is tested first because the unsigned subtraction would wrap on a shorter frame.
    // The rest must be whole blocks; none at all also passes.
    if (bytes.size() < frame::kDataFrameFixedSize ||
        (bytes.size() - frame::kDataFrameFixedSize) % block != 0) {
        return std::nullopt;
    }
    FrameLayout layout;
    layout.version = static_cast<std::uint8_t>(bytes[1] & 0x0F);
    layout.idCode = frame::GetU16(&bytes[frame::kIdCodeOffset]);
    // The values go by position, so they must keep to the member order of PmuLayout.
    const PmuLayout pmu{{},
                        0,
                        shape.format,
                        60,
                        0,
                        std::vector<PhasorLayout>(shape.phasors),
                        std::vector<AnalogLayout>(shape.analogs),
                        shape.digitals};
    // The block count comes from the length: the fixed size plus three blocks gives three copies
    // of pmu.
    layout.pmus.assign((bytes.size() - frame::kDataFrameFixedSize) / block, pmu);
    return ReadDataFrame(bytes, layout);
}

std::string DescribeStat(std::uint16_t wStat) {
    struct Flag {
        std::uint16_t bit;
        const char* name;
    };
    // The table's order is the order of the names in the text.
    constexpr std::array kFlags = {
        Flag{stat::kDataError, "data error"},   Flag{stat::kPmuError, "PMU error"},
        Flag{stat::kSyncError, "sync error"},   Flag{stat::kDataSorting, "data sorting"},
        Flag{stat::kPmuTrigger, "PMU trigger"}, Flag{stat::kConfChanged, "configuration changed"},
    };
    std::string text;
    const auto add = [&text](const std::string& part) {
        // The separator goes in only after a first part, as in "data error, trigger reason 3".
        text += text.empty() ? part : ", " + part;
    };
    for (const Flag& flag : kFlags) {
        if ((wStat & flag.bit) != 0) {
            add(flag.name);
        }
    }
    // Masking and shifting leave the bare code; zero is not mentioned.
    if (const unsigned unlocked = (wStat & stat::kUnlockedTimeMask) >> stat::kUnlockedTimeShift;
        unlocked != 0) {
        add("unlocked time " + std::to_string(unlocked));
    }
    if (const unsigned reason = wStat & stat::kTriggerReasonMask; reason != 0) {
        add("trigger reason " + std::to_string(reason));
    }
    return text.empty() ? "ok" : text;
}

}  // namespace orvane
