// The CPU a fleet's pacing thread spends handing one small frame to each of
// many TCP connections, two ways: a non-blocking send() per connection (what
// the fleet does), and io_uring, one submission for the whole round of sends.
// Both send with MSG_DONTWAIT, so a full socket fails at once either way and
// io_uring never hands a send to its worker threads.
//
//   tcp_send_bench [CONNECTIONS [ROUNDS [RATE [BYTES]]]]   (1000 600 60 74)
//
// Each round sends one frame to every connection, rounds paced RATE a second
// on the absolute schedule; a reader thread drains every connection. Printed
// per way: the sender thread's CPU per frame (CLOCK_THREAD_CPUTIME_ID) and the
// process's less the reader's, which counts work the kernel did for the
// sender on other threads.
#include <liburing.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::int64_t kNsPerSecond = 1'000'000'000;

std::int64_t Now(clockid_t clock) {
    timespec ts{};
    ::clock_gettime(clock, &ts);
    return std::int64_t{ts.tv_sec} * kNsPerSecond + ts.tv_nsec;
}

void SleepUntil(std::int64_t ns) {
    const timespec at{static_cast<time_t>(ns / kNsPerSecond), static_cast<long>(ns % kNsPerSecond)};
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
}

struct Pairs {
    std::vector<int> senders;  // the server's ends, non-blocking
    std::vector<int> readers;  // the PDCs' ends
};

// n connected loopback TCP pairs.
bool Connect(int n, Pairs& pairs) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener, SOMAXCONN) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        std::perror("listen");
        return false;
    }
    for (int k = 0; k < n; ++k) {
        const int reader = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (reader < 0 || ::connect(reader, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            std::perror("connect");
            return false;
        }
        const int sender = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (sender < 0) {
            std::perror("accept");
            return false;
        }
        const int on = 1;
        ::setsockopt(sender, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        pairs.senders.push_back(sender);
        pairs.readers.push_back(reader);
    }
    ::close(listener);
    return true;
}

// Reads every connection until told to stop; returns its own CPU time.
void Drain(const std::vector<int>& readers, const std::atomic<bool>& stop, std::int64_t& cpuNs) {
    const int epoll = ::epoll_create1(EPOLL_CLOEXEC);
    for (const int fd : readers) {
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = fd;
        ::epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &ev);
    }
    std::vector<epoll_event> events(256);
    char sink[65536];
    while (!stop.load(std::memory_order_relaxed)) {
        const int n = ::epoll_wait(epoll, events.data(), static_cast<int>(events.size()), 20);
        for (int e = 0; e < n; ++e) {
            [[maybe_unused]] const ssize_t got =
                ::recv(events[e].data.fd, sink, sizeof sink, MSG_DONTWAIT);
        }
    }
    ::close(epoll);
    cpuNs = Now(CLOCK_THREAD_CPUTIME_ID);
}

struct Outcome {
    std::int64_t threadNs = 0;   // the sender thread's CPU
    std::int64_t processNs = 0;  // the process's, the reader's left out
    std::uint64_t sent = 0;
    std::uint64_t refused = 0;  // sends that found a full socket
};

enum class Way { Send, Uring };

Outcome Run(Way way, const Pairs& pairs, int rounds, int rate, const std::vector<char>& frame) {
    std::atomic<bool> stop{false};
    std::int64_t readerNs = 0;
    std::thread reader(Drain, std::cref(pairs.readers), std::cref(stop), std::ref(readerNs));
    io_uring ring{};
    const auto entries = static_cast<unsigned>(pairs.senders.size());
    if (way == Way::Uring && io_uring_queue_init(entries, &ring, 0) != 0) {
        std::perror("io_uring_queue_init");
        std::exit(1);
    }
    Outcome out;
    const std::int64_t periodNs = kNsPerSecond / rate;
    const std::int64_t start = Now(CLOCK_MONOTONIC) + periodNs;
    const std::int64_t threadStart = Now(CLOCK_THREAD_CPUTIME_ID);
    const std::int64_t processStart = Now(CLOCK_PROCESS_CPUTIME_ID);
    for (int r = 0; r < rounds; ++r) {
        SleepUntil(start + r * periodNs);
        if (way == Way::Send) {
            for (const int fd : pairs.senders) {
                if (::send(fd, frame.data(), frame.size(), MSG_DONTWAIT | MSG_NOSIGNAL) ==
                    static_cast<ssize_t>(frame.size())) {
                    ++out.sent;
                } else {
                    ++out.refused;
                }
            }
            continue;
        }
        for (const int fd : pairs.senders) {
            io_uring_sqe* sqe = io_uring_get_sqe(&ring);
            io_uring_prep_send(sqe, fd, frame.data(), frame.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        }
        io_uring_submit_and_wait(&ring, entries);
        io_uring_cqe* cqe = nullptr;
        unsigned head = 0;
        unsigned seen = 0;
        io_uring_for_each_cqe(&ring, head, cqe) {
            ++seen;
            if (cqe->res == static_cast<int>(frame.size())) {
                ++out.sent;
            } else {
                ++out.refused;
            }
        }
        io_uring_cq_advance(&ring, seen);
    }
    out.threadNs = Now(CLOCK_THREAD_CPUTIME_ID) - threadStart;
    const std::int64_t processEnd = Now(CLOCK_PROCESS_CPUTIME_ID);
    stop = true;
    reader.join();
    // The reader's CPU before the run began was its start-up: small, and counted out here too.
    out.processNs = processEnd - processStart - readerNs;
    if (way == Way::Uring) {
        io_uring_queue_exit(&ring);
    }
    return out;
}

void Print(const char* name, const Outcome& o) {
    const double frames = static_cast<double>(o.sent + o.refused);
    std::printf("%-6s %10llu frames  %6.0f ns CPU/frame (sender thread)  %6.0f ns (process, reader "
                "left out)  %llu refused\n",
                name, static_cast<unsigned long long>(o.sent),
                static_cast<double>(o.threadNs) / frames, static_cast<double>(o.processNs) / frames,
                static_cast<unsigned long long>(o.refused));
}

}  // namespace

int main(int argc, char** argv) {
    const int connections = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 600;
    const int rate = argc > 3 ? std::atoi(argv[3]) : 60;
    const int bytes = argc > 4 ? std::atoi(argv[4]) : 74;
    if (connections < 1 || rounds < 1 || rate < 1 || bytes < 1) {
        std::fprintf(stderr, "usage: tcp_send_bench [CONNECTIONS [ROUNDS [RATE [BYTES]]]]\n");
        return 2;
    }
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    Pairs pairs;
    if (!Connect(connections, pairs)) {
        return 1;
    }
    const std::vector<char> frame(static_cast<std::size_t>(bytes), 'x');
    std::printf("%d connections, %d rounds at %d/s, %d-byte frames\n", connections, rounds, rate,
                bytes);
    // Each way twice, alternating, so that neither has the machine to itself.
    for (int pass = 0; pass < 2; ++pass) {
        Print("send", Run(Way::Send, pairs, rounds, rate, frame));
        Print("uring", Run(Way::Uring, pairs, rounds, rate, frame));
    }
    return 0;
}
