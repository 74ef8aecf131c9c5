#pragma once

#include <cstdio>
#include <memory>
#include <vector>

#include "model/PMU.h"

namespace orvane::test {

// A fresh set of count PMUs named and shaped as the Create step builds them.
inline std::vector<std::unique_ptr<CPMU>> MakePmuSet(int count, std::uint16_t phasors = 6,
                                                     std::uint16_t analogs = 3,
                                                     std::uint16_t digitals = 1) {
    std::vector<std::unique_ptr<CPMU>> set;
    for (int i = 1; i <= count; ++i) {
        char name[20];
        std::snprintf(name, sizeof name, "PMU.%03d", i);
        auto pmu = std::make_unique<CPMU>();
        pmu->InitPMU(name, static_cast<std::uint16_t>(i), phasors, analogs, digitals);
        set.push_back(std::move(pmu));
    }
    return set;
}

}  // namespace orvane::test
