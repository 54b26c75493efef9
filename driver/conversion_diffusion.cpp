// The error diffusion, built for speed: exactly the bytes of the plain one
// (conversion_reference.cpp), which the tests compare byte for byte.
//
// Each pixel takes the error of the pixel to its left, so a line is a chain of dependent steps;
// but a line needs of the line above only its errors up to one pixel to the right. So the lines
// of a band of up to eight are diffused side by side in a staggered wavefront, in steps of a
// chunk of 64 pixels, each line one chunk and two pixels behind the line above it, and the
// chains of the band's lines are interleaved so that the processor runs them in parallel. What
// does not lie on a chain (the edge test, the errors from the line above, the colours and errors
// of finished pixels) is computed a line or a chunk at a time, in vectorised loops. When a call
// is large enough, a second thread diffuses bands too, each band staying behind the last line of
// the band above it, whichever thread runs that one.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <thread>
#include <utility>

#include "driver/conversion.h"
#include "driver/conversion_internal.h"
#include "driver/conversion_packing.h"
#include "driver/helper_thread.h"

#if MFP_AVX2_KERNELS
#include <immintrin.h>
#endif

namespace lumascan::conversion {

using BandScratch = ErrorDiffusion::BandScratch;
using BandProgress = ErrorDiffusion::BandProgress;

namespace {

// ---- The chain from pixel to pixel.
//
// For pixel j with errors P (line above) and Q (this line), the plain steps are
//   e = (P[j] + 5 P[j+1] + 3 P[j+2] + 7 Q[j]) >> 4, or 0 at an edge;  v = clamp(s[j] + e);
//   black when v < 128, error v or v - 255.
// As s[j] is a whole number, (x >> 4) + s[j] == (x + 16 s[j]) >> 4 exactly (the shift rounds
// toward minus infinity), so one index, x + 16 s[j], decides the pixel, and at an edge the index
// is 16 s[j]. Errors lie in -127..127, so the index lies in -2032..6112; it is kept offset by
// 2032 to start at 0. A table gives, per index, 7 x the error: what the next pixel adds. When the
// next pixel sits at an edge it must add nothing: then this pixel's index is moved up by
// kToZeros, into a part of the table that holds zeros. So only one addition and one table read
// lie on the chain; the colour and the error itself follow from the index afterwards.

constexpr int kIndexLow = -9 * 127 - 7 * 127;
constexpr int kIndexHigh = 9 * 127 + 7 * 127 + 16 * 255;
constexpr int kIndexCount = kIndexHigh - kIndexLow + 1;
constexpr int kToZeros = 8192;  // above every index, and a power of two
static_assert(kIndexCount <= kToZeros);

constexpr std::array<std::int16_t, 2 * kToZeros> makeSevenErrors() {
    std::array<std::int16_t, 2 * kToZeros> table{};
    for (int index = kIndexLow; index <= kIndexHigh; ++index) {
        const int v = std::clamp(index >> 4, 0, 255);
        table[index - kIndexLow] = static_cast<std::int16_t>(7 * (v < 128 ? v : v - 255));
    }
    return table;
}

constexpr std::array<std::int16_t, 2 * kToZeros> kSevenErrors = makeSevenErrors();

// ---- The wavefront's geometry.
//
// Line g of a band (from 0) works in step t on its chunk c = t - g: the kChunk pixels from
// c kChunk - kShift g on. The line above has then finished the pixels up to kShift - 1 beyond
// this chunk's last, and one is all it needs. Pixels of a chunk before the line's first or after
// its last are idle: they take and carry no error, and nothing is written for them.

constexpr std::int32_t kChunk = 64;
constexpr std::uint32_t kBandLines = 8;
constexpr std::int32_t kShift = 2;
// Room around each line for the idle pixels of its chunks.
constexpr std::int32_t kMarginBefore = 16;
constexpr std::int32_t kMarginAfter = kChunk + 2;
static_assert(kMarginBefore >= kShift * (kBandLines - 1));
// A band that finds the band above too close waits until it is this many pixels further ahead,
// so that the two threads meet rarely instead of at every step.
constexpr std::uint32_t kLeadPixels = 8 * kChunk;

}  // namespace

// A band's progress: the pixels of its last line that are finished (their errors written). Each
// counter has a cache line of its own: the two threads write their bands' counters at every
// step, and counters sharing a line would send it from core to core at every step.
struct alignas(64) ErrorDiffusion::BandProgress {
    std::atomic<std::uint32_t> pixels{0};
};

// What one thread works with. Per line of its band: the chain's input for the chunk of this step
// (each pixel's index without the left error), its output (each pixel's index with it) and the
// error carried to the next chunk. The scratch beside it holds, for the whole line, made when the
// line starts, whether each pixel takes errors (-1) or sits at an edge (0), each pixel's index
// without the errors (16 s, moved up when the next pixel is at an edge), and the colours (1
// black) until the line is packed.
struct ErrorDiffusion::BandLanes {
    std::int32_t index[kBandLines][kChunk];
    std::int16_t at[kBandLines][kChunk];
    std::int32_t carry[kBandLines];
};

namespace {

// kBandLines lines of `stride` each: the edge flags and the plain indexes with pixel 0 at
// kMarginBefore, the colours with pixel 0 at 0.
std::int16_t* keepOf(BandScratch& scratch, std::uint32_t g) {
    return scratch.keep.get() + g * scratch.stride + kMarginBefore;
}
std::int16_t* plainOf(BandScratch& scratch, std::uint32_t g) {
    return scratch.plain.get() + g * scratch.stride + kMarginBefore;
}
std::uint8_t* blackOf(BandScratch& scratch, std::uint32_t g) {
    return scratch.black.get() + g * scratch.stride;
}

// One call: the block, its geometry and where its results go, shared by the threads that
// diffuse its bands.
struct Call {
    bool avx2 = false;  // the hand-written AVX2 kernels
    const std::uint8_t* block = nullptr;
    std::uint32_t pixels = 0;
    std::uint32_t lineCount = 0;
    std::uint32_t firstLine = 0;
    std::uint32_t outputLineBytes = 0;
    std::uint32_t packed = 0;
    std::uint8_t* output = nullptr;
    std::int16_t* rows[2] = {nullptr, nullptr};  // entry 0 of each row
    std::uint32_t bandCount = 0;
    BandProgress* progress = nullptr;  // one per band
    std::atomic<std::uint32_t> nextBand{0};
    // 1: bands are claimed in turn by whichever thread is free; 2: each thread takes every
    // other band (a test seam).
    std::uint32_t bandStep = 1;

