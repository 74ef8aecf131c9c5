#include "fleet/Fleet.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <functional>
#include <limits>
#include <queue>

#include "engine/CommandAnswer.h"
#include "engine/CommandCutter.h"
#include "engine/ScenarioControl.h"
#include "log/EventLog.h"
#include "platform/Threads.h"

namespace orvane::fleet {
namespace {

constexpr std::uint64_t kWakeKey = ~std::uint64_t{0};
constexpr std::uint64_t kUdpKeyBase = std::uint64_t{1} << 31;  // + the stream's place
constexpr std::uint64_t kSessionKeyBase = std::uint64_t{1} << 32;
constexpr int kEventsPerWait = 256;
constexpr int kAcceptsPerNotice = 64;
constexpr std::size_t kReceiveChunk = 65536;
constexpr std::int64_t kNsPerSecond = 1'000'000'000;
// A report due more than this long ago is not sent: the grid restarts from now
// rather than sending a backlog.
constexpr std::int64_t kBacklogLimitNs = kNsPerSecond;
// Sleeps are cut into slices so that a step of the real-time clock is seen soon.
constexpr std::int64_t kSleepSliceNs = 50'000'000;
// A head of the queue due further ahead than a period and this means the clock
// went back: that stream's grid restarts from now.
constexpr std::int64_t kClockStepNs = 100'000'000;

std::int64_t RealNowNs() {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return std::int64_t{ts.tv_sec} * kNsPerSecond + ts.tv_nsec;
}

std::string PeerOf(const sockaddr_in& addr) {
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(addr.sin_port));
}

// A report period: 1 / rate s, or N s for one frame every N seconds.
std::int64_t PeriodNs(const FleetStreamShape& shape) {
    return ReportPeriodNs(SignedDataRate(shape.rate));
}

// The streams of a layout, each of the panel's shape.
std::vector<FleetStreamShape> LayoutShapes(const FleetSettings& settings) {
    std::vector<FleetStreamShape> shapes;
    for (std::int64_t i = 0; i < settings.layout.streams; ++i) {
        FleetStreamShape shape;
        shape.port = StreamPort(settings.layout, i);
        shape.idCode = StreamIdCode(settings.layout, i);
        shape.firstPmuIdCode = PmuIdCode(settings.layout, i, 0);
        shape.pmus = static_cast<std::int32_t>(settings.layout.pmus);
        shape.rate = settings.rate;
        shape.version = settings.version;
        shape.params = settings.params;
        shape.params.dataRate = settings.rate;
        shape.timeQuality = settings.timeQuality;
        shape.pacing = settings.pacing;
        shape.scenario = settings.scenario;
        shapes.push_back(std::move(shape));
    }
    return shapes;
}

std::string ShapesRefusal(const FleetSettings& settings) {
    const std::vector<FleetStreamShape>& shapes = settings.shapes;
    if (shapes.size() > static_cast<std::size_t>(kMaxStreams)) {
        return "the number of streams must be between 1 and " + std::to_string(kMaxStreams);
    }
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        const std::string name =
            "Stream " + std::to_string(settings.layout.firstStream + static_cast<std::int64_t>(i));
        if (SignedDataRate(shapes[i].rate) == 0) {
            return name +
                   ": the frame rate must be 1 to 32767 frames per second, or -1 to -32767 "
                   "(one frame every N seconds)";
        }
        if (shapes[i].replay && shapes[i].scenario) {
            if (std::string refusal = BuiltFrameRefusal(*shapes[i].scenario); !refusal.empty()) {
                return name + ": " + refusal;
            }
        }
    }
    return {};
}

// A scenario event that shapes the writes on a PDC's TCP connection, on a
// stream whose data frames go by UDP.
std::string NeedsTcpRefusal(const FleetSettings& settings) {
    const std::int64_t first = settings.layout.firstStream;
    if (settings.shapes.empty()) {
        return settings.scenario
                   ? TcpOnlyRefusal(*settings.scenario, first, settings.layout.streams)
                   : std::string();
    }
    for (std::size_t i = 0; i < settings.shapes.size(); ++i) {
        const auto& setup = settings.shapes[i].scenario;
        const std::int64_t index = first + static_cast<std::int64_t>(i);
        if (std::string refusal = setup ? TcpOnlyRefusal(*setup, index, 1) : std::string();
            !refusal.empty()) {
            return "Stream " + std::to_string(index) + ": " + refusal;
        }
    }
    return {};
}

