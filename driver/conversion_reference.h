// The conversions written plainly, straight from their definitions: the witness against which
// the fast conversions (conversion.h) are tested byte for byte. The same objects and behaviour,
// each with its own work areas; built into a library of their own for the tests and benchmarks,
// not into the driver.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "driver/conversion_memory.h"

namespace lumascan::conversion::reference {

void StripFill(std::uint8_t* block, std::uint32_t pixelDepth, std::uint32_t linePixels,
               std::uint32_t lineCount, std::uint32_t fillPixels, bool fillAtRight);

class Resampler {
public:
    std::uint32_t resample(const std::uint8_t* block, std::uint32_t sourcePixels,
                           std::uint32_t sourceLines, std::uint8_t* destination,
                           std::uint32_t destinationPixels, double xRatio, double yRatio,
                           std::uint32_t pixelDepth);
    void failAllocationsAfter(int successes) { allocator_.failAfter(successes); }

private:
    Allocator allocator_;
    // The carry block of the definition: its lines (at its start) and its size, which decides
    // when a call starts the page again.
    WorkBlock<std::uint8_t> carryBlock_;
    std::size_t carryBlockSize_ = 0;
    std::size_t linesInCarryBlock_ = 0;
    std::int64_t consumed_ = 0;  // IN
    std::int64_t produced_ = 0;  // OUT
};

// The bilevel steps' work area: the packed output lines and, per pixel, its byte and bit in an
// output line; the error diffusion's two error rows.
struct BilevelArea {
    WorkBlock<std::uint8_t> output;
    std::size_t outputSize = 0;
    WorkBlock<std::uint32_t> byteIndex;  // j / 8
    WorkBlock<std::uint32_t> bitIndex;   // j mod 8
    std::uint32_t indexedPixels = 0;
    WorkBlock<std::int16_t> errorRows[2];
    std::uint32_t errorPixels = 0;
};

class Threshold {
public:
    void pack(std::uint8_t* block, std::uint32_t outputLineBytes, std::uint8_t threshold,
              std::uint32_t pixels, std::uint32_t lineCount);
    void failAllocationsAfter(int successes) { allocator_.failAfter(successes); }

private:
    Allocator allocator_;
    BilevelArea area_;
};

class OrderedDither {
public:
    void pack(std::uint8_t* block, std::uint32_t outputLineBytes, std::uint32_t firstLine,
              std::uint32_t pixels, std::uint32_t lineCount);
    void failAllocationsAfter(int successes) { allocator_.failAfter(successes); }

private:
    Allocator allocator_;
    BilevelArea area_;
};

class ErrorDiffusion {
public:
    void pack(std::uint8_t* block, std::uint32_t outputLineBytes, std::uint32_t firstLine,
              std::uint32_t pixels, std::uint32_t lineCount);
    void failAllocationsAfter(int successes) { allocator_.failAfter(successes); }

private:
    Allocator allocator_;
    BilevelArea area_;
};

}  // namespace lumascan::conversion::reference
