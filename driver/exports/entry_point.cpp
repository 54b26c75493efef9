// Load and unload hooks of the shared library: each process that loads it opens the
// system-wide lock and counts itself in; unloading undoes both.
#include "driver/exports/frame.h"

namespace {

__attribute__((constructor)) void OnLibraryLoad() {
    lumascan::Guarded<int>(0, [] {
        lumascan::AttachProcess();
        return 0;
    });
}

__attribute__((destructor)) void OnLibraryUnload() {
    lumascan::Guarded<int>(0, [] {
        lumascan::DetachProcess();
        return 0;
    });
}

}  // namespace
