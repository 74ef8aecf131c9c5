/*
 * Relays one device's C37.118 frames to the fleet's PDCs from a thread of its own, and sends
 * data-invalid frames in their place while the device is away. Start makes the first connection in
 * the caller's thread; Run then moves through the phases from connecting over the configuration
 * and the extras to streaming. Bytes from TCP or UDP are cut into frames for OnFrame, which keeps
 * answers and passes data to OnData. Fail leads back to waiting, from where a new attempt starts.
 * While the thread runs, the phase and configuration are its own, so Stop joins it before it sends
 * data off or closes anything.
 */
#include "relay/Relay.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "engine/Frame.h"
#include "engine/StreamThread.h"
#include "log/EventLog.h"
#include "net/Socket.h"
#include "platform/Threads.h"

namespace orvane::relay {
namespace {

constexpr std::int64_t kNsPerSecond = 1'000'000'000;
constexpr auto kConnectTimeout = std::chrono::seconds(3);
constexpr auto kConfigTimeout = std::chrono::seconds(5);
// The header, CFG-1 and CFG-3 are a courtesy to the PDCs: a device that does
// not answer them must not hold its data up for long.
constexpr auto kExtrasTimeout = std::chrono::milliseconds(500);
constexpr std::size_t kReceiveChunk = 65536;
// IEEE C37.118: CONT_IDX 0 is a whole CFG-3, 0xFFFF its last piece.
constexpr std::uint16_t kLastPiece = 0xFFFF;

std::int64_t RealNowNs() {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return std::int64_t{ts.tv_sec} * kNsPerSecond + ts.tv_nsec;
}

std::string SecondsText(std::int64_t ns) {
    char text[32];
    // One decimal: 3,000,000,000 ns reads "3.0 s".
    std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(ns) / 1e9);
    return text;
}

// Whether two CFG-2 frames describe the same data: everything but the SOC,
// FRACSEC and CHK, which a device stamps afresh on each.
bool SameConfig(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    // std::equal takes no end for b, so the sizes must match first; the minimum size keeps the
    // second range from ending before it begins.
    if (a.size() != b.size() || a.size() < frame::kHeaderSize + frame::kChkSize) {
        return false;
    }
    return std::equal(a.begin(), a.begin() + frame::kSocOffset, b.begin()) &&
           std::equal(a.begin() + frame::kHeaderSize, a.end() - frame::kChkSize,
                      b.begin() + frame::kHeaderSize);
}

}  // namespace

// Carries the time at which a chunk was read along with each frame cut from it, so that OnData can
// measure latency from the read rather than from the cutting.
class Relay::Sink : public capture::FrameSink {
  public:
    Sink(Relay& relay, Steady::time_point read) : m_relay(relay), m_read(read) {}
    void OnFrame(std::span<const std::uint8_t> frame, bool chkGood) override {
        m_relay.OnFrame(frame, chkGood, m_read);
    }

  private:
    Relay& m_relay;
    Steady::time_point m_read;
};

Relay::Relay(fleet::Fleet& fleet, std::size_t stream)
    : m_fleet(fleet), m_index(stream), m_stream(fleet.Stream(stream)) {}

Relay::~Relay() {
    Stop();
}

// Gives the outcome of a non-blocking connect once the socket has turned writable: the reason it
// failed, or an empty string. Writable alone does not mean connected, since a refused connection
// wakes poll as well. Reading SO_ERROR also clears it, so the reason has to be used from this
// call.
std::string ConnectionFailure(int fd) {
    int error = 0;
    socklen_t len = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0) {
        error = errno;
    }
    if (error != 0) {
        return std::string("cannot connect: ") + std::strerror(error);
    }
    // With nothing listening on a port of the ephemeral range, the kernel may
    // pick that very port as ours and join the connection to itself.
    sockaddr_in local{};
    sockaddr_in peer{};
    socklen_t localLen = sizeof local;
    socklen_t peerLen = sizeof peer;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLen) == 0 &&
        ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLen) == 0 &&
        local.sin_port == peer.sin_port && local.sin_addr.s_addr == peer.sin_addr.s_addr) {
        return "cannot connect: nothing listens (the connection came back to itself)";
    }
    return {};
}

