// The scan pipeline, which holds a scan's conversion: pages of every kind fed block by block as
// ReadScan feeds them, converted on several threads at once with a pipeline each, give the bytes
// each gives alone (nothing of a scan's conversion is shared); a pipeline whose driver buffer is
// released in the middle of a page goes on with the page; a driver buffer made for other lines
// is replaced before a block that does not fit.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "driver/scan_pipeline.h"

namespace lumascan {
namespace {

using Bytes = std::vector<std::uint8_t>;
using conversion::DiffusionOptions;
using conversion::SecondThread;

struct Page {
    const char* name;
    std::uint32_t deviceBits;
    std::uint32_t devicePixels;  // with the fill
    std::uint32_t fillPixels;
    bool fillAtRight;
    std::uint32_t deviceLines;
    std::uint32_t pixelsPerLine;  // the caller's
    std::uint32_t linesPerImage;
    std::uint8_t imageType;
    std::uint8_t halftone;
    DiffusionOptions diffusion;

    // The geometry as SetScanParameter works it out.
    ScanImageFormat format() const {
        const std::uint32_t userBits = imageType < 2 ? 1 : deviceBits;
        ScanImageFormat format;
        format.linesPerBlock = 50;
        format.deviceBitsPerPixel = deviceBits;
        format.devicePixels = devicePixels;
        format.fillPixels = fillPixels;
        format.fillAtRight = fillAtRight;
        format.deviceLineBytes = devicePixels * deviceBits / 8;
        format.scaledLineBytes = pixelsPerLine * deviceBits / 8;
        format.userLineBytes = pixelsPerLine * userBits / 8;
        format.pixelsPerLine = pixelsPerLine;
        format.verticalRatio = static_cast<double>(linesPerImage) / deviceLines;
        format.imageType = imageType;
        format.halftonePattern = halftone;
        return format;
    }
};

// Every step and every way of it: the fill at either end, resampling down and up in every
// sample size, the three packings, the error diffusion wide enough for its second thread.
const Page kPages[] = {
    {"gray 600 to 200 dpi, fill at the left", 8, 1656, 3, false, 240, 551, 80, 2, 0, {}},
    {"colour 300 dpi, fill at the right", 24, 1240, 8, true, 180, 1232, 180, 4, 0, {}},
    {"colour of 48 bits, 600 to 1200 dpi", 48, 304, 0, true, 130, 608, 260, 4, 0, {}},
    {"gray of 16 bits, 150 to 100 dpi", 16, 640, 0, true, 160, 426, 106, 2, 0, {}},
    {"threshold, 300 dpi", 8, 2480, 0, true, 170, 2480, 170, 0, 0, {}},
    {"ordered dither, 150 to 100 dpi", 8, 1240, 0, true, 160, 824, 106, 1, 0, {}},
    {"error diffusion, 600 dpi", 8, 4960, 0, true, 120, 4960, 120, 1, 2, {}},
    {"error diffusion on two threads",
     8,
     2480,
     0,
     true,
     150,
     2480,
     150,
     1,
     3,
     {SecondThread::kAlways, true}},
};

// Scanned-paper-like device lines: smooth runs with noise and sharp edges.
Bytes deviceImage(const Page& page, std::uint32_t seed) {
    std::mt19937 random(seed);
    Bytes bytes(std::size_t{page.deviceLines} * page.devicePixels * page.deviceBits / 8);
    int level = 128;
    for (auto& byte : bytes) {
        level = random() % 40 == 0 ? static_cast<int>(random() % 256)
                                   : std::clamp(level + static_cast<int>(random() % 9) - 4, 0, 255);
        byte = static_cast<std::uint8_t>(level);
    }
    return bytes;
}

// What a scan delivers of `image`: each block of up to 50 device lines taken into the driver
// buffer (as GetOriginalData takes a ring slot), converted, and its lines copied out; with the
// driver buffer released before block `releaseBefore` (ReadScan with a null buffer).
Bytes deliver(const Page& page, const Bytes& image, std::uint32_t releaseBefore = 0) {
    const ScanImageFormat format = page.format();
    ScanPipeline pipeline(page.diffusion);
    Bytes delivered;
    std::uint32_t firstLine = 0;
    std::uint32_t block = 0;
    for (std::uint32_t line = 0; line < page.deviceLines; line += format.linesPerBlock, ++block) {
        if (block != 0 && block == releaseBefore) {
            pipeline.releaseDriverBuffer();
        }
        const std::uint32_t lines = std::min(format.linesPerBlock, page.deviceLines - line);
        EXPECT_TRUE(pipeline.makeDriverBuffer(format));
        EXPECT_TRUE(pipeline.fitDriverBuffer(format));
        std::memcpy(pipeline.driverBuffer(),
                    image.data() + std::size_t{line} * format.deviceLineBytes,
                    std::size_t{lines} * format.deviceLineBytes);
        const std::uint32_t converted = pipeline.convert(lines, format, firstLine);
        const std::size_t bytes = std::size_t{converted} * format.userLineBytes;
        EXPECT_LE(bytes, pipeline.driverBufferSize());
        delivered.resize(delivered.size() + bytes);
        pipeline.takeConverted(delivered.data() + delivered.size() - bytes, bytes);
        firstLine += converted;
    }
    return delivered;
}

TEST(ScanPipelineTest, PagesConvertedOnSeveralThreadsAtOnceAreThoseOfOneThread) {
    // Each page twice, each on a thread of its own with a pipeline of its own, all started at
    // the same moment, in three rounds; every page must come out as it does alone.
    constexpr std::size_t kPageCount = std::size(kPages);
    std::vector<Bytes> images;
    std::vector<Bytes> alone;
    for (std::size_t i = 0; i < kPageCount; ++i) {
        images.push_back(deviceImage(kPages[i], static_cast<std::uint32_t>(i) + 1));
        alone.push_back(deliver(kPages[i], images[i]));
        ASSERT_FALSE(alone.back().empty()) << kPages[i].name;
    }
    for (int round = 0; round < 3; ++round) {
        std::atomic<bool> go{false};
        std::vector<Bytes> together(2 * kPageCount);
        std::vector<std::thread> threads;
        for (std::size_t t = 0; t < together.size(); ++t) {
            threads.emplace_back([&, t] {
                while (!go.load()) {
                    std::this_thread::yield();
                }
                const std::size_t i = t % kPageCount;
                together[t] = deliver(kPages[i], images[i]);
            });
        }
        go.store(true);
        for (std::thread& thread : threads) {
            thread.join();
        }
        for (std::size_t t = 0; t < together.size(); ++t) {
            EXPECT_TRUE(together[t] == alone[t % kPageCount])
                << kPages[t % kPageCount].name << ", thread " << t << ", round " << round;
        }
    }
}

TEST(ScanPipelineTest, ReleasingTheDriverBufferInTheMiddleOfAPageGoesOnWithThePage) {
    // The resampler's carried lines and counters and the diffusion's errors belong to the steps,
    // not to the driver buffer: a page whose driver buffer goes between two blocks is the same.
    for (const Page& page : kPages) {
        const Bytes image = deviceImage(page, 99);
        EXPECT_TRUE(deliver(page, image, 2) == deliver(page, image)) << page.name;
    }
}

TEST(ScanPipelineTest, ADriverBufferMadeForOtherLinesIsReplacedBeforeABlockThatDoesNotFit) {
    // A read before any parameters makes a driver buffer for lines of no bytes; the page that
    // follows needs one of its own size.
    const Page& page = kPages[1];
    ScanPipeline pipeline;
    ScanImageFormat none;
    none.linesPerBlock = 50;
    ASSERT_TRUE(pipeline.makeDriverBuffer(none));
    const ScanImageFormat format = page.format();
    EXPECT_TRUE(pipeline.makeDriverBuffer(format)) << "one is there";
    EXPECT_LT(pipeline.driverBufferSize(), std::size_t{50} * format.deviceLineBytes);
    ASSERT_TRUE(pipeline.fitDriverBuffer(format));
    EXPECT_EQ(pipeline.driverBufferSize(), std::size_t{53} * format.deviceLineBytes);
    const std::uint8_t* fitting = pipeline.driverBuffer();
    ASSERT_TRUE(pipeline.fitDriverBuffer(format));
    EXPECT_EQ(pipeline.driverBuffer(), fitting) << "a buffer that fits stays";
}

}  // namespace
}  // namespace lumascan
