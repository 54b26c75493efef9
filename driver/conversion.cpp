// The conversions of the image data path. This first build hands every step to the plain
// conversions; the fast ones replace it.
#include "driver/conversion.h"

#include "driver/conversion_reference.h"

namespace lumascan::conversion {

void StripFill(std::uint8_t* block, std::uint32_t pixelDepth, std::uint32_t linePixels,
               std::uint32_t lineCount, std::uint32_t fillPixels, bool fillAtRight) {
    reference::StripFill(block, pixelDepth, linePixels, lineCount, fillPixels, fillAtRight);
}

std::uint32_t Resample(const std::uint8_t* block, std::uint32_t sourcePixels,
                       std::uint32_t sourceLines, std::uint8_t* destination,
                       std::uint32_t destinationPixels, double xRatio, double yRatio,
                       std::uint32_t pixelDepth) {
    return reference::Resample(block, sourcePixels, sourceLines, destination, destinationPixels,
                               xRatio, yRatio, pixelDepth);
}

void Threshold(std::uint8_t* block, std::uint32_t outputLineBytes, std::uint8_t threshold,
               std::uint32_t pixels, std::uint32_t lineCount) {
    reference::Threshold(block, outputLineBytes, threshold, pixels, lineCount);
}

void OrderedDither(std::uint8_t* block, std::uint32_t outputLineBytes, std::uint32_t firstLine,
                   std::uint32_t pixels, std::uint32_t lineCount) {
    reference::OrderedDither(block, outputLineBytes, firstLine, pixels, lineCount);
}

void ErrorDiffusion(std::uint8_t* block, std::uint32_t outputLineBytes, std::uint32_t firstLine,
                    std::uint32_t pixels, std::uint32_t lineCount) {
    reference::ErrorDiffusion(block, outputLineBytes, firstLine, pixels, lineCount);
}

}  // namespace lumascan::conversion
