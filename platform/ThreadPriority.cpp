/*
 * Moves a running thread to SCHED_FIFO; the pthread call returns its error number directly, so
 * errno plays no part.
 */
#include "platform/ThreadPriority.h"

#include <pthread.h>
#include <sched.h>

#include <cstring>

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

}  // namespace orvane
