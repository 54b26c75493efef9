// The fast conversions against the plain ones, byte for byte: random blocks, line sizes, pixel
// depths (1, 2, 3 and 6 bytes) and ratios (those of the device's resolutions and arbitrary
// ones), each page fed in several consecutive calls so that carried lines and errors and the
// running line number take part.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "tests/driver/conversion_test_support.h"

namespace lumascan::conversion::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Fixture whose generator has a fixed seed, so every run draws the same pages and a failure
// repeats. Each draw advances the engine, so adding or reordering a draw changes every page drawn
// after it.
class ConversionEquivalenceTest : public ConversionFixture {
protected:
    std::mt19937 random{20261214};

    // Both bounds are inclusive, as with std::uniform_int_distribution: between(0, 1) gives 0 or
    // 1, and between(0, 40) has 41 outcomes.
    std::uint32_t between(std::uint32_t low, std::uint32_t high) {
        return std::uniform_int_distribution<std::uint32_t>(low, high)(random);
    }

    // Image-like bytes: smooth gradients with a little noise, flat runs, and sharp edges, so
    // that every branch of the conversions is taken (pure noise would make every pixel an edge
    // for the error diffusion).
    Bytes imageBytes(std::size_t count) {
        Bytes bytes(count);
        int level = static_cast<int>(between(0, 255));
        for (std::size_t i = 0; i < count; ++i) {
            // With 41 outcomes, one in 41 bytes jumps to a random level and one in 41 jumps to
            // pure black or pure white. The rest drift from the previous level.
            switch (between(0, 40)) {
            case 0:
                level = static_cast<int>(between(0, 255));  // an edge
                break;
            case 1:
                level = between(0, 1) != 0 ? 0 : 255;
                break;
            default:
                // between(0, 8) - 4 drifts by -4 to +4, and the clamp keeps the level within 0 to
                // 255.
                level = std::clamp(level + static_cast<int>(between(0, 8)) - 4, 0, 255);
            }
            // About a quarter of the bytes get noise of -15 to +15 on top of the level; the rest
            // get none.
            const int noise = between(0, 3) == 0 ? static_cast<int>(between(0, 30)) - 15 : 0;
            bytes[i] = static_cast<std::uint8_t>(std::clamp(level + noise, 0, 255));
        }
        return bytes;
    }

    // A page cut into blocks the way the image path hands them over: a first block of up to
    // `largest` lines, later blocks no larger (a larger one would start the page again).
    std::vector<std::uint32_t> blocks(std::uint32_t lines, std::uint32_t largest) {
        std::vector<std::uint32_t> result;
        std::uint32_t limit = largest;
        while (lines > 0) {
            // A third of the time the block size is drawn between 1 and the limit; otherwise the
            // block is as large as the limit and the remaining lines allow. It is never 0, because
            // the limit and the remaining lines are both at least 1.
            const std::uint32_t n =
                between(0, 2) == 0 ? between(1, std::min(limit, lines)) : std::min(limit, lines);
            result.push_back(n);
            // Each block caps the next, so without the raise below the sizes never grow. With 120
            // lines, largest 50 and full blocks throughout, the sizes are 50, 50, 20.
            limit = n;
            lines -= n;
            // The occasional raise adds up to 5 lines. It is capped at `largest` and at the first
            // block, so no later block exceeds the first. After a first block of 30, for example,
            // the limit never goes above 30.
            if (limit < largest && between(0, 3) == 0) {
                limit = std::min(limit + between(0, 5), largest);  // occasionally a little more
                limit = std::min<std::uint32_t>(limit, result.front());
            }
        }
        return result;
    }
};

struct Ratio {
    double x;
    double y;
};

