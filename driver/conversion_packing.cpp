// The bilevel packings' output area and the packing of a line to one bit per pixel, eight
// pixels at a time without a division or a lookup per pixel.
#include "driver/conversion_packing.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "driver/conversion_internal.h"

#if MFP_AVX2_KERNELS
#include <immintrin.h>
#endif

namespace lumascan::conversion::packing {

namespace {

// Eight bytes as one 64-bit word, byte k in bits 8k..8k+7.
std::uint64_t loadEight(const std::uint8_t* bytes) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes, sizeof word);
    if constexpr (std::endian::native == std::endian::big) {
        word = __builtin_bswap64(word);
    }
    return word;
}

constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
constexpr std::uint64_t kLowBits = 0x0101010101010101ull;

// 1 in every byte of `x` that is below the same byte of `limit`, else 0: the borrow out of each
// byte of x - limit, computed for the eight bytes at once without borrows between them.
std::uint64_t bytesBelow(std::uint64_t x, std::uint64_t limit) {
    const std::uint64_t difference =
        ((x | kHighBits) - (limit & ~kHighBits)) ^ ((x ^ ~limit) & kHighBits);
    const std::uint64_t borrow = (~x & limit) | (~(x ^ limit) & difference);
    return (borrow & kHighBits) >> 7;
}

// Eight bytes of 0 or 1 (pixel k in byte k) as one packed byte with pixel 0 in the high bit:
// the multiplication moves byte k's bit to bit 63 - k, and no two of its partial products meet.
std::uint8_t gatherBits(std::uint64_t flags) {
    return static_cast<std::uint8_t>((flags * 0x8040201008040201ull) >> 56);
}

// The last partial byte of a line and the zero padding after it.
void finishLine(std::uint32_t written, unsigned partialBits, std::uint32_t partialPixels,
                std::uint8_t* line, std::uint32_t outputLineBytes) {
    if (partialPixels != 0) {
        line[written++] = static_cast<std::uint8_t>(partialBits << (8 - partialPixels));
    }
    if (written < outputLineBytes) {
        std::memset(line + written, 0, outputLineBytes - written);
    }
}

#if MFP_AVX2_KERNELS
// Whole bytes of packed flags, four at a time: the flags of each eight pixels in reverse order,
// so that the vector unit's gathering of the bytes' high bits puts pixel 0 in bit 7. Returns the
// bytes done.
MFP_AVX2 std::uint32_t packFlagsAvx2(const std::uint8_t* black, std::uint32_t wholeBytes,
                                     std::uint8_t* line) {
    const __m256i reverse = _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8,
                                             7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
    std::uint32_t byte = 0;
    for (; byte + 4 <= wholeBytes; byte += 4) {
        const __m256i flags = _mm256_shuffle_epi8(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(black + 8 * std::size_t{byte})),
            reverse);
        const auto bits =
            static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_slli_epi16(flags, 7)));
        std::memcpy(line + byte, &bits, sizeof bits);  // x86-64: byte 0 first
    }
    return byte;
}
#endif

}  // namespace

bool preparePackArea(PackArea& area, Allocator& allocator, std::uint32_t outputLineBytes,
                     std::uint32_t lineCount) {
    const std::size_t needed = std::size_t{lineCount} * outputLineBytes;
    if (area.output != nullptr && area.outputSize >= needed) {
        return true;
    }
    WorkBlock<std::uint8_t> output = allocator.zeroed<std::uint8_t>(3 * needed);
    if (output == nullptr) {
        return false;
    }
    area.output = std::move(output);
    area.outputSize = 3 * needed;
    return true;
}

std::uint32_t packedPixels(std::uint32_t outputLineBytes, std::uint32_t pixels) {
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(pixels, std::uint64_t{outputLineBytes} * 8));
}

void packLine(const std::uint8_t* source, const std::uint8_t (&limit)[8], std::uint32_t packed,
              std::uint8_t* line, std::uint32_t outputLineBytes) {
    const std::uint32_t wholeBytes = packed / 8;
    const std::uint64_t limits = loadEight(limit);
    for (std::uint32_t byte = 0; byte < wholeBytes; ++byte) {
        line[byte] = gatherBits(bytesBelow(loadEight(source + 8 * std::size_t{byte}), limits));
    }
    const std::uint8_t* rest = source + 8 * std::size_t{wholeBytes};
    unsigned bits = 0;
    for (unsigned k = 0; k < packed % 8; ++k) {
        bits = (bits << 1) | static_cast<unsigned>(rest[k] < limit[k]);
    }
    finishLine(wholeBytes, bits, packed % 8, line, outputLineBytes);
}

void packFlags(const std::uint8_t* black, std::uint32_t packed, std::uint8_t* line,
               std::uint32_t outputLineBytes, bool avx2) {
    const std::uint32_t wholeBytes = packed / 8;
    std::uint32_t byte = 0;
#if MFP_AVX2_KERNELS
    if (avx2 && internal::ProcessorHasAvx2()) {
        byte = packFlagsAvx2(black, wholeBytes, line);
    }
#else
    static_cast<void>(avx2);
#endif
    for (; byte < wholeBytes; ++byte) {
        line[byte] = gatherBits(loadEight(black + 8 * std::size_t{byte}) & kLowBits);
    }
    const std::uint8_t* rest = black + 8 * std::size_t{wholeBytes};
    unsigned bits = 0;
    for (unsigned k = 0; k < packed % 8; ++k) {
        bits = (bits << 1) | rest[k];
    }
    finishLine(wholeBytes, bits, packed % 8, line, outputLineBytes);
}

}  // namespace lumascan::conversion::packing
