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

#include "driver/conversion_internal.h"
#include "driver/conversion_packing.h"

namespace lumascan::conversion {

namespace {

using internal::AllocateZeroed;
using internal::Release;

template <typename T>
T* allocateArray(std::size_t count) {
    return static_cast<T*>(AllocateZeroed(count * sizeof(T)));
}

bool usableRatio(double ratio) {
    return std::isfinite(ratio) && ratio > 0.0 && ratio <= internal::kLargestRatio;
}

// ---- Resampler state: the carry block, the page's counters, and the per-pixel tables, which
// depend only on the line geometry and are kept while it stays the same.

struct Resampler {
    std::uint8_t* carry = nullptr;
    std::size_t carrySize = 0;
    std::uint32_t linesIn = 0;       // IN: source lines consumed on this page
    std::uint32_t linesOut = 0;      // OUT: lines produced on this page
    std::uint32_t carriedLines = 0;  // source lines held in the carry block

    // Per destination pixel: fx, 1 - fx, and the byte offsets of the two source pixels.
    double* fx = nullptr;
    double* oneMinusFx = nullptr;
    std::uint32_t* offset0 = nullptr;
    std::uint32_t* offset1 = nullptr;
    // Per destination pixel of the current line: the four weights of the bilinear formula.
    double* weights = nullptr;
    std::uint32_t tablePixels = 0;
    std::uint32_t tableSourcePixels = 0;
    std::size_t tableBytesPerPixel = 0;
    double tableRatio = 0.0;
    bool onWholePixels = false;  // every fx is 0: each destination pixel lies on a source pixel
};

Resampler gResampler;

void releaseTables() {
    Release(gResampler.fx);
    Release(gResampler.oneMinusFx);
    Release(gResampler.offset0);
    Release(gResampler.offset1);
    Release(gResampler.weights);
    gResampler.fx = nullptr;
    gResampler.oneMinusFx = nullptr;
    gResampler.offset0 = nullptr;
    gResampler.offset1 = nullptr;
    gResampler.weights = nullptr;
    gResampler.tablePixels = 0;
}

void releaseResampler() {
    releaseTables();
    Release(gResampler.carry);
    gResampler = {};
}

// Builds the per-pixel tables unless those of the last call fit. Offsets are 32-bit; Resample
// refuses lines too long for them.
bool prepareTables(std::uint32_t sourcePixels, std::uint32_t destinationPixels, double xRatio,
                   std::size_t b) {
    if (gResampler.fx != nullptr && gResampler.tablePixels == destinationPixels &&
        gResampler.tableSourcePixels == sourcePixels && gResampler.tableBytesPerPixel == b &&
        gResampler.tableRatio == xRatio) {
        return true;
    }
    releaseTables();
    auto* fx = allocateArray<double>(destinationPixels);
    auto* oneMinusFx = allocateArray<double>(destinationPixels);
    auto* offset0 = allocateArray<std::uint32_t>(destinationPixels);
    auto* offset1 = allocateArray<std::uint32_t>(destinationPixels);
    auto* weights = allocateArray<double>(4 * std::size_t{destinationPixels});
    if (fx == nullptr || oneMinusFx == nullptr || offset0 == nullptr || offset1 == nullptr ||
        weights == nullptr) {
        Release(fx);
        Release(oneMinusFx);
        Release(offset0);
        Release(offset1);
        Release(weights);
        return false;
    }
    for (std::uint32_t i = 0; i < destinationPixels; ++i) {
        const double x =
            std::min(static_cast<double>(i) / xRatio, static_cast<double>(sourcePixels - 1));
        const std::int64_t x0 = static_cast<std::int64_t>(x);
        fx[i] = x - static_cast<double>(x0);
        oneMinusFx[i] = 1 - fx[i];
        offset0[i] = static_cast<std::uint32_t>(static_cast<std::size_t>(x0) * b);
        // At the last source pixel x0 + 1 lies beyond the line; it enters with weight 0 there,
        // so the edge pixel stands in for it.
        offset1[i] =
            x0 + 1 < sourcePixels ? offset0[i] + static_cast<std::uint32_t>(b) : offset0[i];
    }
    gResampler.fx = fx;
    gResampler.oneMinusFx = oneMinusFx;
    gResampler.offset0 = offset0;
    gResampler.offset1 = offset1;
    gResampler.weights = weights;
    gResampler.tablePixels = destinationPixels;
    gResampler.tableSourcePixels = sourcePixels;
    gResampler.tableBytesPerPixel = b;
    gResampler.tableRatio = xRatio;
    gResampler.onWholePixels =
        std::all_of(fx, fx + destinationPixels, [](double f) { return f == 0.0; });
    return true;
}

// One output line between source rows `row0` (weight 1 - fy) and `row1` (weight fy).
//
// The plain formula is (1-fy)*fx*a + fy*fx*b + (1-fy)*(1-fx)*c + fy*(1-fx)*d, summed left to
// right, with a, b the right-hand pixels of the two rows and c, d the left-hand ones. Its four
// weights depend on the pixel only, so they are formed once per pixel (the same products) and
// shared by the pixel's bytes. When fy is 0 the terms of row1 are exactly +0 (0 times a finite
// number), and adding +0 to a non-negative sum changes nothing: the line is fx*a + (1-fx)*c.
template <std::size_t B>
void interpolateLine(const std::uint8_t* row0, const std::uint8_t* row1, double fy,
                     std::uint8_t* target, std::uint32_t pixels) {
    const double* fx = gResampler.fx;
    const double* oneMinusFx = gResampler.oneMinusFx;
    const std::uint32_t* offset0 = gResampler.offset0;
    const std::uint32_t* offset1 = gResampler.offset1;
    if (gResampler.onWholePixels) {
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
    double* weights = gResampler.weights;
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

using LineInterpolator = void (*)(const std::uint8_t*, const std::uint8_t*, double, std::uint8_t*,
                                  std::uint32_t);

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
void interpolateLineAnySize(const std::uint8_t* row0, const std::uint8_t* row1, double fy,
                            std::uint8_t* target, std::uint32_t pixels, std::size_t b) {
    const double oneMinusFy = 1 - fy;
    for (std::uint32_t i = 0; i < pixels; ++i) {
        const double fx = gResampler.fx[i];
        const double oneMinusFx = gResampler.oneMinusFx[i];
        const double w0 = oneMinusFy * fx;
        const double w1 = fy * fx;
        const double w2 = oneMinusFy * oneMinusFx;
        const double w3 = fy * oneMinusFx;
        const std::uint8_t* a = row0 + gResampler.offset1[i];
        const std::uint8_t* bb = row1 + gResampler.offset1[i];
        const std::uint8_t* c = row0 + gResampler.offset0[i];
        const std::uint8_t* d = row1 + gResampler.offset0[i];
        for (std::size_t k = 0; k < b; ++k) {
            const double value = w0 * a[k] + w1 * bb[k] + w2 * c[k] + w3 * d[k];
            target[i * b + k] = static_cast<std::uint8_t>(static_cast<int>(value));
        }
    }
}

// ---- The threshold's and the ordered dither's output areas.

packing::PackArea gThresholdArea;
packing::PackArea gDitherArea;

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

std::uint32_t Resample(const std::uint8_t* block, std::uint32_t sourcePixels,
                       std::uint32_t sourceLines, std::uint8_t* destination,
                       std::uint32_t destinationPixels, double xRatio, double yRatio,
                       std::uint32_t pixelDepth) {
    if (block == nullptr) {
        releaseResampler();
        return 0;
    }
    if (destination == nullptr || sourcePixels == 0 || destinationPixels == 0 ||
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
    if (gResampler.carry == nullptr || gResampler.carrySize < carrySize) {
        Release(gResampler.carry);
        gResampler.carry = nullptr;
        gResampler.carrySize = 0;
        gResampler.linesIn = 0;
        gResampler.linesOut = 0;
        gResampler.carriedLines = 0;
        gResampler.carry = static_cast<std::uint8_t*>(AllocateZeroed(carrySize));
        if (gResampler.carry == nullptr) {
            return 0;
        }
        gResampler.carrySize = carrySize;
    }
    const std::int64_t in = gResampler.linesIn;
    const std::int64_t out = gResampler.linesOut;
    std::int64_t k = in - static_cast<std::int64_t>(static_cast<double>(out) / yRatio);
    k = std::clamp<std::int64_t>(k, 0, gResampler.carriedLines);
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
    auto row = [&](std::int64_t v) -> const std::uint8_t* {
        v = std::min(v, virtualLines - 1);
        if (v < k) {
            return gResampler.carry + static_cast<std::size_t>(v) * lineIn;
        }
        return block + static_cast<std::size_t>(v - k) * lineIn;
    };
    const LineInterpolator interpolate = interpolatorFor(b);
    for (std::int64_t j = 0; j < m; ++j) {
        const double y = static_cast<double>(out + j) / yRatio - carriedStart;
        const std::int64_t y0 = static_cast<std::int64_t>(y);
        const double fy = y - static_cast<double>(y0);
        std::uint8_t* target = destination + static_cast<std::size_t>(j) * lineOut;
        if (interpolate != nullptr) {
            interpolate(row(y0), row(y0 + 1), fy, target, destinationPixels);
        } else {
            interpolateLineAnySize(row(y0), row(y0 + 1), fy, target, destinationPixels, b);
        }
    }

    // Carry the source lines the next block still needs: the last K' lines of the virtual
    // source (normally all among the new lines).
    std::int64_t kept = in + n - static_cast<std::int64_t>(static_cast<double>(out + m) / yRatio);
    kept = std::clamp<std::int64_t>(kept, 0, virtualLines);
    std::uint8_t* target = gResampler.carry;
    std::uint8_t* larger = nullptr;
    if (static_cast<std::size_t>(kept) * lineIn > gResampler.carrySize) {
        larger =
            static_cast<std::uint8_t*>(AllocateZeroed(static_cast<std::size_t>(kept) * lineIn));
        if (larger == nullptr) {
            kept = 0;
        } else {
            target = larger;
        }
    }
    const std::int64_t firstKept = virtualLines - kept;
    for (std::int64_t v = firstKept; v < virtualLines; ++v) {
        std::memmove(target + static_cast<std::size_t>(v - firstKept) * lineIn, row(v), lineIn);
    }
    if (larger != nullptr) {
        Release(gResampler.carry);
        gResampler.carry = larger;
        gResampler.carrySize = static_cast<std::size_t>(kept) * lineIn;
    }
    gResampler.carriedLines = static_cast<std::uint32_t>(kept);
    gResampler.linesIn = static_cast<std::uint32_t>(in + n);
    gResampler.linesOut = static_cast<std::uint32_t>(out + m);
    return static_cast<std::uint32_t>(m);
}

void Threshold(std::uint8_t* block, std::uint32_t outputLineBytes, std::uint8_t threshold,
               std::uint32_t pixels, std::uint32_t lineCount) {
    if (block == nullptr) {
        packing::releasePackArea(gThresholdArea);
        return;
    }
    if (!packing::preparePackArea(gThresholdArea, outputLineBytes, lineCount)) {
        return;
    }
    std::uint8_t limit[8];
    std::fill(std::begin(limit), std::end(limit), threshold);
    const std::uint32_t packed = packing::packedPixels(outputLineBytes, pixels);
    for (std::size_t i = 0; i < lineCount; ++i) {
        packing::packLine(block + i * pixels, limit, packed,
                          gThresholdArea.output + i * outputLineBytes, outputLineBytes);
    }
    std::memcpy(block, gThresholdArea.output, std::size_t{lineCount} * outputLineBytes);
}

void OrderedDither(std::uint8_t* block, std::uint32_t outputLineBytes, std::uint32_t firstLine,
                   std::uint32_t pixels, std::uint32_t lineCount) {
    if (block == nullptr) {
        packing::releasePackArea(gDitherArea);
        return;
    }
    if (!packing::preparePackArea(gDitherArea, outputLineBytes, lineCount)) {
        return;
    }
    const std::uint32_t packed = packing::packedPixels(outputLineBytes, pixels);
    for (std::uint32_t i = 0; i < lineCount; ++i) {
        const std::uint32_t n = firstLine + i;
        packing::packLine(block + std::size_t{i} * pixels, internal::kDitherMatrix[n % 8], packed,
                          gDitherArea.output + std::size_t{i} * outputLineBytes, outputLineBytes);
    }
    std::memcpy(block, gDitherArea.output, std::size_t{lineCount} * outputLineBytes);
}

}  // namespace lumascan::conversion
