// The conversions of the image data path, built for speed: strip fill, the bilinear resampler
// with its carry block, and the three bilevel packings. They deliver exactly the bytes of the
// plain conversions (conversion_reference.cpp) that follow the formulas one by one; every
// shortcut here computes the same doubles in the same order, or the same integers, and the tests
// compare the two byte for byte.
#include "driver/conversion.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "driver/conversion_internal.h"

// On x86-64 the loops that the compiler vectorises well are built twice, for the basic vector
// unit and for AVX2, and the build that suits the processor is picked when the library loads.
// They compute in integers, which give the same results in both. (GCC only: clang does not
// build clones of function templates; its build, used for fuzzing, has the basic one.)
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define MFP_WIDE_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define MFP_WIDE_VECTOR_CLONES
#endif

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

// ---- Bilevel work areas.

struct PackArea {
    std::uint8_t* output = nullptr;
    std::size_t outputSize = 0;
};

struct DiffusionArea {
    PackArea pack;
    std::int16_t* errorRows[2] = {nullptr, nullptr};
    std::uint32_t errorPixels = 0;
    // Per pixel of the line being diffused: the table index without the error of the pixel to
    // the left, and whether that error is added (-1) or the pixel sits at an edge (0).
    std::int16_t* index[2] = {nullptr, nullptr};
    std::int16_t* keep[2] = {nullptr, nullptr};
    std::uint8_t* black[2] = {nullptr, nullptr};  // the colours of the two lines, 1 for black
    std::uint32_t scratchPixels = 0;
};

PackArea gThresholdArea;
PackArea gDitherArea;
DiffusionArea gDiffusionArea;

void releasePackArea(PackArea& area) {
    Release(area.output);
    area = {};
}

void releaseDiffusionArea() {
    releasePackArea(gDiffusionArea.pack);
    Release(gDiffusionArea.errorRows[0]);
    Release(gDiffusionArea.errorRows[1]);
    for (int line = 0; line < 2; ++line) {
        Release(gDiffusionArea.index[line]);
        Release(gDiffusionArea.keep[line]);
        Release(gDiffusionArea.black[line]);
    }
    gDiffusionArea = {};
}

// The output area: three times the lines of the first call of a scan, larger when a later call
// brings more.
bool preparePackArea(PackArea& area, std::uint32_t outputLineBytes, std::uint32_t lineCount) {
    const std::size_t needed = std::size_t{lineCount} * outputLineBytes;
    if (area.output != nullptr && area.outputSize >= needed) {
        return true;
    }
    auto* output = static_cast<std::uint8_t*>(AllocateZeroed(3 * needed));
    if (output == nullptr) {
        return false;
    }
    Release(area.output);
    area.output = output;
    area.outputSize = 3 * needed;
    return true;
}

std::uint32_t packedPixels(std::uint32_t outputLineBytes, std::uint32_t pixels) {
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(pixels, std::uint64_t{outputLineBytes} * 8));
}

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

// Packs one line: pixel j is black when source[j] < limit[j mod 8]. Eight pixels at a time, no
// division and no lookup per pixel; the rest of the output line stays 0.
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

// Packs one line of black flags (1 black, 0 white).
void packFlags(const std::uint8_t* black, std::uint32_t packed, std::uint8_t* line,
               std::uint32_t outputLineBytes) {
    const std::uint32_t wholeBytes = packed / 8;
    for (std::uint32_t byte = 0; byte < wholeBytes; ++byte) {
        line[byte] = gatherBits(loadEight(black + 8 * std::size_t{byte}) & kLowBits);
    }
    const std::uint8_t* rest = black + 8 * std::size_t{wholeBytes};
    unsigned bits = 0;
    for (unsigned k = 0; k < packed % 8; ++k) {
        bits = (bits << 1) | rest[k];
    }
    finishLine(wholeBytes, bits, packed % 8, line, outputLineBytes);
}

// ---- Error diffusion tables.
//
// For pixel j with errors P (line above) and Q (this line), the plain steps are
//   e = (P[j] + 5 P[j+1] + 3 P[j+2] + 7 Q[j]) >> 4, or 0 at an edge;  v = clamp(s[j] + e);
//   black when v < 128, error v or v - 255.
// As s[j] is a whole number, (x >> 4) + s[j] == (x + 16 s[j]) >> 4 exactly (the shift rounds
// toward minus infinity), so one index, x + 16 s[j], decides the pixel, and at an edge the index
// is 16 s[j]. Errors lie in -127..127, so the index lies in -2032..6112. The tables give, per
// index, the error, 7 x the error (what the next pixel adds) and the colour; only the index and
// one table read lie on the chain from pixel to pixel.

