// Arbitrary bytes and lengths read as a document file.
#include <cstdlib>
#include <cstring>

#include "engine/DocumentFile.h"

using namespace orvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const DocumentFileResult result = DecodeDocumentFile({data, size});
    if (result.status != DocumentFileStatus::Loaded) {
        return 0;
    }
    // A loaded file survives the trip through the form's values unchanged,
    // and only values the simulator can run with get through.
    SimulatorSettings settings;
    ApplyRecordToSettings(result.record, settings);
    const auto again = EncodeDocumentFile(RecordFromSettings(settings));
    if (size < kDocumentFileSize || std::memcmp(again.data(), data, kDocumentFileSize) != 0 ||
        settings.nPMUCount < 1 || settings.nPMUCount > kMaxStreamedPMUs ||
        settings.nFrameRate < 1 || settings.nSecondsPerFrame < 0 ||
        settings.nSecondsPerFrame > kMaxSecondsPerFrame || settings.nDelay > kMaxDelayMs) {
        std::abort();
    }
    return 0;
}
