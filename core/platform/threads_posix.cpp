#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>

#include "core/platform/threads.h"

namespace kz::Threads {

void NameCurrent(std::string_view name) {
    // Linux keeps at most 15 bytes of a thread's name.
    pthread_setname_np(pthread_self(), std::string(name.substr(0, 15)).c_str());
}

bool RaiseCurrentToHighest() {
    // A thread's nice value; lowering it needs the privilege an ordinary
    // user lacks, so this is best effort.
    const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
    return ::setpriority(PRIO_PROCESS, tid, -10) == 0;
}

}  // namespace kz::Threads
