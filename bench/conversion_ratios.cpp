// Each conversion step on an A4 page of the test chart, block after block of 50 lines as ReadScan
// hands them over: the block is copied out of the page (the memcpy the driver makes anyway when
// it takes a block out of its ring) and then converted, each of the two timed on its own. A step
// that works in place gets a fresh copy of its block that way; the resampler reads the copy.
//
// Every block is timed in every round; a block's time is the least of its rounds (what it costs
// when nothing else took the processor meanwhile), and a page's time the sum over its blocks.
// So the figures hold on a busy machine, and the step and the memcpy, measured side by side,
// can be read as a ratio. The processor time of a whole round (copies included, and the second
// thread's part where the diffusion uses one) is given beside it.
#include "bench/conversion_ratios.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "bench/report_support.h"
#include "driver/conversion.h"

namespace mfp::bench {

namespace {

namespace conversion = lumascan::conversion;

using Bytes = std::vector<std::uint8_t>;

// A4 at the device's resolutions (210 x 297 mm).
constexpr std::uint32_t kPixels600 = 4960;
constexpr std::uint32_t kLines600 = 7015;
constexpr std::uint32_t kPixels300 = 2480;
constexpr std::uint32_t kLines300 = 3507;
constexpr std::uint32_t kPixels200 = 1653;
constexpr std::uint32_t kLines200 = 2338;
constexpr std::uint32_t kBlockLines = 50;
constexpr std::uint32_t kFillPixels = 16;

// A page of the chart, `samples` bytes per pixel.
Bytes chartPage(std::uint32_t pixels, std::uint32_t samples, std::uint32_t lines) {
    Bytes page(std::size_t{pixels} * samples * lines);
    std::size_t at = 0;
    for (std::uint32_t y = 0; y < lines; ++y) {
        for (std::uint32_t x = 0; x < pixels; ++x) {
            for (std::uint32_t k = 0; k < samples; ++k) {
                page[at++] = chart(x + 5 * k, y, pixels);
            }
        }
    }
    return page;
}

// The steps of one page, made anew for each round as a scan makes them.
struct PageSteps {
    explicit PageSteps(conversion::DiffusionOptions diffusion) : errorDiffusion(diffusion) {}

