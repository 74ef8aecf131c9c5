#include "panel/FrameValues.h"

#include <array>

#include "engine/Frame.h"
#include "model/Stat.h"

namespace orvane {

std::optional<DataFrameValues> DecodeDataFrame(std::span<const std::uint8_t> bytes,
                                               const frame::PmuShape& shape) {
    const std::size_t block = frame::DataBlockSize(shape);
    if (bytes.size() < frame::kDataFrameFixedSize ||
        frame::GetU16(&bytes[frame::kSyncOffset]) != frame::kSyncData ||
        frame::GetU16(&bytes[frame::kFrameSizeOffset]) != bytes.size() ||
        (bytes.size() - frame::kDataFrameFixedSize) % block != 0) {
        return std::nullopt;
    }
    DataFrameValues values;
    values.soc = frame::GetU32(&bytes[frame::kSocOffset]);
    const std::uint32_t fracsec = frame::GetU32(&bytes[frame::kFracSecOffset]);
    values.fraction = fracsec & 0x00FFFFFF;
    values.nTimeQuality = static_cast<int>((fracsec >> 24) & 0x0F);
    const std::size_t count = (bytes.size() - frame::kDataFrameFixedSize) / block;
    values.pmus.reserve(count);
    const std::uint8_t* p = &bytes[frame::kHeaderSize];
    for (std::size_t i = 0; i < count; ++i) {
        PmuValues pmu;
        pmu.wStat = frame::GetU16(p);
        p += 2;
        for (std::size_t k = 0; k < shape.phasors; ++k, p += 8) {
            pmu.phasors.push_back({frame::GetFloat(p), frame::GetFloat(p + 4)});
        }
        pmu.fFreq = frame::GetFloat(p);
        pmu.fDFreq = frame::GetFloat(p + 4);
        p += 8;
        for (std::size_t k = 0; k < shape.analogs; ++k, p += 4) {
            pmu.analogs.push_back(frame::GetFloat(p));
        }
        for (std::size_t k = 0; k < shape.digitals; ++k, p += 2) {
            pmu.digitals.push_back(frame::GetU16(p));
        }
        values.pmus.push_back(std::move(pmu));
    }
    return values;
}

std::string DescribeStat(std::uint16_t wStat) {
    struct Flag {
        std::uint16_t bit;
        const char* name;
    };
    constexpr std::array kFlags = {
        Flag{stat::kDataError, "data error"},   Flag{stat::kPmuError, "PMU error"},
        Flag{stat::kSyncError, "sync error"},   Flag{stat::kDataSorting, "data sorting"},
        Flag{stat::kPmuTrigger, "PMU trigger"}, Flag{stat::kConfChanged, "configuration changed"},
    };
    std::string text;
    const auto add = [&text](const std::string& part) {
        text += text.empty() ? part : ", " + part;
    };
    for (const Flag& flag : kFlags) {
        if ((wStat & flag.bit) != 0) {
            add(flag.name);
        }
    }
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
