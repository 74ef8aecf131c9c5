#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Frame.h"
#include "model/PmuDescription.h"

namespace orvane {

// One stream as a station file describes it (docs/station-file.md): protocol
// version, rate, ports, transport and the PMUs with their shapes.
struct StationFile {
    std::uint8_t version = frame::kVersion;  // 1 (2005) or 2 (2011)
    std::uint16_t dataRate = 30;
    std::uint16_t idCode = 1;     // IDCODE of the data frames
    std::uint8_t leapSecond = 0;  // FRACSEC leap-second bits (frame::leap), 2011 only
    std::uint16_t tcpPort = 4712;
    bool udp = true;  // data frames as UDP datagrams, else on the PDC's TCP connection
    std::string udpAddress = "127.0.0.1";
    std::uint16_t udpPort = 4713;
    std::vector<PmuDescription> pmus;

    bool operator==(const StationFile&) const = default;
};

// Reads a station file's JSON text into station. On a fault, returns false,
// leaves station as it was and says in error where and what, starting with
// the JSON path of the bad field, e.g.
// "/pmus/3/phasors/0/name: expected a string of at most 16 bytes".
bool ReadStationFile(std::string_view text, StationFile& station, std::string& error);

// Reads the file at path; an unreadable file is an error naming it.
bool LoadStationFile(const std::string& path, StationFile& station, std::string& error);

// The station file's JSON text for station, which ReadStationFile reads back
// to the same station. Fields at their defaults are written all the same,
// so that the file shows what it describes; a CFG-3 position that is not
// specified is left out, as JSON has no infinity.
std::string WriteStationFile(const StationFile& station);

}  // namespace orvane