// Whether any of these PDC connections has its data on.
bool AnyDataOn(const FleetSessions& sessions) {
    return std::any_of(sessions.begin(), sessions.end(),
                       [](const auto& s) { return s->bSendData.load(); });
}

std::string AnswerName(AnswerFrame answer) {
    switch (answer) {
        case AnswerFrame::Header:
            return "the header frame";
        case AnswerFrame::Config1:
            return "CFG-1";
        case AnswerFrame::Config2:
            return "CFG-2";
        case AnswerFrame::Config3:
            return "CFG-3";
    }
    return {};
}

struct Due {
    std::int64_t ns;
    std::size_t stream;
    GridPoint p;
    bool delayed = false;  // a scenario's delayed sends, not a report
    bool operator>(const Due& o) const { return ns != o.ns ? ns > o.ns : stream > o.stream; }
};

}  // namespace

std::uint64_t RaiseDescriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return 0;
    }
    if (limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
        ::getrlimit(RLIMIT_NOFILE, &limit);
    }
    return limit.rlim_cur;
}

Fleet::Fleet() = default;

Fleet::~Fleet() {
    Stop();
}

std::int64_t Fleet::SendDelayNs(std::size_t i) const {
    return m_sendDelayNs[i];
}

bool Fleet::Start(const FleetSettings& settings, std::string& error) {
    Stop();
    error = settings.shapes.empty() ? LayoutRefusal(settings.layout) : ShapesRefusal(settings);
    if (error.empty() && settings.shapes.empty() && SignedDataRate(settings.rate) == 0) {
        error =
            "the frame rate must be 1 to 32767 frames per second, or -1 to -32767 (one frame "
            "every N seconds)";
    }
    if (error.empty() && settings.maxPdcs < 1) {
        error = "at least one PDC per stream must be allowed";
    }
    if (error.empty()) {
        error = UdpRefusal(settings.udp, settings.layout.streams);
    }
    if (error.empty() && settings.udp.Used()) {
        error = NeedsTcpRefusal(settings);
    }
    if (!error.empty()) {
        return false;
    }
    m_settings = settings;
    m_arrStreams.clear();
    m_sendDelayNs.clear();
    const std::vector<FleetStreamShape> shapes =
        settings.shapes.empty() ? LayoutShapes(settings) : settings.shapes;
    const auto n = static_cast<std::int64_t>(shapes.size());
    // Each stream holds a listener and up to maxPdcs connections; the program
    // keeps some for itself (output, log, epoll, the reserve).
    const std::uint64_t limit = RaiseDescriptorLimit();
    // A stream sending by UDP holds its UDP socket as well, or alone.
    const std::uint64_t own = settings.udp.Used() && !settings.noTcp ? 2 : 1;
    const std::uint64_t listeners = static_cast<std::uint64_t>(n) * own + 32;
    // With no TCP listener no PDC connects: its PDCs are UDP destinations.
    const std::uint64_t pdcs = settings.noTcp ? 0 : static_cast<std::uint64_t>(settings.maxPdcs);
    const std::uint64_t wanted = static_cast<std::uint64_t>(n) * (own + pdcs) + 32;
    if (limit < listeners) {
        error = std::to_string(n) + " streams need more than " + std::to_string(listeners) +
                " open descriptors, and the limit (ulimit -n) is " + std::to_string(limit);
        return false;
    }
    if (limit < wanted) {
        WriteLog("Fleet: " + std::to_string(n) + " streams with up to " +
                 std::to_string(settings.maxPdcs) + " PDCs each need " + std::to_string(wanted) +
                 " open descriptors, the limit (ulimit -n) is " + std::to_string(limit) +
                 ": PDCs past it are refused");
    }
    const std::int32_t threads = settings.threads > 0 ? settings.threads : UsableCores();
    if (!MakeWorkers(static_cast<std::size_t>(std::clamp<std::int64_t>(threads, 1, n)), error)) {
        return false;
    }

    for (std::int64_t i = 0; i < n; ++i) {
        FleetStreamShape shape = shapes[static_cast<std::size_t>(i)];
        const std::int64_t index = settings.layout.firstStream + i;
        shape.scenario = SetupForStream(shape.scenario, static_cast<std::uint32_t>(index));
        auto stream = std::make_unique<FleetStream>(index, shape);

        if (!settings.noTcp) {
            const std::string why = OpenListener(i, shape.port, *stream);
            if (!why.empty()) {
                error = why;
                CloseAll();
                m_arrStreams.clear();
                return false;
            }
        }
        if (settings.udp.Used()) {
            auto udp = std::make_unique<FleetUdp>();
            // The UDP socket takes the TCP listener's port number, or the
            // stream's own when there is no listener.
            const std::uint16_t local = settings.noTcp ? shape.port : stream->nPort.load();
            if (std::string why = udp->Open(settings.udp, i, local); !why.empty()) {
                error = stream->Name() + ": " + why;
                CloseAll();
                m_arrStreams.clear();
                return false;
            }
            epoll_event in{};
            in.events = EPOLLIN;
            in.data.u64 = kUdpKeyBase + static_cast<std::uint64_t>(i);
            ::epoll_ctl(WorkerOf(static_cast<std::size_t>(i)).epollFd, EPOLL_CTL_ADD, udp->Handle(),
                        &in);
            if (settings.noTcp) {
                stream->nPort = udp->LocalPort();
            }
            m_arrUdp.push_back(std::move(udp));
        }
        m_sendDelayNs.push_back(shape.pacing.latency.count() +
                                (settings.stagger ? StaggerNs(i, n, PeriodNs(shape)) : 0));
        WorkerOf(static_cast<std::size_t>(i)).streams.push_back(static_cast<std::size_t>(i));
        m_arrStreams.push_back(std::move(stream));
    }
    m_bStop = false;
    for (const auto& each : m_workers) {
        Worker& worker = *each;
        worker.ioThread = std::thread([this, &worker] { IoLoop(worker); });
        worker.pacingThread = std::thread([this, &worker] { PacingLoop(worker); });
        // Up to 15 bytes, the kernel's limit: "orvane-pace-999".
        NameThread(worker.ioThread, ("orvane-io-" + std::to_string(worker.place)).c_str());
        NameThread(worker.pacingThread, ("orvane-pace-" + std::to_string(worker.place)).c_str());
        if (settings.rtPriority) {
            if (const std::string refused =
                    SetRealtimePriority(worker.pacingThread, *settings.rtPriority);
                !refused.empty()) {
                error = "--rt-priority: cannot run a pacing thread at real-time priority " +
                        std::to_string(*settings.rtPriority) + ": " + refused;
                Stop();
                m_arrStreams.clear();
                return false;
            }
        }
    }
    return true;
}

