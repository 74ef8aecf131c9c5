/*
 * Sets a thread's real-time priority and name, and works out how many cores the process may use.
 * UsableCores starts from the hardware count, replaces it with the size of the affinity mask and
 * then lowers it to the cgroup quota that CoresOfQuota reads.
 */
#include "platform/Threads.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <fstream>
#include <sstream>

namespace orvane {

std::string SetRealtimePriority(std::thread& thread, int priority) {
    sched_param param{};
    param.sched_priority = priority;
    if (const int error = pthread_setschedparam(thread.native_handle(), SCHED_FIFO, &param);
        error != 0) {
        return std::strerror(error);
    }
    return {};
}

void NameThread(std::thread& thread, const char* name) {
    pthread_setname_np(thread.native_handle(), name);
}

std::optional<int> CoresOfQuota(std::string_view cpuMax) {
    const std::size_t space = cpuMax.find(' ');
    if (space == std::string_view::npos) {
        return std::nullopt;
    }
    // The whole field must be a number above zero, so "max" gives none and the division below
    // never has a zero period.
    const auto number = [](std::string_view text) -> std::optional<long long> {
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
            text.remove_suffix(1);
        }
        long long value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error != std::errc() || end != text.data() + text.size() || value <= 0) {
            return std::nullopt;
        }
        return value;
    };
    const std::optional<long long> quota = number(cpuMax.substr(0, space));
    const std::optional<long long> period = number(cpuMax.substr(space + 1));
    if (!quota || !period) {
        return std::nullopt;
    }
    // Rounds up: 150000 and 100000 give 249999 / 100000 = 2. The cap of 65536 keeps the result
    // within int.
    return static_cast<int>(std::min<long long>((*quota + *period - 1) / *period, 1 << 16));
}

int UsableCores() {
    int cores = static_cast<int>(std::thread::hardware_concurrency());
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        cores = CPU_COUNT(&set);
    }
    // The process's own cgroup (version 2): its cpu.max, when it has one.
    std::ifstream self("/proc/self/cgroup");
    std::string line;
    while (std::getline(self, line)) {
        if (line.rfind("0::", 0) != 0) {
            continue;
        }
        // substr(3) keeps the path after "0::". A file that does not open leaves the text empty,
        // which is no quota.
        std::ifstream limit("/sys/fs/cgroup" + line.substr(3) + "/cpu.max");
        std::stringstream text;
        text << limit.rdbuf();
        if (const std::optional<int> quota = CoresOfQuota(text.str())) {
            cores = std::min(cores, *quota);
        }
    }
    // hardware_concurrency may return 0 when the count is unknown.
    return std::max(cores, 1);
}

}  // namespace orvane