    // Bands of nearly equal size, at most kBandLines lines each.
    std::uint32_t bandStart(std::uint32_t band) const {
        return static_cast<std::uint32_t>(std::uint64_t{band} * lineCount / bandCount);
    }
    const std::uint8_t* line(std::uint32_t i) const { return block + std::size_t{i} * pixels; }
    // Line i reads the errors of the line above from row n mod 2 and writes its own to row
    // (n + 1) mod 2, n being its number on the page.
    const std::int16_t* above(std::uint32_t i) const { return rows[(firstLine + i) % 2]; }
    std::int16_t* own(std::uint32_t i) const { return rows[(firstLine + i + 1) % 2]; }
};

// ---- What is made for a whole line when it starts.

constexpr std::int8_t kEdgeActivity = 70;  // no diffusion where the activity is above

// keep[x] = -1 where pixel x of line `s` takes errors, 0 where it sits at an edge (activity
// above 70), for `count` pixels that all have a right-hand neighbour; `next` is the line below.
MFP_WIDE_VECTOR_CLONES void edgeMasks(const std::uint8_t* __restrict s,
                                      const std::uint8_t* __restrict next, std::size_t count,
                                      std::int16_t* __restrict keep) {
    for (std::size_t x = 0; x < count; ++x) {
        const std::int16_t a = s[x];
        const std::int16_t b = s[x + 1];
        const std::int16_t c = next[x];
        const std::int16_t d = next[x + 1];
        const std::int16_t activity = static_cast<std::int16_t>(std::abs(a - b) + std::abs(a - c) +
                                                                std::abs(d - c) + std::abs(d - b));
        keep[x] = activity > kEdgeActivity ? 0 : -1;
    }
}

#if MFP_AVX2_KERNELS
MFP_AVX2 inline __m256i loadBytes(const std::uint8_t* bytes) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
}

MFP_AVX2 inline __m256i byteDifference(__m256i a, __m256i b) {
    return _mm256_or_si256(_mm256_subs_epu8(a, b), _mm256_subs_epu8(b, a));
}

// The same, 32 pixels at a time in bytes: only "above 70" matters, so the sum may saturate at
// 255.
MFP_AVX2 void edgeMasksAvx2(const std::uint8_t* s, const std::uint8_t* next, std::size_t count,
                            std::int16_t* keep) {
    const __m256i limit = _mm256_set1_epi8(kEdgeActivity);
    const __m256i zero = _mm256_setzero_si256();
    std::size_t x = 0;
    for (; x + 32 <= count; x += 32) {
        const __m256i a = loadBytes(s + x);
        const __m256i b = loadBytes(s + x + 1);
        const __m256i c = loadBytes(next + x);
        const __m256i d = loadBytes(next + x + 1);
        const __m256i activity =
            _mm256_adds_epu8(_mm256_adds_epu8(byteDifference(a, b), byteDifference(a, c)),
                             _mm256_adds_epu8(byteDifference(d, c), byteDifference(d, b)));
        const __m256i takes = _mm256_cmpeq_epi8(_mm256_subs_epu8(activity, limit), zero);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(keep + x),
                            _mm256_cvtepi8_epi16(_mm256_castsi256_si128(takes)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(keep + x + 16),
                            _mm256_cvtepi8_epi16(_mm256_extracti128_si256(takes, 1)));
    }
    edgeMasks(s + x, next + x, count - x, keep + x);
}
#endif

// For line `s` of `width` pixels with `next` the line below (or itself for the block's last
// line): keep[x] as above (beyond the right edge the edge pixel repeats); plain[x] = 16 s[x]
// (offset), moved up by kToZeros when pixel x + 1 is at an edge. The margins make idle pixels:
// keep 0 and plain kToZeros.
MFP_WIDE_VECTOR_CLONES void plainIndexes(const std::uint8_t* __restrict s,
                                         const std::int16_t* __restrict keep, std::size_t count,
                                         std::int16_t* __restrict plain) {
    for (std::size_t x = 0; x < count; ++x) {
        plain[x] = static_cast<std::int16_t>(16 * s[x] - kIndexLow + (~keep[x + 1] & kToZeros));
    }
}

void startLine(const std::uint8_t* s, const std::uint8_t* next, std::size_t width,
               std::int16_t* keep, std::int16_t* plain, bool avx2) {
    const std::size_t inner = width - 1;  // pixels with a right-hand neighbour
#if MFP_AVX2_KERNELS
    if (avx2) {
        edgeMasksAvx2(s, next, inner, keep);
    } else {
        edgeMasks(s, next, inner, keep);
    }
#else
    static_cast<void>(avx2);
    edgeMasks(s, next, inner, keep);
#endif
    keep[inner] = 2 * std::abs(s[inner] - next[inner]) > kEdgeActivity ? 0 : -1;
    plainIndexes(s, keep, inner, plain);
    plain[inner] = static_cast<std::int16_t>(16 * s[inner] - kIndexLow);
    std::fill(keep - kMarginBefore, keep, std::int16_t{0});
    std::fill(plain - kMarginBefore, plain, std::int16_t{kToZeros});
    std::fill(keep + width, keep + width + kMarginAfter, std::int16_t{0});
    std::fill(plain + width, plain + width + kMarginAfter, std::int16_t{kToZeros});
}

// ---- The steps of one chunk of one line, outside the chain.

// The chain's input for the kChunk pixels from `begin` (perhaps before the line): the plain
// index, and where the pixel takes errors, those of the line above, P[x] + 5 P[x+1] + 3 P[x+2].
// `p` is entry 0 of the line above's row, which has room for the idle pixels' reads.
MFP_WIDE_VECTOR_CLONES void prepareChunk(const std::int16_t* __restrict keep,
                                         const std::int16_t* __restrict plain,
                                         const std::int16_t* __restrict p,
                                         std::int32_t* __restrict index) {
    for (std::int32_t k = 0; k < kChunk; ++k) {
        index[k] =
            static_cast<std::int16_t>(plain[k] + ((p[k] + 5 * p[k + 1] + 3 * p[k + 2]) & keep[k]));
    }
}

// The colour and the error of `count` finished pixels, from their indexes.
MFP_WIDE_VECTOR_CLONES void finishPixels(const std::int16_t* __restrict at,
                                         std::int16_t* __restrict q, std::uint8_t* __restrict black,
                                         std::size_t count) {
    for (std::size_t k = 0; k < count; ++k) {
        // Without branches, so that the loop is vectorised.
        const std::int16_t index = static_cast<std::int16_t>((at[k] & (kToZeros - 1)) + kIndexLow);
        const std::int16_t v = std::min<std::int16_t>(std::max<std::int16_t>(index >> 4, 0), 255);
        const std::int16_t white = v >> 7;  // 1 from 128 up
        black[k] = static_cast<std::uint8_t>(1 - white);
        q[k] = static_cast<std::int16_t>(v - 255 * white);
    }
}

// One pixel of one chain: its index with the left error, and the error the next pixel adds.
inline void chainPixel(std::int32_t index, std::int16_t& at, std::int32_t& carry) {
    const std::int32_t value = index + carry;
    at = static_cast<std::int16_t>(value);
    carry = kSevenErrors[static_cast<std::uint32_t>(value)];
}

// The chains of lines `first` + G of the band through one chunk, interleaved.
template <std::size_t... G>
void chainLines(ErrorDiffusion::BandLanes& lanes, std::uint32_t first, std::index_sequence<G...>) {
    const std::int32_t(*index)[kChunk] = lanes.index + first;
    std::int16_t(*at)[kChunk] = lanes.at + first;
    std::int32_t carry[] = {lanes.carry[first + G]...};
    for (std::int32_t j = 0; j < kChunk; ++j) {
        (chainPixel(index[G][j], at[G][j], carry[G]), ...);
    }
    ((lanes.carry[first + G] = carry[G]), ...);
}

template <std::size_t N>
void chainLines(ErrorDiffusion::BandLanes& lanes, std::uint32_t first) {
    chainLines(lanes, first, std::make_index_sequence<N>{});
}

using ChainLines = void (*)(ErrorDiffusion::BandLanes&, std::uint32_t);
constexpr ChainLines kChainLines[kBandLines + 1] = {
    nullptr,       chainLines<1>, chainLines<2>, chainLines<3>, chainLines<4>,
    chainLines<5>, chainLines<6>, chainLines<7>, chainLines<8>,
};

// ---- Between threads.

// Spins briefly, then sleeps, until `progress` reaches `target`.
void waitFor(const std::atomic<std::uint32_t>& progress, std::uint32_t target) {
    constexpr auto kSpin = std::chrono::microseconds(100);
    auto seen = [&] { return progress.load(std::memory_order_acquire); };
    if (SpinUntil([&] { return seen() >= target; }, kSpin)) {
        return;
    }
    for (std::uint32_t now = seen(); now < target; now = seen()) {
        progress.wait(now, std::memory_order_acquire);
    }
}

void publish(std::atomic<std::uint32_t>& progress, std::uint32_t pixels) {
    progress.store(pixels, std::memory_order_release);
    progress.notify_all();
}

// ---- A band: its lines in a staggered wavefront.

std::int32_t chunkBegin(std::uint32_t chunk, std::uint32_t g) {
    return static_cast<std::int32_t>(chunk) * kChunk - kShift * static_cast<std::int32_t>(g);
}

std::uint32_t chunksOf(std::uint32_t g, std::uint32_t width) {
    return (width + kShift * g + kChunk - 1) / kChunk;
}

void diffuseBand(Call& call, std::uint32_t band, BandScratch& scratch) {
    ErrorDiffusion::BandLanes& lanes = *scratch.lanes.get();
    const std::uint32_t first = call.bandStart(band);
    const std::uint32_t lastLine = call.bandStart(band + 1) - first - 1;
    const auto width = static_cast<std::int32_t>(call.pixels);
    const std::uint32_t steps = lastLine + chunksOf(lastLine, call.pixels);
    // Pixels of the band above's last line known to be finished.
    std::uint32_t granted = band == 0 ? call.pixels : 0;
    std::uint32_t low = 0;  // the band's lines low..high are at work in a step
    for (std::uint32_t step = 0; step < steps; ++step) {
        while (low + chunksOf(low, call.pixels) <= step) {
            ++low;
        }
        const std::uint32_t high = std::min(lastLine, step);
        for (std::uint32_t g = low; g <= high; ++g) {
            const std::uint32_t chunk = step - g;
            const std::uint32_t line = first + g;
            const std::int32_t begin = chunkBegin(chunk, g);
            if (g == 0) {
                // The errors of the band above are needed up to one pixel beyond the chunk.
                const auto needed = static_cast<std::uint32_t>(std::min(begin + kChunk + 1, width));
                if (granted < needed) {
                    waitFor(call.progress[band - 1].pixels,
                            std::min(needed + kLeadPixels, call.pixels));
                    granted = call.progress[band - 1].pixels.load(std::memory_order_acquire);
                }
            }
            if (chunk == 0) {
                const std::uint8_t* s = call.line(line);
                startLine(s, line + 1 < call.lineCount ? s + call.pixels : s, call.pixels,
                          keepOf(scratch, g), plainOf(scratch, g), call.avx2);
                lanes.carry[g] = 0;  // nothing to the left of the first pixel
            }
            prepareChunk(keepOf(scratch, g) + begin, plainOf(scratch, g) + begin,
                         call.above(line) + begin, lanes.index[g]);
            if (begin + kChunk >= width) {
                // The last pixel: P[x] stands in for the entries of the line above beyond it.
                const std::int32_t x = width - 1;
                const std::int16_t* p = call.above(line);
                lanes.index[g][x - begin] = static_cast<std::int16_t>(
                    plainOf(scratch, g)[x] + ((9 * p[x]) & keepOf(scratch, g)[x]));
            }
        }
        kChainLines[high - low + 1](lanes, low);
        for (std::uint32_t g = low; g <= high; ++g) {
            const std::uint32_t line = first + g;
            const std::int32_t begin = chunkBegin(step - g, g);
            const std::int32_t from = std::max(begin, 0);
            const std::int32_t to = std::min(begin + kChunk, width);
            std::uint8_t* black = blackOf(scratch, g);
            finishPixels(lanes.at[g] + (from - begin), call.own(line) + from + 1, black + from,
                         static_cast<std::size_t>(to - from));
            if (to == width) {
                packing::packFlags(black, call.packed,
                                   call.output + std::size_t{line} * call.outputLineBytes,
                                   call.outputLineBytes, call.avx2);
            }
            if (g == lastLine) {
                publish(call.progress[band].pixels, static_cast<std::uint32_t>(to));
            }
        }
    }
}

// Diffuses bands of the call until none is left: claimed in turn, or every other one from
// `firstBand` when the call says so.
void diffuseBands(Call& call, BandScratch& scratch, std::uint32_t firstBand) {
    if (call.bandStep == 1) {
        for (;;) {
            const std::uint32_t band = call.nextBand.fetch_add(1, std::memory_order_relaxed);
            if (band >= call.bandCount) {
                return;
            }
            diffuseBand(call, band, scratch);
        }
    }
    for (std::uint32_t band = firstBand; band < call.bandCount; band += call.bandStep) {
        diffuseBand(call, band, scratch);
    }
}

std::int16_t* rowEntryZero(std::int16_t* row) {
    return row + kMarginBefore;
}

// Whether a second thread pays for a call: the threads meet once per call and where bands
// follow each other, which costs little only beside enough work. Measured on two cores
// (docs/performance.md): a block of 50 lines at 600 dpi (A4: 248,000 pixels) is done in 0.65
// to 0.85 of the time when the second core is free; at 300 dpi the meetings eat the gain.
constexpr std::uint64_t kHelperPixels = 192 * 1024;
constexpr std::uint32_t kHelperWidth = 4 * kLeadPixels;

bool helperWanted(const Call& call, SecondThread use) {
    if (call.bandCount < 2) {
        return false;
    }
    switch (use) {
        case SecondThread::kNever:
            return false;
        case SecondThread::kAlways:
            return true;
        case SecondThread::kBySize:
            break;
    }
    return internal::ProcessorCount() >= 2 && call.pixels >= kHelperWidth &&
           std::uint64_t{call.pixels} * call.lineCount >= kHelperPixels;
}

}  // namespace