bool Fleet::MakeWorkers(std::size_t count, std::string& error) {
    m_workers.clear();
    for (std::size_t w = 0; w < count; ++w) {
        auto worker = std::make_unique<Worker>();
        worker->place = w;
        worker->epollFd = ::epoll_create1(EPOLL_CLOEXEC);
        worker->wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        worker->reserveFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        const bool made = worker->epollFd >= 0 && worker->wakeFd >= 0;
        const int problem = errno;
        m_workers.push_back(std::move(worker));
        if (!made) {
            error = std::string("cannot make the event loop: ") + std::strerror(problem);
            CloseAll();
            return false;
        }
        epoll_event wake{};
        wake.events = EPOLLIN;
        wake.data.u64 = kWakeKey;
        ::epoll_ctl(m_workers.back()->epollFd, EPOLL_CTL_ADD, m_workers.back()->wakeFd, &wake);
    }
    return true;
}

std::string Fleet::OpenListener(std::int64_t i, std::uint16_t port, FleetStream& stream) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int on = 1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    if (fd >= 0) {
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    }
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd, SOMAXCONN) != 0) {
        std::string why = stream.Name() + ": cannot open TCP port " + std::to_string(port) +
                          " for listening: " + std::strerror(errno);
        if (fd >= 0) {
            ::close(fd);
        }
        return why;
    }
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    stream.nPort = ntohs(addr.sin_port);
    Worker& worker = WorkerOf(static_cast<std::size_t>(i));
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = worker.listeners.size();
    ::epoll_ctl(worker.epollFd, EPOLL_CTL_ADD, fd, &ev);
    worker.listeners.push_back({fd, static_cast<std::size_t>(i)});
    return {};
}

