// What the two builds of the conversions share: the ordered dither's thresholds and the
// allocation of the work areas (zero-filled), which a test can make fail.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lumascan::conversion::internal {

// The thresholds of the 8 x 8 ordered dither, by line number mod 8 and pixel number mod 8: a
// pixel is black when its value is below its cell's threshold.
inline constexpr std::uint8_t kDitherMatrix[8][8] = {
    {127, 46, 154, 26, 134, 53, 161, 19},   {73, 208, 100, 188, 80, 215, 120, 181},
    {167, 32, 140, 66, 174, 39, 147, 59},   {113, 194, 86, 228, 120, 201, 93, 221},
    {134, 53, 161, 19, 127, 46, 154, 26},   {80, 215, 120, 181, 73, 208, 100, 188},
    {174, 39, 147, 59, 167, 32, 140, 66},   {120, 201, 93, 221, 113, 194, 86, 228},
};

// The ratios the resampler accepts: positive and finite, and no larger than a 16-bit line or
// pixel count over 1 (so that every count derived from them fits its integer).
inline constexpr double kLargestRatio = 65535.0;

// A zero-filled block of `bytes` bytes (at least one), or null when it cannot be had.
void* AllocateZeroed(std::size_t bytes);
void Release(void* block);

// Test seam: after `successes` more successful allocations every allocation fails, until the
// seam is called again; a negative count turns the failures off.
void FailAllocationsAfter(int successes);

}  // namespace lumascan::conversion::internal
