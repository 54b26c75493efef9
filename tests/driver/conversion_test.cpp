// The image conversions on blocks made by hand: the fill stripped at the right end or the left,
// the resampler's line counts and its continuity across blocks, the bit packing (most
// significant bit first, 1 for black), threshold, ordered dither and error diffusion on cases
// worked out by hand, the release of the work areas, and allocation failures. Each case runs on
// the fast conversions and on the plain ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <numeric>
#include <random>
#include <vector>

#include "tests/driver/conversion_test_support.h"

namespace lumascan::conversion::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

class ConversionTest : public ConversionFixture,
                       public ::testing::WithParamInterface<const Conversions*> {
protected:
    const Conversions& convert() const { return *GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(Builds, ConversionTest, ::testing::Values(&kFast, &kPlain),
                         [](const auto& info) { return std::string(info.param->name); });

// ---- Strip fill

struct StripCase {
    std::uint32_t depth;
    std::uint32_t pixels;
    std::uint32_t fill;
    bool fillAtRight;
};

// A byte that tells its line, pixel and byte within the pixel apart from its neighbours.
std::uint8_t marker(std::uint32_t line, std::uint32_t pixel, std::uint32_t byte) {
    return static_cast<std::uint8_t>(line * 37 + pixel * 5 + byte * 101 + 1);
}

TEST_P(ConversionTest, StripFillKeepsTheImagePixelsOfEveryLine) {
    const StripCase cases[] = {
        {8, 16, 7, true}, {8, 16, 7, false}, {24, 9, 3, true}, {24, 9, 3, false},
        {16, 8, 5, true}, {48, 6, 2, false}, {8, 10, 0, true}, {24, 4, 4, false},
    };
    const std::uint32_t lines = 5;
    for (const StripCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "depth " << c.depth << ", pixels " << c.pixels
                                          << ", fill " << c.fill << ", at right " << c.fillAtRight);
        const std::uint32_t b = c.depth / 8;
        Bytes block;
        for (std::uint32_t i = 0; i < lines; ++i) {
            for (std::uint32_t p = 0; p < c.pixels; ++p) {
                for (std::uint32_t k = 0; k < b; ++k) {
                    block.push_back(marker(i, p, k));
                }
            }
        }
        Bytes expected;
        const std::uint32_t firstKept = c.fillAtRight ? 0 : c.fill;
        for (std::uint32_t i = 0; i < lines; ++i) {
            for (std::uint32_t p = firstKept; p < firstKept + c.pixels - c.fill; ++p) {
                for (std::uint32_t k = 0; k < b; ++k) {
                    expected.push_back(marker(i, p, k));
                }
            }
        }
        convert().stripFill(block.data(), c.depth, c.pixels, lines, c.fill, c.fillAtRight);
        EXPECT_EQ(Bytes(block.begin(), block.begin() + expected.size()), expected);
    }
}

// ---- Resampler

// Lines of `pixels` pixels of `bytesPerPixel` bytes; byte k of pixel p of line a is `value(a, p,
// k)`.
template <typename Value>
Bytes page(std::uint32_t lines, std::uint32_t pixels, std::uint32_t bytesPerPixel, Value value) {
    Bytes result;
    for (std::uint32_t a = 0; a < lines; ++a) {
        for (std::uint32_t p = 0; p < pixels; ++p) {
            for (std::uint32_t k = 0; k < bytesPerPixel; ++k) {
                result.push_back(static_cast<std::uint8_t>(value(a, p, k)));
            }
        }
    }
    return result;
}

// Feeds `source` to the resampler in blocks of the given line counts, as the image path does,
// and returns the output lines one after the other, and the line count of each call.
struct Resampled {
    Bytes lines;
    std::vector<std::uint32_t> counts;
};

Resampled resampleInBlocks(const Conversions& convert, const Bytes& source,
                           const std::vector<std::uint32_t>& blocks, std::uint32_t sourcePixels,
                           std::uint32_t destinationPixels, double yRatio, std::uint32_t depth) {
    const std::uint32_t b = std::max(1u, depth / 8);
    const std::size_t lineIn = std::size_t{sourcePixels} * b;
    const std::size_t lineOut = std::size_t{destinationPixels} * b;
    const double xRatio = static_cast<double>(destinationPixels) / sourcePixels;
    Resampled result;
    std::size_t offset = 0;
    for (std::uint32_t n : blocks) {
        // The driver buffer: the block and three spare lines, which the resampler never needs.
        Bytes block(source.begin() + offset, source.begin() + offset + n * lineIn);
        block.resize(block.size() + 3 * lineIn, 0xA5);
        Bytes destination(static_cast<std::size_t>((n + 3) * lineOut * std::max(1.0, yRatio)) + 1);
        const std::uint32_t m = convert.resample(block.data(), sourcePixels, n, destination.data(),
                                                 destinationPixels, xRatio, yRatio, depth);
        result.counts.push_back(m);
        result.lines.insert(result.lines.end(), destination.begin(),
                            destination.begin() + m * lineOut);
        offset += n * lineIn;
    }
    return result;
}

// The blocks the image path hands over for a page: 50 lines at a time, then the rest.
std::vector<std::uint32_t> blocksOfFifty(std::uint32_t lines) {
    std::vector<std::uint32_t> blocks(lines / 50, 50);
    if (lines % 50 != 0) {
        blocks.push_back(lines % 50);
    }
    return blocks;
}

TEST_P(ConversionTest, AtTwoThirdsAFirstBlockOfFiftyLinesGivesThirtyThree) {
    const Bytes source = page(1106, 150, 1, [](auto a, auto p, auto) { return a * 3 + p; });
    const Resampled result =
        resampleInBlocks(convert(), source, blocksOfFifty(1106), 150, 100, 2.0 / 3.0, 8);
    ASSERT_FALSE(result.counts.empty());
    EXPECT_EQ(result.counts.front(), 33u);
    // 1106 lines at 2/3 make 737 lines in all (737.33 rounded down): none lost across blocks.
    EXPECT_EQ(std::accumulate(result.counts.begin(), result.counts.end(), 0u), 737u);
}

TEST_P(ConversionTest, AtTwiceAFirstBlockGivesNinetySixAndEveryLaterBlockAHundred) {
    const Bytes source = page(256, 40, 3, [](auto a, auto p, auto k) { return a + p + k; });
    const Resampled result =
        resampleInBlocks(convert(), source, {50, 50, 50, 50, 50, 6}, 40, 80, 2.0, 24);
    // 96 = 2 x (50 - 2): two lines are carried; each later block of 50 gives 100 lines, and the
    // last six lines with the two carried give 12.
    EXPECT_EQ(result.counts, (std::vector<std::uint32_t>{96, 100, 100, 100, 100, 12}));
}

TEST_P(ConversionTest, DoublingInterpolatesAVerticalRampAcrossBlocks) {
    // Source line a holds 2a in every byte; at twice the lines, output line j lies at a = j / 2
    // and holds j, also where it is interpolated between a carried line and a new one.
    const Bytes source = page(128, 7, 3, [](auto a, auto, auto) { return 2 * a; });
    const Resampled result = resampleInBlocks(convert(), source, {50, 50, 28}, 7, 7, 2.0, 24);
    EXPECT_EQ(result.counts, (std::vector<std::uint32_t>{96, 100, 56}));
    const std::size_t lineOut = 7 * 3;
    ASSERT_EQ(result.lines.size(), 252 * lineOut);
    for (std::size_t j = 0; j < 252; ++j) {
        for (std::size_t byte = 0; byte < lineOut; ++byte) {
            ASSERT_EQ(result.lines[j * lineOut + byte], j) << "line " << j << ", byte " << byte;
        }
    }
}

TEST_P(ConversionTest, DoublingInterpolatesAHorizontalRampAndRepeatsTheEdgePixel) {
    // Source pixel p holds 2p; at twice the pixels, output pixel i lies at p = i / 2 and holds i,
    // up to the last source pixel (254), which stands for every position beyond it.
    const Bytes source = page(4, 128, 1, [](auto, auto p, auto) { return 2 * p; });
    const Resampled result = resampleInBlocks(convert(), source, {4}, 128, 256, 1.0, 8);
    ASSERT_EQ(result.counts, (std::vector<std::uint32_t>{4}));
    for (std::size_t j = 0; j < 4; ++j) {
        for (std::size_t i = 0; i < 256; ++i) {
            ASSERT_EQ(result.lines[j * 256 + i], std::min<std::size_t>(i, 254)) << "pixel " << i;
        }
    }
}

TEST_P(ConversionTest, APageInBlocksGivesTheLinesOfThePageInOneCall) {
    // Carrying lines from block to block must give exactly the lines that the whole page gives
    // when it is resampled at once, for the ratios of the device's resolutions.
    struct RatioCase {
        std::uint32_t requested;
        std::uint32_t hardware;
        std::uint32_t depth;
    };
    const RatioCase cases[] = {{100, 150, 8}, {1200, 600, 24}, {75, 300, 8},  {400, 600, 16},
                               {75, 150, 48}, {300, 600, 24},  {200, 600, 8}, {150, 200, 24},
                               {250, 300, 8}, {120, 200, 24},  {600, 600, 8}, {1000, 600, 8}};
    std::mt19937 random(7);
    for (const RatioCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.requested << " dpi from " << c.hardware << " dpi, "
                                          << c.depth << " bits");
        const std::uint32_t sourcePixels = 61;
        // The ratio of pixel counts differs slightly from the ratio of the resolutions, as in
        // the image path; at equal resolutions the pixel counts still differ by one.
        const std::uint32_t destinationPixels =
            std::max(1u, sourcePixels * c.requested / c.hardware + 1);
        const std::uint32_t lines = 263;
        const double yRatio =
            static_cast<double>(lines * c.requested / c.hardware) / static_cast<double>(lines);
        const std::uint32_t b = std::max(1u, c.depth / 8);
        const Bytes source =
            page(lines, sourcePixels, b, [&](auto, auto, auto) { return random(); });

        const Resampled whole = resampleInBlocks(convert(), source, {lines}, sourcePixels,
                                                 destinationPixels, yRatio, c.depth);
        for (const auto& blocks :
             {blocksOfFifty(lines), std::vector<std::uint32_t>{90, 64, 50, 33, 17, 6, 2, 1}}) {
            convert().releaseAll();
            const Resampled pieces = resampleInBlocks(convert(), source, blocks, sourcePixels,
                                                      destinationPixels, yRatio, c.depth);
            if (yRatio <= 1.0 || yRatio == 2.0) {
                EXPECT_EQ(pieces.lines, whole.lines);
            } else {
                // Above 1 the lines of a call reach up to (lines held) - 2, and the lines held
                // vary with the carry (one or two): in blocks the page may end a line or two
                // later, but every line the two have in common is the same.
                const std::size_t common = std::min(pieces.lines.size(), whole.lines.size());
                EXPECT_GE(common, whole.lines.size() - 2 * destinationPixels * b);
                EXPECT_EQ(Bytes(pieces.lines.begin(), pieces.lines.begin() + common),
                          Bytes(whole.lines.begin(), whole.lines.begin() + common));
            }
        }
        convert().releaseAll();
    }
}

