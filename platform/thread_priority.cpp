// On Linux a thread's scheduling priority is its own nice value; lowering it below the
// process's needs a privilege that a scanning application normally lacks, so a refusal is
// no error.
#include "platform/thread_priority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace mfp::platform {

namespace {

// The nice value one step above the normal priority.
constexpr int kRaisedNice = -5;

}  // namespace

bool raiseCurrentThreadPriority() {
    const auto thread = static_cast<id_t>(::syscall(SYS_gettid));
    return ::setpriority(PRIO_PROCESS, thread, kRaisedNice) == 0;
}

}  // namespace mfp::platform
