// Speed of the image conversions, in bytes of input per second, on one block of 50 lines (what
// the image path converts at a time) of a test chart at A4 widths, beside a memcpy of the same
// bytes. Each step runs in its fast form and in the plain form it is tested against.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "driver/conversion.h"
#include "driver/conversion_reference.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A4 (210 x 297 mm) at the resolutions used here.
constexpr std::uint32_t kPixels600 = 4960;
constexpr std::uint32_t kLines600 = 7015;
constexpr std::uint32_t kPixels300 = 2480;
constexpr std::uint32_t kLines300 = 3507;
constexpr std::uint32_t kPixels200 = 1653;
constexpr std::uint32_t kLines200 = 2338;
constexpr std::uint32_t kBlockLines = 50;
constexpr std::uint32_t kFillPixels = 16;
constexpr std::uint32_t kBlocksPerPage = kLines600 / kBlockLines;

namespace conversion = lumascan::conversion;

// The two builds, each the types of its steps.
struct Fast {
    static constexpr auto stripFill = conversion::StripFill;
    using Resampler = conversion::Resampler;
    using Threshold = conversion::Threshold;
    using OrderedDither = conversion::OrderedDither;
    using ErrorDiffusion = conversion::ErrorDiffusion;
};

struct Plain {
    static constexpr auto stripFill = conversion::reference::StripFill;
    using Resampler = conversion::reference::Resampler;
    using Threshold = conversion::reference::Threshold;
    using OrderedDither = conversion::reference::OrderedDither;
    using ErrorDiffusion = conversion::reference::ErrorDiffusion;
};

// A test chart in six vertical bands: flat paper, a horizontal gradient, fine lines, a
// checkerboard of sharp edges, a vertical gradient and busy text-like noise.
std::uint8_t chart(std::uint32_t x, std::uint32_t y, std::uint32_t width) {
    switch (x * 6 / width) {
        case 0:
            return 232;
        case 1:
            return static_cast<std::uint8_t>(x * 3 + y / 8);
        case 2:
            return (x / 2) % 2 != 0 ? 24 : 236;
        case 3:
            return ((x / 37 + y / 41) % 2) != 0 ? 12 : 244;
        case 4:
            return static_cast<std::uint8_t>(y * 2);
        default: {
            std::uint32_t hash = (x * 2654435761u) ^ (y * 40503u);
            hash ^= hash >> 15;
            return (hash & 7) < 2 ? 30 : 220;
        }
    }
}

// Lines `firstLine`.. of the chart, `samples` bytes per pixel, with `lineCount` lines and spare.
Bytes chartBlock(std::uint32_t pixels, std::uint32_t samples, std::uint32_t firstLine,
                 std::uint32_t lineCount, std::uint32_t spareLines = 3) {
    Bytes block(std::size_t{pixels} * samples * (lineCount + spareLines));
    std::size_t at = 0;
    for (std::uint32_t y = firstLine; y < firstLine + lineCount; ++y) {
        for (std::uint32_t x = 0; x < pixels; ++x) {
            for (std::uint32_t k = 0; k < samples; ++k) {
                block[at++] = chart(x + 5 * k, y, pixels);
            }
        }
    }
    return block;
}

void report(benchmark::State& state, std::size_t inputBytes) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(inputBytes));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kBlockLines);
}

// ---- The baseline: a memcpy of the same bytes.

void Memcpy(benchmark::State& state, std::size_t bytes) {
    Bytes source(bytes, 0x5A);
    Bytes target(bytes);
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), bytes);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    report(state, bytes);
}

constexpr std::size_t kColour600Block = std::size_t{kPixels600} * 3 * kBlockLines;
constexpr std::size_t kColour600FillBlock = std::size_t{kPixels600 + kFillPixels} * 3 * kBlockLines;
constexpr std::size_t kGray600Block = std::size_t{kPixels600} * kBlockLines;
constexpr std::size_t kGray300Block = std::size_t{kPixels300} * kBlockLines;

BENCHMARK_CAPTURE(Memcpy, colour_600_with_fill, kColour600FillBlock);
BENCHMARK_CAPTURE(Memcpy, colour_600, kColour600Block);
BENCHMARK_CAPTURE(Memcpy, gray_600, kGray600Block);
BENCHMARK_CAPTURE(Memcpy, gray_300, kGray300Block);

// ---- Strip fill: colour at 600 dpi, 16 fill pixels at the left end of each line.

template <typename Build>
void StripFill(benchmark::State& state, Build) {
    Bytes block = chartBlock(kPixels600 + kFillPixels, 3, 0, kBlockLines);
    for (auto _ : state) {
        // The moves do not depend on the bytes, so the block is not refreshed between rounds.
        Build::stripFill(block.data(), 24, kPixels600 + kFillPixels, kBlockLines, kFillPixels,
                         false);
        benchmark::ClobberMemory();
    }
    report(state, kColour600FillBlock);
}

