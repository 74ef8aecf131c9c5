#include "log/LogStamp.h"

namespace orvane {

std::string LogStamp(std::time_t seconds) {
    std::tm local{};
    if (localtime_r(&seconds, &local) == nullptr) {
        return "Invalid DateTime";
    }
    // Numeric fields only: the user's locale must not change the layout, as
    // "%c" would.
    char text[32];
    const std::size_t length = std::strftime(text, sizeof text, "%m/%d/%y %H:%M:%S: ", &local);
    return std::string(text, length);
}

}  // namespace orvane