TEST_F(ConversionEquivalenceTest, ResampledPagesAreTheSame) {
    const std::uint32_t resolutions[] = {75, 100, 150, 200, 240, 300, 400, 600, 1200};
    const std::uint32_t hardware[] = {150, 200, 300, 600};
    const std::uint32_t depths[] = {8, 16, 24, 48};
    int pages = 0;
    for (std::uint32_t wanted : resolutions) {
        for (std::uint32_t scanned : hardware) {
            for (std::uint32_t depth : depths) {
                // Bytes per pixel: 1, 2, 3 or 6 for depths 8, 16, 24 and 48.
                const std::uint32_t b = depth / 8;
                const std::uint32_t sourcePixels = between(1, 420);
                const std::uint32_t lines = between(1, 260);
                // The image path's ratios: pixel and line counts at the two resolutions.
                const std::uint32_t destinationPixels =
                    std::max(1u, sourcePixels * wanted / scanned + between(0, 1));
                // 260 lines at 75 dpi from 600 dpi give 32 lines, a y ratio of 32/260 rather than
                // exactly 1/8.
                const std::uint32_t wantedLines = std::max(1u, lines * wanted / scanned);
                // Each page is run twice: once with the ratios of the counts, and once with the
                // exact ratio of the resolutions on both axes.
                const Ratio ratios[] = {
                    {static_cast<double>(destinationPixels) / sourcePixels,
                     static_cast<double>(wantedLines) / lines},
                    {static_cast<double>(wanted) / scanned, static_cast<double>(wanted) / scanned},
                };
                for (const Ratio& ratio : ratios) {
                    SCOPED_TRACE(::testing::Message()
                                 << wanted << "/" << scanned << " dpi, " << depth << " bits, "
                                 << sourcePixels << " -> " << destinationPixels << " pixels, "
                                 << lines << " lines, ratios " << ratio.x << " " << ratio.y);
                    const Bytes page = imageBytes(std::size_t{lines} * sourcePixels * b);
                    const std::vector<std::uint32_t> cut = blocks(lines, 50);
                    std::size_t offset = 0;
                    for (std::size_t call = 0; call < cut.size(); ++call) {
                        const std::uint32_t n = cut[call];
                        // Bytes in one source line; n * lineIn is computed in std::size_t, because
                        // lineIn is a std::size_t.
                        const std::size_t lineIn = std::size_t{sourcePixels} * b;
                        // The driver buffer's three spare lines hold what an earlier block left.
                        Bytes block(page.begin() + offset, page.begin() + offset + n * lineIn);
                        // The spare lines are drawn anew for each call, but both conversions read
                        // this same block. Any difference in their output therefore comes from the
                        // conversions alone.
                        const Bytes spare = imageBytes(3 * lineIn);
                        block.insert(block.end(), spare.begin(), spare.end());
                        // The product is computed as (n + 3) lines of output, scaled up by the y
                        // ratio when it is above 1. For example, n = 50, 26 pixels, 3 bytes and a
                        // y ratio of 2 give 53 * 26 * 3 * 2 = 8268 bytes.
                        const std::size_t size = static_cast<std::size_t>(
                            (n + 3) * destinationPixels * b * std::max(1.0, ratio.y));
                        // Both buffers start as 0xCD, so a byte written by only one of the two
                        // conversions shows up when the whole buffers are compared.
                        Bytes fast(size, 0xCD);
                        Bytes plain(size, 0xCD);
                        const std::uint32_t fastLines =
                            kFast.resample(block.data(), sourcePixels, n, fast.data(),
                                           destinationPixels, ratio.x, ratio.y, depth);
                        const std::uint32_t plainLines =
                            kPlain.resample(block.data(), sourcePixels, n, plain.data(),
                                            destinationPixels, ratio.x, ratio.y, depth);
                        // ASSERT stops at the first difference, since every later call of the page
                        // builds on the lines and state carried from this one.
                        ASSERT_EQ(fastLines, plainLines) << "call " << call;
                        ASSERT_EQ(fast, plain) << "call " << call;
                        offset += n * lineIn;
                    }
                    // Releasing the work areas after each page lets the next page start without
                    // lines carried from this one.
                    kFast.releaseAll();
                    kPlain.releaseAll();
                    ++pages;
                }
            }
        }
    }
    // 9 resolutions × 4 hardware resolutions × 4 depths × 2 ratios = 288 pages; a different count
    // means some loop skipped or repeated cases.
    EXPECT_EQ(pages, 9 * 4 * 4 * 2);
}

TEST_F(ConversionEquivalenceTest, ResampledPagesAreTheSameAtArbitraryRatios) {
    for (int page = 0; page < 60; ++page) {
        const std::uint32_t depth = std::vector<std::uint32_t>{8, 16, 24, 48}[between(0, 3)];
        const std::uint32_t b = depth / 8;
        const std::uint32_t sourcePixels = between(1, 300);
        const std::uint32_t destinationPixels = between(1, 300);
        // The x ratio is drawn apart from the two pixel counts, so it generally does not match
        // destinationPixels / sourcePixels.
        const double xRatio = std::uniform_real_distribution<double>(0.05, 8.0)(random);
        const double yRatio = std::uniform_real_distribution<double>(0.05, 5.0)(random);
        const std::uint32_t lines = between(1, 200);
        SCOPED_TRACE(::testing::Message() << "page " << page << ", ratios " << xRatio << " "
                                          << yRatio << ", " << depth << " bits");
        const Bytes source = imageBytes(std::size_t{lines} * sourcePixels * b);
        std::size_t offset = 0;
        // The largest block is drawn between 1 and 60, so pages cut into very small blocks also
        // occur.
        for (std::uint32_t n : blocks(lines, between(1, 60))) {
            const std::size_t lineIn = std::size_t{sourcePixels} * b;
            Bytes block(source.begin() + offset, source.begin() + offset + n * lineIn);
            // Here the spare lines hold a constant 0x3C rather than image-like bytes.
            block.resize(block.size() + 3 * lineIn, 0x3C);
            const std::size_t size =
                static_cast<std::size_t>((n + 3) * destinationPixels * b * std::max(1.0, yRatio));
            Bytes fast(size, 0xCD);
            Bytes plain(size, 0xCD);
            ASSERT_EQ(kFast.resample(block.data(), sourcePixels, n, fast.data(), destinationPixels,
                                     xRatio, yRatio, depth),
                      kPlain.resample(block.data(), sourcePixels, n, plain.data(),
                                      destinationPixels, xRatio, yRatio, depth));
            ASSERT_EQ(fast, plain);
            offset += n * lineIn;
        }
        kFast.releaseAll();
        kPlain.releaseAll();
    }
}

