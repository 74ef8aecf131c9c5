#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orvane {

namespace fleet {
class Fleet;
}

// The live commands of a fleet (--streams): one stream is addressed by its
// fleet-wide number, all of them by `all`.
//   stream K data on|off   all data on|off   stream K status   status   stats   help
// Returns "ok ..." or "error: ..."; empty for a blank line.
class FleetCommands {
  public:
    explicit FleetCommands(fleet::Fleet& fleet) : m_fleet(fleet) {}

    std::string Answer(std::string_view line);

    static std::string Help();

  private:
    std::string Summary();
    std::string StreamStatus(std::size_t i);

    fleet::Fleet& m_fleet;
    // For `stats`: the counts at the previous one.
    std::uint64_t m_lastFramesSent = 0;
    std::uint64_t m_lastLate = 0;
    std::int64_t m_lastStatsNs = 0;
};

}  // namespace orvane
