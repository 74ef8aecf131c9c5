#pragma once

#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/SimulatorDoc.h"
#include "log/EventLog.h"
#include "platform/NotificationLoop.h"
#include "support/PdcClient.h"

namespace orvane::test {

// The event log's messages without their time stamps, for as long as it lives.
class LogRecorder {
  public:
    LogRecorder() {
        TheEventLog().SetLineObserver([this](const std::string& line) {
            std::lock_guard lock(m_lock);
            m_lines.push_back(line.substr(kStampLength));
        });
    }
    ~LogRecorder() { TheEventLog().SetLineObserver({}); }
    LogRecorder(const LogRecorder&) = delete;
    LogRecorder& operator=(const LogRecorder&) = delete;

    std::vector<std::string> Lines() {
        std::lock_guard lock(m_lock);
        return m_lines;
    }
    void Clear() {
        std::lock_guard lock(m_lock);
        m_lines.clear();
    }

  private:
    static constexpr std::size_t kStampLength = 19;  // "MM/dd/yy HH:mm:ss: "
    std::mutex m_lock;
    std::vector<std::string> m_lines;
};

// True when one of the simulator's PDC connections is the one that client
// holds (pointers and descriptors are reused, peer ports are not).
inline bool Holds(const CSimulatorDoc& doc, const PdcClient& client) {
    for (const auto& session : doc.m_arrSessions) {
        if (PeerPortOf(session->pSocket->Handle()) == LocalPortOf(client.Handle())) {
            return true;
        }
    }
    return false;
}

// Connects a PDC and runs notices until the simulator holds that connection.
inline std::unique_ptr<PdcClient> ConnectPdc(PollLoop& loop, const CSimulatorDoc& doc,
                                             std::uint16_t port, int receiveBuffer = 0) {
    auto client = std::make_unique<PdcClient>(port, receiveBuffer);
    EXPECT_TRUE(client->Connected());
    EXPECT_TRUE(loop.RunUntil([&] { return Holds(doc, *client); }, 5000));
    return client;
}

// Command 2, then notices until real-time data is on.
inline bool EnableData(PollLoop& loop, const CSimulatorDoc& doc, PdcClient& pdc) {
    return pdc.Send(CommandFrame(7, 2)) &&
           loop.RunUntil([&] { return doc.m_bSendData.load(); }, 5000);
}

// True once the PDC's receive queue, which it never reads, stops growing.
inline bool WaitUntilFull(PollLoop& loop, PdcClient& pdc) {
    int queued = -1;
    int stableChecks = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (stableChecks < 5 && std::chrono::steady_clock::now() < deadline) {
        int now = 0;
        ::ioctl(pdc.Handle(), FIONREAD, &now);
        stableChecks = now > 0 && now == queued ? stableChecks + 1 : 0;
        queued = now;
        loop.RunOnce(100);
    }
    return stableChecks == 5;
}

}  // namespace orvane::test
