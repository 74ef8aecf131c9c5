#pragma once

#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/Frame.h"
#include "engine/StreamThread.h"
#include "support/PdcClient.h"

namespace orvane::test {

// What one PDC saw of its stream's data frames.
struct StreamRecord {
    std::uint64_t dataFrames = 0;
    std::uint64_t gaps = 0;     // a report of the grid missing
    std::uint64_t repeats = 0;  // a report at or before the one before
    std::uint64_t offGrid = 0;  // FRACSEC not round(n x TIME_BASE / rate)
    std::uint64_t badChk = 0;
    std::uint64_t wrongIdCode = 0;
    std::uint64_t otherFrames = 0;  // CFG-2 and the like
    std::int64_t lastReport = -1;   // SOC x rate + n of the last data frame
    std::vector<std::uint8_t> pending;
    // Every data frame as it came: its report, when it was read (nanoseconds
    // since 1970 on the real-time clock) and whether its CHK held.
    struct Seen {
        std::int64_t report;
        std::int64_t readNs;
        bool chkOk;
    };
    std::vector<Seen> seen;
};

// PDCs on many streams at once, read by one thread with poll: each cuts its
// bytes into frames and checks every data frame against the aligned grid.
class FleetReader {
  public:
    FleetReader(std::uint16_t rate) : m_rate(rate) {}

    // Connects to port and asks for CFG-2 and data, as a PDC would.
    bool Add(std::uint16_t port, std::uint16_t idCode) {
        auto client = std::make_unique<PdcClient>(port);
        if (!client->Connected() || !client->Send(CommandFrame(idCode, 5)) ||
            !client->Send(CommandFrame(idCode, 2))) {
            return false;
        }
        m_clients.push_back(std::move(client));
        m_idCodes.push_back(idCode);
        m_records.emplace_back();
        return true;
    }

    // Reads until done() holds or the deadline passes; true when done() held.
    bool ReadUntil(const std::function<bool()>& done, std::chrono::seconds deadline) {
        const auto end = std::chrono::steady_clock::now() + deadline;
        std::vector<pollfd> fds(m_clients.size());
        std::vector<std::uint8_t> chunk(65536);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
            for (std::size_t i = 0; i < fds.size(); ++i) {
                fds[i] = {m_clients[i]->Handle(), POLLIN, 0};
            }
            if (::poll(fds.data(), fds.size(), 100) <= 0) {
                continue;
            }
            for (std::size_t i = 0; i < fds.size(); ++i) {
                if (!(fds[i].revents & POLLIN)) {
                    continue;
                }
                const ssize_t n = ::recv(fds[i].fd, chunk.data(), chunk.size(), MSG_DONTWAIT);
                if (n > 0) {
                    m_readNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count();
                    Take(i, std::span(chunk).first(static_cast<std::size_t>(n)));
                }
            }
        }
        return true;
    }

    bool EachHasAtLeast(std::uint64_t frames) const {
        for (const StreamRecord& r : m_records) {
            if (r.dataFrames < frames) {
                return false;
            }
        }
        return true;
    }

    const std::vector<StreamRecord>& Records() const { return m_records; }
    PdcClient& Client(std::size_t i) { return *m_clients[i]; }

  private:
    void Take(std::size_t i, std::span<const std::uint8_t> bytes) {
        StreamRecord& r = m_records[i];
        r.pending.insert(r.pending.end(), bytes.begin(), bytes.end());
        std::size_t at = 0;
        while (r.pending.size() - at >= 4) {
            const std::uint8_t* f = r.pending.data() + at;
            const std::size_t size = frame::GetU16(f + 2);
            if (size < frame::kHeaderSize + frame::kChkSize) {
                ++r.badChk;  // the stream is broken past repair
                r.pending.clear();
                return;
            }
            if (r.pending.size() - at < size) {
                break;
            }
            Check(i, r, std::span(f, size));
            at += size;
        }
        r.pending.erase(r.pending.begin(), r.pending.begin() + static_cast<std::ptrdiff_t>(at));
    }

    void Check(std::size_t i, StreamRecord& r, std::span<const std::uint8_t> f) {
        const bool chkOk =
            frame::GetU16(f.data() + f.size() - 2) == frame::ComputeCRC(f.first(f.size() - 2));
        if (!chkOk) {
            ++r.badChk;
        }
        if (f[0] != frame::kSyncByte || frame::TypeOfSync(f[1]) != frame::FrameType::Data) {
            ++r.otherFrames;
            return;
        }
        ++r.dataFrames;
        if (frame::GetU16(f.data() + frame::kIdCodeOffset) != m_idCodes[i]) {
            ++r.wrongIdCode;
        }
        const std::uint32_t soc = frame::GetU32(f.data() + frame::kSocOffset);
        const std::uint32_t fraction = frame::GetU32(f.data() + frame::kFracSecOffset) & 0xFFFFFF;
        const auto n =
            static_cast<std::uint32_t>((std::uint64_t{fraction} * m_rate + 500000) / 1000000);
        const auto rate = static_cast<std::int16_t>(m_rate);
        if (n >= m_rate || AlignedStamp(soc, n, rate, 1000000).fraction != fraction) {
            ++r.offGrid;
        }
        const std::int64_t report = std::int64_t{soc} * m_rate + n;
        r.seen.push_back({report, m_readNs, chkOk});
        if (r.lastReport >= 0 && report <= r.lastReport) {
            ++r.repeats;
        } else if (r.lastReport >= 0 && report != r.lastReport + 1) {
            ++r.gaps;
        }
        r.lastReport = std::max(r.lastReport, report);
    }

    std::uint16_t m_rate;
    std::vector<std::unique_ptr<PdcClient>> m_clients;
    std::vector<std::uint16_t> m_idCodes;
    std::vector<StreamRecord> m_records;
    std::int64_t m_readNs = 0;  // when the bytes being cut were read
};

}  // namespace orvane::test
