// Scratch blocks come from the C heap: zero-filled on allocation, and a failed allocation is a
// null pointer the caller tests, never an exception.
#include "driver/scratch_block.h"

#include <cstdlib>

namespace lumascan {

std::uint8_t* AllocateScratchBlock(std::size_t size) {
    // A block of no bytes is still a block the caller may release.
    return static_cast<std::uint8_t*>(std::calloc(size == 0 ? 1 : size, 1));
}

std::uint8_t* ReleaseScratchBlock(std::uint8_t* block) {
    std::free(block);
    return nullptr;
}

}  // namespace lumascan
