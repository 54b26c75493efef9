// What the three bilevel packings share: their output area and the packing of one line to one
// bit per pixel (1 = black, pixel 0 in the high bit of byte 0, the rest of the line 0).
#pragma once

#include <cstddef>
#include <cstdint>

#include "driver/conversion_memory.h"

namespace lumascan::conversion::packing {

// The packed lines of one call, before they are copied back over the block.
struct PackArea {
    WorkBlock<std::uint8_t> output;
    std::size_t outputSize = 0;
};

// The output area: three times the lines of the first call of a scan, larger when a later call
// brings more. False when it cannot be had (the lines then stay unpacked).
bool preparePackArea(PackArea& area, Allocator& allocator, std::uint32_t outputLineBytes,
                     std::uint32_t lineCount);

// The pixels of a line that are packed: all of them, or as many as the output line holds.
std::uint32_t packedPixels(std::uint32_t outputLineBytes, std::uint32_t pixels);

// Pixel j is black when source[j] < limit[j mod 8].
void packLine(const std::uint8_t* source, const std::uint8_t (&limit)[8], std::uint32_t packed,
              std::uint8_t* line, std::uint32_t outputLineBytes);
// Pixel j is black when black[j] is 1 (each flag 0 or 1); with the AVX2 kernel when `avx2` is
// set and the processor has it.
void packFlags(const std::uint8_t* black, std::uint32_t packed, std::uint8_t* line,
               std::uint32_t outputLineBytes, bool avx2);

}  // namespace lumascan::conversion::packing
