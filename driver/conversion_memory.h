// The work areas of the conversion steps: zero-filled blocks from the C heap, each owned by the
// step that made it and released with it, or null where there is no memory, which every step
// answers as the image path prescribes (lines left unpacked, no lines resampled). Each step has
// an allocator of its own, through which a test makes that step's allocations fail.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <type_traits>

namespace lumascan::conversion {

struct FreeWorkBlock {
    void operator()(void* block) const noexcept { std::free(block); }
};

// A block of zero-filled elements of a type that zero bytes make (numbers, pointers, arrays).
template <typename T>
using WorkBlock = std::unique_ptr<T[], FreeWorkBlock>;

class Allocator {
public:
    // `count` zero-filled elements (a block of at least one byte), or null when they cannot be
    // had.
    template <typename T>
    WorkBlock<T> zeroed(std::size_t count) {
        static_assert(std::is_trivially_default_constructible_v<T> &&
                      std::is_trivially_destructible_v<T>);
        return WorkBlock<T>(static_cast<T*>(allocate(count, sizeof(T))));
    }

    // Test seam: after `successes` more successful allocations every allocation fails, until the
    // seam is used again; a negative count turns the failures off.
    void failAfter(int successes) { allocationsBeforeFailure_ = successes; }

private:
    void* allocate(std::size_t count, std::size_t size);

    int allocationsBeforeFailure_ = -1;  // negative: allocations never fail
};

}  // namespace lumascan::conversion
