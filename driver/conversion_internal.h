// What the two builds of the conversions share: the ordered dither's thresholds and the limits
// of what the resampler accepts; and how the fast ones ask for vectorised builds and learn what
// the processor offers.
#pragma once

#include <cstddef>
#include <cstdint>

// On x86-64 the loops that the compiler vectorises well are built twice, for the basic vector
// unit and for AVX2, and the build that suits the processor is picked when the library loads.
// They compute in integers, which give the same results in both. (GCC only: clang does not
// build clones of function templates; its build, used for fuzzing, has the basic one. Nor
// under ThreadSanitizer: the loader runs the clones' selector before the sanitizer is set up.)
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define MFP_WIDE_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define MFP_WIDE_VECTOR_CLONES
#endif

// Hand-written kernels for x86-64 with AVX2 (the vector unit's byte operations that the compiler
// does not find on its own), each beside a portable form that computes the same bytes.
#if defined(__x86_64__) && defined(__GNUC__)
#define MFP_AVX2_KERNELS 1
#define MFP_AVX2 __attribute__((target("avx2")))
#else
#define MFP_AVX2_KERNELS 0
#endif

namespace lumascan::conversion::internal {

// Facts of the machine, found once: whether the processor has AVX2 (the kernels' steps ask it
// beside their own option), and how many processors the system offers.
bool ProcessorHasAvx2();
unsigned ProcessorCount();

// The thresholds of the 8 x 8 ordered dither, by line number mod 8 and pixel number mod 8: a
// pixel is black when its value is below its cell's threshold.
// clang-format off
inline constexpr std::uint8_t kDitherMatrix[8][8] = {
    {127,  46, 154,  26, 134,  53, 161,  19},
    { 73, 208, 100, 188,  80, 215, 120, 181},
    {167,  32, 140,  66, 174,  39, 147,  59},
    {113, 194,  86, 228, 120, 201,  93, 221},
    {134,  53, 161,  19, 127,  46, 154,  26},
    { 80, 215, 120, 181,  73, 208, 100, 188},
    {174,  39, 147,  59, 167,  32, 140,  66},
    {120, 201,  93, 221, 113, 194,  86, 228},
};
// clang-format on

// The ratios the resampler accepts: positive and finite, and no larger than a 16-bit line or
// pixel count over 1 (so that every count derived from them fits its integer).
inline constexpr double kLargestRatio = 65535.0;

// The longest line, in bytes, that the resampler accepts: a 16-bit pixel count of 6-byte pixels
// is far inside it, and byte offsets within a line fit 32 bits.
inline constexpr std::size_t kLongestLine = 0x7FFFFFFF;
// A block size beyond any memory, below the largest size_t.
inline constexpr double kLargestBlock = 4.0e18;

}  // namespace lumascan::conversion::internal
