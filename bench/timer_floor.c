// The machine's own timer floor: how late a thread that does nothing else
// wakes when it sleeps to absolute instants on a grid (clock_nanosleep with
// TIMER_ABSTIME on the real-time clock, the clock the stamps are on). No
// sender can be on time more closely than this.
//
//   timer_floor [RATE [SECONDS]]   (defaults 100 per second for 10 s)

#define _GNU_SOURCE
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static const int64_t kNsPerSecond = 1000000000;

static int64_t Now(void) {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return (int64_t)ts.tv_sec * kNsPerSecond + ts.tv_nsec;
}

static int Rising(const void* a, const void* b) {
    const int64_t x = *(const int64_t*)a;
    const int64_t y = *(const int64_t*)b;
    return (x > y) - (x < y);
}

int main(int argc, char** argv) {
    const int rate = argc > 1 ? atoi(argv[1]) : 100;
    const double seconds = argc > 2 ? atof(argv[2]) : 10.0;
    const long count = (long)(rate * seconds);
    if (rate <= 0 || count <= 0) {
        fprintf(stderr, "usage: timer_floor [RATE [SECONDS]]\n");
        return 2;
    }
    int64_t* late = malloc((size_t)count * sizeof *late);
    if (late == NULL) {
        return 1;
    }
    const int64_t period = kNsPerSecond / rate;
    // Start on a whole second, as a stream's grid does.
    const int64_t start = (Now() / kNsPerSecond + 1) * kNsPerSecond;
    for (long i = 0; i < count; ++i) {
        const int64_t due = start + i * period;
        const struct timespec at = {.tv_sec = due / kNsPerSecond, .tv_nsec = due % kNsPerSecond};
        while (clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, &at, NULL) != 0) {
        }
        late[i] = Now() - due;
    }
    qsort(late, (size_t)count, sizeof *late, Rising);
    printf("timer_floor rate=%d wakes=%ld late_ms p50=%.3f p99=%.3f max=%.3f\n", rate, count,
           (double)late[count / 2] / 1e6,
           (double)late[(long)(0.99 * (double)(count - 1) + 0.5)] / 1e6,
           (double)late[count - 1] / 1e6);
    free(late);
    return 0;
}
