// The conversions that turn the device's lines into the caller's image, each working in place on
// the block of lines just taken from the image ring: strip the alignment fill, resample to the
// caller's pixels and lines, and pack bilevel images to one bit per pixel.
//
// Stripping the fill needs nothing between calls. The other steps are objects: each keeps its
// work areas and counters from its first call to its end, so one object serves one scan (a page),
// and a new scan takes new objects (ScanPipeline holds one set per scan). Objects share nothing,
// so two scans convert at once on two threads; one object is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "driver/conversion_memory.h"
#include "driver/conversion_packing.h"
#include "driver/helper_thread.h"

namespace lumascan::conversion {

// Removes `fillPixels` of the `linePixels` of each of `lineCount` lines and packs the lines one
// after the other: from the right end of each line when `fillAtRight` is set (scan method 0),
// otherwise from the left end.
void StripFill(std::uint8_t* block, std::uint32_t pixelDepth, std::uint32_t linePixels,
               std::uint32_t lineCount, std::uint32_t fillPixels, bool fillAtRight);

// The bilinear resampler of one page: the last source lines of each call are carried over to the
// next, and the page's counters of lines consumed and produced run from call to call.
class Resampler {
public:
    Resampler() = default;
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    // Resamples `sourceLines` lines of `sourcePixels` pixels, continuing the page, into
    // `destination` at `destinationPixels` pixels per line, with the horizontal and vertical
    // ratios given. Returns the number of lines of the call. A call that needs a larger carry
    // block than the earlier ones starts the page again. When its per-pixel tables cannot be
    // had, the call writes nothing and the page does not advance, but the count is returned.
    std::uint32_t resample(const std::uint8_t* block, std::uint32_t sourcePixels,
                           std::uint32_t sourceLines, std::uint8_t* destination,
                           std::uint32_t destinationPixels, double xRatio, double yRatio,
                           std::uint32_t pixelDepth);

    // Test seam: this step's allocations fail after `successes` more (negative: never).
    void failAllocationsAfter(int successes) { allocator_.failAfter(successes); }

private:
    // The per-pixel positions and weights, which depend only on the line geometry and are kept
    // while it stays the same.
    struct Tables {
        WorkBlock<double> fx;
        WorkBlock<double> oneMinusFx;
        WorkBlock<std::uint32_t> offset0;  // byte offsets of the two source pixels
        WorkBlock<std::uint32_t> offset1;
        WorkBlock<double> weights;  // the four weights of each pixel of the current line
        std::uint32_t pixels = 0;
        std::uint32_t sourcePixels = 0;
        std::size_t bytesPerPixel = 0;
        double ratio = 0.0;
        bool onWholePixels = false;  // every fx is 0: each destination pixel on a source pixel
    };

    bool prepareTables(std::uint32_t sourcePixels, std::uint32_t destinationPixels, double xRatio,
                       std::size_t bytesPerPixel);

    Allocator allocator_;
    WorkBlock<std::uint8_t> carry_;
    std::size_t carrySize_ = 0;
    std::uint32_t linesIn_ = 0;       // IN: source lines consumed on this page
    std::uint32_t linesOut_ = 0;      // OUT: lines produced on this page
    std::uint32_t carriedLines_ = 0;  // source lines held in the carry block
    Tables tables_;
};

// The three ways of packing 8-bit gray lines to one bit per pixel (1 = black, most significant
// bit first) in place, each output line `outputLineBytes` long. A work area that cannot be had
// leaves the lines unpacked.
class Threshold {
public:
    void pack(std::uint8_t* block, std::uint32_t outputLineBytes, std::uint8_t threshold,
              std::uint32_t pixels, std::uint32_t lineCount);
    void failAllocationsAfter(int successes) { allocator_.failAfter(successes); }

private:
    Allocator allocator_;
    packing::PackArea area_;
};

class OrderedDither {
public:
    // `firstLine`: the number of the block's first line on the page, which picks the matrix row.
    void pack(std::uint8_t* block, std::uint32_t outputLineBytes, std::uint32_t firstLine,
              std::uint32_t pixels, std::uint32_t lineCount);
    void failAllocationsAfter(int successes) { allocator_.failAfter(successes); }

private:
    Allocator allocator_;
    packing::PackArea area_;
};

// When the error diffusion uses a second thread. By size (the driver's way): for calls large
// enough to pay for it. Always (a test seam): for every call of two bands of lines or more, the
// second thread taking every other band, so that every band boundary lies between the threads.
// Never: one thread only.
enum class SecondThread { kBySize, kAlways, kNever };

struct DiffusionOptions {
    SecondThread secondThread = SecondThread::kBySize;
    // The hand-written AVX2 kernels where the processor has them; false: the portable ones.
    bool avx2Kernels = true;
};

class ErrorDiffusion {
public:
    explicit ErrorDiffusion(DiffusionOptions options = {}) : options_(options) {}
    ErrorDiffusion(const ErrorDiffusion&) = delete;
    ErrorDiffusion& operator=(const ErrorDiffusion&) = delete;

    // The errors carry from line to line and from call to call: `firstLine` numbers the block's
    // first line on the page, which picks the error rows.
    void pack(std::uint8_t* block, std::uint32_t outputLineBytes, std::uint32_t firstLine,
              std::uint32_t pixels, std::uint32_t lineCount);
    void failAllocationsAfter(int successes) { allocator_.failAfter(successes); }

    // What one thread diffuses a band of lines with (conversion_diffusion.cpp): the lanes of the
    // band's chains, and per line of the band its edge flags, plain indexes and colours.
    struct BandLanes;
    struct BandScratch {
        WorkBlock<BandLanes> lanes;
        WorkBlock<std::int16_t> keep;
        WorkBlock<std::int16_t> plain;
        WorkBlock<std::uint8_t> black;
        std::size_t stride = 0;
        std::uint32_t pixels = 0;  // the widest line it has room for
    };
    struct BandProgress;

private:
    bool prepare(std::uint32_t pixels, std::uint32_t bands);
    bool makeScratch(BandScratch& scratch, std::uint32_t pixels);
    bool helperReady(std::uint32_t pixels);

    DiffusionOptions options_;
    Allocator allocator_;
    packing::PackArea pack_;
    // Two rows of errors, entry j + 1 for pixel j, zero at the start of the scan, with room
    // before and after for the reads of idle pixels.
    WorkBlock<std::int16_t> errorRows_[2];
    std::uint32_t errorPixels_ = 0;
    BandScratch scratch_[2];              // this thread's and the helper's
    WorkBlock<std::byte> progressBlock_;  // holds `progress_`, aligned within it
    BandProgress* progress_ = nullptr;    // one per band
    std::uint32_t progressBands_ = 0;
    // Declared last, so that it ends before the areas it works on go.
    HelperThread helper_;
    bool helperFailed_ = false;  // no second thread for this scan: it could not be had
};

}  // namespace lumascan::conversion
