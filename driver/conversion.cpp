// The conversions of the image data path, built for speed: strip fill, the bilinear resampler
// with its carry block, the threshold and the ordered dither (the error diffusion has a source of
// its own, conversion_diffusion.cpp). They deliver exactly the bytes of the
// plain conversions (conversion_reference.cpp) that follow the formulas one by one; every
// shortcut here computes the same doubles in the same order, or the same integers, and the tests
// compare the two byte for byte.
#include "driver/conversion.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <utility>

#include "driver/conversion_internal.h"
#include "driver/conversion_packing.h"

namespace lumascan::conversion {

namespace {

bool usableRatio(double ratio) {
    return std::isfinite(ratio) && ratio > 0.0 && ratio <= internal::kLargestRatio;
}

// The per-pixel tables an output line is made with.
struct LineTables {
    const double* fx;
    const double* oneMinusFx;
    const std::uint32_t* offset0;
    const std::uint32_t* offset1;
    double* weights;
    bool onWholePixels;
};

// One output line between source rows `row0` (weight 1 - fy) and `row1` (weight fy).
//
// The plain formula is (1-fy)*fx*a + fy*fx*b + (1-fy)*(1-fx)*c + fy*(1-fx)*d, summed left to
// right, with a, b the right-hand pixels of the two rows and c, d the left-hand ones. Its four
// weights depend on the pixel only, so they are formed once per pixel (the same products) and
// shared by the pixel's bytes. When fy is 0 the terms of row1 are exactly +0 (0 times a finite
// number), and adding +0 to a non-negative sum changes nothing: the line is fx*a + (1-fx)*c.
template <std::size_t B>
void interpolateLine(const LineTables& tables, const std::uint8_t* row0, const std::uint8_t* row1,
                     double fy, std::uint8_t* target, std::uint32_t pixels) {
    const double* fx = tables.fx;
    const double* oneMinusFx = tables.oneMinusFx;
    const std::uint32_t* offset0 = tables.offset0;
    const std::uint32_t* offset1 = tables.offset1;
    if (tables.onWholePixels) {
        // fx = 0: the terms of the right-hand pixels are +0, the left-hand weights are 1 - fy
        // and fy (times 1 - 0 = 1, exactly); with fy = 0 too the value is the source byte.
        if (fy == 0.0) {
            for (std::uint32_t i = 0; i < pixels; ++i) {
                std::memcpy(target + i * B, row0 + offset0[i], B);
            }
            return;
        }
        const double oneMinusFy = 1 - fy;
        for (std::uint32_t i = 0; i < pixels; ++i) {
            const std::uint8_t* c = row0 + offset0[i];
            const std::uint8_t* d = row1 + offset0[i];
            for (std::size_t k = 0; k < B; ++k) {
                const double value = oneMinusFy * c[k] + fy * d[k];
                target[i * B + k] = static_cast<std::uint8_t>(static_cast<int>(value));
            }
        }
        return;
    }
    if (fy == 0.0) {
        for (std::uint32_t i = 0; i < pixels; ++i) {
            const double wa = fx[i];
            const double wc = oneMinusFx[i];
            const std::uint8_t* a = row0 + offset1[i];
            const std::uint8_t* c = row0 + offset0[i];
            for (std::size_t k = 0; k < B; ++k) {
                const double value = wa * a[k] + wc * c[k];
                target[i * B + k] = static_cast<std::uint8_t>(static_cast<int>(value));
            }
        }
        return;
    }
    const double oneMinusFy = 1 - fy;
    if constexpr (B == 1) {
        for (std::uint32_t i = 0; i < pixels; ++i) {
            const double value = oneMinusFy * fx[i] * row0[offset1[i]] +
                                 fy * fx[i] * row1[offset1[i]] +
                                 oneMinusFy * oneMinusFx[i] * row0[offset0[i]] +
                                 fy * oneMinusFx[i] * row1[offset0[i]];
            target[i] = static_cast<std::uint8_t>(static_cast<int>(value));
        }
        return;
    }
    double* weights = tables.weights;
    for (std::uint32_t i = 0; i < pixels; ++i) {
        weights[4 * i + 0] = oneMinusFy * fx[i];
        weights[4 * i + 1] = fy * fx[i];
        weights[4 * i + 2] = oneMinusFy * oneMinusFx[i];
        weights[4 * i + 3] = fy * oneMinusFx[i];
    }
    for (std::uint32_t i = 0; i < pixels; ++i) {
        const double* w = weights + 4 * i;
        const std::uint8_t* a = row0 + offset1[i];
        const std::uint8_t* b = row1 + offset1[i];
        const std::uint8_t* c = row0 + offset0[i];
        const std::uint8_t* d = row1 + offset0[i];
        for (std::size_t k = 0; k < B; ++k) {
            const double value = w[0] * a[k] + w[1] * b[k] + w[2] * c[k] + w[3] * d[k];
            target[i * B + k] = static_cast<std::uint8_t>(static_cast<int>(value));
        }
    }
}

using LineInterpolator = void (*)(const LineTables&, const std::uint8_t*, const std::uint8_t*,
                                  double, std::uint8_t*, std::uint32_t);

LineInterpolator interpolatorFor(std::size_t b) {
    switch (b) {
        case 1:
            return interpolateLine<1>;
        case 2:
            return interpolateLine<2>;
        case 3:
            return interpolateLine<3>;
        case 6:
            return interpolateLine<6>;
        default:
            return nullptr;
    }
}

// Any other pixel size: the same arithmetic with the byte count at run time.
void interpolateLineAnySize(const LineTables& tables, const std::uint8_t* row0,
                            const std::uint8_t* row1, double fy, std::uint8_t* target,
                            std::uint32_t pixels, std::size_t b) {
    const double oneMinusFy = 1 - fy;
    for (std::uint32_t i = 0; i < pixels; ++i) {
        const double fx = tables.fx[i];
        const double oneMinusFx = tables.oneMinusFx[i];
        const double w0 = oneMinusFy * fx;
        const double w1 = fy * fx;
        const double w2 = oneMinusFy * oneMinusFx;
        const double w3 = fy * oneMinusFx;
        const std::uint8_t* a = row0 + tables.offset1[i];
        const std::uint8_t* bb = row1 + tables.offset1[i];
        const std::uint8_t* c = row0 + tables.offset0[i];
        const std::uint8_t* d = row1 + tables.offset0[i];
        for (std::size_t k = 0; k < b; ++k) {
            const double value = w0 * a[k] + w1 * bb[k] + w2 * c[k] + w3 * d[k];
            target[i * b + k] = static_cast<std::uint8_t>(static_cast<int>(value));
        }
    }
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
    if (fillBytes == 0) {
        return;
    }
    const std::size_t skip = fillAtRight ? 0 : fillBytes;
    // Line i moves towards the start of the block by i x fill bytes (plus the fill at the left
    // end): while that distance is shorter than the line, source and target overlap and need a
    // move; further down a plain copy serves.
    for (std::size_t i = 0; i < lineCount; ++i) {
        std::uint8_t* to = block + i * keptBytes;
        const std::uint8_t* from = block + i * lineBytes + skip;
        if (to == from) {
            continue;
        }
        if (static_cast<std::size_t>(from - to) >= keptBytes) {
            std::memcpy(to, from, keptBytes);
        } else {
            std::memmove(to, from, keptBytes);
        }
    }
}

// Builds the per-pixel tables unless those of the last call fit. Offsets are 32-bit; resample()
// refuses lines too long for them.
bool Resampler::prepareTables(std::uint32_t sourcePixels, std::uint32_t destinationPixels,
                              double xRatio, std::size_t b) {
    Tables& tables = tables_;
    if (tables.fx != nullptr && tables.pixels == destinationPixels &&
        tables.sourcePixels == sourcePixels && tables.bytesPerPixel == b &&
        tables.ratio == xRatio) {
        return true;
    }
    tables = {};
    Tables made;
    made.fx = allocator_.zeroed<double>(destinationPixels);
    made.oneMinusFx = allocator_.zeroed<double>(destinationPixels);
    made.offset0 = allocator_.zeroed<std::uint32_t>(destinationPixels);
    made.offset1 = allocator_.zeroed<std::uint32_t>(destinationPixels);
    made.weights = allocator_.zeroed<double>(4 * std::size_t{destinationPixels});
    if (made.fx == nullptr || made.oneMinusFx == nullptr || made.offset0 == nullptr ||
        made.offset1 == nullptr || made.weights == nullptr) {
        return false;
    }
    double* fx = made.fx.get();
    for (std::uint32_t i = 0; i < destinationPixels; ++i) {
        const double x =
            std::min(static_cast<double>(i) / xRatio, static_cast<double>(sourcePixels - 1));
        const std::int64_t x0 = static_cast<std::int64_t>(x);
        fx[i] = x - static_cast<double>(x0);
        made.oneMinusFx[i] = 1 - fx[i];
        made.offset0[i] = static_cast<std::uint32_t>(static_cast<std::size_t>(x0) * b);
        // At the last source pixel x0 + 1 lies beyond the line; it enters with weight 0 there,
        // so the edge pixel stands in for it.
        made.offset1[i] = x0 + 1 < sourcePixels ? made.offset0[i] + static_cast<std::uint32_t>(b)
                                                : made.offset0[i];
    }
    made.pixels = destinationPixels;
    made.sourcePixels = sourcePixels;
    made.bytesPerPixel = b;
    made.ratio = xRatio;
    made.onWholePixels = std::all_of(fx, fx + destinationPixels, [](double f) { return f == 0.0; });
    tables = std::move(made);
    return true;
}

std::uint32_t Resampler::resample(const std::uint8_t* block, std::uint32_t sourcePixels,
                                  std::uint32_t sourceLines, std::uint8_t* destination,
                                  std::uint32_t destinationPixels, double xRatio, double yRatio,
                                  std::uint32_t pixelDepth) {
    if (block == nullptr || destination == nullptr || sourcePixels == 0 || destinationPixels == 0 ||
        !usableRatio(xRatio) || !usableRatio(yRatio)) {
        return 0;
    }
    const std::int64_t n = sourceLines;
    const std::size_t b = std::max<std::uint32_t>(1, pixelDepth / 8);
    const std::size_t lineIn = std::size_t{sourcePixels} * b;
    const std::size_t lineOut = std::size_t{destinationPixels} * b;
    if (lineIn > internal::kLongestLine || lineOut > internal::kLongestLine) {
        return 0;
    }

    // The carry block; a new one starts the page's counters again.
    std::size_t carrySize = (std::size_t{sourceLines} + 3) * (std::max(lineIn, lineOut) + 6);
    if (yRatio > 1.0) {
        const double scaled = static_cast<double>(carrySize) * yRatio;
        if (scaled >= internal::kLargestBlock) {
            return 0;  // no such block can be had
        }
        carrySize = static_cast<std::size_t>(scaled);
    }
    if (carry_ == nullptr || carrySize_ < carrySize) {
        carry_.reset();
        carrySize_ = 0;
        linesIn_ = 0;
        linesOut_ = 0;
        carriedLines_ = 0;
        carry_ = allocator_.zeroed<std::uint8_t>(carrySize);
        if (carry_ == nullptr) {
            return 0;
        }
        carrySize_ = carrySize;
    }
    const std::int64_t in = linesIn_;
    const std::int64_t out = linesOut_;
    std::int64_t k = in - static_cast<std::int64_t>(static_cast<double>(out) / yRatio);
    k = std::clamp<std::int64_t>(k, 0, carriedLines_);
    const std::int64_t virtualLines = k + n;

    std::int64_t m = 0;
    if (yRatio > 1.0) {
        const std::int64_t t = std::max<std::int64_t>(0, in + n + k - 2);
        m = static_cast<std::int64_t>(static_cast<double>(t) * yRatio) -
            static_cast<std::int64_t>(static_cast<double>(in) * yRatio);
    } else {
        m = static_cast<std::int64_t>(static_cast<double>(in + n) * yRatio) -
            static_cast<std::int64_t>(static_cast<double>(in) * yRatio);
    }
    if (m < 0 || virtualLines == 0) {
        m = 0;
    }

    if (!prepareTables(sourcePixels, destinationPixels, xRatio, b)) {
        // Nothing written, the page does not advance; the caller still learns the line count.
        return static_cast<std::uint32_t>(m);
    }

    // y1 may name the line after the new lines at the end of a block; the last new line stands
    // in for it (and for any line beyond the source).
    const double carriedStart =
        static_cast<double>(static_cast<std::int64_t>(static_cast<double>(out) / yRatio));
    std::uint8_t* const carried = carry_.get();
    auto row = [&](std::int64_t v) -> const std::uint8_t* {
        v = std::min(v, virtualLines - 1);
        if (v < k) {
            return carried + static_cast<std::size_t>(v) * lineIn;
        }
        return block + static_cast<std::size_t>(v - k) * lineIn;
    };
    const LineTables tables{tables_.fx.get(),      tables_.oneMinusFx.get(), tables_.offset0.get(),
                            tables_.offset1.get(), tables_.weights.get(),    tables_.onWholePixels};
    const LineInterpolator interpolate = interpolatorFor(b);
    for (std::int64_t j = 0; j < m; ++j) {
        const double y = static_cast<double>(out + j) / yRatio - carriedStart;
        const std::int64_t y0 = static_cast<std::int64_t>(y);
        const double fy = y - static_cast<double>(y0);
        std::uint8_t* target = destination + static_cast<std::size_t>(j) * lineOut;
        if (interpolate != nullptr) {
            interpolate(tables, row(y0), row(y0 + 1), fy, target, destinationPixels);
        } else {
            interpolateLineAnySize(tables, row(y0), row(y0 + 1), fy, target, destinationPixels, b);
        }
    }

    // Carry the source lines the next block still needs: the last K' lines of the virtual
    // source (normally all among the new lines).
    std::int64_t kept = in + n - static_cast<std::int64_t>(static_cast<double>(out + m) / yRatio);
    kept = std::clamp<std::int64_t>(kept, 0, virtualLines);
    std::uint8_t* target = carried;
    WorkBlock<std::uint8_t> larger;
    if (static_cast<std::size_t>(kept) * lineIn > carrySize_) {
        larger = allocator_.zeroed<std::uint8_t>(static_cast<std::size_t>(kept) * lineIn);
        if (larger == nullptr) {
            kept = 0;
        } else {
            target = larger.get();
        }
    }
    const std::int64_t firstKept = virtualLines - kept;
    for (std::int64_t v = firstKept; v < virtualLines; ++v) {
        std::memmove(target + static_cast<std::size_t>(v - firstKept) * lineIn, row(v), lineIn);
    }
    if (larger != nullptr) {
        carry_ = std::move(larger);
        carrySize_ = static_cast<std::size_t>(kept) * lineIn;
    }
    carriedLines_ = static_cast<std::uint32_t>(kept);
    linesIn_ = static_cast<std::uint32_t>(in + n);
    linesOut_ = static_cast<std::uint32_t>(out + m);
    return static_cast<std::uint32_t>(m);
}

void Threshold::pack(std::uint8_t* block, std::uint32_t outputLineBytes, std::uint8_t threshold,
                     std::uint32_t pixels, std::uint32_t lineCount) {
    if (block == nullptr ||
        !packing::preparePackArea(area_, allocator_, outputLineBytes, lineCount)) {
        return;
    }
    std::uint8_t limit[8];
    std::fill(std::begin(limit), std::end(limit), threshold);
    const std::uint32_t packed = packing::packedPixels(outputLineBytes, pixels);
    std::uint8_t* output = area_.output.get();
    for (std::size_t i = 0; i < lineCount; ++i) {
        packing::packLine(block + i * pixels, limit, packed, output + i * outputLineBytes,
                          outputLineBytes);
    }
    std::memcpy(block, output, std::size_t{lineCount} * outputLineBytes);
}

void OrderedDither::pack(std::uint8_t* block, std::uint32_t outputLineBytes,
                         std::uint32_t firstLine, std::uint32_t pixels, std::uint32_t lineCount) {
    if (block == nullptr ||
        !packing::preparePackArea(area_, allocator_, outputLineBytes, lineCount)) {
        return;
    }
    const std::uint32_t packed = packing::packedPixels(outputLineBytes, pixels);
    std::uint8_t* output = area_.output.get();
    for (std::uint32_t i = 0; i < lineCount; ++i) {
        const std::uint32_t n = firstLine + i;
        packing::packLine(block + std::size_t{i} * pixels, internal::kDitherMatrix[n % 8], packed,
                          output + std::size_t{i} * outputLineBytes, outputLineBytes);
    }
    std::memcpy(block, output, std::size_t{lineCount} * outputLineBytes);
}

}  // namespace lumascan::conversion
