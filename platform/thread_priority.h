// Thread priority: the hint that a thread should run before the process's other threads, as
// the scan-image thread asks for. Best effort: an unprivileged process may not raise it.
#pragma once

namespace mfp::platform {

// Raises the calling thread's priority as far as the system allows the process; true when it
// was raised.
bool raiseCurrentThreadPriority();

}  // namespace mfp::platform
