// The conversions written plainly, one step of their definition at a time, in the order and with
// the types the definition gives. Kept beside the fast conversions (conversion.cpp) as the
// witness they are tested against; slow on purpose, clear above all. The resampler's line carry
// in particular is its own: it lays out the virtual source of each call (the carried lines, then
// the new ones) as one block and takes the next carry from its end, where the fast resampler
// reads the two places in turn and moves lines within its carry block.
#include "driver/conversion_reference.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

#include "driver/conversion_internal.h"

namespace lumascan::conversion::reference {

namespace {

bool usableRatio(double ratio) {
    return std::isfinite(ratio) && ratio > 0.0 && ratio <= internal::kLargestRatio;
}

// "trunc" of the definition: toward zero.
std::int64_t truncated(double value) {
    return static_cast<std::int64_t>(value);
}

// Step 1's carry block size: (N + 3) x (max(Lin, Lout) + 6), times YR and truncated when YR is
// above 1; none when that is beyond any memory.
std::optional<std::size_t> carryBlockSizeFor(std::int64_t newLines, std::size_t lineIn,
                                             std::size_t lineOut, double yRatio) {
    const std::size_t size =
        static_cast<std::size_t>(newLines + 3) * (std::max(lineIn, lineOut) + 6);
    if (yRatio <= 1.0) {
        return size;
    }
    const double scaled = static_cast<double>(size) * yRatio;
    if (scaled >= internal::kLargestBlock) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(scaled);
}

// Step 3: the output lines of a call that starts at IN with K carried and N new lines.
std::int64_t outputLineCount(std::int64_t consumed, std::int64_t carried, std::int64_t newLines,
                             double yRatio) {
    std::int64_t lines = 0;
    if (yRatio > 1.0) {
        const std::int64_t t = std::max<std::int64_t>(consumed + newLines + carried - 2, 0);
        lines = truncated(static_cast<double>(t) * yRatio) -
                truncated(static_cast<double>(consumed) * yRatio);
    } else {
        lines = truncated(static_cast<double>(consumed + newLines) * yRatio) -
                truncated(static_cast<double>(consumed) * yRatio);
    }
    return std::max<std::int64_t>(lines, 0);
}

// ---- Bilevel work areas.

// Makes the area hold `lineCount` output lines of `outputLineBytes` and the positions of
// `pixels` pixels. The first call of a scan sizes the output for three times its lines; a later
// call with more lines than that, or with more pixels, gets a larger area.
bool prepareArea(BilevelArea& area, Allocator& allocator, std::uint32_t outputLineBytes,
                 std::uint32_t pixels, std::uint32_t lineCount) {
    const std::size_t needed = std::size_t{lineCount} * outputLineBytes;
    if (area.output == nullptr || area.outputSize < needed) {
        WorkBlock<std::uint8_t> output = allocator.zeroed<std::uint8_t>(3 * needed);
        if (output == nullptr) {
            return false;
        }
        area.output = std::move(output);
        area.outputSize = 3 * needed;
    }
    if (area.byteIndex == nullptr || area.indexedPixels < pixels) {
        WorkBlock<std::uint32_t> byteIndex = allocator.zeroed<std::uint32_t>(pixels);
        WorkBlock<std::uint32_t> bitIndex = allocator.zeroed<std::uint32_t>(pixels);
        if (byteIndex == nullptr || bitIndex == nullptr) {
            return false;
        }
        for (std::uint32_t j = 0; j < pixels; ++j) {
            byteIndex[j] = j / 8;
            bitIndex[j] = j % 8;
        }
        area.byteIndex = std::move(byteIndex);
        area.bitIndex = std::move(bitIndex);
        area.indexedPixels = pixels;
    }
    return true;
}

// The pixels that have a place in an output line: a line shorter than its pixels keeps the first
// 8 x `outputLineBytes`.
std::uint32_t packedPixels(std::uint32_t outputLineBytes, std::uint32_t pixels) {
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(pixels, std::uint64_t{outputLineBytes} * 8));
}

void setBlack(std::uint8_t* line, const BilevelArea& area, std::uint32_t j) {
    line[area.byteIndex[j]] |= static_cast<std::uint8_t>(0x80 >> area.bitIndex[j]);
}

}  // namespace