// Unlike BeginConnect, waits for the outcome, so Start can block for up to three seconds, or
// longer when signals interrupt the poll and its time-out begins again. On success m_tcpFd stays
// open for the thread to take over; on failure it is closed and back at -1.
std::string Relay::ConnectFirst() {
    m_tcpFd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_tcpFd < 0) {
        return std::string("cannot make a socket: ") + std::strerror(errno);
    }
    const sockaddr_in& device = m_settings.device;
    int result;
    do {
        result = ::connect(m_tcpFd, reinterpret_cast<const sockaddr*>(&device), sizeof device);
    } while (result != 0 && errno == EINTR);
    std::string failure;
    if (result != 0 && errno != EINPROGRESS) {
        failure = std::string("cannot connect: ") + std::strerror(errno);
    } else if (result != 0) {
        pollfd p{m_tcpFd, POLLOUT, 0};
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(kConnectTimeout);
        int ready;
        do {
            ready = ::poll(&p, 1, static_cast<int>(ms.count()));
        } while (ready < 0 && errno == EINTR);
        if (ready == 0) {
            failure = "no connection within " + SecondsText(kConnectTimeout.count() * kNsPerSecond);
        }
    }
    if (failure.empty()) {
        failure = ConnectionFailure(m_tcpFd);
    }
    if (!failure.empty()) {
        ::close(m_tcpFd);
        m_tcpFd = -1;
    }
    return failure;
}

// Begins with Stop, so a running relay is ended before the new settings are taken. A failure after
// the wake-up exists also goes through Stop, which with no thread to join only closes what was
// opened.
bool Relay::Start(const RelaySettings& settings, std::string& error) {
    Stop();
    m_settings = settings;
    m_strPrefix = "Relay " + AddressText(settings.device) + ": ";
    m_wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_wakeFd < 0) {
        error = std::string("cannot make the relay's wake-up: ") + std::strerror(errno);
        return false;
    }
    if (settings.udpPort) {
        m_udpFd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(*settings.udpPort);
        local.sin_addr.s_addr = htonl(INADDR_ANY);
        if (m_udpFd < 0 ||
            ::bind(m_udpFd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            // The text is built before Stop, whose close calls could overwrite errno.
            error = "--relay-udp " + std::to_string(*settings.udpPort) +
                    ": cannot open the UDP port: " + std::strerror(errno);
            Stop();
            return false;
        }
    }
    m_buffer.assign(frame::kMaxFrameSize, 0);
    // A device not there at the start is a mistake in the command line or
    // the lab to report at once; one that goes later is waited for.
    if (const std::string failure = ConnectFirst(); !failure.empty()) {
        error = m_strPrefix + failure;
        Stop();
        return false;
    }
    Log("connecting");
    // The socket is connected already, so the thread's first wait finds it writable at once and
    // OnConnected sends the first command. All this is set before the thread exists, so it needs
    // no lock.
    m_phase = Phase::Connecting;
    m_deadline = Steady::now() + kConnectTimeout;
    m_bDeviceUp = false;
    m_awayNext.reset();
    m_thread = std::thread([this] { Run(); });
    NameThread(m_thread, "orvane-relay");
    return true;
}

// May be called again or without a Start: the thread is joined once and each descriptor is -1
// after its close. The wake-up's count is never read, so it stays readable until the thread sees
// it.
void Relay::Stop() {
    if (m_thread.joinable()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_wakeFd, &one, sizeof one);
        m_thread.join();
        // A device that serves one PDC at a time is left free at once; a
        // connection that takes nothing more is simply closed.
        if (m_tcpFd >= 0 && m_phase == Phase::Streaming) {
            // Sent directly and not through SendCommand, which on failure would call Fail and plan
            // another attempt for a relay that is ending.
            std::uint8_t command[kCommandFrameSize];
            const std::int64_t now = RealNowNs();
            const std::size_t size =
                BuildCommandFrame(command, m_settings.idCode, kCmdDataOff,
                                  static_cast<std::uint32_t>(now / kNsPerSecond), 0,
                                  m_config ? m_config->layout.version : frame::kVersion);
            [[maybe_unused]] const ssize_t sent =
                ::send(m_tcpFd, command, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        }
    }
    for (int* fd : {&m_wakeFd, &m_tcpFd, &m_udpFd}) {
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    }
}

void Relay::Log(const std::string& text) const {
    WriteLog(m_strPrefix + text);
}

