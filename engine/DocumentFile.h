#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "engine/SimulatorControl.h"

namespace orvane {

// The 32-byte document file: the control panel's network and simulation
// parameters, little-endian, behind a version word of 1.
inline constexpr std::size_t kDocumentFileSize = 32;
inline constexpr std::uint16_t kDocumentFileVersion = 1;

struct DocumentFileRecord {
    std::array<std::uint8_t, 4> address;  // remote UDP address, first field first
    std::int32_t nLocalPort;
    std::int32_t nUdpPort;
    std::int32_t nPMUCount;
    std::uint16_t nDataRate;  // DATA_RATE's 16 bits: -N is one frame every N seconds
    float fRampRate;
    float fNoiseRate;
    std::int32_t nDelayMs;
};

std::array<std::uint8_t, kDocumentFileSize> EncodeDocumentFile(const DocumentFileRecord& record);

enum class DocumentFileStatus {
    Loaded,
    Empty,           // a file of no bytes: accepted, nothing changes
    BadVersion,      // "Invalid format of the file %s"
    Truncated,       // ends before its last field
    ValueOutOfRange  // a value the simulator cannot run with
};

struct DocumentFileResult {
    DocumentFileStatus status;
    DocumentFileRecord record;  // meaningful when Loaded
    std::string strProblem;     // the refused value, when ValueOutOfRange
};

// Reads a document file; bytes after the 32nd are ignored. Nothing but a
// Loaded result may be applied: a refused file changes nothing.
DocumentFileResult DecodeDocumentFile(std::span<const std::uint8_t> bytes);

// The text to log and show for a file that was not loaded; empty for Loaded
// and Empty.
std::string DocumentFileMessage(const DocumentFileResult& result, const std::string& path);

// The parameters as the form holds them, and back.
DocumentFileRecord RecordFromSettings(const SimulatorSettings& settings);
void ApplyRecordToSettings(const DocumentFileRecord& record, SimulatorSettings& settings);

}  // namespace orvane
