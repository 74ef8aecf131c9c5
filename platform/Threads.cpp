#include "platform/Threads.h"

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

void NameThread(std::thread& thread, const char* name) {
    pthread_setname_np(thread.native_handle(), name);
}

}  // namespace orvane
