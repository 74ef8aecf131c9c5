#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "engine/ClockQuality.h"
#include "engine/Lateness.h"
#include "engine/Pacing.h"
#include "engine/ScenarioPlayer.h"
#include "fleet/FleetLayout.h"
#include "fleet/FleetStream.h"
#include "fleet/FleetUdp.h"

namespace orvane::fleet {

struct FleetSettings {
    FleetLayout layout;
    std::uint16_t rate = 30;  // DATA_RATE's 16 bits: 1 to 32767 frames per second, or -N
    std::uint8_t version = frame::kVersion;
    std::int32_t maxPdcs = 1;  // 1: a new connection takes over from the one before
    SimulationParams params{3.0f, 1.0f, 30, 0};
    std::int32_t timeQuality = 0;
    PacingSettings pacing;  // latency and jitter of every stream (mode: aligned)
    std::shared_ptr<const ScenarioSetup> scenario;  // played by every stream; null: none
    // Spread the streams' sends over one frame period (StaggerNs), so that n
    // streams do not all queue for the pacing thread at the same instant.
    bool stagger = false;
    std::size_t queueLimit = 1 << 20;  // bytes waiting per PDC connection
    // The pacing thread's real-time priority (first-in, first-out); none: an
    // ordinary thread.
    std::optional<int> rtPriority;
    // Streams of shapes of their own (a station file's list), one each, named
    // from layout.firstStream on; empty: the layout's streams, every one of
    // the panel's shape at rate, version, params and timeQuality.
    std::vector<FleetStreamShape> shapes;
    FleetUdpSettings udp;  // data frames by UDP instead of on the PDCs' connections
    // No TCP listener: each stream is its UDP socket alone, commanded from
    // its destinations' addresses. A fleet of thousands of streams would
    // otherwise spend a descriptor more on each.
    bool noTcp = false;
    // Workers, each an I/O loop and a pacing thread over its own share of the
    // streams; 0: as many as the cores the process may use (UsableCores),
    // never more than the streams.
    std::int32_t threads = 0;
};


// Streams whose stagger falls in the same slot of this width share the pacing
// thread's wake-ups: a wake-up costs about as much as a small frame's send,
// so a slot holds a few streams rather than one each.
inline constexpr std::int64_t kStaggerSlotNs = 250000;

// How much later than the unstaggered instant stream index of streams sends,
// for a frame period of periodNs: the period is cut into slots of at least
// kStaggerSlotNs (or one per stream, if fewer) and the streams are spread
// evenly over them.
std::int64_t StaggerNs(std::int64_t index, std::int64_t streams, std::int64_t periodNs);

// A summary of the fleet for `status` and `stats`.
struct FleetStats {
    std::size_t streams = 0;
    std::size_t sessions = 0;
    std::size_t sessionsWithData = 0;
    std::uint64_t framesBuilt = 0;
    std::uint64_t framesSent = 0;  // handed to PDC connections
    std::uint64_t bytesSent = 0;
    std::uint64_t framesDropped = 0;  // refused by PDC connections
    std::uint64_t lateFrames = 0;
    // Late frames per worker, in the workers' order; a worker's streams are
    // stream i with i mod (workers) its place.
    std::vector<std::uint64_t> workerLateFrames;
    LatenessHistogram::Snapshot lateness;  // of every frame handed over
    std::uint64_t sessionsDropped = 0;
    std::size_t bytesQueued = 0;
    std::size_t udpDestinations = 0;
    std::uint64_t udpSent = 0;  // datagrams, CFG-2 and answers included
    std::uint64_t udpDropped = 0;
    std::size_t scenarioStreams = 0;  // streams that play a scenario
    std::uint64_t scenarioFired = 0;  // their events taken effect, summed
    std::uint64_t scenarioPending = 0;
    // Streams with frames late since the last summary, or with a PDC
    // connection whose queue is over half full.
    std::vector<std::int64_t> behind;
};

// Many streams in one process, spread over workers: stream i belongs to worker
// i mod (workers), so that the reports of one instant are shared out among
// them. Each worker has an I/O loop thread (epoll, level-triggered) that
// accepts its streams' PDCs, obeys their commands and drains what their
// connections could not take at once, and a pacing thread that keeps each of
// its streams' next report in a deadline queue on the real-time clock, builds
// each data frame when it is due and hands it to the stream's PDC connections
// without waiting on any of them. Workers share no lock and no counter on the
// path of a frame.
class Fleet {
  public:
    Fleet();
    ~Fleet();  // stops
    Fleet(const Fleet&) = delete;
    Fleet& operator=(const Fleet&) = delete;

    // Opens every listener and starts both threads; on failure nothing runs
    // and the line says why.
    bool Start(const FleetSettings& settings, std::string& error);
    // Ends both threads, every connection and every listener; at once.
    void Stop();

    std::size_t StreamCount() const { return m_arrStreams.size(); }
    std::size_t WorkerCount() const { return m_workers.size(); }
    bool ListensOnTcp() const { return !m_settings.noTcp; }
    FleetStream& Stream(std::size_t i) { return *m_arrStreams[i]; }

    FleetStats Stats();

    // Stream i's UDP side; null when its data goes on the PDCs' connections.
    const FleetUdp* Udp(std::size_t i) const {
        return i < m_arrUdp.size() ? m_arrUdp[i].get() : nullptr;
    }

