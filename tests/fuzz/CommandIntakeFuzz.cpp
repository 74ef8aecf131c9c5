// Arbitrary bytes arriving in arbitrary receive splits, as a PDC (or anything
// else) may send them on the command connection.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <cstring>

#include "engine/SimulatorControl.h"
#include "engine/SimulatorDoc.h"
#include "log/EventLog.h"

using namespace orvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static CSimulatorDoc* const doc = new CSimulatorDoc;
    FuzzedDataProvider input(data, size);

    SimulatorSettings settings;
    settings.nPMUCount = input.ConsumeIntegralInRange<std::int32_t>(0, kMaxStreamedPMUs);
    CreatePMUSet(*doc, settings);

    while (input.remaining_bytes() > 0) {
        const std::size_t length =
            input.ConsumeIntegralInRange<std::size_t>(1, CSimulatorDoc::kBufferSize);
        const std::vector<std::uint8_t> chunk = input.ConsumeBytes<std::uint8_t>(length);
        if (chunk.empty()) {
            break;
        }
        std::memcpy(doc->m_byRecvBuffer.data(), chunk.data(), chunk.size());
        const int n = static_cast<int>(chunk.size());
        doc->HandleReceived(n);
        if (doc->m_nRecvPos != n || doc->m_nParseState < 0 || doc->m_nParseState > 3) {
            std::abort();  // every received byte is consumed, the state stays known
        }
    }
    // Commands log a line each; nothing displays them here.
    while (TheEventLog().TakeLine()) {
    }
    return 0;
}
