// The streaming side with many PDC sessions: 139 PMUs at 30 frames/s handed to
// 1, 10 and 100 PDCs that read everything over loopback TCP, then to as many
// UDP destinations on loopback (spontaneous mode). Each frame is built once
// per slot; the figure is what handing it to N sessions or destinations
// costs. For each count it prints the frames per second that every PDC
// received and the CPU time of the streaming thread and of the whole process
// per second.
//   sessions_bench [SECONDS_PER_COUNT] [COUNT ...]    (defaults: 10 s, 1 10 100)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <thread>
#include <vector>

#include "engine/Frame.h"
#include "engine/SimulatorControl.h"
#include "engine/SimulatorDoc.h"
#include "platform/NotificationLoop.h"
#include "support/PdcClient.h"

namespace {

using namespace orvane;
using Clock = std::chrono::steady_clock;

// Reads a CPU clock in seconds, so 2 s and 500000000 ns give 2.5. The callers use differences
// between two readings, as a single one includes the work done during start-up.
double CpuSeconds(clockid_t clock) {
    timespec ts{};
    ::clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Reads every PDC's bytes on a thread of its own and counts whole frames.
class Readers {
  public:
    // Keeps a reference to the caller's vector, which has to outlive this object. The thread
    // collects the handles once when it starts, so PDCs added later would not be read.
    explicit Readers(std::vector<std::unique_ptr<test::PdcClient>>& pdcs) : m_pdcs(pdcs) {
        m_thread = std::thread([this] { Run(); });
    }
    // The thread looks at m_stop between polls, so the join waits about 50 ms at most when the
    // sockets are quiet.
    ~Readers() {
        m_stop = true;
        m_thread.join();
    }
    // A raw byte total, which Measure turns into frames by dividing its growth by the size of a
    // data frame.
    std::uint64_t Bytes() const { return m_bytes; }

  private:
    void Run() {
        std::vector<pollfd> fds;
        for (const auto& pdc : m_pdcs) {
            fds.push_back({pdc->Handle(), POLLIN, 0});
        }
        std::vector<std::uint8_t> buffer(1 << 16);
        while (!m_stop) {
            if (::poll(fds.data(), fds.size(), 50) <= 0) {
                continue;
            }
            for (const pollfd& p : fds) {
                if (p.revents != 0) {
                    // One receive of up to 64 KiB per ready socket and round, so a busy PDC does
                    // not hold up the others. Bytes left behind make the next poll return at once.
                    const ssize_t n = ::recv(p.fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
                    m_bytes += n > 0 ? static_cast<std::uint64_t>(n) : 0;
                }
            }
        }
    }

    std::vector<std::unique_ptr<test::PdcClient>>& m_pdcs;
    std::atomic<bool> m_stop{false};
    std::atomic<std::uint64_t> m_bytes{0};
    std::thread m_thread;
};

// Measures one session count with a fresh loop and document. The inner block destroys the document
// while its notification loop is still registered and alive; the loop is unregistered after that.
void Measure(int count, int seconds) {
    PollLoop loop;
    SetNotificationLoop(&loop);
    {
        CSimulatorDoc doc;
        doc.OnNewDocument();
        SimulatorSettings settings;
        // Port 0 lets the system choose a free port, which is read back from the listening socket
        // once the simulation has started.
        settings.nLocalPort = 0;
        settings.bUdpUnicast = false;
        settings.nPMUCount = 139;
        settings.nFrameRate = 30;
        settings.nMaxPdcs = kMaxPdcs;
        if (!StartSimulation(doc, settings).start.Started()) {
            std::fprintf(stderr, "cannot start\n");
            std::exit(1);
        }
        const std::uint16_t port = doc.m_pListenSocket->LocalPort();
        std::vector<std::unique_ptr<test::PdcClient>> pdcs;
        for (int i = 0; i < count; ++i) {
            // One at a time, accepted before the next: the listening backlog is 5.
            pdcs.push_back(std::make_unique<test::PdcClient>(port));
            // Command 2, sent to ID code 1, turns real-time data on. The loop has to run here for
            // the connection to be accepted.
            pdcs.back()->Send(test::CommandFrame(1, 2));
            loop.RunUntil([&] { return doc.m_arrSessions.size() == pdcs.size(); }, 5000);
        }
        // Being accepted is not enough: a session counts once its own data flag is on. Waiting for
        // this, for up to 10 s, keeps the switching-on out of the measured time.
        loop.RunUntil(
            [&] {
                const auto sessions = TakeStreamSnapshot(doc).sessions;
                int on = 0;
                for (const auto& s : sessions) {
                    on += s.bSendData ? 1 : 0;
                }
                return on == count;
            },
            10000);
        // This clock belongs to the streaming thread, so it is fetched after the start and last
        // read before StopSimulation.
        clockid_t streamClock;
        pthread_getcpuclockid(doc.m_hStreamThread.native_handle(), &streamClock);
        // Declared after pdcs and so destroyed before them: the reading thread has ended by the
        // time the sockets go.
        Readers readers(pdcs);
        const std::uint64_t bytes0 = readers.Bytes();
        const double stream0 = CpuSeconds(streamClock);
        const double process0 = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        const auto t0 = Clock::now();
        // The condition is never true, so the loop handles notifications for the full time, 10000
        // ms for 10 s.
        loop.RunUntil([] { return false; }, static_cast<std::uint32_t>(seconds) * 1000);
        const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
        const double stream = CpuSeconds(streamClock) - stream0;
        // The process figure includes the reading thread and this loop, so it also carries the
        // receivers' cost.
        const double process = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - process0;
        // Ten PDCs that keep up at 30 frames/s give about 300 here and 30 per PDC in the printed
        // line.
        const double frames =
            static_cast<double>(readers.Bytes() - bytes0) / frame::DataFrameSize(139) / wall;
        std::uint64_t dropped = 0;
        // These counters are not reduced by a starting value, so drops from before the measured
        // time count too.
        for (const auto& s : TakeStreamSnapshot(doc).sessions) {
            dropped += s.nFramesDropped;
        }
        std::printf(
            "%3d sessions: %7.1f frames/s received in all (%.1f per PDC), streaming "
            "thread %6.2f ms CPU/s, process %6.2f ms CPU/s, %llu dropped\n",
            count, frames, frames / count, stream / wall * 1000, process / wall * 1000,
            static_cast<unsigned long long>(dropped));
        StopSimulation(doc, settings);
    }
    SetNotificationLoop(nullptr);
}

// Datagram sockets on 127.0.0.1, read on a thread of their own; counts the
// datagrams of one data frame's size.
class UdpReaders {
  public:
    // The sockets bind to port 0 and get their ports from the system. The thread starts last, when
    // the list it copies is complete.
    explicit UdpReaders(int count) {
        for (int i = 0; i < count; ++i) {
            const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
            // Asks for 4 MiB per socket so that datagrams can wait while the thread serves other
            // sockets; the system may grant less.
            const int size = 4 << 20;
            ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
            m_fds.push_back({fd, POLLIN, 0});
        }
        m_thread = std::thread([this] { Run(); });
    }
    // Joins before closing, so that the thread never polls or reads a closed descriptor.
    ~UdpReaders() {
        m_stop = true;
        m_thread.join();
        for (const pollfd& p : m_fds) {
            ::close(p.fd);
        }
    }
    std::uint16_t Port(int i) const { return test::LocalPortOf(m_fds[i].fd); }
    std::uint64_t Frames() const { return m_frames; }

  private:
    void Run() {
        // poll writes into its array, so the thread works on a copy and Port can read m_fds from
        // another thread.
        std::vector<pollfd> fds = m_fds;
        std::vector<std::uint8_t> buffer(1 << 16);
        const auto frameSize = static_cast<ssize_t>(frame::DataFrameSize(139));
        while (!m_stop) {
            if (::poll(fds.data(), fds.size(), 50) <= 0) {
                continue;
            }
            for (const pollfd& p : fds) {
                // Drains the socket, one datagram per receive, until none is left and recv returns
                // -1. revents does not change inside this loop, so that break is the way out.
                while (p.revents != 0) {
                    const ssize_t n = ::recv(p.fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
                    if (n < 0) {
                        break;
                    }
                    // Datagrams of another size are read and not counted. The buffer is larger
                    // than the largest UDP payload, so a longer datagram cannot be cut down to a
                    // matching size.
                    m_frames += n == frameSize ? 1 : 0;
                }
            }
        }
    }

    std::vector<pollfd> m_fds;
    std::atomic<bool> m_stop{false};
    std::atomic<std::uint64_t> m_frames{0};
    std::thread m_thread;
};

// The UDP counterpart of Measure. The readers come first because the settings need their ports,
// and count has to be at least 1 since Port(0) is read unconditionally.
void MeasureUdp(int count, int seconds) {
    PollLoop loop;
    SetNotificationLoop(&loop);
    {
        UdpReaders readers(count);
        CSimulatorDoc doc;
        doc.OnNewDocument();
        SimulatorSettings settings;
        settings.nLocalPort = 0;
        settings.nPMUCount = 139;
        settings.nFrameRate = 30;
        // In spontaneous mode the data flows without a PDC connecting or sending a command, so
        // there are no sessions to wait for.
        settings.bSpontaneous = true;
        settings.nRemotePort = readers.Port(0);
        // The first destination is in the main settings and the rest go into the list: a count of
        // 3 puts ports 1 and 2 here.
        for (int i = 1; i < count; ++i) {
            settings.arrMoreUdp.push_back({"127.0.0.1", readers.Port(i)});
        }
        if (!StartSimulation(doc, settings).start.Started()) {
            std::fprintf(stderr, "cannot start\n");
            std::exit(1);
        }
        clockid_t streamClock;
        pthread_getcpuclockid(doc.m_hStreamThread.native_handle(), &streamClock);
        const std::uint64_t frames0 = readers.Frames();
        const double stream0 = CpuSeconds(streamClock);
        const double process0 = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        const auto t0 = Clock::now();
        loop.RunUntil([] { return false; }, static_cast<std::uint32_t>(seconds) * 1000);
        const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
        const double stream = CpuSeconds(streamClock) - stream0;
        const double process = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - process0;
        const double frames = static_cast<double>(readers.Frames() - frames0) / wall;
        std::uint64_t dropped = 0;
        for (const auto& d : TakeStreamSnapshot(doc).udpDestinations) {
            dropped += d.nDatagramsDropped;
        }
        std::printf(
            "%3d UDP destinations: %7.1f frames/s received in all (%.1f per destination), "
            "streaming thread %6.2f ms CPU/s, process %6.2f ms CPU/s, %llu dropped\n",
            count, frames, frames / count, stream / wall * 1000, process / wall * 1000,
            static_cast<unsigned long long>(dropped));
        StopSimulation(doc, settings);
    }
    SetNotificationLoop(nullptr);
}

}  // namespace

// Runs the TCP counts first, then the same counts over UDP, one after another so that they do not
// share the processor. The defaults make six measurements of 10 s, about a minute plus set-up.
int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
    std::vector<int> counts;
    for (int i = 2; i < argc; ++i) {
        counts.push_back(std::atoi(argv[i]));
    }
    if (counts.empty()) {
        counts = {1, 10, 100};
    }
    for (const int count : counts) {
        Measure(count, seconds);
    }
    for (const int count : counts) {
        MeasureUdp(count, seconds);
    }
    return 0;
}