TEST_P(ConversionTest, APageFedLineByLineAtAnEighthCarriesMoreLinesThanABlockBrings) {
    // At 75 dpi from 600 dpi up to eight source lines are carried, more than a block of one line
    // brings and more than the carry block of a first block of one line holds.
    const Bytes source = page(97, 9, 3, [](auto a, auto p, auto k) { return a * 7 + p * 3 + k; });
    const double ratio = 12.0 / 97.0;
    const Resampled whole = resampleInBlocks(convert(), source, {97}, 9, 2, ratio, 24);
    convert().releaseAll();
    const Resampled pieces =
        resampleInBlocks(convert(), source, std::vector<std::uint32_t>(97, 1), 9, 2, ratio, 24);
    EXPECT_EQ(whole.lines.size(), 12u * 2 * 3);
    EXPECT_EQ(pieces.lines, whole.lines);
}

TEST_P(ConversionTest, UnusableRatiosAndGeometriesGiveNoLines) {
    struct Case {
        double xRatio;
        double yRatio;
        std::uint32_t destinationPixels;
    };
    const double infinity = std::numeric_limits<double>::infinity();
    const double notANumber = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {{0.5, 0.0, 5},        {0.5, -1.0, 5}, {0.5, infinity, 5},
                          {0.5, notANumber, 5}, {0.0, 0.5, 5},  {infinity, 0.5, 5},
                          {0.5, 70000.0, 5},    {0.5, 0.5, 0}};
    Bytes block(13 * 10, 40);
    for (const Case& c : cases) {
        Bytes destination(64, 0xEE);
        EXPECT_EQ(convert().resample(block.data(), 10, 10, destination.data(), c.destinationPixels,
                                     c.xRatio, c.yRatio, 8),
                  0u)
            << c.xRatio << " " << c.yRatio << " " << c.destinationPixels;
        EXPECT_EQ(destination, Bytes(64, 0xEE));
    }
}

