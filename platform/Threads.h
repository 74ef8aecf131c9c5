#pragma once

#include <string>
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

}  // namespace orvane
