// The conversions that turn the device's lines into the caller's image, each working in place on
// the block of lines just taken from the image ring: strip the alignment fill, resample to the
// caller's pixels and lines, and pack bilevel images to one bit per pixel.
//
// The four steps with a work area keep it, and their counters, from the first call of a scan
// until they are called with a null block, which releases it and resets the state. The work
// areas are process-wide: one set per process, as there is one scan per process at a time.
#pragma once

#include <cstdint>

namespace lumascan::conversion {

// Removes `fillPixels` of the `linePixels` of each of `lineCount` lines and packs the lines one
// after the other: from the right end of each line when `fillAtRight` is set (scan method 0),
// otherwise from the left end.
void StripFill(std::uint8_t* block, std::uint32_t pixelDepth, std::uint32_t linePixels,
               std::uint32_t lineCount, std::uint32_t fillPixels, bool fillAtRight);

// Resamples `sourceLines` lines of `sourcePixels` pixels, continuing the page from the earlier
// calls (the last source lines are carried over), into `destination` at `destinationPixels`
// pixels per line, with the horizontal and vertical ratios given. Returns the number of lines
// written. A null `block` releases the carry block and resets the counters.
std::uint32_t Resample(const std::uint8_t* block, std::uint32_t sourcePixels,
                       std::uint32_t sourceLines, std::uint8_t* destination,
                       std::uint32_t destinationPixels, double xRatio, double yRatio,
                       std::uint32_t pixelDepth);

// Pack 8-bit gray lines to one bit per pixel (1 = black, most significant bit first) in place,
// each output line `outputLineBytes` long. A null `block` releases the work area.
void Threshold(std::uint8_t* block, std::uint32_t outputLineBytes, std::uint8_t threshold,
               std::uint32_t pixels, std::uint32_t lineCount);
void OrderedDither(std::uint8_t* block, std::uint32_t outputLineBytes, std::uint32_t firstLine,
                   std::uint32_t pixels, std::uint32_t lineCount);
void ErrorDiffusion(std::uint8_t* block, std::uint32_t outputLineBytes, std::uint32_t firstLine,
                    std::uint32_t pixels, std::uint32_t lineCount);

}  // namespace lumascan::conversion