TEST_P(ConversionTest, StripFillWithMoreFillThanPixelsLeavesTheBlock) {
    Bytes block(40);
    std::iota(block.begin(), block.end(), 1);
    const Bytes before = block;
    convert().stripFill(block.data(), 8, 8, 5, 9, true);
    EXPECT_EQ(block, before);
}

TEST_P(ConversionTest, TheNullBlockStartsTheResamplersPageAgain) {
    const Bytes source = page(150, 20, 1, [](auto a, auto p, auto) { return a ^ p; });
    const Resampled first = resampleInBlocks(convert(), source, {50, 50}, 20, 40, 2.0, 8);
    EXPECT_EQ(first.counts, (std::vector<std::uint32_t>{96, 100}));
    convert().releaseAll();
    const Resampled again = resampleInBlocks(convert(), source, {50, 50}, 20, 40, 2.0, 8);
    EXPECT_EQ(again.counts, first.counts);
    EXPECT_EQ(again.lines, first.lines);
}

TEST_P(ConversionTest, WithoutACarryBlockTheResamplerGivesNoLines) {
    Bytes block(50 * 30, 77);
    Bytes destination(60 * 20, 0xEE);
    convert().failAllocationsAfter(0);
    EXPECT_EQ(
        convert().resample(block.data(), 30, 50, destination.data(), 20, 2.0 / 3.0, 2.0 / 3.0, 8),
        0u);
    EXPECT_EQ(destination, Bytes(60 * 20, 0xEE));
}

