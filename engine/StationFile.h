#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Frame.h"
#include "model/PmuDescription.h"
#include "scenario/Grid.h"

namespace orvane {

// The scenario a station plays (docs/scenarios.md): a document held in the
// station file itself, or a scenario file named relative to the station
// file's folder.
struct StationScenario {
    std::string file;      // as written; empty when the document is held here
    std::string document;  // the held document as compact JSON text

    bool operator==(const StationScenario&) const = default;
};

// One stream as a station file describes it (docs/station-file.md): protocol
// version, rate, ports, transport and the PMUs with their shapes; or a fleet
// of them (docs/scale.md).
struct StationFile {
    std::uint8_t version = frame::kVersion;  // 1 (2005) or 2 (2011)
    std::uint16_t dataRate = 30;
    std::uint16_t idCode = 1;     // IDCODE of the data frames
    std::uint8_t leapSecond = 0;  // FRACSEC leap-second bits (frame::leap), 2011 only
    std::uint16_t tcpPort = 4712;
    bool udp = true;  // data frames as UDP datagrams, else on the PDC's TCP connection
    std::string udpAddress = "127.0.0.1";
    std::uint16_t udpPort = 4713;
    std::vector<PmuDescription> pmus;  // empty only beside a list of streams
    std::optional<StationScenario> scenario;
    // The grid the stream's PMUs stand on (docs/signals.md); none: the
    // output signals or the scenario.
    std::optional<scenario::GridDescription> grid;
    // A fleet: one station per stream, each complete (the fields a stream of
    // the file leaves out are the top level's) and with no streams of its own.
    std::vector<StationFile> streams;

    bool operator==(const StationFile&) const = default;
};

// Reads a station file's JSON text into station. On a fault, returns false,
// leaves station as it was and says in error where and what, starting with
// the JSON path of the bad field, e.g.
// "/pmus/3/phasors/0/name: expected a string of at most 16 bytes".
bool ReadStationFile(std::string_view text, StationFile& station, std::string& error);

// Reads the file at path; an unreadable file is an error naming it, and so is
// a scenario file it names that cannot be read.
bool LoadStationFile(const std::string& path, StationFile& station, std::string& error);

// The station file's JSON text for station, which ReadStationFile reads back
// to the same station. Fields at their defaults are written all the same,
// so that the file shows what it describes; a CFG-3 position that is not
// specified is left out, as JSON has no infinity.
std::string WriteStationFile(const StationFile& station);

// Where the scenario file that the station file at stationPath names lies:
// its folder joined with the name, which the reader allows only as a plain
// relative path (no "..", not absolute).
std::string StationScenarioPath(const std::string& stationPath, const StationScenario& scenario);

}  // namespace orvane