// The earliest moment at which Run has something to do without a descriptor waking it. While
// streaming that is the silence limit, which moves with each data frame, in place of m_deadline.
// The data-invalid frames and the scenario's delayed frames can only bring it forward.
Relay::Steady::time_point Relay::NextWake() const {
    Steady::time_point wake = m_deadline;
    if (m_phase == Phase::Streaming && m_config) {
        wake = m_lastData + std::chrono::nanoseconds(SilenceLimitNs(m_config->dataRate));
    }
    if (m_awayNext && m_config) {
        // The reporting grid follows the real-time clock and the wait the steady one, so only the
        // distance from now is carried over. It is worked out afresh on each turn, which lets the
        // schedule follow a clock that is set anew. An overdue frame gives a negative distance,
        // which Run turns into no wait.
        const std::int64_t inNs = AwayDueNs() - RealNowNs();
        wake = std::min(wake, Steady::now() + std::chrono::nanoseconds(inNs));
    }
    if (const auto delayed = m_stream.NextDelayedDue()) {
        wake = std::min(wake, *delayed);
    }
    return wake;
}

void Relay::Run() {
    while (true) {
        const Steady::time_point now = Steady::now();
        const std::int64_t waitNs = std::max<std::int64_t>(
            0, std::chrono::duration_cast<std::chrono::nanoseconds>(NextWake() - now).count());
        // poll passes over a negative descriptor and leaves its revents at 0, so a closed TCP
        // connection or an unused UDP port needs no case of its own.
        pollfd fds[3] = {{m_wakeFd, POLLIN, 0}, {m_tcpFd, 0, 0}, {m_udpFd, POLLIN, 0}};
        if (m_tcpFd >= 0) {
            fds[1].events = m_phase == Phase::Connecting ? POLLOUT : POLLIN;
        }
        // ppoll takes nanoseconds, where poll would round a due time to whole milliseconds:
        // 1,500,000,000 ns becomes 1 s and 500,000,000 ns.
        const timespec timeout{static_cast<time_t>(waitNs / kNsPerSecond),
                               static_cast<long>(waitNs % kNsPerSecond)};
        const int ready = ::ppoll(fds, 3, &timeout, nullptr);
        if (ready < 0 && errno != EINTR) {
            Log(std::string("the relay's wait failed: ") + std::strerror(errno));
            return;
        }
        if (fds[0].revents != 0) {
            return;  // Stop
        }
        if (fds[1].revents != 0 && m_tcpFd >= 0) {
            if (m_phase == Phase::Connecting) {
                OnConnected();
            } else {
                ReceiveTcp();
            }
        }
        if (fds[2].revents != 0) {
            ReceiveUdp();
        }
        // Time is judged only after the sockets are read, so a data frame that was already waiting
        // moves the silence limit before OnDeadline looks at it.
        const Steady::time_point after = Steady::now();
        SendDelayed(after);
        SendAwayFrames();
        OnDeadline(after);
    }
}

// Run calls this on every turn, whatever woke it, so each phase first checks that its time has
// really come. Only the extras may run out without harm: the relay goes on to ask for data with
// what it has.
void Relay::OnDeadline(Steady::time_point now) {
    switch (m_phase) {
        case Phase::Waiting:
            if (now >= m_deadline) {
                BeginConnect();
            }
            return;
        case Phase::Connecting:
            if (now >= m_deadline) {
                Fail("no connection within " + SecondsText(kConnectTimeout.count() * kNsPerSecond));
            }
            return;
        case Phase::AskedConfig:
            if (now >= m_deadline) {
                Fail("no CFG-2 within " + SecondsText(kConfigTimeout.count() * kNsPerSecond));
            }
            return;
        case Phase::AskedExtras:
            if (now >= m_deadline) {
                AskForData();
            }
            return;
        case Phase::Streaming: {
            // The same limit as in NextWake; if the two differed, Run would wake too late or spin
            // without acting.
            const std::int64_t limit = SilenceLimitNs(m_config->dataRate);
            if (now - m_lastData >= std::chrono::nanoseconds(limit)) {
                Fail("no data frame for " + SecondsText(limit));
            }
            return;
        }
    }
}