constexpr int kIndexLow = -9 * 127 - 7 * 127;
constexpr int kIndexHigh = 9 * 127 + 7 * 127 + 16 * 255;
constexpr int kIndexCount = kIndexHigh - kIndexLow + 1;

struct DiffusionTables {
    std::array<std::int16_t, kIndexCount> error{};
    std::array<std::int16_t, kIndexCount> sevenErrors{};
    std::array<std::uint8_t, kIndexCount> black{};
};

constexpr DiffusionTables makeDiffusionTables() {
    DiffusionTables tables;
    for (int index = kIndexLow; index <= kIndexHigh; ++index) {
        const int v = std::clamp(index >> 4, 0, 255);
        const int error = v < 128 ? v : v - 255;
        tables.error[index - kIndexLow] = static_cast<std::int16_t>(error);
        tables.sevenErrors[index - kIndexLow] = static_cast<std::int16_t>(7 * error);
        tables.black[index - kIndexLow] = v < 128 ? 1 : 0;
    }
    return tables;
}

constexpr DiffusionTables kDiffusion = makeDiffusionTables();

bool prepareDiffusion(std::uint32_t pixels) {
    DiffusionArea& area = gDiffusionArea;
    if (area.errorRows[0] == nullptr || area.errorPixels < pixels) {
        auto* first = allocateArray<std::int16_t>(std::size_t{pixels} + 2);
        auto* second = allocateArray<std::int16_t>(std::size_t{pixels} + 2);
        if (first == nullptr || second == nullptr) {
            Release(first);
            Release(second);
            return false;
        }
        Release(area.errorRows[0]);
        Release(area.errorRows[1]);
        area.errorRows[0] = first;
        area.errorRows[1] = second;
        area.errorPixels = pixels;
    }
    if (area.index[0] == nullptr || area.scratchPixels < pixels) {
        std::int16_t* scratch[4];
        std::uint8_t* black[2];
        bool allocated = true;
        for (auto& array : scratch) {
            array = allocateArray<std::int16_t>(pixels);
            allocated = allocated && array != nullptr;
        }
        for (auto& array : black) {
            array = allocateArray<std::uint8_t>(pixels);
            allocated = allocated && array != nullptr;
        }
        if (!allocated) {
            for (auto* array : scratch) {
                Release(array);
            }
            for (auto* array : black) {
                Release(array);
            }
            return false;
        }
        for (int line = 0; line < 2; ++line) {
            Release(area.index[line]);
            Release(area.keep[line]);
            Release(area.black[line]);
            area.index[line] = scratch[2 * line];
            area.keep[line] = scratch[2 * line + 1];
            area.black[line] = black[line];
        }
        area.scratchPixels = pixels;
    }
    return true;
}

// The part of each pixel's table index that does not depend on the pixel to the left: 16 s[j]
// and, with `Above`, the errors of the line above, P[j] + 5 P[j+1] + 3 P[j+2] (at the right edge
// P[j] stands in for the entries beyond it, 9 P[j]); and whether the pixel sits at an edge
// (activity above 70), where no error is added (`keep` 0, else -1). Beyond the right edge the
// edge pixel repeats. All in 16 bits: indexes lie in 0..8144, errors in -127..127.
template <bool Above>
MFP_WIDE_VECTOR_CLONES void prepareIndexes(const std::uint8_t* __restrict s,
                                           const std::uint8_t* __restrict next,
                                           const std::int16_t* __restrict p,
                                           std::int16_t* __restrict index,
                                           std::int16_t* __restrict keep, std::uint32_t pixels) {
    const std::size_t inner = pixels - 1;
    for (std::size_t j = 0; j < inner; ++j) {
        const std::int16_t a = s[j];
        const std::int16_t b = s[j + 1];
        const std::int16_t c = next[j];
        const std::int16_t d = next[j + 1];
        const int activity = std::abs(a - b) + std::abs(a - c) + std::abs(d - c) + std::abs(d - b);
        const std::int16_t mask = activity > 70 ? 0 : -1;
        int value = 16 * a - kIndexLow;
        if constexpr (Above) {
            value += (p[j] + 5 * p[j + 1] + 3 * p[j + 2]) & mask;
        }
        index[j] = static_cast<std::int16_t>(value);
        keep[j] = mask;
    }
    const std::int16_t mask = 2 * std::abs(s[inner] - next[inner]) > 70 ? 0 : -1;
    int value = 16 * s[inner] - kIndexLow;
    if constexpr (Above) {
        value += (9 * p[inner]) & mask;
    }
    index[inner] = static_cast<std::int16_t>(value);
    keep[inner] = mask;
}

