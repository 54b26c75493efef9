// Scratch blocks: the short-lived, zero-filled work blocks of the driver's operations.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lumascan {

// A zero-filled block of `size` bytes; null when there is no memory for it.
std::uint8_t* AllocateScratchBlock(std::size_t size);

// Releases a block from AllocateScratchBlock (nothing for null) and returns null, so that the
// caller clears its pointer in the same step: `block = ReleaseScratchBlock(block);`.
std::uint8_t* ReleaseScratchBlock(std::uint8_t* block);

}  // namespace lumascan