// ---- Resampling: the A4 page at 600 dpi, block after block, delivered at a lower resolution.

template <typename Build>
void ResamplePage(benchmark::State& state, Build, std::uint32_t samples, std::uint32_t pixels,
                  std::uint32_t lines) {
    std::vector<Bytes> blocks;
    for (std::uint32_t first = 0; first < 4 * kBlockLines; first += kBlockLines) {
        blocks.push_back(chartBlock(kPixels600, samples, first, kBlockLines));
    }
    const double xRatio = static_cast<double>(pixels) / kPixels600;
    const double yRatio = static_cast<double>(lines) / kLines600;
    Bytes destination(std::size_t{pixels} * samples * (kBlockLines + 3));
    auto page = std::make_unique<typename Build::Resampler>();
    std::uint32_t block = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(page->resample(blocks[block % blocks.size()].data(), kPixels600,
                                                kBlockLines, destination.data(), pixels, xRatio,
                                                yRatio, 8 * samples));
        benchmark::ClobberMemory();
        if (++block == kBlocksPerPage) {
            page = std::make_unique<typename Build::Resampler>();  // the end of a page
            block = 0;
        }
    }
    report(state, std::size_t{kPixels600} * samples * kBlockLines);
}

template <typename Build>
void ResampleColour600To300(benchmark::State& state, Build build) {
    ResamplePage(state, build, 3, kPixels300, kLines300);
}

template <typename Build>
void ResampleGray600To200(benchmark::State& state, Build build) {
    ResamplePage(state, build, 1, kPixels200, kLines200);
}

// ---- Bit packing of gray lines at 300 dpi, in place: each round packs a fresh copy of the block,
// all of them the blocks of one page.

template <typename Pack>
void PackBlocks(benchmark::State& state, Pack pack) {
    std::vector<Bytes> blocks;
    for (std::uint32_t first = 0; first < 4 * kBlockLines; first += kBlockLines) {
        blocks.push_back(chartBlock(kPixels300, 1, first, kBlockLines));
    }
    Bytes work(blocks.front().size());
    const std::uint32_t lineBytes = (kPixels300 + 7) / 8;
    std::uint32_t round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(work.data(), blocks[round % blocks.size()].data(), work.size());
        state.ResumeTiming();
        pack(work.data(), lineBytes, round * kBlockLines);
        benchmark::ClobberMemory();
        ++round;
    }
    report(state, kGray300Block);
}

template <typename Build>
void Threshold(benchmark::State& state, Build) {
    auto threshold = std::make_unique<typename Build::Threshold>();
    PackBlocks(state, [&](std::uint8_t* block, std::uint32_t lineBytes, std::uint32_t) {
        threshold->pack(block, lineBytes, 127, kPixels300, kBlockLines);
    });
}

template <typename Build>
void OrderedDither(benchmark::State& state, Build) {
    auto dither = std::make_unique<typename Build::OrderedDither>();
    PackBlocks(state, [&](std::uint8_t* block, std::uint32_t lineBytes, std::uint32_t first) {
        dither->pack(block, lineBytes, first, kPixels300, kBlockLines);
    });
}

template <typename Build>
void ErrorDiffusion(benchmark::State& state, Build) {
    auto diffusion = std::make_unique<typename Build::ErrorDiffusion>();
    PackBlocks(state, [&](std::uint8_t* block, std::uint32_t lineBytes, std::uint32_t first) {
        diffusion->pack(block, lineBytes, first, kPixels300, kBlockLines);
    });
}

BENCHMARK_CAPTURE(StripFill, fast, Fast{});
BENCHMARK_CAPTURE(StripFill, plain, Plain{});
BENCHMARK_CAPTURE(ResampleColour600To300, fast, Fast{});
BENCHMARK_CAPTURE(ResampleColour600To300, plain, Plain{});
BENCHMARK_CAPTURE(ResampleGray600To200, fast, Fast{});
BENCHMARK_CAPTURE(ResampleGray600To200, plain, Plain{});
BENCHMARK_CAPTURE(Threshold, fast, Fast{});
BENCHMARK_CAPTURE(Threshold, plain, Plain{});
BENCHMARK_CAPTURE(OrderedDither, fast, Fast{});
BENCHMARK_CAPTURE(OrderedDither, plain, Plain{});
BENCHMARK_CAPTURE(ErrorDiffusion, fast, Fast{});
BENCHMARK_CAPTURE(ErrorDiffusion, plain, Plain{});

}  // namespace