void StripFill(std::uint8_t* block, std::uint32_t pixelDepth, std::uint32_t linePixels,
               std::uint32_t lineCount, std::uint32_t fillPixels, bool fillAtRight) {
    if (block == nullptr || fillPixels > linePixels) {
        return;
    }
    const std::size_t lineBytes = std::size_t{linePixels} * pixelDepth / 8;
    const std::size_t fillBytes = std::size_t{fillPixels} * pixelDepth / 8;
    const std::size_t keptBytes = lineBytes - fillBytes;
    for (std::size_t i = 0; i < lineCount; ++i) {
        const std::size_t from = i * lineBytes + (fillAtRight ? 0 : fillBytes);
        std::memmove(block + i * keptBytes, block + from, keptBytes);
    }
}

std::uint32_t Resampler::resample(const std::uint8_t* block, std::uint32_t sourcePixels,
                                  std::uint32_t sourceLines, std::uint8_t* destination,
                                  std::uint32_t destinationPixels, double xRatio, double yRatio,
                                  std::uint32_t pixelDepth) {
    // What the image path never asks is refused before anything changes.
    if (block == nullptr || destination == nullptr || sourcePixels == 0 || destinationPixels == 0 ||
        !usableRatio(xRatio) || !usableRatio(yRatio)) {
        return 0;
    }
    const std::size_t b = std::max<std::uint32_t>(1, pixelDepth / 8);
    const std::size_t lineIn = std::size_t{sourcePixels} * b;
    const std::size_t lineOut = std::size_t{destinationPixels} * b;
    if (lineIn > internal::kLongestLine || lineOut > internal::kLongestLine) {
        return 0;
    }
    const std::int64_t newLines = sourceLines;  // N

    // 1. A carry block of at least the size this call asks for; a new one starts the page.
    const std::optional<std::size_t> size = carryBlockSizeFor(newLines, lineIn, lineOut, yRatio);
    if (!size) {
        return 0;
    }
    if (carryBlock_ == nullptr || carryBlockSize_ < *size) {
        consumed_ = 0;
        produced_ = 0;
        linesInCarryBlock_ = 0;
        carryBlock_.reset();
        carryBlockSize_ = 0;
        carryBlock_ = allocator_.zeroed<std::uint8_t>(*size);
        if (carryBlock_ == nullptr) {
            return 0;
        }
        carryBlockSize_ = *size;
    }

    // 2. K carried lines: lines 0 to K - 1 of the carry block. (K can only differ from the lines
    // the block holds when the ratio changed within the page; it never counts more than those.)
    const std::int64_t carried =
        std::clamp<std::int64_t>(consumed_ - truncated(static_cast<double>(produced_) / yRatio), 0,
                                 static_cast<std::int64_t>(linesInCarryBlock_));
    const std::int64_t sourceCount = carried + newLines;

    // 3.
    const std::int64_t lines =
        sourceCount == 0 ? 0 : outputLineCount(consumed_, carried, newLines, yRatio);

    // 4. Source position, weight and byte offsets of each destination pixel, in a block of the
    // size the device family's driver uses for them, made for this call alone. Without it
    // nothing is written and the page stays where it was.
    WorkBlock<std::uint8_t> tables =
        allocator_.zeroed<std::uint8_t>((4 * std::size_t{destinationPixels} + 24) * 24);
    if (tables == nullptr) {
        return static_cast<std::uint32_t>(lines);
    }
    auto* fxTable = reinterpret_cast<double*>(tables.get());
    auto* o0Table = reinterpret_cast<std::size_t*>(fxTable + destinationPixels);
    auto* o1Table = o0Table + destinationPixels;
    for (std::uint32_t i = 0; i < destinationPixels; ++i) {
        const double x =
            std::min(static_cast<double>(i) / xRatio, static_cast<double>(sourcePixels - 1));
        const std::int64_t x0 = truncated(x);
        fxTable[i] = x - static_cast<double>(x0);
        o0Table[i] = static_cast<std::size_t>(x0) * b;
        // At the last source pixel x0 + 1 lies beyond the line; it enters with weight 0 there
        // (x is the last pixel exactly), so the edge pixel stands in for it.
        o1Table[i] = x0 + 1 < sourcePixels ? o0Table[i] + b : o0Table[i];
    }

    // The virtual source, laid out: the carried lines, then the new ones.
    const std::size_t carriedBytes = static_cast<std::size_t>(carried) * lineIn;
    const std::size_t newBytes = static_cast<std::size_t>(newLines) * lineIn;
    std::vector<std::uint8_t> source(carriedBytes + newBytes);
    std::copy_n(carryBlock_.get(), carriedBytes, source.data());
    std::copy_n(block, newBytes, source.data() + carriedBytes);
    // Virtual line v; y1 may name the line after the new ones at the end of a block, and the
    // last new line stands in for it.
    auto virtualLine = [&](std::int64_t v) {
        return source.data() + static_cast<std::size_t>(std::min(v, sourceCount - 1)) * lineIn;
    };

    // 5.
    const double firstCarried =
        static_cast<double>(truncated(static_cast<double>(produced_) / yRatio));
    for (std::int64_t j = 0; j < lines; ++j) {
        const double y = static_cast<double>(produced_ + j) / yRatio - firstCarried;
        const std::int64_t y0 = truncated(y);
        const double fy = y - static_cast<double>(y0);
        const std::uint8_t* row0 = virtualLine(y0);
        const std::uint8_t* row1 = virtualLine(y0 + 1);
        std::uint8_t* target = destination + static_cast<std::size_t>(j) * lineOut;
        for (std::uint32_t i = 0; i < destinationPixels; ++i) {
            const double fx = fxTable[i];
            const std::size_t o0 = o0Table[i];
            const std::size_t o1 = o1Table[i];
            for (std::size_t byte = 0; byte < b; ++byte) {
                const double value = (1 - fy) * fx * row0[o1 + byte] + fy * fx * row1[o1 + byte] +
                                     (1 - fy) * (1 - fx) * row0[o0 + byte] +
                                     fy * (1 - fx) * row1[o0 + byte];
                target[i * b + byte] = static_cast<std::uint8_t>(static_cast<int>(value));
            }
        }
    }

    // 6. K' = (IN + N) - trunc((OUT + M) / YR) lines go to the start of the carry block: the
    // last K' of the virtual source, which are the last K' new lines unless a block brings
    // fewer lines than the page still needs (then carried lines stay carried). A carry block
    // too small for them is replaced by one that fits; without one nothing is carried.
    std::int64_t next = std::clamp<std::int64_t>(
        consumed_ + newLines - truncated(static_cast<double>(produced_ + lines) / yRatio), 0,
        sourceCount);
    if (static_cast<std::size_t>(next) * lineIn > carryBlockSize_) {
        WorkBlock<std::uint8_t> larger =
            allocator_.zeroed<std::uint8_t>(static_cast<std::size_t>(next) * lineIn);
        if (larger != nullptr) {
            carryBlock_ = std::move(larger);
            carryBlockSize_ = static_cast<std::size_t>(next) * lineIn;
        } else {
            next = 0;
        }
    }
    const std::size_t nextBytes = static_cast<std::size_t>(next) * lineIn;
    std::copy_n(source.data() + source.size() - nextBytes, nextBytes, carryBlock_.get());
    linesInCarryBlock_ = static_cast<std::size_t>(next);
    consumed_ += newLines;
    produced_ += lines;

    // 7.
    return static_cast<std::uint32_t>(lines);
}