    conversion::Resampler resampler;
    conversion::Threshold threshold;
    conversion::OrderedDither orderedDither;
    conversion::ErrorDiffusion errorDiffusion;
};

using Convert = std::function<void(PageSteps&, std::uint8_t*, std::uint32_t, std::uint32_t)>;

struct Measured {
    double step = 0;  // seconds per page: the sum of the blocks' least times
    double copy = 0;  // the same for the memcpy of each block
    double cpu = 0;   // processor time of a whole round, the median of the rounds
};

// Converts `page` (lines of `lineBytes`) block by block, each round with the steps of a new
// page: `convert(steps, block, lines, firstLine)`.
Measured measure(const Bytes& page, std::size_t lineBytes, std::uint32_t lines, int rounds,
                 const Convert& convert, conversion::DiffusionOptions diffusion = {}) {
    const std::uint32_t blocks = (lines + kBlockLines - 1) / kBlockLines;
    std::vector<double> stepLeast(blocks, std::numeric_limits<double>::max());
    std::vector<double> copyLeast(blocks, std::numeric_limits<double>::max());
    std::vector<double> cpu;
    // Room for what the steps may write beyond the block (the resampler's spare lines).
    Bytes work(lineBytes * (kBlockLines + 3));
    for (int round = 0; round < rounds; ++round) {
        auto steps = std::make_unique<PageSteps>(diffusion);
        const double cpuStart = processCpuSeconds();
        for (std::uint32_t block = 0; block < blocks; ++block) {
            const std::uint32_t first = block * kBlockLines;
            const std::uint32_t count = std::min(kBlockLines, lines - first);
            const double start = wallSeconds();
            std::memcpy(work.data(), page.data() + first * lineBytes, count * lineBytes);
            const double copied = wallSeconds();
            convert(*steps, work.data(), count, first);
            const double converted = wallSeconds();
            copyLeast[block] = std::min(copyLeast[block], copied - start);
            stepLeast[block] = std::min(stepLeast[block], converted - copied);
        }
        steps.reset();  // the end of the page: its work areas go
        cpu.push_back(processCpuSeconds() - cpuStart);
    }
    Measured measured;
    for (std::uint32_t block = 0; block < blocks; ++block) {
        measured.step += stepLeast[block];
        measured.copy += copyLeast[block];
    }
    measured.cpu = median(cpu);
    return measured;
}

void addRow(Table& table, const std::string& name, double bytes, const Measured& measured) {
    table.add({name, fixed(bytes / 1e6, 1) + " MB", milliseconds(measured.step),
               megabytesPerSecond(bytes, measured.step), milliseconds(measured.copy),
               megabytesPerSecond(bytes, measured.copy), ratio(measured.step / measured.copy),
               milliseconds(measured.cpu)});
}

}  // namespace

std::string conversionRatios(int rounds) {
    Table table({"Step, whole A4 page in 50-line calls", "Input", "Time", "Rate", "memcpy",
                 "memcpy rate", "Step / memcpy", "CPU per round"});

    {
        const Bytes page = chartPage(kPixels600 + kFillPixels, 3, kLines600);
        const std::size_t lineBytes = std::size_t{kPixels600 + kFillPixels} * 3;
        addRow(table, "strip fill, colour 600 dpi, 16 fill pixels at the left",
               static_cast<double>(page.size()),
               measure(page, lineBytes, kLines600, rounds,
                       [](PageSteps&, std::uint8_t* block, std::uint32_t lines, std::uint32_t) {
                           conversion::StripFill(block, 24, kPixels600 + kFillPixels, lines,
                                                 kFillPixels, false);
                       }));
    }
    struct Resampling {
        const char* name;
        std::uint32_t samples;
        std::uint32_t pixels;
        std::uint32_t lines;
    };
    const Resampling resamplings[] = {
        {"resample colour 600 -> 300 dpi", 3, kPixels300, kLines300},
        {"resample gray 600 -> 200 dpi", 1, kPixels200, kLines200},
    };
    for (const Resampling& resampling : resamplings) {
        const Bytes page = chartPage(kPixels600, resampling.samples, kLines600);
        const std::size_t lineBytes = std::size_t{kPixels600} * resampling.samples;
        const double xRatio = static_cast<double>(resampling.pixels) / kPixels600;
        const double yRatio = static_cast<double>(resampling.lines) / kLines600;
        Bytes destination(std::size_t{resampling.pixels} * resampling.samples * (kBlockLines + 3));
        addRow(
            table, resampling.name, static_cast<double>(page.size()),
            measure(page, lineBytes, kLines600, rounds,
                    [&](PageSteps& steps, std::uint8_t* block, std::uint32_t lines, std::uint32_t) {
                        steps.resampler.resample(block, kPixels600, lines, destination.data(),
                                                 resampling.pixels, xRatio, yRatio,
                                                 8 * resampling.samples);
                    }));
    }

    using conversion::SecondThread;
    struct Packing {
        const char* name;
        std::uint32_t pixels;
        std::uint32_t lines;
        int method;  // 0 threshold, 1 ordered dither, 2 error diffusion
        SecondThread helper;
    };
    const Packing packings[] = {
        {"threshold 127, gray 300 dpi", kPixels300, kLines300, 0, SecondThread::kNever},
        {"ordered dither, gray 300 dpi", kPixels300, kLines300, 1, SecondThread::kNever},
        {"error diffusion, gray 300 dpi, one core", kPixels300, kLines300, 2, SecondThread::kNever},
        {"error diffusion, gray 600 dpi, one core", kPixels600, kLines600, 2, SecondThread::kNever},
        {"error diffusion, gray 600 dpi, as the driver runs it (second core)", kPixels600,
         kLines600, 2, SecondThread::kBySize},
    };
    for (const Packing& packing : packings) {
        const Bytes page = chartPage(packing.pixels, 1, packing.lines);
        const std::uint32_t lineBytes = (packing.pixels + 7) / 8;
        addRow(table, packing.name, static_cast<double>(page.size()),
               measure(page, packing.pixels, packing.lines, rounds,
                       [&](PageSteps& steps, std::uint8_t* block, std::uint32_t lines,
                           std::uint32_t first) {
                           switch (packing.method) {
                               case 0:
                                   steps.threshold.pack(block, lineBytes, 127, packing.pixels,
                                                        lines);
                                   break;
                               case 1:
                                   steps.orderedDither.pack(block, lineBytes, first, packing.pixels,
                                                            lines);
                                   break;
                               default:
                                   steps.errorDiffusion.pack(block, lineBytes, first,
                                                             packing.pixels, lines);
                           }
                       },
                       {packing.helper, true}));
    }
    return table.text();
}

}  // namespace mfp::bench
