// The allocation of the conversions' work areas, with the seam through which the tests make an
// allocation fail.
#include <atomic>
#include <cstdlib>

#include "driver/conversion_internal.h"

namespace lumascan::conversion::internal {

namespace {

// Allocations left before the failures start; negative when allocations never fail.
std::atomic<int> gAllocationsBeforeFailure{-1};

}  // namespace

void* AllocateZeroed(std::size_t bytes) {
    int left = gAllocationsBeforeFailure.load();
    if (left == 0) {
        return nullptr;
    }
    if (left > 0) {
        gAllocationsBeforeFailure.store(left - 1);
    }
    return std::calloc(bytes == 0 ? 1 : bytes, 1);
}

void Release(void* block) { std::free(block); }

void FailAllocationsAfter(int successes) { gAllocationsBeforeFailure.store(successes); }

}  // namespace lumascan::conversion::internal