// ---- The work areas of a scan.

bool ErrorDiffusion::makeScratch(BandScratch& scratch, std::uint32_t pixels) {
    scratch = {};
    // Whole eight-pixel groups (the packing reads eight flags at a time), and the margins.
    const std::size_t stride = (std::size_t{pixels} + 7) / 8 * 8 + kMarginBefore + kMarginAfter;
    const std::size_t entries = kBandLines * stride;
    BandScratch made;
    made.lanes = allocator_.zeroed<BandLanes>(1);
    if (made.lanes == nullptr) {
        return false;
    }
    made.keep = allocator_.zeroed<std::int16_t>(entries);
    made.plain = allocator_.zeroed<std::int16_t>(entries);
    made.black = allocator_.zeroed<std::uint8_t>(entries);
    if (made.keep == nullptr || made.plain == nullptr || made.black == nullptr) {
        return false;
    }
    made.stride = stride;
    made.pixels = pixels;
    scratch = std::move(made);
    return true;
}

bool ErrorDiffusion::prepare(std::uint32_t pixels, std::uint32_t bands) {
    if (errorRows_[0] == nullptr || errorPixels_ < pixels) {
        const std::size_t entries = kMarginBefore + std::size_t{pixels} + 2 + kMarginAfter;
        WorkBlock<std::int16_t> first = allocator_.zeroed<std::int16_t>(entries);
        WorkBlock<std::int16_t> second = allocator_.zeroed<std::int16_t>(entries);
        if (first == nullptr || second == nullptr) {
            return false;
        }
        errorRows_[0] = std::move(first);
        errorRows_[1] = std::move(second);
        errorPixels_ = pixels;
    }
    if (scratch_[0].lanes == nullptr || scratch_[0].pixels < pixels) {
        // The helper's scratch goes too; it is made again for the wider lines when needed.
        helper_.stop();
        scratch_[1] = {};
        if (!makeScratch(scratch_[0], pixels)) {
            return false;
        }
    }
    if (progress_ == nullptr || progressBands_ < bands) {
        const std::size_t room = (bands + 1) * sizeof(BandProgress);
        WorkBlock<std::byte> block = allocator_.zeroed<std::byte>(room);
        if (block == nullptr) {
            return false;
        }
        void* aligned = block.get();
        std::size_t space = room;
        std::align(alignof(BandProgress), bands * sizeof(BandProgress), aligned, space);
        auto* progress = static_cast<BandProgress*>(aligned);
        for (std::uint32_t band = 0; band < bands; ++band) {
            new (progress + band) BandProgress();
        }
        progressBlock_ = std::move(block);
        progress_ = progress;
        progressBands_ = bands;
    }
    return true;
}