    // A relayed stream's thread, for stream i: whether any of its PDC
    // connections or UDP destinations takes data now.
    bool TakesData(std::size_t i);
    // A relayed stream's thread: one send of stream i to its PDCs whose data
    // is on (every PDC: toEveryPdc), or to its UDP destinations, without
    // waiting on any of them.
    void DeliverRelayed(std::size_t i, std::span<const std::uint8_t> frame, bool toEveryPdc,
                        SendPiece piece = SendPiece::Whole, std::uint32_t frames = 1);
    // A relayed stream's thread, when a frame finds nobody taking data: each
    // UDP flow of stream i starts again with CFG-2 when data comes back.
    void IdleRelayed(std::size_t i) {
        if (i < m_arrUdp.size()) {
            m_arrUdp[i]->Idle();
        }
    }

    // Marks every stream's frames with the clock's quality: FRACSEC's
    // time-quality code and STAT's sync-error bit, and STAT bits 8-6 on 2011
    // streams only (2005 reserves them). A replayed or relayed stream keeps
    // the marks of the frames it passes on.
    void ApplyClockQuality(const ClockQuality& quality);

    // How long after its stamp a frame of stream i is due: the fixed latency
    // plus its stagger (its jitter comes on top). A receiver measures
    // lateness against stamp plus this.
    std::int64_t SendDelayNs(std::size_t i) const;

  private:
    struct Listener {
        int fd = -1;
        std::size_t stream = 0;
    };
    struct SessionEntry {
        std::shared_ptr<FleetSession> session;
        std::size_t stream;
    };
    // One worker's threads and what they alone touch.
    struct Worker {
        std::size_t place = 0;
        std::vector<std::size_t> streams;  // its streams, in order
        int epollFd = -1;
        int wakeFd = -1;     // eventfd that ends the I/O loop's wait
        int reserveFd = -1;  // kept so that a refused PDC can be accepted and closed
        bool acceptFailureLogged = false;
        // I/O loop only, once started: what each epoll key stands for.
        std::vector<Listener> listeners;                             // key = index
        std::unordered_map<std::uint64_t, SessionEntry> sessions;  // key >= kSessionKeyBase
        std::uint64_t nextKey = 0;
        LatenessHistogram lateness;  // written by its pacing thread
        std::atomic<std::uint64_t> lateFrames{0};
        std::mutex csPacing;  // with pacingWake: ends the pacing thread's wait at Stop
        std::condition_variable pacingWake;
        std::thread ioThread;
        std::thread pacingThread;
    };

    // Whether stream i has anyone to send data to, its PDCs' switches read
    // as pdcDataOn: its live switch on, and a UDP destination or a PDC taking
    // data.
    bool TakesData(std::size_t i, bool pdcDataOn) const;
    Worker& WorkerOf(std::size_t i) { return *m_workers[i % m_workers.size()]; }

    // Opens stream i's TCP listener on port (0: a free one) and has its
    // worker watch it; empty when it holds, otherwise the line that says why
    // not.
    std::string OpenListener(std::int64_t i, std::uint16_t port, FleetStream& stream);
    void IoLoop(Worker& worker);
    void PacingLoop(Worker& worker);
    // Pacing thread: hands one frame of stream i to its UDP destinations that
    // take data, or to its PDCs whose data is on (every PDC: toEveryPdc).
    void DeliverFrame(std::size_t i, std::span<const std::uint8_t> frame,
                      const FleetSessions& targets, bool pdcDataOn, bool toEveryPdc,
                      SendPiece piece = SendPiece::Whole, std::uint32_t frames = 1);
    // Pacing thread: one frame of stream i to its UDP destinations that take data.
    void DeliverUdp(std::size_t i, std::span<const std::uint8_t> frame, bool pdcDataOn);
    void Accept(Worker& worker, const Listener& listener);
    void Receive(Worker& worker, const std::shared_ptr<FleetSession>& session, std::size_t stream);
    // Who sent a command: a PDC connection or a UDP destination.
    struct Requester {
        std::string from;  // " from PDC a.b.c.d:port", for the log
        // Sends one answer frame; false when the rest is not worth sending.
        std::function<bool(std::span<const std::uint8_t>)> reply;
        std::function<void(bool)> setData;
    };
    void ReceiveUdp(std::size_t stream);
    void Obey(FleetStream& stream, const Requester& who, const ReceivedCommand& command);
    void Drop(Worker& worker, const std::shared_ptr<FleetSession>& session, std::size_t stream,
              const std::string& why);
    // Makes the workers' event loops; false (and error) when the system refuses.
    bool MakeWorkers(std::size_t count, std::string& error);
    void CloseAll();

    FleetSettings m_settings;
    std::vector<std::unique_ptr<FleetStream>> m_arrStreams;
    std::vector<std::unique_ptr<FleetUdp>> m_arrUdp;  // per stream, when data goes by UDP
    std::vector<std::int64_t> m_sendDelayNs;          // per stream: latency plus its stagger
    std::vector<std::unique_ptr<Worker>> m_workers;
    std::atomic<bool> m_bStop{false};
};

// Raises the soft limit of open descriptors to the hard limit; returns the
// limit then in force.
std::uint64_t RaiseDescriptorLimit();

}  // namespace orvane::fleet