TEST_P(ConversionTest, WithoutItsTablesTheResamplerCountsLinesButWritesNoneAndStaysPut) {
    const Bytes source = page(50, 30, 1, [](auto a, auto p, auto) { return a * 2 + p; });
    Bytes block = source;
    block.resize(53 * 30);
    Bytes fresh(60 * 20, 0);
    const std::uint32_t freshCount =
        convert().resample(block.data(), 30, 50, fresh.data(), 20, 2.0 / 3.0, 2.0 / 3.0, 8);
    convert().releaseAll();

    // The carry block is had, the tables are not: 33 lines are counted, nothing is written and
    // the page does not advance, so the same block again gives what a first block gives.
    Bytes destination(60 * 20, 0xEE);
    convert().failAllocationsAfter(1);
    EXPECT_EQ(
        convert().resample(block.data(), 30, 50, destination.data(), 20, 2.0 / 3.0, 2.0 / 3.0, 8),
        33u);
    EXPECT_EQ(destination, Bytes(60 * 20, 0xEE));
    convert().failAllocationsAfter(-1);
    Bytes retried(60 * 20, 0);
    EXPECT_EQ(convert().resample(block.data(), 30, 50, retried.data(), 20, 2.0 / 3.0, 2.0 / 3.0, 8),
              freshCount);
    EXPECT_EQ(retried, fresh);
}

