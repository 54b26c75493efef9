// The allocation of the conversion steps' work areas, with the seam through which a test makes
// an allocation fail.
#include "driver/conversion_memory.h"

namespace lumascan::conversion {

void* Allocator::allocate(std::size_t count, std::size_t size) {
    if (allocationsBeforeFailure_ == 0) {
        return nullptr;
    }
    if (allocationsBeforeFailure_ > 0) {
        --allocationsBeforeFailure_;
    }
    // calloc refuses a product that does not fit a size_t.
    return count == 0 ? std::calloc(1, 1) : std::calloc(count, size);
}

}  // namespace lumascan::conversion
