#pragma once

#include <cstdlib>
#include <string>

namespace orvane::test {

// A long run's length in the unit run, unless the environment asks for more:
// the soak entries (CTest label soak, outside CI) run the same executable with
// the variable set, so a soak never needs a build of its own.
inline int SoakLength(const char* variable, int unitRun) {
    const char* value = std::getenv(variable);
    if (value == nullptr || *value == '\0') {
        return unitRun;
    }
    char* end = nullptr;
    const long n = std::strtol(value, &end, 10);
    return *end == '\0' && n > 0 && n <= 100000 ? static_cast<int>(n) : unitRun;
}

}  // namespace orvane::test