// ---- Bit packing

using Packer = void (*)(const Conversions&, std::uint8_t*, std::uint32_t, std::uint32_t,
                        std::uint32_t, std::uint32_t);

void byThreshold(const Conversions& c, std::uint8_t* block, std::uint32_t outputLineBytes,
                 std::uint32_t, std::uint32_t pixels, std::uint32_t lines) {
    c.threshold(block, outputLineBytes, 127, pixels, lines);
}
void byDither(const Conversions& c, std::uint8_t* block, std::uint32_t outputLineBytes,
              std::uint32_t first, std::uint32_t pixels, std::uint32_t lines) {
    c.orderedDither(block, outputLineBytes, first, pixels, lines);
}
void byDiffusion(const Conversions& c, std::uint8_t* block, std::uint32_t outputLineBytes,
                 std::uint32_t first, std::uint32_t pixels, std::uint32_t lines) {
    c.errorDiffusion(block, outputLineBytes, first, pixels, lines);
}

TEST_P(ConversionTest, PackedLinesPutTheFirstPixelInTheHighBitWithOneForBlack) {
    // Black (0) and white (255) are the same to all three packings (255 is above every dither
    // threshold, and a white pixel leaves no error to diffuse).
    for (Packer pack : {byThreshold, byDither, byDiffusion}) {
        Bytes block(16, 255);
        block[0] = 0;
        block[9] = 0;
        block[15] = 0;
        pack(convert(), block.data(), 2, 0, 16, 1);
        EXPECT_EQ(block[0], 0x80);
        EXPECT_EQ(block[1], 0x41);
        convert().releaseAll();
    }
}

TEST_P(ConversionTest, PackedLinesLieOutputLineBytesApartWithZeroPadding) {
    // Ten pixels a line in lines of four bytes: line i has its pixel i black.
    for (Packer pack : {byThreshold, byDither, byDiffusion}) {
        Bytes block(3 * 10, 255);
        for (std::size_t i = 0; i < 3; ++i) {
            block[i * 10 + i] = 0;
        }
        pack(convert(), block.data(), 4, 0, 10, 3);
        EXPECT_EQ(Bytes(block.begin(), block.begin() + 12),
                  (Bytes{0x80, 0, 0, 0, 0x40, 0, 0, 0, 0x20, 0, 0, 0}));
        convert().releaseAll();
    }
}

TEST_P(ConversionTest, ALineShorterThanItsPixelsKeepsItsFirstPixels) {
    // Sixteen pixels in lines of one byte: pixels 0-7 are packed, 8-15 have no place.
    for (Packer pack : {byThreshold, byDither, byDiffusion}) {
        Bytes block(3 * 16, 255);
        block[0] = 0;        // line 0, pixel 0
        block[16 + 7] = 0;   // line 1, pixel 7
        block[16 + 8] = 0;   // line 1, pixel 8: no place
        block[32 + 15] = 0;  // line 2, pixel 15: no place
        pack(convert(), block.data(), 1, 0, 16, 3);
        EXPECT_EQ(Bytes(block.begin(), block.begin() + 3), (Bytes{0x80, 0x01, 0x00}));
        convert().releaseAll();
    }
}

