// Arbitrary bytes arriving in arbitrary receive splits, as a PDC (or anything
// else) may send them on the command connection.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/CommandAnswer.h"
#include "engine/CommandCutter.h"
#include "engine/SimulatorControl.h"
#include "engine/SimulatorDoc.h"
#include "log/EventLog.h"

using namespace orvane;

namespace {

// What a cut yields, to compare two ways of cutting the same bytes.
struct Cut {
    std::optional<std::uint16_t> idCode;
    std::optional<ReceivedCommand> command;
    bool operator==(const Cut& o) const {
        const auto same = [](const ReceivedCommand& a, const ReceivedCommand& b) {
            return a.idCode == b.idCode && a.cmd == b.cmd && a.chkGood == b.chkGood &&
                   a.extendedSize == b.extendedSize;
        };
        return idCode == o.idCode && command.has_value() == o.command.has_value() &&
               (!command || same(*command, *o.command));
    }
};

// The rules every outcome keeps, whatever the command and the stream.
void CheckOutcome(const ReceivedCommand& command, const CommandStream& stream) {
    const CommandOutcome o = ObeyCommand(command, stream, {"Stream 1: ", " from PDC x"});
    const bool dataCommand = command.cmd == 1 || command.cmd == 2;
    if ((o.data != DataChange::None) != dataCommand) {
        std::abort();
    }
    if (o.answer && (command.cmd < 3 || command.cmd > 6)) {
        std::abort();  // only CMD 3 to 6 are answered
    }
    if (o.answer && !stream.answersEveryCommand && command.cmd != 5) {
        std::abort();  // the panel's 2005 stream answers CFG-2 alone
    }
    if (o.answerIdCode != stream.idCode.value_or(command.idCode)) {
        std::abort();
    }
    if (o.logLine && o.logLine->rfind("Stream 1: Received ", 0) != 0) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static CSimulatorDoc* const doc = new CSimulatorDoc;
    FuzzedDataProvider input(data, size);

    SimulatorSettings settings;
    settings.nPMUCount = input.ConsumeIntegralInRange<std::int32_t>(0, kMaxStreamedPMUs);
    CreatePMUSet(*doc, settings);

    // The bytes as one connection receives them, in arbitrary reads; the
    // frames it cuts must be those of the bytes cut in one piece.
    CommandReassembly connection;
    std::vector<Cut> split;
    std::vector<std::uint8_t> all;
    while (input.remaining_bytes() > 0) {
        const std::size_t length =
            input.ConsumeIntegralInRange<std::size_t>(1, CSimulatorDoc::kBufferSize);
        const std::vector<std::uint8_t> chunk = input.ConsumeBytes<std::uint8_t>(length);
        if (chunk.empty()) {
            break;
        }
        all.insert(all.end(), chunk.begin(), chunk.end());
        connection.Receive(chunk, [&](const CutResult& cut) {
            // Bytes skipped before a frame's start may be a cut of their own.
            if (cut.idCode || cut.command) {
                split.push_back({cut.idCode, cut.command});
            }
            if (cut.command) {
                for (const bool every : {false, true}) {
                    for (const std::uint8_t version : {frame::kVersion, frame::kVersion2011}) {
                        CheckOutcome(*cut.command, {every, version, std::nullopt});
                        CheckOutcome(*cut.command, {every, version, 7});
                    }
                }
            }
        });
        if (connection.Kept() >= frame::kMaxFrameSize) {
            std::abort();  // never more than the start of one frame
        }
        // The same bytes as one datagram to the document, which stands alone.
        std::memcpy(doc->m_byRecvBuffer.data(), chunk.data(), chunk.size());
        const int n = static_cast<int>(chunk.size());
        doc->HandleReceived(n);
        if (doc->m_nRecvPos != n || doc->m_nParseState < 0 || doc->m_nParseState > 3) {
            std::abort();  // every received byte is consumed, the state stays known
        }
    }
    std::vector<Cut> whole;
    const std::size_t used = CutEachFrame(all, [&](const CutResult& cut) {
        if (cut.idCode || cut.command) {
            whole.push_back({cut.idCode, cut.command});
        }
    });
    if (whole != split || all.size() - used != connection.Kept()) {
        std::abort();
    }
    // Commands log a line each; nothing displays them here.
    while (TheEventLog().TakeLine()) {
    }
    return 0;
}