TEST_F(ConversionEquivalenceTest, StrippedLinesAreTheSame) {
    for (int round = 0; round < 200; ++round) {
        const std::uint32_t depth = std::vector<std::uint32_t>{8, 16, 24, 48}[between(0, 3)];
        const std::uint32_t pixels = between(1, 300);
        // The fill is at most 31 pixels and never more than the line, so it may equal the line and
        // keep nothing.
        const std::uint32_t fill = between(0, std::min(pixels, 31u));
        const std::uint32_t lines = between(1, 53);
        const bool fillAtRight = between(0, 1) != 0;
        Bytes fast = imageBytes(std::size_t{pixels} * depth / 8 * lines);
        Bytes plain = fast;
        kFast.stripFill(fast.data(), depth, pixels, lines, fill, fillAtRight);
        kPlain.stripFill(plain.data(), depth, pixels, lines, fill, fillAtRight);
        // Only the kept prefix is compared: pixels - fill pixels per line over all lines. For
        // example, 10 pixels, a fill of 3, 24 bits and 2 lines give 7 * 3 * 2 = 42 bytes.
        const std::size_t kept = std::size_t{pixels - fill} * depth / 8 * lines;
        ASSERT_EQ(Bytes(fast.begin(), fast.begin() + kept), Bytes(plain.begin(), plain.begin() + kept))
            << "round " << round;
    }
}

TEST_F(ConversionEquivalenceTest, PackedPagesAreTheSame) {
    for (int scan = 0; scan < 90; ++scan) {
        const std::uint32_t pixels = between(1, 700);
        // Bytes that one bit per pixel needs, rounded up: 700 pixels need 88.
        const std::uint32_t needed = (pixels + 7) / 8;
        // Mostly the full line and a little padding; now and then a line too short for its
        // pixels.
        const std::uint32_t outputLineBytes =
            between(0, 9) == 0 ? between(1, needed) : needed + between(0, 3);
        // A quarter of the scans start at a nonzero line number, so the dither rows and the
        // running line number start mid-page.
        std::uint32_t line = between(0, 3) == 0 ? between(0, 5000) : 0;
        // The three methods take turns by scan number: threshold, ordered dither, then error
        // diffusion, 30 scans each.
        const int method = scan % 3;
        const std::uint32_t calls = between(1, 9);
        SCOPED_TRACE(::testing::Message() << "scan " << scan << ", method " << method << ", "
                                          << pixels << " pixels in " << outputLineBytes
                                          << " bytes");
        for (std::uint32_t call = 0; call < calls; ++call) {
            // Later calls may carry more lines than three times the first (the areas grow).
            const std::uint32_t lines = between(1, call == 0 ? 20 : 70);
            // The input has one byte per pixel; the packing writes its bits over the same buffer.
            Bytes fast = imageBytes(std::size_t{pixels} * lines);
            Bytes plain = fast;
            switch (method) {
            case 0: {
                // Mostly 127, the threshold the other tests use; a quarter of the time any value
                // from 0 to 255.
                const auto threshold = static_cast<std::uint8_t>(between(0, 3) == 0 ? between(0, 255) : 127);
                kFast.threshold(fast.data(), outputLineBytes, threshold, pixels, lines);
                kPlain.threshold(plain.data(), outputLineBytes, threshold, pixels, lines);
                break;
            }
            case 1:
                kFast.orderedDither(fast.data(), outputLineBytes, line, pixels, lines);
                kPlain.orderedDither(plain.data(), outputLineBytes, line, pixels, lines);
                break;
            default:
                kFast.errorDiffusion(fast.data(), outputLineBytes, line, pixels, lines);
                kPlain.errorDiffusion(plain.data(), outputLineBytes, line, pixels, lines);
            }
            ASSERT_EQ(fast, plain) << "call " << call;
            // The line number advances by the lines just packed, so the next call continues the
            // page where this one stopped.
            line += lines;
        }
        // Releasing the work areas between scans clears the carried diffusion errors, so the next
        // scan starts fresh.
        kFast.releaseAll();
        kPlain.releaseAll();
    }
}

}  // namespace
}  // namespace lumascan::conversion::testing