TEST_P(ConversionTest, ThresholdMakesZeroToOneHundredTwentySixBlack) {
    Bytes block(256);
    std::iota(block.begin(), block.end(), 0);
    convert().threshold(block.data(), 32, 127, 256, 1);
    Bytes expected(32, 0x00);
    std::fill(expected.begin(), expected.begin() + 15, 0xFF);  // pixels 0-119
    expected[15] = 0xFE;                                       // 120-126 black, 127 white
    EXPECT_EQ(Bytes(block.begin(), block.begin() + 32), expected);
}

TEST_P(ConversionTest, ThresholdWorkAreaGrowsForALaterLargerBlock) {
    Bytes one(256);
    std::iota(one.begin(), one.end(), 0);
    convert().threshold(one.data(), 32, 127, 256, 1);
    Bytes ten;
    for (int i = 0; i < 10; ++i) {
        for (int value = 0; value < 256; ++value) {
            ten.push_back(static_cast<std::uint8_t>(value));
        }
    }
    convert().threshold(ten.data(), 32, 127, 256, 10);
    for (std::size_t i = 0; i < 10; ++i) {
        EXPECT_EQ(Bytes(ten.begin() + i * 32, ten.begin() + i * 32 + 32),
                  Bytes(one.begin(), one.begin() + 32));
    }
}

int blackCount(const Bytes& bytes, std::size_t count) {
    int result = 0;
    for (std::size_t i = 0; i < count; ++i) {
        result += std::popcount(bytes[i]);
    }
    return result;
}

TEST_P(ConversionTest, DitherOfFlatGrayOneHundredBlackensThirtyEightCellsOfSixtyFour) {
    for (std::uint32_t first : {0u, 3u, 8u, 1001u}) {
        Bytes block(64, 100);
        convert().orderedDither(block.data(), 1, first, 8, 8);
        EXPECT_EQ(blackCount(block, 8), 38) << "first line " << first;
    }
}

TEST_P(ConversionTest, DitherRowsFollowTheLineNumber) {
    // Matrix row 0 (127 46 154 26 134 53 161 19) and row 1 (73 208 100 188 80 215 120 181) over
    // gray 100: black where the threshold is above 100. Line 9 takes row 1.
    Bytes block(16, 100);
    convert().orderedDither(block.data(), 2, 8, 8, 2);
    EXPECT_EQ(block[0], 0xAA);
    EXPECT_EQ(block[2], 0x57);
    Bytes ninth(8, 100);
    convert().orderedDither(ninth.data(), 1, 9, 8, 1);
    EXPECT_EQ(ninth[0], 0x57);
    // Row 3 holds the largest threshold, 228, at column 3.
    Bytes bright(8, 227);
    convert().orderedDither(bright.data(), 1, 3, 8, 1);
    EXPECT_EQ(bright[0], 0x10);
}

TEST_P(ConversionTest, DitherContinuesThePatternAcrossCalls) {
    std::mt19937 random(11);
    Bytes page(19 * 21);
    for (auto& value : page) {
        value = static_cast<std::uint8_t>(random());
    }
    Bytes whole = page;
    convert().orderedDither(whole.data(), 3, 0, 21, 19);
    convert().releaseAll();
    Bytes first(page.begin(), page.begin() + 5 * 21);
    Bytes second(page.begin() + 5 * 21, page.end());
    convert().orderedDither(first.data(), 3, 0, 21, 5);
    convert().orderedDither(second.data(), 3, 5, 21, 14);
    Bytes pieces(first.begin(), first.begin() + 5 * 3);
    pieces.insert(pieces.end(), second.begin(), second.begin() + 14 * 3);
    EXPECT_EQ(pieces, Bytes(whole.begin(), whole.begin() + 19 * 3));
}