const std::int16_t* const kErrors = kDiffusion.error.data();
const std::int16_t* const kSevenErrors = kDiffusion.sevenErrors.data();
const std::uint8_t* const kBlack = kDiffusion.black.data();

// Diffuses one line `s` (`next` is the line below it in the block) with the errors P of the line
// above, writing its own errors to Q and its colours (1 for black) to `black`.
void diffuseLine(const std::uint8_t* s, const std::uint8_t* next, const std::int16_t* p,
                 std::int16_t* q, std::uint32_t pixels, std::uint8_t* black) {
    const std::int16_t* index = gDiffusionArea.index[0];
    const std::int16_t* keep = gDiffusionArea.keep[0];
    prepareIndexes<true>(s, next, p, gDiffusionArea.index[0], gDiffusionArea.keep[0], pixels);
    // The chain from pixel to pixel: the error of the pixel to the left (times 7) completes the
    // index. Q[0] is always 0.
    std::ptrdiff_t carried = 0;
    for (std::uint32_t j = 0; j < pixels; ++j) {
        const std::ptrdiff_t at = index[j] + (carried & keep[j]);
        carried = kSevenErrors[at];
        q[j + 1] = kErrors[at];
        black[j] = kBlack[at];
    }
}

// Diffuses two lines of a block together: line A as diffuseLine does, and line B (the line below
// it) two pixels behind, since pixel j of B needs the errors of A up to pixel j + 1. The two
// chains from pixel to pixel are independent, so the processor runs them side by side. A's
// errors reach B through registers; B writes its errors over P of A, which A no longer reads.
void diffusePair(const std::uint8_t* sA, const std::uint8_t* sB, const std::uint8_t* nextB,
                 std::int16_t* pA, std::int16_t* qA, std::uint32_t pixels, std::uint8_t* blackA,
                 std::uint8_t* blackB) {
    const std::int16_t* indexA = gDiffusionArea.index[0];
    const std::int16_t* keepA = gDiffusionArea.keep[0];
    const std::int16_t* indexB = gDiffusionArea.index[1];
    const std::int16_t* keepB = gDiffusionArea.keep[1];
    prepareIndexes<true>(sA, sB, pA, gDiffusionArea.index[0], gDiffusionArea.keep[0], pixels);
    prepareIndexes<false>(sB, nextB, nullptr, gDiffusionArea.index[1], gDiffusionArea.keep[1],
                          pixels);
    std::int16_t* qB = pA;

    // Errors of A's pixels j - 1, j - 2, j - 3 (0 left of the line: entry 0 of a row).
    std::ptrdiff_t a1 = 0;
    std::ptrdiff_t a2 = 0;
    std::ptrdiff_t a3 = 0;
    std::ptrdiff_t carriedA = 0;
    std::ptrdiff_t carriedB = 0;
    auto stepA = [&](std::uint32_t j) {
        const std::ptrdiff_t at = indexA[j] + (carriedA & keepA[j]);
        carriedA = kSevenErrors[at];
        const std::int16_t error = kErrors[at];
        qA[j + 1] = error;
        blackA[j] = kBlack[at];
        a3 = a2;
        a2 = a1;
        a1 = error;
    };
    // B's pixel jb with `above` = P[jb] + 5 P[jb+1] + 3 P[jb+2] (or 9 P[jb] at the edge), where
    // B's P is A's errors.
    auto stepB = [&](std::uint32_t jb, std::ptrdiff_t above) {
        const std::ptrdiff_t at = (indexB[jb] + (above & keepB[jb])) + (carriedB & keepB[jb]);
        carriedB = kSevenErrors[at];
        qB[jb + 1] = kErrors[at];
        blackB[jb] = kBlack[at];
    };
    const std::uint32_t lead = std::min<std::uint32_t>(2, pixels);
    for (std::uint32_t j = 0; j < lead; ++j) {
        stepA(j);
    }
    // B's pixel j - 2 needs A's errors of pixels j - 3, j - 2 and j - 1.
    for (std::uint32_t j = 2; j < pixels; ++j) {
        stepB(j - 2, a3 + 5 * a2 + 3 * a1);
        stepA(j);
    }
    if (pixels >= 2) {
        stepB(pixels - 2, a3 + 5 * a2 + 3 * a1);
    }
    stepB(pixels - 1, 9 * a2);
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
        releasePackArea(gThresholdArea);
        return;
    }
    if (!preparePackArea(gThresholdArea, outputLineBytes, lineCount)) {
        return;
    }
    std::uint8_t limit[8];
    std::fill(std::begin(limit), std::end(limit), threshold);
    const std::uint32_t packed = packedPixels(outputLineBytes, pixels);
    for (std::size_t i = 0; i < lineCount; ++i) {
        packLine(block + i * pixels, limit, packed, gThresholdArea.output + i * outputLineBytes,
                 outputLineBytes);
    }
    std::memcpy(block, gThresholdArea.output, std::size_t{lineCount} * outputLineBytes);
}

