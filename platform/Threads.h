#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace orvane {

// Real-time priorities the first-in, first-out policy takes.
inline constexpr int kMinRealtimePriority = 1;
inline constexpr int kMaxRealtimePriority = 99;

// Runs thread under the first-in, first-out real-time policy at priority, so
// that its wake-ups are not held behind the machine's ordinary work (a busy
// machine otherwise delays a timed send by many milliseconds). Returns empty,
// or the kernel's reason for refusing (commonly: the process lacks
// CAP_SYS_NICE or a real-time allowance).
std::string SetRealtimePriority(std::thread& thread, int priority);

// Names thread (at most 15 bytes), so that top -H, ps and perf tell the
// program's threads apart.
void NameThread(std::thread& thread, const char* name);

// The cores a CPU quota allows, from a cgroup's cpu.max ("150000 100000":
// 1.5 CPUs, so 2 cores); none for "max" or text that is not a quota.
std::optional<int> CoresOfQuota(std::string_view cpuMax);

// The cores this process may run on: its CPU affinity, cut to its cgroup's
// CPU quota when one is set; at least 1.
int UsableCores();

}  // namespace orvane
