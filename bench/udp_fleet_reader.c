// A PDC for a whole fleet sending by UDP: binds N consecutive ports on
// 127.0.0.1, one per stream, reads every datagram and checks every data frame
// of every stream against its own CFG-2 (CHK, IDCODE, on the rate's grid, no
// gap, no repeat), and measures how late each one arrives against its stamp.
// Written in C and apart from the program's own code, so that a mistake shared
// by the frame builder and the program's parser cannot hide here.
//
//   udp_fleet_reader --port P --streams N --seconds S [--pmus M] [--ready FILE]
//
// The run lasts S seconds from the first data frame. With --ready FILE, the
// file is created at that first frame, so a script can read the sender's CPU
// time over the same window.

#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

enum {
    kBatch = 64,
    kDatagramMax = 65536,
    kHeaderSize = 14,
    // Fine buckets of 1 us up to 100 ms, then coarse ones of 1 ms up to 100 s:
    // p50 of a healthy run needs microseconds, the max of a run that falls
    // behind needs seconds.
    kFineBuckets = 100000,
    kCoarseBuckets = 100000,
};

static const int64_t kNsPerSecond = 1000000000;

typedef struct {
    uint64_t fine[kFineBuckets];
    uint64_t coarse[kCoarseBuckets];
    uint64_t over;   // beyond 100 s
    uint64_t early;  // arrived before its stamp: a clock or a stamp is wrong
    uint64_t count;
    int64_t maxNs;
} Histogram;

typedef struct {
    int fd;
    int haveConfig;
    uint32_t timeBase;
    int16_t rate;
    int haveLast;
    int64_t lastIndex;  // the last data frame's place on the grid
    int64_t firstIndex;
    uint64_t frames;
} Stream;

typedef struct {
    uint64_t datagrams;
    uint64_t frames;
    uint64_t configs;
    uint64_t gaps;  // frames missing between two received ones
    uint64_t repeats;
    uint64_t offGrid;
    uint64_t badChk;
    uint64_t wrongId;
    uint64_t beforeConfig;
    uint64_t truncated;
    uint64_t otherFrames;
} Counts;

static volatile sig_atomic_t gStop = 0;

static void OnSignal(int sig) {
    (void)sig;
    gStop = 1;
}

static int64_t RealtimeNs(void) {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return (int64_t)ts.tv_sec * kNsPerSecond + ts.tv_nsec;
}

static uint16_t GetU16(const uint8_t* p) {
    return (uint16_t)((p[0] << 8) | p[1]);
}

static uint32_t GetU32(const uint8_t* p) {
    return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3];
}

// IEEE C37.118 CHK: CRC-CCITT, initial value 0xFFFF, polynomial 0x1021, no
// final XOR, over every byte before it.
static uint16_t Crc(const uint8_t* p, size_t n) {
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < n; ++i) {
        crc ^= (uint16_t)(p[i] << 8);
        for (int b = 0; b < 8; ++b) {
            crc = (crc & 0x8000) ? (uint16_t)((crc << 1) ^ 0x1021) : (uint16_t)(crc << 1);
        }
    }
    return crc;
}

static void Record(Histogram* h, int64_t ns) {
    ++h->count;
    if (ns < 0) {
        ++h->early;
        return;
    }
    if (ns > h->maxNs) {
        h->maxNs = ns;
    }
    const int64_t us = ns / 1000;
    if (us < kFineBuckets) {
        ++h->fine[us];
    } else if (ns / 1000000 < kCoarseBuckets) {
        ++h->coarse[ns / 1000000];
    } else {
        ++h->over;
    }
}

// The lateness in ms below which fraction p of the frames lie; an early frame
// counts as 0.
static double Quantile(const Histogram* h, double p) {
    if (h->count == 0) {
        return 0.0;
    }
    uint64_t rank = (uint64_t)(p * (double)(h->count - 1)) + 1;
    if (rank <= h->early) {
        return 0.0;
    }
    rank -= h->early;
    for (int i = 0; i < kFineBuckets; ++i) {
        if (rank <= h->fine[i]) {
            return (i + 0.5) / 1000.0;
        }
        rank -= h->fine[i];
    }
    for (int i = 0; i < kCoarseBuckets; ++i) {
        if (rank <= h->coarse[i]) {
            return i + 0.5;
        }
        rank -= h->coarse[i];
    }
    return (double)h->maxNs / 1e6;
}

