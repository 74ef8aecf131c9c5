// A strict PDC for long runs: asks for CFG-2, enables data and checks every
// data frame's FRAMESIZE, CHK, time-stamp order and digital counters.
//   orvane-soak-client PORT SECONDS
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "StreamChecker.h"
#include "engine/Frame.h"

using namespace orvane;

namespace {

// Builds an 18-byte command frame: SYNC, FRAMESIZE, IDCODE 1, then the command word at byte 14 and
// CHK at 16. The time stamp in bytes 6 to 13 stays zero. CHK covers the 16 bytes before it, so it
// must be computed last.
std::vector<std::uint8_t> Command(std::uint16_t cmd) {
    std::vector<std::uint8_t> f(18);
    frame::PutU16(&f[0], 0xAA41);
    frame::PutU16(&f[2], 18);
    frame::PutU16(&f[4], 1);
    frame::PutU16(&f[14], cmd);
    frame::PutU16(&f[16], frame::ComputeCRC(std::span(f).first(16)));
    return f;
}

// TCP may hand over a frame in pieces, so this loops until n bytes are in. The 5 s limit restarts
// with each piece; it bounds silence, not the whole read. A timeout, an error or a closed
// connection all give false.
bool ReadExactly(int fd, std::uint8_t* out, std::size_t n) {
    while (n > 0) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0) {
            return false;
        }
        const ssize_t got = ::recv(fd, out, n, 0);
        if (got <= 0) {
            return false;
        }
        out += got;
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

// The first 4 bytes hold SYNC and FRAMESIZE, and FRAMESIZE counts them too, so only size - 4 bytes
// remain. SYNC and CHK are left to the caller's checks.
bool ReadFrame(int fd, std::vector<std::uint8_t>& frame) {
    frame.resize(4);
    if (!ReadExactly(fd, frame.data(), 4)) {
        return false;
    }
    const std::size_t size = frame::GetU16(&frame[2]);
    if (size < 4) {
        return false;  // the stream has lost its framing
    }
    // Growing the vector keeps the 4 bytes already read, so the caller gets the whole frame.
    frame.resize(size);
    return ReadExactly(fd, frame.data() + 4, size - 4);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s PORT SECONDS\n", argv[0]);
        return 2;
    }
    const int port = std::atoi(argv[1]);
    const int seconds = std::atoi(argv[2]);

    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        std::perror("connect");
        return 1;
    }
    const auto cfgCommand = Command(5);
    ::send(fd, cfgCommand.data(), cfgCommand.size(), 0);
    std::vector<std::uint8_t> frame;
    soak::StreamLayout layout;
    // The configuration is read before data is enabled, since the checker needs its layout to
    // judge the first data frame.
    if (!ReadFrame(fd, frame) || !soak::ParseConfig2(frame, layout)) {
        std::fprintf(stderr, "no valid CFG-2 frame\n");
        return 1;
    }
    const auto dataOn = Command(2);
    ::send(fd, dataOn.data(), dataOn.size(), 0);

    soak::StreamChecker checker(layout);
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::seconds(seconds);
    bool broken = false;
    // The clock is looked at only between frames, so the run may end a little after SECONDS.
    while (std::chrono::steady_clock::now() < end) {
        if (!ReadFrame(fd, frame)) {
            broken = true;
            break;
        }
        // A malformed frame doesn't end the run: it is counted, and reading goes on at the next
        // frame boundary.
        checker.Check(frame);
    }
    const auto off = Command(1);
    ::send(fd, off.data(), off.size(), 0);
    ::close(fd);

    // The expected count uses the time that really passed, not SECONDS. It is printed for
    // comparison and doesn't affect the exit status.
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const soak::StreamCounts& c = checker.Counts();
    std::printf(
        "seconds %.1f\nrate %u\nframe_size %zu\nexpected %.0f\nreceived %llu\nlost %llu\n"
        "malformed %llu\nout_of_order %llu\ncounter_jumps %llu\nconnection_broken %d\n",
        elapsed, layout.dataRate, layout.dataFrameSize, elapsed * layout.dataRate,
        static_cast<unsigned long long>(c.received), static_cast<unsigned long long>(c.lost),
        static_cast<unsigned long long>(c.malformed), static_cast<unsigned long long>(c.outOfOrder),
        static_cast<unsigned long long>(c.counterJumps), broken ? 1 : 0);
    return (c.lost || c.malformed || c.outOfOrder || c.counterJumps || broken) ? 1 : 0;
}