// The later attempts, made on the relay's thread, must not wait here: data-invalid and delayed
// frames have to keep going out meanwhile. Run's ppoll watches for the outcome, and m_deadline
// bounds it.
void Relay::BeginConnect() {
    m_tcpFd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_tcpFd < 0) {
        Fail(std::string("cannot make a socket: ") + std::strerror(errno));
        return;
    }
    Log("connecting");
    const sockaddr_in& device = m_settings.device;
    int result;
    do {
        result = ::connect(m_tcpFd, reinterpret_cast<const sockaddr*>(&device), sizeof device);
    } while (result != 0 && errno == EINTR);
    if (result != 0 && errno != EINPROGRESS) {
        Fail(std::string("cannot connect: ") + std::strerror(errno));
        return;
    }
    m_phase = Phase::Connecting;
    m_deadline = Steady::now() + kConnectTimeout;
    // A connect that is complete at once goes straight on, without another turn of the loop.
    if (result == 0) {
        OnConnected();
    }
}

void Relay::OnConnected() {
    if (const std::string failure = ConnectionFailure(m_tcpFd); !failure.empty()) {
        Fail(failure);
        return;
    }
    // Half a frame left from the last connection would otherwise be joined to the first bytes of
    // this one, and old answers would pass for new. m_config and m_config2Frame stay, to build
    // data-invalid frames and to tell whether the configuration changed.
    m_tcpCutter = capture::FrameCutter();
    m_given = fleet::RelayedDevice();
    m_config3Pieces.clear();
    if (!SendCommand(kCmdConfig2)) {
        return;
    }
    Log("connected, CFG-2 asked for");
    m_phase = Phase::AskedConfig;
    m_deadline = Steady::now() + kConfigTimeout;
}

