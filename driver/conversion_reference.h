// The conversions written plainly, straight from their formulas: the witness against which the
// fast conversions (conversion.h) are tested byte for byte. Same interface and behaviour, with
// their own process-wide work areas; not part of the library's exports.
#pragma once

#include <cstdint>

namespace lumascan::conversion::reference {

void StripFill(std::uint8_t* block, std::uint32_t pixelDepth, std::uint32_t linePixels,
               std::uint32_t lineCount, std::uint32_t fillPixels, bool fillAtRight);
std::uint32_t Resample(const std::uint8_t* block, std::uint32_t sourcePixels,
                       std::uint32_t sourceLines, std::uint8_t* destination,
                       std::uint32_t destinationPixels, double xRatio, double yRatio,
                       std::uint32_t pixelDepth);
void Threshold(std::uint8_t* block, std::uint32_t outputLineBytes, std::uint8_t threshold,
               std::uint32_t pixels, std::uint32_t lineCount);
void OrderedDither(std::uint8_t* block, std::uint32_t outputLineBytes, std::uint32_t firstLine,
                   std::uint32_t pixels, std::uint32_t lineCount);
void ErrorDiffusion(std::uint8_t* block, std::uint32_t outputLineBytes, std::uint32_t firstLine,
                    std::uint32_t pixels, std::uint32_t lineCount);

}  // namespace lumascan::conversion::reference