static int64_t FloorDiv(int64_t a, int64_t b) {
    const int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// The frame's place on its stream's grid (frames since the epoch), or -1 when
// its stamp is not a point of the grid. IEEE C37.118: a positive DATA_RATE is
// frames per second, a negative one a frame every -DATA_RATE seconds.
static int64_t GridIndex(const Stream* s, uint32_t soc, uint32_t fraction) {
    if (fraction >= s->timeBase) {
        return -1;
    }
    if (s->rate < 0) {
        const int64_t every = -(int64_t)s->rate;
        return (fraction == 0 && soc % every == 0) ? soc / every : -1;
    }
    const int64_t rate = s->rate;
    const int64_t base = s->timeBase;
    // The nearest point n / rate, then the stamp that point must carry when
    // rounded to the time base (half up). A point that rounds up to a whole
    // second is carried by the next second's fraction 0, which this finds too.
    const int64_t n = (2 * (int64_t)fraction * rate + base) / (2 * base);
    if (n >= rate) {
        return -1;
    }
    const int64_t expected = (2 * n * base + rate) / (2 * rate);
    return expected == fraction ? (int64_t)soc * rate + n : -1;
}

static void OnConfig(Stream* s, const uint8_t* f, size_t size, Counts* c) {
    // CFG-2: TIME_BASE after the common header; DATA_RATE just before CHK.
    if (size < kHeaderSize + 4 + 2 + 2 + 2) {
        ++c->truncated;
        return;
    }
    ++c->configs;
    s->timeBase = GetU32(f + kHeaderSize) & 0x00FFFFFF;
    s->rate = (int16_t)GetU16(f + size - 4);
    s->haveConfig = s->timeBase != 0 && s->rate != 0;
}

static void OnData(Stream* s, const uint8_t* f, Counts* c, Histogram* kernelLate,
                   Histogram* readLate, int64_t kernelNs, int64_t readNs) {
    if (!s->haveConfig) {
        ++c->beforeConfig;
        return;
    }
    ++c->frames;
    ++s->frames;
    const uint32_t soc = GetU32(f + 6);
    const uint32_t fraction = GetU32(f + 10) & 0x00FFFFFF;
    const int64_t stampNs =
        (int64_t)soc * kNsPerSecond + (int64_t)fraction * kNsPerSecond / s->timeBase;
    Record(kernelLate, kernelNs - stampNs);
    Record(readLate, readNs - stampNs);
    const int64_t index = GridIndex(s, soc, fraction);
    if (index < 0) {
        ++c->offGrid;
        return;
    }
    if (!s->haveLast) {
        s->haveLast = 1;
        s->firstIndex = index;
    } else if (index <= s->lastIndex) {
        ++c->repeats;
        return;
    } else {
        c->gaps += (uint64_t)(index - s->lastIndex - 1);
    }
    s->lastIndex = index;
}

static void OnDatagram(Stream* s, uint16_t idCode, const uint8_t* p, size_t n, Counts* c,
                       Histogram* kernelLate, Histogram* readLate, int64_t kernelNs,
                       int64_t readNs) {
    ++c->datagrams;
    size_t at = 0;
    while (n - at >= kHeaderSize) {
        const uint8_t* f = p + at;
        const size_t size = GetU16(f + 2);
        if (f[0] != 0xAA || size < kHeaderSize + 2 || size > n - at) {
            ++c->truncated;
            return;
        }
        const uint16_t sync = GetU16(f);
        const int type = (sync >> 4) & 0x7;
        if (Crc(f, size - 2) != GetU16(f + size - 2)) {
            ++c->badChk;
        } else if (GetU16(f + 4) != idCode) {
            ++c->wrongId;
        } else if (type == 0) {
            OnData(s, f, c, kernelLate, readLate, kernelNs, readNs);
        } else if (type == 3) {
            OnConfig(s, f, size, c);
        } else {
            ++c->otherFrames;
        }
        at += size;
    }
}

static int Usage(void) {
    fprintf(stderr,
            "usage: udp_fleet_reader --port P --streams N --seconds S [--pmus M] [--ready FILE]\n");
    return 2;
}

static void RaiseDescriptorLimit(void) {
    struct rlimit lim;
    if (getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < lim.rlim_max) {
        lim.rlim_cur = lim.rlim_max;
        setrlimit(RLIMIT_NOFILE, &lim);
    }
}

static int OpenStreamSocket(int port) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    // Root may pass the system's cap (net.core.rmem_max); a burst of one
    // instant's frames must not overflow while the reader serves other sockets.
    const int size = 1 << 18;
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0) {
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }
    // The kernel's receipt time, beside the reader's own: with thousands of
    // sockets the reader may come to a datagram late, which is not the
    // sender's lateness.
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
    struct sockaddr_in addr;
    memset(&addr, 0, sizeof addr);
    addr.sin_family = AF_INET;
    addr.sin_port = htons((uint16_t)port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, (struct sockaddr*)&addr, sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

static int64_t KernelStampNs(struct msghdr* m) {
    for (struct cmsghdr* cm = CMSG_FIRSTHDR(m); cm != NULL; cm = CMSG_NXTHDR(m, cm)) {
        if (cm->cmsg_level == SOL_SOCKET && cm->cmsg_type == SCM_TIMESTAMPNS) {
            struct timespec ts;
            memcpy(&ts, CMSG_DATA(cm), sizeof ts);
            return (int64_t)ts.tv_sec * kNsPerSecond + ts.tv_nsec;
        }
    }
    return -1;
}

static void PrintHistogram(const char* name, const Histogram* h) {
    printf("lateness_%s_ms p50=%.3f p99=%.3f p999=%.3f max=%.3f early=%llu\n", name,
           Quantile(h, 0.50), Quantile(h, 0.99), Quantile(h, 0.999), (double)h->maxNs / 1e6,
           (unsigned long long)h->early);
}

int main(int argc, char** argv) {
    int port = 0;
    int streams = 0;
    int pmus = 1;
    double seconds = 0;
    const char* ready = NULL;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (strcmp(argv[i], "--port") == 0) {
            port = atoi(argv[i + 1]);
        } else if (strcmp(argv[i], "--streams") == 0) {
            streams = atoi(argv[i + 1]);
        } else if (strcmp(argv[i], "--pmus") == 0) {
            pmus = atoi(argv[i + 1]);
        } else if (strcmp(argv[i], "--seconds") == 0) {
            seconds = atof(argv[i + 1]);
        } else if (strcmp(argv[i], "--ready") == 0) {
            ready = argv[i + 1];
        } else {
            return Usage();
        }
    }
    if (argc % 2 != 1 || port <= 0 || streams <= 0 || pmus <= 0 || seconds <= 0 ||
        port + streams - 1 > 65535 || (int64_t)streams * pmus > 65535) {
        return Usage();
    }
    // Pinned to CRC-CCITT's check value: a wrong CRC here would blame good
    // frames, or agree with a fleet's wrong CHK.
    if (Crc((const uint8_t*)"123456789", 9) != 0x29B1) {
        fprintf(stderr, "udp_fleet_reader: the CRC misses its check value\n");
        return 1;
    }
    RaiseDescriptorLimit();
    signal(SIGINT, OnSignal);
    signal(SIGTERM, OnSignal);

    Stream* s = calloc((size_t)streams, sizeof *s);
    Histogram* kernelLate = calloc(1, sizeof *kernelLate);
    Histogram* readLate = calloc(1, sizeof *readLate);
    const int ep = epoll_create1(EPOLL_CLOEXEC);
    if (s == NULL || kernelLate == NULL || readLate == NULL || ep < 0) {
        perror("udp_fleet_reader");
        return 1;
    }
    for (int k = 0; k < streams; ++k) {
        s[k].fd = OpenStreamSocket(port + k);
        if (s[k].fd < 0) {
            fprintf(stderr, "udp_fleet_reader: port %d: %s\n", port + k, strerror(errno));
            return 1;
        }
        struct epoll_event ev = {.events = EPOLLIN, .data.u32 = (uint32_t)k};
        if (epoll_ctl(ep, EPOLL_CTL_ADD, s[k].fd, &ev) != 0) {
            perror("udp_fleet_reader: epoll_ctl");
            return 1;
        }
    }
    printf("bound UDP ports %d to %d\n", port, port + streams - 1);
    fflush(stdout);

    static uint8_t bufs[kBatch][kDatagramMax];
    static uint8_t controls[kBatch][CMSG_SPACE(sizeof(struct timespec))];
    static struct mmsghdr msgs[kBatch];
    static struct iovec iovs[kBatch];
    struct epoll_event events[1024];
    Counts c;
    memset(&c, 0, sizeof c);
    for (int i = 0; i < kBatch; ++i) {
        iovs[i].iov_base = bufs[i];
        iovs[i].iov_len = kDatagramMax;
        msgs[i].msg_hdr.msg_iov = &iovs[i];
        msgs[i].msg_hdr.msg_iovlen = 1;
        msgs[i].msg_hdr.msg_control = controls[i];
        msgs[i].msg_hdr.msg_controllen = sizeof controls[i];
    }
    int64_t startNs = 0;
    int64_t endNs = 0;
    struct rusage before;
    memset(&before, 0, sizeof before);

    while (!gStop) {
        int timeoutMs = 1000;
        if (startNs != 0) {
            const int64_t left = endNs - RealtimeNs();
            if (left <= 0) {
                break;
            }
            timeoutMs = (int)(left / 1000000) + 1;
        }
        const int nev = epoll_wait(ep, events, 1024, timeoutMs);
        if (nev < 0 && errno != EINTR) {
            perror("udp_fleet_reader: epoll_wait");
            return 1;
        }
        for (int e = 0; e < nev; ++e) {
            const uint32_t k = events[e].data.u32;
            for (;;) {
                const int got = recvmmsg(s[k].fd, msgs, kBatch, MSG_DONTWAIT, NULL);
                if (got <= 0) {
                    break;
                }
                const int64_t readNs = RealtimeNs();
                if (startNs == 0) {
                    startNs = readNs;
                    endNs = startNs + (int64_t)(seconds * 1e9);
                    getrusage(RUSAGE_SELF, &before);
                    if (ready != NULL) {
                        FILE* f = fopen(ready, "w");
                        if (f != NULL) {
                            fclose(f);
                        }
                    }
                }
                for (int i = 0; i < got; ++i) {
                    const int64_t kernelNs = KernelStampNs(&msgs[i].msg_hdr);
                    OnDatagram(&s[k], (uint16_t)(k * (uint32_t)pmus + 1), bufs[i], msgs[i].msg_len,
                               &c, kernelLate, readLate, kernelNs < 0 ? readNs : kernelNs, readNs);
                }
                // The kernel shortened the control lengths it filled in.
                for (int i = 0; i < got; ++i) {
                    msgs[i].msg_hdr.msg_controllen = sizeof controls[i];
                }
                if (got < kBatch) {
                    break;
                }
            }
        }
    }
    const int64_t stopNs = RealtimeNs();
    struct rusage after;
    getrusage(RUSAGE_SELF, &after);

    // Frames due before the last second of the run that never came: a stream
    // that fell behind at the end, or stopped.
    uint64_t silent = 0;
    uint64_t tailMissing = 0;
    uint64_t due = 0;
    for (int k = 0; k < streams; ++k) {
        if (!s[k].haveLast) {
            ++silent;
            continue;
        }
        const int64_t cutNs = stopNs - kNsPerSecond;
        const int64_t cutSecond = FloorDiv(cutNs, kNsPerSecond);
        int64_t cutIndex;
        if (s[k].rate > 0) {
            cutIndex = cutSecond * s[k].rate +
                       (cutNs - cutSecond * kNsPerSecond) * s[k].rate / kNsPerSecond;
        } else {
            cutIndex = FloorDiv(cutSecond, -(int64_t)s[k].rate);
        }
        if (cutIndex > s[k].lastIndex) {
            tailMissing += (uint64_t)(cutIndex - s[k].lastIndex);
        }
        const int64_t last = cutIndex > s[k].lastIndex ? cutIndex : s[k].lastIndex;
        due += (uint64_t)(last - s[k].firstIndex + 1);
    }
    const double runS = startNs == 0 ? 0.0 : (double)(stopNs - startNs) / 1e9;
    const double cpuS = (double)(after.ru_utime.tv_sec - before.ru_utime.tv_sec +
                                 after.ru_stime.tv_sec - before.ru_stime.tv_sec) +
                        (double)(after.ru_utime.tv_usec - before.ru_utime.tv_usec +
                                 after.ru_stime.tv_usec - before.ru_stime.tv_usec) /
                            1e6;
    printf(
        "streams=%d silent=%llu seconds=%.3f datagrams=%llu frames=%llu due=%llu gaps=%llu "
        "tail_missing=%llu repeats=%llu off_grid=%llu bad_chk=%llu wrong_idcode=%llu "
        "cfg2=%llu before_cfg2=%llu other=%llu truncated=%llu reader_cpu_s=%.2f\n",
        streams, (unsigned long long)silent, runS, (unsigned long long)c.datagrams,
        (unsigned long long)c.frames, (unsigned long long)due, (unsigned long long)c.gaps,
        (unsigned long long)tailMissing, (unsigned long long)c.repeats,
        (unsigned long long)c.offGrid, (unsigned long long)c.badChk, (unsigned long long)c.wrongId,
        (unsigned long long)c.configs, (unsigned long long)c.beforeConfig,
        (unsigned long long)c.otherFrames, (unsigned long long)c.truncated, cpuS);
    PrintHistogram("kernel", kernelLate);
    PrintHistogram("read", readLate);
    return 0;
}