// False means that Fail has already closed the connection and planned the next attempt, so callers
// simply return. The time goes in as whole seconds and microseconds: a remainder of 250,000,000 ns
// is sent as 250000.
bool Relay::SendCommand(std::uint16_t cmd) {
    std::uint8_t command[kCommandFrameSize];
    const std::int64_t now = RealNowNs();
    // A device that has not yet said its version is asked in 2005's.
    const std::uint8_t version = m_config ? m_config->layout.version : frame::kVersion;
    const std::size_t size = BuildCommandFrame(
        command, m_settings.idCode, cmd, static_cast<std::uint32_t>(now / kNsPerSecond),
        static_cast<std::uint32_t>(now % kNsPerSecond / 1000), version);
    ssize_t sent;
    do {
        sent = ::send(m_tcpFd, command, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (sent < 0 && errno == EINTR);
    // A command sent in part counts as a failure too: the rest is not kept, and whatever followed
    // would be read as its end.
    if (sent != static_cast<ssize_t>(size)) {
        // Eighteen bytes on a connection that takes no more: it is stuck.
        Fail(std::string("cannot send a command: ") +
             (sent < 0 ? std::strerror(errno) : "the connection takes no more"));
        return false;
    }
    return true;
}

void Relay::ReceiveTcp() {
    std::uint8_t chunk[kReceiveChunk];
    // A frame handled below may call Fail, which closes the socket and sets it to -1; the loop
    // must then end rather than read on.
    while (m_tcpFd >= 0) {
        const ssize_t n = ::recv(m_tcpFd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return;
        }
        if (n <= 0) {
            Fail(n == 0 ? "closed by the device"
                        : std::string("the connection broke: ") + std::strerror(errno));
            return;
        }
        // One time for the whole chunk: every frame that ends in it is taken as read at this
        // moment.
        Sink sink(*this, Steady::now());
        m_tcpCutter.Add(std::span<const std::uint8_t>(chunk, static_cast<std::size_t>(n)), sink);
    }
}

void Relay::ReceiveUdp() {
    std::uint8_t datagram[kReceiveChunk];
    while (true) {
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n = ::recvfrom(m_udpFd, datagram, sizeof datagram, MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr*>(&from), &len);
        if (n < 0) {
            return;  // nothing more (or an error the next datagram will not share)
        }
        // Only the address is compared, not the port, so the device may send its data from
        // whatever port it likes.
        if (from.sin_addr.s_addr != m_settings.device.sin_addr.s_addr) {
            m_stream.Relay()->nForeignDatagrams.fetch_add(1, std::memory_order_relaxed);
            if (!m_bForeignLogged) {
                m_bForeignLogged = true;
                Log("UDP datagram from " + AddressText(from) +
                    " dropped: only the device's are taken (further ones counted)");
            }
            continue;
        }
        // A datagram holds whole frames: what one leaves unfinished is lost.
        capture::FrameCutter cutter;
        Sink sink(*this, Steady::now());
        cutter.Add(std::span<const std::uint8_t>(datagram, static_cast<std::size_t>(n)), sink);
    }
}

// Takes the frames of both sockets. Answers are only stored in m_given, which the stream gets
// through OnConfig2 or AskForData; data counts only once a CFG-2 of this connection has been read,
// since OnData needs its rate.
void Relay::OnFrame(std::span<const std::uint8_t> frame, bool chkGood, Steady::time_point read) {
    if (!chkGood) {
        m_stream.Relay()->nBadFrames.fetch_add(1, std::memory_order_relaxed);
        // A data frame goes on as it came, so that a PDC under test meets the
        // device's own damage; an answer that may not read is no answer.
        const bool data = frame::TypeOfSync(frame[1]) == frame::FrameType::Data;
        if (!m_bBadChkLogged) {
            m_bBadChkLogged = true;
            Log(std::string("a frame with a bad CHK from the device ") +
                (data ? "forwarded as it came" : "dropped") + " (further ones counted)");
        }
        if (data && (m_phase == Phase::Streaming || m_phase == Phase::AskedExtras)) {
            OnData(frame, read);
        }
        return;
    }
    switch (frame::TypeOfSync(frame[1])) {
        case frame::FrameType::Config2:
            OnConfig2(frame);
            break;
        case frame::FrameType::Data:
            if (m_phase == Phase::Streaming || m_phase == Phase::AskedExtras) {
                OnData(frame, read);
            }
            break;
        case frame::FrameType::Header:
            m_given.header.assign(frame.begin(), frame.end());
            break;
        case frame::FrameType::Config1:
            m_given.config1.assign(frame.begin(), frame.end());
            break;
        case frame::FrameType::Config3: {
            // A frame too short to hold CONT_IDX is taken as a last piece, so it ends the sequence
            // instead of leaving it open.
            const std::uint16_t piece = frame.size() >= frame::kHeaderSize + 2
                                            ? frame::GetU16(&frame[frame::kHeaderSize])
                                            : kLastPiece;
            // 0 and 1 both start a new CFG-3, so pieces left from an unfinished one are dropped.
            // Pieces 1, 2 and 0xFFFF are stored as three whole frames in a row, headers included,
            // and only the last one makes config3 non-empty.
            if (piece <= 1) {
                m_config3Pieces.clear();
            }
            m_config3Pieces.insert(m_config3Pieces.end(), frame.begin(), frame.end());
            if (piece == 0 || piece == kLastPiece) {
                m_given.config3 = std::move(m_config3Pieces);
                m_config3Pieces.clear();
            }
            break;
        }
        case frame::FrameType::Command:
            break;
    }
    // Once each extra that was asked for is here, data is asked for without waiting out the 500
    // ms. A CFG-3 is waited for only when it was requested.
    if (m_phase == Phase::AskedExtras && !m_given.header.empty() && !m_given.config1.empty() &&
        (!m_bAskedConfig3 || !m_given.config3.empty())) {
        AskForData();
    }
}

// Takes a CFG-2 in whatever phase it comes: as the awaited answer it moves the relay on to the
// extras, otherwise it only updates the configuration. One that does not read or gives no rate
// ends the connection.
void Relay::OnConfig2(std::span<const std::uint8_t> frame) {
    std::optional<capture::ConfigContent> content = capture::ReadConfig2(frame);
    if (!content) {
        Fail("the CFG-2 does not read: its fields do not add up to its " +
             std::to_string(frame.size()) + " bytes");
        return;
    }
    if (content->dataRate == 0) {
        // No reporting grid to keep while the device is away, nor a silence to time.
        Fail("the CFG-2 gives DATA_RATE 0");
        return;
    }
    // Compared before m_config2Frame is overwritten below. The frame outlives a connection, so a
    // device that comes back with another configuration is noticed as well.
    const bool changed = !m_config2Frame.empty() && !SameConfig(m_config2Frame, frame);
    std::string line = "CFG-2 of " + std::to_string(content->layout.pmus.size()) + " PMUs at " +
                       DataRateText(content->dataRate) + ", IDCODE " +
                       std::to_string(content->layout.idCode) + ", version " +
                       std::to_string(content->layout.version);
    if (changed) {
        line += ": the configuration changed, the PDCs are answered with the new one";
    }
    const bool first = m_config2Frame.empty();
    m_config = std::move(content);
    m_config2Frame.assign(frame.begin(), frame.end());
    m_given.config2 = m_config2Frame;
    m_given.layout = std::make_shared<const FrameLayout>(m_config->layout);
    if (first || changed) {
        // The PDCs read the frames from here on by it, data-invalid ones too.
        m_stream.SetRelayedDevice(m_given);
        // The next report was counted on the old configuration's grid, so it is looked up again at
        // the new rate.
        if (m_awayNext) {
            m_awayNext = FirstGridPointAtOrAfter(RealNowNs(), m_config->dataRate);
        }
    }
    if (m_phase != Phase::AskedConfig) {
        // A device may repeat its CFG-2 on the data flow: only a change is news.
        if (changed) {
            Log(line);
        }
        return;
    }
    Log(line);
    // Reset here and not on connecting: a device that accepts connections but never gives a usable
    // CFG-2 does not start the waits over.
    m_backoff.Reset();
    m_bAskedConfig3 = m_config->layout.version == frame::kVersion2011;
    // The commands go out together without waiting for each answer, and OnFrame takes the answers
    // in whatever order they come. The first that fails stops the rest, as the connection is
    // closed by then.
    if (!SendCommand(kCmdHeader) || !SendCommand(kCmdConfig1) ||
        (m_bAskedConfig3 && !SendCommand(kCmdConfig3))) {
        return;
    }
    m_phase = Phase::AskedExtras;
    m_deadline = Steady::now() + kExtrasTimeout;
}

// Ends the wait for extras, whichever comes first: the last one asked for, the time-out or a data
// frame. The stream is given the device again because OnConfig2 passed it on before the header,
// CFG-1 and CFG-3 could arrive.
void Relay::AskForData() {
    std::string given;
    for (const auto& [frames, name] :
         {std::pair{&m_given.header, "header"}, std::pair{&m_given.config1, "CFG-1"},
          std::pair{&m_given.config3, "CFG-3"}}) {
        if (!frames->empty()) {
            given += (given.empty() ? "" : ", ") + std::string(name);
        }
    }
    m_stream.SetRelayedDevice(m_given);
    if (!SendCommand(kCmdDataOn)) {
        return;
    }
    // The device's own frames come next: a data-invalid frame sent for one of
    // their reports would give the PDCs that report twice.
    m_awayNext.reset();
    Log("data on asked for; the device gave " +
        (given.empty() ? "no header, CFG-1 or CFG-3" : given));
    m_phase = Phase::Streaming;
    // The silence limit runs from the request; the last frame of an earlier connection would make
    // it expire at once.
    m_lastData = Steady::now();
    // The first time data is asked for is not a reconnection, so counting starts with the second.
    if (m_bConnectedBefore) {
        m_stream.Relay()->nReconnects.fetch_add(1, std::memory_order_relaxed);
    }
    m_bConnectedBefore = true;
}

// Passes one device frame on, either untouched or as a copy that the scenario has worked on.
// Frames that a scenario change or the end of a timeline releases go out first, ahead of the new
// one.
void Relay::OnData(std::span<const std::uint8_t> frame, Steady::time_point read) {
    if (m_phase == Phase::AskedExtras) {
        AskForData();  // the device sends already: the extras it gave are all
    }
    // Set before the check for data off, so a device that keeps sending is not taken for silent
    // while no PDC wants its data.
    m_lastData = Steady::now();
    fleet::RelayFigures& figures = *m_stream.Relay();
    if (!m_bDeviceUp) {
        m_bDeviceUp = true;
        figures.bDeviceUp = true;
        Log(std::string(m_bRelayedBefore ? "data frames again" : "data frames coming") +
            (m_awaySent > 0 ? ", after " + std::to_string(m_awaySent) + " data-invalid frames"
                            : std::string()));
        m_bRelayedBefore = true;
        m_awaySent = 0;
    }
    m_later.clear();
    m_stream.TakeScenarioChange(m_later);
    DeliverAll(m_later, true);
    if (!m_fleet.TakesData(m_index)) {
        // Data off: a running timeline ends and gives back what it held.
        m_fleet.IdleRelayed(m_index);
        m_later.clear();
        m_stream.EndReports(m_later);
        DeliverAll(m_later, true);
        return;
    }
    // m_buffer also serves SendAwayFrames; both run on the relay's thread, one after the other, so
    // neither finds the other's frame half built.
    if (m_stream.ScenarioTaken()) {
        // The scenario changes its own copy: the device's bytes stay as read.
        const std::span<std::uint8_t> played(m_buffer.data(), frame.size());
        std::copy(frame.begin(), frame.end(), played.begin());
        m_stream.RelayFrame(played, m_config->dataRate, read, m_sends);
        DeliverAll(m_sends.frames, false);
    } else {
        m_fleet.DeliverRelayed(m_index, frame, false);
    }
    // Keeps the frame as the device sent it, even when the PDCs were given the scenario's copy.
    m_stream.KeepLastFrame(frame);
    m_stream.nFramesBuilt.fetch_add(1, std::memory_order_relaxed);
    figures.nFramesRelayed.fetch_add(1, std::memory_order_relaxed);
    // Covers the time from the read to the end of delivery, the scenario's work included.
    figures.RecordLatency(
        std::chrono::duration_cast<std::chrono::nanoseconds>(Steady::now() - read).count());
}

void Relay::DeliverAll(const std::vector<DataSend>& sends, bool toEveryPdc) {
    for (const DataSend& send : sends) {
        m_fleet.DeliverRelayed(m_index, send.bytes, toEveryPdc, send.piece, send.frames);
    }
    // An empty batch handed nothing over, so the stream is not told of one.
    if (!sends.empty()) {
        m_stream.HeadsHandedOver(Steady::now());
    }
}

// NextWake counts the same due time, so Run wakes for it even when neither socket has anything to
// read.
void Relay::SendDelayed(Steady::time_point now) {
    const auto due = m_stream.NextDelayedDue();
    if (!due || *due > now) {
        return;
    }
    m_later.clear();
    m_stream.TakeDelayed(now, m_later);
    DeliverAll(m_later, false);
}

// A report is due one period after its own instant: with a 20 ms period, the one stamped 100 ms
// goes out at 120 ms. m_config and m_awayNext must both be set.
std::int64_t Relay::AwayDueNs() const {
    const std::int16_t rate = m_config->dataRate;
    return AlignedInstantNs(m_awayNext->t, m_awayNext->n, rate) + ReportPeriodNs(rate);
}

void Relay::SendAwayFrames() {
    if (!m_awayNext || !m_config) {
        return;
    }
    const std::int16_t rate = m_config->dataRate;
    const std::int64_t now = RealNowNs();
    if (AwayDueNs() > now) {
        return;
    }
    const FrameStamp stamp =
        AlignedStamp(m_awayNext->t, m_awayNext->n, rate, m_config->layout.timeBase);
    // One frame per wake: a report missed while held up is not sent late.
    m_awayNext = FirstGridPointAtOrAfter(now - ReportPeriodNs(rate) + 1, rate);
    const std::size_t size =
        BuildNoDataFrame(m_buffer, m_config->layout, stamp.soc, stamp.fraction);
    if (size == 0) {
        return;
    }
    // The schedule has already moved on, so reports that fall while data is off are not made up
    // for later.
    if (!m_fleet.TakesData(m_index)) {
        m_fleet.IdleRelayed(m_index);
        return;
    }
    const std::span<const std::uint8_t> built(m_buffer.data(), size);
    // These frames go straight to the fleet and do not pass through the scenario as the device's
    // own may.
    m_fleet.DeliverRelayed(m_index, built, false);
    m_stream.KeepLastFrame(built);
    m_stream.nFramesBuilt.fetch_add(1, std::memory_order_relaxed);
    m_stream.Relay()->nAwayFrames.fetch_add(1, std::memory_order_relaxed);
    ++m_awaySent;
}

// The one way back to waiting, for an attempt that failed as well as for a connection that broke.
// It closes the TCP socket but leaves the UDP port open, and the thread carries on, so the PDCs
// keep getting frames.
void Relay::Fail(const std::string& outcome) {
    if (m_tcpFd >= 0) {
        ::close(m_tcpFd);
        m_tcpFd = -1;
    }
    const std::int64_t waitNs = m_backoff.NextNs();
    m_phase = Phase::Waiting;
    m_deadline = Steady::now() + std::chrono::nanoseconds(waitNs);
    std::string line = outcome + "; next attempt in " + SecondsText(waitNs);
    m_bDeviceUp = false;
    m_stream.Relay()->bDeviceUp = false;
    // Set only when no schedule is running, so a failed new attempt leaves the sequence where it
    // stands. Before the first CFG-2 there is no layout to build a data-invalid frame from, and
    // none is planned.
    if (m_config && !m_awayNext) {
        m_awayNext = FirstGridPointAtOrAfter(RealNowNs(), m_config->dataRate);
        line += "; data-invalid frames until it is back";
    }
    Log(line);
}

}  // namespace orvane::relay
