// Scratch blocks: the short-lived, zero-filled work blocks of the driver's operations. One pair
// of routines allocates and releases them; ScratchBlock owns one for a scope, so that every
// path out of an operation releases what it took.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <utility>

namespace lumascan {

// A zero-filled block of `size` bytes; null when there is no memory for it.
std::uint8_t* AllocateScratchBlock(std::size_t size);

// Releases a block from AllocateScratchBlock (nothing for null) and returns null, so that the
// caller clears its pointer in the same step: `block = ReleaseScratchBlock(block);`.
std::uint8_t* ReleaseScratchBlock(std::uint8_t* block);

// A scratch block of `count` elements of T, owned by its scope and released when it ends (or
// when another block is moved into it). Null when there was no memory, also when the byte count
// would not fit in size_t; the caller tests it (`if (!block)`) before use. Zero bytes are a
// valid value of every element type it is meant for: numbers.
template <typename T = std::uint8_t>
class ScratchBlock {
    static_assert(std::is_arithmetic_v<T>, "a scratch block holds numbers: zero bytes are zero");

public:
    ScratchBlock() = default;
    explicit ScratchBlock(std::size_t count)
        : bytes_(count <= std::numeric_limits<std::size_t>::max() / sizeof(T)
                     ? AllocateScratchBlock(count * sizeof(T))
                     : nullptr),
          count_(bytes_ != nullptr ? count : 0) {}
    ~ScratchBlock() { ReleaseScratchBlock(bytes_); }

    ScratchBlock(ScratchBlock&& other) noexcept
        : bytes_(std::exchange(other.bytes_, nullptr)), count_(std::exchange(other.count_, 0)) {}
    ScratchBlock& operator=(ScratchBlock&& other) noexcept {
        if (this != &other) {
            ReleaseScratchBlock(bytes_);
            bytes_ = std::exchange(other.bytes_, nullptr);
            count_ = std::exchange(other.count_, 0);
        }
        return *this;
    }
    ScratchBlock(const ScratchBlock&) = delete;
    ScratchBlock& operator=(const ScratchBlock&) = delete;

    explicit operator bool() const { return bytes_ != nullptr; }
    // The block's memory came from the C heap, whose allocation makes the numbers it holds.
    T* get() const { return reinterpret_cast<T*>(bytes_); }
    T& operator[](std::size_t index) const { return get()[index]; }
    std::size_t size() const { return count_; }

    // Releases the block now (the release routine of the pair), leaving this owner empty.
    void reset() {
        bytes_ = ReleaseScratchBlock(bytes_);
        count_ = 0;
    }

private:
    std::uint8_t* bytes_ = nullptr;
    std::size_t count_ = 0;
};

}  // namespace lumascan