void Threshold::pack(std::uint8_t* block, std::uint32_t outputLineBytes, std::uint8_t threshold,
                     std::uint32_t pixels, std::uint32_t lineCount) {
    if (block == nullptr || !prepareArea(area_, allocator_, outputLineBytes, pixels, lineCount)) {
        return;
    }
    const std::uint32_t packed = packedPixels(outputLineBytes, pixels);
    for (std::size_t i = 0; i < lineCount; ++i) {
        std::uint8_t* line = area_.output.get() + i * outputLineBytes;
        std::memset(line, 0, outputLineBytes);
        const std::uint8_t* source = block + i * pixels;
        for (std::uint32_t j = 0; j < packed; ++j) {
            if (source[j] < threshold) {
                setBlack(line, area_, j);
            }
        }
    }
    std::memcpy(block, area_.output.get(), std::size_t{lineCount} * outputLineBytes);
}

void OrderedDither::pack(std::uint8_t* block, std::uint32_t outputLineBytes,
                         std::uint32_t firstLine, std::uint32_t pixels, std::uint32_t lineCount) {
    if (block == nullptr || !prepareArea(area_, allocator_, outputLineBytes, pixels, lineCount)) {
        return;
    }
    const std::uint32_t packed = packedPixels(outputLineBytes, pixels);
    for (std::uint32_t i = 0; i < lineCount; ++i) {
        const std::uint32_t n = firstLine + i;
        std::uint8_t* line = area_.output.get() + std::size_t{i} * outputLineBytes;
        std::memset(line, 0, outputLineBytes);
        const std::uint8_t* source = block + std::size_t{i} * pixels;
        for (std::uint32_t j = 0; j < packed; ++j) {
            if (source[j] < internal::kDitherMatrix[n % 8][area_.bitIndex[j]]) {
                setBlack(line, area_, j);
            }
        }
    }
    std::memcpy(block, area_.output.get(), std::size_t{lineCount} * outputLineBytes);
}