void OrderedDither(std::uint8_t* block, std::uint32_t outputLineBytes, std::uint32_t firstLine,
                   std::uint32_t pixels, std::uint32_t lineCount) {
    if (block == nullptr) {
        releasePackArea(gDitherArea);
        return;
    }
    if (!preparePackArea(gDitherArea, outputLineBytes, lineCount)) {
        return;
    }
    const std::uint32_t packed = packedPixels(outputLineBytes, pixels);
    for (std::uint32_t i = 0; i < lineCount; ++i) {
        const std::uint32_t n = firstLine + i;
        packLine(block + std::size_t{i} * pixels, internal::kDitherMatrix[n % 8], packed,
                 gDitherArea.output + std::size_t{i} * outputLineBytes, outputLineBytes);
    }
    std::memcpy(block, gDitherArea.output, std::size_t{lineCount} * outputLineBytes);
}

void ErrorDiffusion(std::uint8_t* block, std::uint32_t outputLineBytes, std::uint32_t firstLine,
                    std::uint32_t pixels, std::uint32_t lineCount) {
    if (block == nullptr) {
        releaseDiffusionArea();
        return;
    }
    if (!preparePackArea(gDiffusionArea.pack, outputLineBytes, lineCount) ||
        !prepareDiffusion(pixels)) {
        return;
    }
    const std::uint32_t packed = packedPixels(outputLineBytes, pixels);
    std::uint8_t* output = gDiffusionArea.pack.output;
    if (pixels == 0) {
        std::memset(output, 0, std::size_t{lineCount} * outputLineBytes);
    }
    auto source = [&](std::uint32_t i) { return block + std::size_t{i} * pixels; };
    auto pack = [&](std::uint32_t i, const std::uint8_t* black) {
        packFlags(black, packed, output + std::size_t{i} * outputLineBytes, outputLineBytes);
    };
    std::uint8_t* blackA = gDiffusionArea.black[0];
    std::uint8_t* blackB = gDiffusionArea.black[1];
    // Line n reads row n mod 2 (the errors of line n - 1) and writes row (n + 1) mod 2; the last
    // line of the block is its own next line.
    std::uint32_t i = 0;
    for (; pixels > 0 && i + 1 < lineCount; i += 2) {
        const std::uint32_t n = firstLine + i;
        const std::uint8_t* nextB = i + 2 < lineCount ? source(i + 2) : source(i + 1);
        diffusePair(source(i), source(i + 1), nextB, gDiffusionArea.errorRows[n % 2],
                    gDiffusionArea.errorRows[(n + 1) % 2], pixels, blackA, blackB);
        pack(i, blackA);
        pack(i + 1, blackB);
    }
    if (pixels > 0 && i < lineCount) {
        const std::uint32_t n = firstLine + i;
        diffuseLine(source(i), source(i), gDiffusionArea.errorRows[n % 2],
                    gDiffusionArea.errorRows[(n + 1) % 2], pixels, blackA);
        pack(i, blackA);
    }
    std::memcpy(block, output, std::size_t{lineCount} * outputLineBytes);
}

}  // namespace lumascan::conversion