// The helper and its scratch, started for this scan if need be; false when it cannot be had.
bool ErrorDiffusion::helperReady(std::uint32_t pixels) {
    if (helper_.running()) {
        return true;
    }
    if (helperFailed_) {
        return false;
    }
    if (scratch_[1].lanes == nullptr && !makeScratch(scratch_[1], pixels)) {
        helperFailed_ = true;
        return false;
    }
    if (!helper_.start()) {
        helperFailed_ = true;
        return false;
    }
    return true;
}

void ErrorDiffusion::pack(std::uint8_t* block, std::uint32_t outputLineBytes,
                          std::uint32_t firstLine, std::uint32_t pixels, std::uint32_t lineCount) {
    if (block == nullptr) {
        return;
    }
    const std::uint32_t bands = (lineCount + kBandLines - 1) / kBandLines;
    if (!packing::preparePackArea(pack_, allocator_, outputLineBytes, lineCount) ||
        !prepare(pixels, bands + 1)) {
        return;
    }
    if (pixels == 0 || lineCount == 0) {
        std::memset(block, 0, std::size_t{lineCount} * outputLineBytes);
        return;
    }
    Call call;
    call.avx2 = options_.avx2Kernels && internal::ProcessorHasAvx2();
    call.block = block;
    call.pixels = pixels;
    call.lineCount = lineCount;
    call.firstLine = firstLine;
    call.outputLineBytes = outputLineBytes;
    call.packed = packing::packedPixels(outputLineBytes, pixels);
    call.output = pack_.output.get();
    call.rows[0] = rowEntryZero(errorRows_[0].get());
    call.rows[1] = rowEntryZero(errorRows_[1].get());
    call.bandCount = bands;
    call.progress = progress_;
    const bool twoThreads = helperWanted(call, options_.secondThread) && helperReady(pixels);
    if (twoThreads && bands % 2 != 0 && lineCount > bands) {
        // An even number of bands, so that the two threads get as much work each.
        call.bandCount = bands + 1;
    }
    for (std::uint32_t band = 0; band < call.bandCount; ++band) {
        call.progress[band].pixels.store(0, std::memory_order_relaxed);
    }
    if (twoThreads) {
        const bool alternate = options_.secondThread == SecondThread::kAlways;
        call.bandStep = alternate ? 2 : 1;
        helper_.share(
            [&](bool onHelper) {
                diffuseBands(call, scratch_[onHelper ? 1 : 0], onHelper ? 1 : 0);
            },
            alternate);
    } else {
        diffuseBands(call, scratch_[0], 0);
    }
    std::memcpy(block, pack_.output.get(), std::size_t{lineCount} * outputLineBytes);
}

}  // namespace lumascan::conversion