void ErrorDiffusion::pack(std::uint8_t* block, std::uint32_t outputLineBytes,
                          std::uint32_t firstLine, std::uint32_t pixels, std::uint32_t lineCount) {
    BilevelArea& area = area_;
    if (block == nullptr || !prepareArea(area, allocator_, outputLineBytes, pixels, lineCount)) {
        return;
    }
    // Two rows of errors, entry j + 1 for pixel j, zero at the start of the scan.
    if (area.errorRows[0] == nullptr || area.errorPixels < pixels) {
        WorkBlock<std::int16_t> first = allocator_.zeroed<std::int16_t>(std::size_t{pixels} + 2);
        WorkBlock<std::int16_t> second = allocator_.zeroed<std::int16_t>(std::size_t{pixels} + 2);
        if (first == nullptr || second == nullptr) {
            return;
        }
        area.errorRows[0] = std::move(first);
        area.errorRows[1] = std::move(second);
        area.errorPixels = pixels;
    }
    const std::uint32_t packed = packedPixels(outputLineBytes, pixels);
    for (std::uint32_t i = 0; i < lineCount; ++i) {
        const std::uint32_t n = firstLine + i;
        const std::int16_t* p = area.errorRows[n % 2].get();
        std::int16_t* q = area.errorRows[(n + 1) % 2].get();
        const std::uint8_t* s = block + std::size_t{i} * pixels;
        const std::uint8_t* next = i + 1 < lineCount ? s + pixels : s;
        std::uint8_t* line = area.output.get() + std::size_t{i} * outputLineBytes;
        std::memset(line, 0, outputLineBytes);
        for (std::uint32_t j = 0; j < pixels; ++j) {
            const bool last = j + 1 == pixels;
            // 1. The error diffused into this pixel (at the right edge P[j] stands in for the
            // entries beyond it).
            const int p1 = last ? p[j] : p[j + 1];
            const int p2 = last ? p[j] : p[j + 2];
            int e = (p[j] + 5 * p1 + 3 * p2 + 7 * q[j]) >> 4;
            // 2. No diffusion across a sharp edge; beyond the right edge the edge pixel repeats.
            const int sj = s[j];
            const int sj1 = last ? s[j] : s[j + 1];
            const int nj = next[j];
            const int nj1 = last ? next[j] : next[j + 1];
            const int activity =
                std::abs(sj - sj1) + std::abs(sj - nj) + std::abs(nj1 - nj) + std::abs(nj1 - sj1);
            if (activity > 70) {
                e = 0;
            }
            // 3.
            const int v = std::clamp(sj + e, 0, 255);
            // 4.
            int error = 0;
            if (v < 128) {
                if (j < packed) {
                    setBlack(line, area, j);
                }
                error = v;
            } else {
                error = v - 255;
            }
            q[j + 1] = static_cast<std::int16_t>(error);
        }
    }
    std::memcpy(block, area.output.get(), std::size_t{lineCount} * outputLineBytes);
}

}  // namespace lumascan::conversion::reference