void Fleet::Stop() {
    m_bStop = true;
    for (const auto& worker : m_workers) {
        // Set before the wake, under the lock its wait holds: no wake is lost.
        {
            std::lock_guard lock(worker->csPacing);
        }
        worker->pacingWake.notify_all();
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(worker->wakeFd, &one, sizeof one);
    }
    for (const auto& worker : m_workers) {
        for (std::thread* thread : {&worker->pacingThread, &worker->ioThread}) {
            if (thread->joinable()) {
                thread->join();
            }
        }
    }
    CloseAll();
}

std::int64_t StaggerNs(std::int64_t index, std::int64_t streams, std::int64_t periodNs) {
    const std::int64_t slots =
        std::max<std::int64_t>(1, std::min(streams, periodNs / kStaggerSlotNs));
    return index * slots / streams * periodNs / slots;
}

void Fleet::CloseAll() {
    for (const auto& worker : m_workers) {
        for (auto& [key, entry] : worker->sessions) {
            entry.session->Close(worker->epollFd);
        }
        worker->sessions.clear();
    }
    for (auto& stream : m_arrStreams) {
        std::lock_guard lock(stream->m_csSessions);
        stream->m_arrSessions.clear();
    }
    for (const auto& worker : m_workers) {
        for (const Listener& l : worker->listeners) {
            ::close(l.fd);
        }
        for (const int fd : {worker->epollFd, worker->wakeFd, worker->reserveFd}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
    m_arrUdp.clear();
    // Their counts go with them: a fleet started again counts afresh.
    m_workers.clear();
}

void Fleet::IoLoop(Worker& worker) {
    epoll_event events[kEventsPerWait];
    while (!m_bStop) {
        const int count = ::epoll_wait(worker.epollFd, events, kEventsPerWait, -1);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            WriteLog("Fleet: the event loop of worker " + std::to_string(worker.place) + " failed: " + std::strerror(errno));
            return;
        }
        for (int e = 0; e < count && !m_bStop; ++e) {
            const std::uint64_t key = events[e].data.u64;
            if (key == kWakeKey) {
                std::uint64_t value;
                [[maybe_unused]] const ssize_t got = ::read(worker.wakeFd, &value, sizeof value);
                continue;
            }
            if (key < kUdpKeyBase) {
                Accept(worker, worker.listeners[key]);
                continue;
            }
            if (key < kSessionKeyBase) {
                ReceiveUdp(static_cast<std::size_t>(key - kUdpKeyBase));
                continue;
            }
            // A session dropped earlier in this batch has left the table.
            const auto found = worker.sessions.find(key);
            if (found == worker.sessions.end()) {
                continue;
            }
            const SessionEntry entry = found->second;
            if ((events[e].events & EPOLLOUT) && !entry.session->Drain(worker.epollFd)) {
                Drop(worker, entry.session, entry.stream, "left");
                continue;
            }
            if (events[e].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) {
                Receive(worker, entry.session, entry.stream);
            }
        }
    }
}

void Fleet::Accept(Worker& worker, const Listener& listener) {
    FleetStream& stream = *m_arrStreams[listener.stream];
    for (int k = 0; k < kAcceptsPerNotice; ++k) {
        sockaddr_in addr{};
        socklen_t len = sizeof addr;
        const int fd = ::accept4(listener.fd, reinterpret_cast<sockaddr*>(&addr), &len,
                                 SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if ((errno == EMFILE || errno == ENFILE) && worker.reserveFd >= 0) {
                // Level-triggered, the waiting connection would be reported
                // again at once: take it with the reserve and close it.
                if (!worker.acceptFailureLogged) {
                    WriteLog(stream.Name() +
                             ": Cannot accept a PDC connection: too many open files; refusing "
                             "connections until a descriptor is free");
                    worker.acceptFailureLogged = true;
                }
                ::close(worker.reserveFd);
                const int refused = ::accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (refused >= 0) {
                    ::close(refused);
                }
                worker.reserveFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            }
            return;
        }
        worker.acceptFailureLogged = false;
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        const std::string peer = PeerOf(addr);
        std::shared_ptr<FleetSession> replaced;
        {
            std::lock_guard lock(stream.m_csSessions);
            const auto open = static_cast<std::int32_t>(stream.m_arrSessions.size());
            if (open >= m_settings.maxPdcs && m_settings.maxPdcs > 1) {
                ::close(fd);
                WriteLog(stream.Name() + ": PDC " + peer + " refused: " + std::to_string(open) +
                         " PDCs are connected already");
                continue;
            }
            if (open >= m_settings.maxPdcs) {
                replaced = stream.m_arrSessions.front();
            }
        }
        if (replaced) {
            Drop(worker, replaced, listener.stream, "replaced by PDC " + peer);
        }
        const std::uint64_t key = kSessionKeyBase + worker.nextKey++;
        auto session = std::make_shared<FleetSession>(fd, peer, key, m_settings.queueLimit);
        session->nConnectedSince = RealNowNs() / kNsPerSecond;
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u64 = key;
        ::epoll_ctl(worker.epollFd, EPOLL_CTL_ADD, fd, &ev);
        worker.sessions.emplace(key, SessionEntry{session, listener.stream});
        {
            std::lock_guard lock(stream.m_csSessions);
            stream.m_arrSessions.push_back(session);
        }
        WriteLog(stream.Name() + ": PDC " + peer + " connected");
    }
}

void Fleet::Receive(Worker& worker, const std::shared_ptr<FleetSession>& session,
                    std::size_t streamIndex) {
    std::uint8_t chunk[kReceiveChunk];
    ssize_t n;
    do {
        n = ::recv(session->Handle(), chunk, sizeof chunk, MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        return;
    }
    if (n <= 0) {
        Drop(worker, session, streamIndex,
             session->Overflowed()
                 ? "fell behind: more than " + std::to_string(m_settings.queueLimit) +
                       " bytes waiting, disconnected"
                 : "left");
        return;
    }
    FleetStream& stream = *m_arrStreams[streamIndex];
    const Requester pdc{" from PDC " + session->Peer(),
                        [&](std::span<const std::uint8_t> frame) {
                            return session->Deliver(frame, worker.epollFd) !=
                                   FleetSession::Outcome::Overflow;
                        },
                        [&](bool on) { session->bSendData = on; }};
    session->m_received.Receive(std::span<const std::uint8_t>(chunk, static_cast<std::size_t>(n)),
                                [&](const CutResult& cut) {
                                    if (cut.command) {
                                        Obey(stream, pdc, *cut.command);
                                    }
                                });
}

void Fleet::ReceiveUdp(std::size_t streamIndex) {
    FleetStream& stream = *m_arrStreams[streamIndex];
    FleetUdp& udp = *m_arrUdp[streamIndex];
    // Each datagram stands alone: a frame cut off at its end is dropped.
    udp.Receive(
        stream.Name(), [&](CUdpDestination& destination, std::span<const std::uint8_t> datagram) {
            const Requester sender{" from UDP " + destination.strAddress,
                                   [&](std::span<const std::uint8_t> frame) {
                                       udp.Reply(destination, frame);
                                       return true;
                                   },
                                   [&](bool on) {
                                       destination.eData = on ? CUdpDestination::DataSwitch::On
                                                              : CUdpDestination::DataSwitch::Off;
                                   }};
            CutEachFrame(datagram, [&](const CutResult& cut) {
                if (cut.command) {
                    Obey(stream, sender, *cut.command);
                }
            });
        });
}

void Fleet::Obey(FleetStream& stream, const Requester& who, const ReceivedCommand& command) {
    const CommandOutcome outcome =
        ObeyCommand(command, stream.CommandKind(), {stream.Name() + ": ", who.from});
    if (outcome.logLine) {
        WriteLog(*outcome.logLine);
    }
    if (outcome.data != DataChange::None) {
        who.setData(outcome.data == DataChange::On);
    }
    if (!outcome.answer) {
        return;
    }
    const auto soc = static_cast<std::uint32_t>(RealNowNs() / kNsPerSecond);
    const std::vector<std::uint8_t> frames =
        stream.AnswerFrames(*outcome.answer, outcome.answerIdCode, soc);
    if (frames.empty()) {
        // Only a relayed device leaves an answer out: it has not given one.
        WriteLog(stream.Name() + ": " + AnswerName(*outcome.answer) +
                 " not available from the relayed device, the command" + who.from +
                 " is unanswered");
        return;
    }
    for (std::size_t at = 0; at + 4 <= frames.size();) {
        const std::size_t size = frame::GetU16(frames.data() + at + frame::kFrameSizeOffset);
        if (!who.reply(std::span(frames).subspan(at, size))) {
            return;
        }
        at += size;
    }
}

void Fleet::Drop(Worker& worker, const std::shared_ptr<FleetSession>& session,
                 std::size_t streamIndex, const std::string& why) {
    FleetStream& stream = *m_arrStreams[streamIndex];
    {
        std::lock_guard lock(stream.m_csSessions);
        std::erase(stream.m_arrSessions, session);
    }
    if (session->Overflowed()) {
        stream.nSessionsDropped.fetch_add(1, std::memory_order_relaxed);
    }
    session->Close(worker.epollFd);
    worker.sessions.erase(session->Key());
    WriteLog(stream.Name() + ": PDC " + session->Peer() + " " + why);
}

void Fleet::PacingLoop(Worker& worker) {
    using Steady = ScenarioPlayer::Clock;
    // Each stream paces on the grid of its own rate.
    const auto rateOf = [&](std::size_t i) {
        return SignedDataRate(m_arrStreams[i]->Shape().rate);
    };
    std::priority_queue<Due, std::vector<Due>, std::greater<>> due;
    // The instant report p of stream i is sent: its stamp, the stream's delay
    // and the jitter drawn for it.
    const auto dueOf = [&](std::size_t i, GridPoint p) {
        return Due{AlignedInstantNs(p.t, p.n, rateOf(i)) + m_sendDelayNs[i] +
                       m_arrStreams[i]->DrawJitterNs(),
                   i, p};
    };
    const auto firstDue = [&](std::size_t i, std::int64_t now) {
        return dueOf(i, FirstGridPointAtOrAfter(now - m_sendDelayNs[i], rateOf(i)));
    };
    const std::int64_t start = RealNowNs();
    for (const std::size_t i : worker.streams) {
        // A relayed stream's frames come from its device, on the relay's thread.
        if (!m_arrStreams[i]->Relayed()) {
            due.push(firstDue(i, start));
        }
    }
    // A scenario's delayed sends: an entry per stream in the queue for the
    // earliest of them, and another when a send due sooner comes (a split
    // frame's second part before a delayed frame); one found early takes
    // nothing and queues the next.
    constexpr std::int64_t kNoneQueued = std::numeric_limits<std::int64_t>::max();
    std::vector<std::int64_t> delayedQueuedAt(m_arrStreams.size(), kNoneQueued);
    const auto queueDelayed = [&](std::size_t i, std::int64_t now, Steady::time_point steadyNow) {
        const std::optional<Steady::time_point> next = m_arrStreams[i]->NextDelayedDue();
        if (!next) {
            return;
        }
        const std::int64_t at =
            now + std::chrono::duration_cast<std::chrono::nanoseconds>(*next - steadyNow).count();
        if (at < delayedQueuedAt[i]) {
            delayedQueuedAt[i] = at;
            due.push(Due{at, i, {}, true});
        }
    };
    // One build buffer for every stream: frames are copied into the PDC
    // connections' queues, or sent at once.
    std::vector<std::uint8_t> buffer(frame::kMaxFrameSize);
    ReportSends sends;
    std::vector<DataSend> later;
    // One copy of a stream's session list, its room kept from frame to frame.
    FleetSessions targets;
    std::unique_lock lock(worker.csPacing);
    while (!m_bStop) {
        if (due.empty()) {
            worker.pacingWake.wait(lock, [this] { return m_bStop.load(); });
            continue;
        }
        const Due next = due.top();
        const std::int64_t now = RealNowNs();
        const std::int64_t periodNs = PeriodNs(m_arrStreams[next.stream]->Shape());
        const std::int64_t aheadLimit =
            periodNs + m_arrStreams[next.stream]->MaxExtraDelayNs() + kClockStepNs;
        if (next.ns > now) {
            if (!next.delayed && next.ns - now > aheadLimit) {
                // The clock went back: this report lies far ahead of it.
                due.pop();
                due.push(firstDue(next.stream, now));
                continue;
            }
            const std::int64_t until = std::min(next.ns, now + kSleepSliceNs);
            worker.pacingWake.wait_until(
                lock, std::chrono::system_clock::time_point(
                          std::chrono::duration_cast<std::chrono::system_clock::duration>(
                              std::chrono::nanoseconds(until))));
            continue;
        }
        due.pop();
        FleetStream& stream = *m_arrStreams[next.stream];
        if (!next.delayed && now - next.ns > kBacklogLimitNs) {
            // Held up (or the clock went forward): no backlog, a fresh grid.
            stream.nLateFrames.fetch_add(1, std::memory_order_relaxed);
            worker.lateFrames.fetch_add(1, std::memory_order_relaxed);
            stream.nLateSinceStats.fetch_add(1, std::memory_order_relaxed);
            due.push(firstDue(next.stream, now));
            continue;
        }
        lock.unlock();
        // A scenario set by a live command starts here; the timeline it ends
        // gives its held-back frames to the PDCs that took the frames before.
        if (!next.delayed) {
            later.clear();
            stream.TakeScenarioChange(later);
        }
        // The sessions as they stand, taken under their lock and walked after
        // letting go: the I/O loop, which accepts and drops PDCs under it,
        // never waits for a send or a build. A session dropped meanwhile is
        // closed, and Deliver then sends nothing to it.
        {
            std::lock_guard sessions(stream.m_csSessions);
            targets = stream.m_arrSessions;
        }
        const bool pdcDataOn = AnyDataOn(targets);
        FleetUdp* udp = next.stream < m_arrUdp.size() ? m_arrUdp[next.stream].get() : nullptr;
        // Only a scenario's sends count from the steady clock: a plain stream's
        // report reads no second clock.
        const Steady::time_point steadyNow =
            stream.ScenarioTaken() ? Steady::now() : Steady::time_point{};
        const auto deliverAll = [&](const std::vector<DataSend>& frames, bool toEveryPdc) {
            for (const DataSend& send : frames) {
                DeliverFrame(next.stream, send.bytes, targets, pdcDataOn, toEveryPdc, send.piece,
                             send.frames);
            }
            if (!frames.empty()) {
                stream.HeadsHandedOver(Steady::now());
            }
        };
        if (!next.delayed) {
            deliverAll(later, true);
        }
        if (next.delayed) {
            if (next.ns == delayedQueuedAt[next.stream]) {
                delayedQueuedAt[next.stream] = kNoneQueued;
            }
            later.clear();
            stream.TakeDelayed(steadyNow, later);
            deliverAll(later, false);
            queueDelayed(next.stream, now, steadyNow);
            targets.clear();
            lock.lock();
            continue;
        }
        const bool wanted = TakesData(next.stream, pdcDataOn);
        if (wanted) {
            // The report's slot in steady time, which its delayed sends count from.
            const Steady::time_point slot = steadyNow - std::chrono::nanoseconds(now - next.ns);
            stream.BuildReport(buffer, next.p, slot, sends);
            if (sends.built > 0) {
                stream.KeepLastFrame(std::span(buffer).first(sends.built));
            }
        } else {
            sends.built = 0;
            // Data off: a running timeline ends; what it held back goes out
            // to the PDCs that took the frames before it.
            later.clear();
            stream.EndReports(later);
            deliverAll(later, true);
        }
        // Only data off makes the next frame start a flow again with CFG-2;
        // a report without a frame (a gap a replay keeps) leaves them be.
        if (udp && !wanted) {
            udp->Idle();
        }
        if (sends.built > 0) {
            stream.nFramesBuilt.fetch_add(1, std::memory_order_relaxed);
            worker.lateness.Record(now - next.ns);
            // Handed over more than half a period after its instant: late.
            if (now - next.ns > periodNs / 2) {
                stream.nLateFrames.fetch_add(1, std::memory_order_relaxed);
                worker.lateFrames.fetch_add(1, std::memory_order_relaxed);
                stream.nLateSinceStats.fetch_add(1, std::memory_order_relaxed);
            }
            if (sends.scenario) {
                deliverAll(sends.frames, false);
                queueDelayed(next.stream, now, steadyNow);
            } else {
                DeliverFrame(next.stream, std::span(buffer).first(sends.built), targets, pdcDataOn,
                             false);
            }
        }
        // The last references to dropped sessions go here, not under a lock.
        targets.clear();
        due.push(dueOf(next.stream, NextGridPoint(next.p, rateOf(next.stream))));
        lock.lock();
    }
}

void Fleet::DeliverUdp(std::size_t i, std::span<const std::uint8_t> frame, bool pdcDataOn) {
    FleetStream& stream = *m_arrStreams[i];
    // With UDP destinations the data goes by UDP alone, as in the single
    // stream. A frame cut shorter than its SOC goes with the current second.
    const std::uint32_t soc = frame.size() >= frame::kSocOffset + 4
                                  ? frame::GetU32(frame.data() + frame::kSocOffset)
                                  : static_cast<std::uint32_t>(RealNowNs() / kNsPerSecond);
    m_arrUdp[i]->Deliver(frame, soc, pdcDataOn, [&] {
        // IEEE C37.118: a CFG-2 sent on its own carries the stream's IDCODE.
        return stream.AnswerFrames(FleetStream::Answer::Config2, stream.Shape().idCode, soc);
    });
}

void Fleet::DeliverFrame(std::size_t i, std::span<const std::uint8_t> frame,
                         const FleetSessions& targets, bool pdcDataOn, bool toEveryPdc,
                         SendPiece piece, std::uint32_t frames) {
    if (i < m_arrUdp.size()) {
        // A stream whose scenario splits frames is refused UDP at the start.
        if (piece != SendPiece::Tail) {
            DeliverUdp(i, frame, pdcDataOn || toEveryPdc);
        }
        return;
    }
    for (const auto& session : targets) {
        // A second part goes to every PDC that took the first, whatever its
        // data switch says by now; the others skip it.
        if (toEveryPdc || piece == SendPiece::Tail || session->bSendData) {
            session->Deliver(frame, WorkerOf(i).epollFd, piece, frames);
        }
    }
}

bool Fleet::TakesData(std::size_t i) {
    FleetStream& stream = *m_arrStreams[i];
    std::lock_guard lock(stream.m_csSessions);
    return TakesData(i, AnyDataOn(stream.m_arrSessions));
}

bool Fleet::TakesData(std::size_t i, bool pdcDataOn) const {
    const FleetUdp* udp = Udp(i);
    return m_arrStreams[i]->bEnabled && (udp ? udp->TakesAny(pdcDataOn) : pdcDataOn);
}

void Fleet::DeliverRelayed(std::size_t i, std::span<const std::uint8_t> frame, bool toEveryPdc,
                           SendPiece piece, std::uint32_t frames) {
    FleetStream& stream = *m_arrStreams[i];
    FleetSessions targets;
    {
        std::lock_guard lock(stream.m_csSessions);
        targets = stream.m_arrSessions;
    }
    DeliverFrame(i, frame, targets, AnyDataOn(targets), toEveryPdc, piece, frames);
}

void Fleet::ApplyClockQuality(const ClockQuality& quality) {
    for (const auto& stream : m_arrStreams) {
        if (stream->Shape().replay || stream->Relayed()) {
            continue;
        }
        stream->nTimeQuality = quality.timeQuality;
        const std::uint8_t version = stream->Shape().version;
        for (std::size_t pmu = 0; pmu < stream->PmuCount(); ++pmu) {
            stream->ChangeStat(pmu, [&](std::uint16_t word) {
                return WithClockQuality(word, quality, version);
            });
        }
    }
}

FleetStats Fleet::Stats() {
    FleetStats stats;
    stats.streams = m_arrStreams.size();
    for (const auto& worker : m_workers) {
        stats.lateness += worker->lateness.Take();
        stats.workerLateFrames.push_back(worker->lateFrames);
    }
    const std::size_t halfQueue = m_settings.queueLimit / 2;
    for (auto& stream : m_arrStreams) {
        stats.framesBuilt += stream->nFramesBuilt;
        stats.lateFrames += stream->nLateFrames;
        stats.sessionsDropped += stream->nSessionsDropped;
        if (stream->PlaysScenario()) {
            ++stats.scenarioStreams;
            stats.scenarioFired += stream->nScenarioFired;
            stats.scenarioPending += stream->nScenarioPending + stream->FiredWaiting();
        }
        bool behind = stream->nLateSinceStats.exchange(0) > 0;
        std::lock_guard lock(stream->m_csSessions);
        stats.sessions += stream->m_arrSessions.size();
        for (const auto& session : stream->m_arrSessions) {
            stats.sessionsWithData += session->bSendData ? 1 : 0;
            stats.framesSent += session->nFramesSent;
            stats.bytesSent += session->nBytesSent;
            stats.framesDropped += session->nFramesDropped;
            const std::size_t queued = session->Queued();
            stats.bytesQueued += queued;
            behind = behind || queued > halfQueue;
        }
        if (behind) {
            stats.behind.push_back(stream->Index());
        }
    }
    for (const auto& udp : m_arrUdp) {
        stats.udpDestinations += udp->Destinations().size();
        stats.udpSent += udp->DatagramsSent();
        stats.udpDropped += udp->DatagramsDropped();
    }
    return stats;
}

}  // namespace orvane::fleet