TEST_P(ConversionTest, DiffusionThresholdsSharpEdgesAtOneHundredTwentyEightWithoutCarriedError) {
    // A flat line of 120 leaves the errors 120 -83 83 -99 76 -102 75 -103. Diffused into the
    // next line, they would turn its first pixel (127) white and its fifth (128) black; every
    // pixel of that line sits at an edge (activity above 70), so each is compared with 128 alone.
    Bytes flat(8, 120);
    convert().errorDiffusion(flat.data(), 1, 0, 8, 1);
    EXPECT_EQ(flat[0], 0xAA);
    Bytes edges{127, 255, 127, 255, 128, 0, 128, 0};
    convert().errorDiffusion(edges.data(), 1, 1, 8, 1);
    EXPECT_EQ(edges[0], 0xA5);
}

TEST_P(ConversionTest, DiffusionCarriesErrorsToTheRightAndToTheNextLine) {
    // Line 0, flat 100: errors 100 -112 51 122 (black, white, black, black).
    Bytes first(4, 100);
    convert().errorDiffusion(first.data(), 1, 0, 4, 1);
    EXPECT_EQ(first[0], 0xB0);
    // Line 1, flat 129:
    //   pixel 0: (0 + 5*100 + 3*-112 + 0) >> 4 = 10, 139 white, error -116
    //   pixel 1: (100 + 5*-112 + 3*51 + 7*-116) >> 4 = -1119 >> 4 = -70, 59 black, error 59
    //   pixel 2: (-112 + 5*51 + 3*122 + 7*59) >> 4 = 922 >> 4 = 57, 186 white, error -69
    //   pixel 3 (edge, P[j] stands for the two beyond): (9*51 + 7*-69) >> 4 = -24 >> 4 = -2,
    //   127 black (a division rounding toward zero would give -1 and white).
    Bytes second(4, 129);
    convert().errorDiffusion(second.data(), 1, 1, 4, 1);
    EXPECT_EQ(second[0], 0x50);
}

TEST_P(ConversionTest, DiffusionUsesTheNextLineOfTheBlockForTheActivity) {
    // Flat 100 over a line of 0: every pixel of the first line has activity 200 against the
    // line below and is compared with 128 alone (black); in a block of its own it would
    // diffuse (pattern 1011).
    Bytes block(8, 100);
    std::fill(block.begin() + 4, block.end(), 0);
    convert().errorDiffusion(block.data(), 1, 0, 4, 2);
    EXPECT_EQ(block[0], 0xF0);
    EXPECT_EQ(block[1], 0xF0);
}

TEST_P(ConversionTest, TheNullBlockClearsTheDiffusionErrors) {
    auto run = [&] {
        Bytes lines(4, 100);
        convert().errorDiffusion(lines.data(), 1, 0, 4, 1);
        Bytes next(4, 129);
        convert().errorDiffusion(next.data(), 1, 1, 4, 1);
        Bytes again(4, 100);
        convert().errorDiffusion(again.data(), 1, 2, 4, 1);
        return Bytes{lines[0], next[0], again[0]};
    };
    const Bytes fresh = run();
    EXPECT_EQ(fresh, (Bytes{0xB0, 0x50, fresh[2]}));
    const Bytes continued = run();  // the errors of the last line carry into line 0's row
    EXPECT_NE(continued, fresh);
    convert().releaseAll();
    EXPECT_EQ(run(), fresh);
}

TEST_P(ConversionTest, WithoutAWorkAreaLinesStayUnpacked) {
    for (Packer pack : {byThreshold, byDither, byDiffusion}) {
        Bytes block(40);
        std::iota(block.begin(), block.end(), 90);
        const Bytes before = block;
        convert().failAllocationsAfter(0);
        pack(convert(), block.data(), 1, 0, 8, 5);
        EXPECT_EQ(block, before);
        convert().failAllocationsAfter(-1);
        pack(convert(), block.data(), 1, 0, 8, 5);
        EXPECT_NE(block, before);
        convert().releaseAll();
    }
}

}  // namespace
}  // namespace lumascan::conversion::testing
