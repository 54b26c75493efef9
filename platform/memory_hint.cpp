// Linux makes the pages of a range present and writable in one call (madvise
// MADV_POPULATE_WRITE, Linux 5.14); an older kernel refuses the advice, which is no error.
#include "platform/memory_hint.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace mfp::platform {

void prepareForWriting(void* block, std::size_t bytes) {
    static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    if (block == nullptr || page == 0) {
        return;
    }
    // Only whole pages inside the block: its first and last pages may be shared with other
    // allocations.
    const auto start = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t first = (start + page - 1) / page * page;
    const std::uintptr_t end = (start + bytes) / page * page;
    if (end > first) {
        ::madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
    }
}

}  // namespace mfp::platform
