// Decoding of device-independent bitmaps: every supported pixel format, row order, padding, and
// the refusal of headers and sizes that do not hold together.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/device_independent_bitmap.h"
#include "tests/support/bitmap_bytes.h"

namespace mfp::platform {
namespace {

using testing::BitmapSpec;

// Builds the information block from the spec and hands it, together with the spec's pixel bytes,
// to decodeBitmap. Each case then only has to state the fields it cares about.
std::optional<RgbImage> decode(const BitmapSpec& spec) {
    const std::vector<std::uint8_t> info = testing::infoBytes(spec);
    return decodeBitmap({info, spec.pixels});
}

// Pixels are expected as 0xRRGGBB values, row by row. The expected rows are listed top first,
// whatever order the rows have in the file.
struct DecodeCase {
    std::string name;
    BitmapSpec spec;
    int expectedWidth;
    int expectedHeight;
    std::vector<std::uint32_t> expectedPixels;  // top row first

    // gtest prints a failing parameter through this, so failures show the case name instead of a
    // dump of the spec bytes.
    friend void PrintTo(const DecodeCase& c, std::ostream* out) { *out << c.name; }
};

class DecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTest, GivesTheRgbPixelsTopRowFirst) {
    const DecodeCase& c = GetParam();
    const auto image = decode(c.spec);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->width, c.expectedWidth);
    EXPECT_EQ(image->height, c.expectedHeight);
    EXPECT_EQ(image->pixels, c.expectedPixels);
}

// Worked example for the one-bit case: 0xA0 has the bits 1,0,1 in its top three places, giving
// white, black, white. The remaining bits and bytes only pad the row to four bytes. For the
// eight-bit case, the file's first row (index 1) is the bottom row, so the output starts with
// index 2. For the 24-bit cases, the bytes are blue, green, red, so 01 02 03 becomes 0x030201. The
// 0xEE padding bytes never appear in the output.
INSTANTIATE_TEST_SUITE_P(
    Formats, DecodeTest,
    ::testing::Values(
        DecodeCase{"OneBitUsesTheColourTable",
                   {.width = 3,
                    .height = 1,
                    .bitCount = 1,
                    .colourTable = {0x000000, 0xFFFFFF},
                    .pixels = {0xA0, 0, 0, 0}},
                   3,
                   1,
                   {0xFFFFFF, 0x000000, 0xFFFFFF}},
        DecodeCase{"FourBitsHighNibbleFirst",
                   {.width = 3,
                    .height = 1,
                    .bitCount = 4,
                    .colourTable = {0x000000, 0x110000, 0x002200, 0x000033},
                    .pixels = {0x12, 0x30, 0, 0}},
                   3,
                   1,
                   {0x110000, 0x002200, 0x000033}},
        DecodeCase{"EightBitsBottomRowFirstInTheFile",
                   {.width = 1,
                    .height = 2,
                    .bitCount = 8,
                    .colourTable = {0x000000, 0xAA0000, 0x00BB00},
                    .pixels = {1, 0, 0, 0, 2, 0, 0, 0}},
                   1,
                   2,
                   {0x00BB00, 0xAA0000}},
        DecodeCase{"IndexPastAShortColourTableIsBlack",
                   {.width = 2,
                    .height = 1,
                    .bitCount = 8,
                    .coloursUsed = 2,
                    .colourTable = {0x123456, 0x654321},
                    .pixels = {1, 5, 0, 0}},
                   2,
                   1,
                   {0x654321, 0x000000}},
        DecodeCase{"SixteenBitsFiveFiveFive",
                   {.width = 2, .height = 1, .bitCount = 16, .pixels = {0x00, 0x7C, 0xE0, 0x03}},
                   2,
                   1,
                   {0xFF0000, 0x00FF00}},
        DecodeCase{"SixteenBitsWithFiveSixFiveMasks",
                   {.width = 2,
                    .height = 1,
                    .bitCount = 16,
                    .compression = 3,
                    .masks = {0xF800, 0x07E0, 0x001F},
                    .pixels = {0xE0, 0x07, 0x1F, 0x00}},
                   2,
                   1,
                   {0x00FF00, 0x0000FF}},
        DecodeCase{"TwentyFourBitsTopDown",
                   {.width = 1,
                    .height = -2,
                    .bitCount = 24,
                    .pixels = {0x01, 0x02, 0x03, 0, 0x10, 0x20, 0x30, 0}},
                   1,
                   2,
                   {0x030201, 0x302010}},
        DecodeCase{"TwentyFourBitsRowsPaddedToFourBytes",
                   {.width = 3,
                    .height = 2,
                    .bitCount = 24,
                    .pixels = {0xFF, 0, 0,    0xFF, 0, 0,    0xFF, 0, 0,    0xEE, 0xEE, 0xEE,
                               0,    0, 0xFF, 0,    0, 0xFF, 0,    0, 0xFF, 0xEE, 0xEE, 0xEE}},
                   3,
                   2,
                   {0xFF0000, 0xFF0000, 0xFF0000, 0x0000FF, 0x0000FF, 0x0000FF}},
        DecodeCase{"ThirtyTwoBitsBlueGreenRedUnused",
                   {.width = 1, .height = 1, .bitCount = 32, .pixels = {0x44, 0x33, 0x22, 0xFF}},
                   1,
                   1,
                   {0x223344}}),
    [](const auto& info) { return info.param.name; });

struct RefusalCase {
    std::string name;
    BitmapSpec spec;

    friend void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }
};

class RefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(RefusalTest, DrawsNothing) {
    EXPECT_FALSE(decode(GetParam().spec).has_value());
}

// Worked numbers for the short pixel case: three 24-bit pixels take 9 bytes, padded to 12 per row,
// so two rows need 24 bytes and 23 is one short. For the image size case, 12 bytes hold one row,
// while imageSize claims two rows.
INSTANTIATE_TEST_SUITE_P(
    Malformed, RefusalTest,
    ::testing::Values(
        RefusalCase{"ZeroWidth", {.width = 0, .pixels = {0, 0, 0, 0}}},
        RefusalCase{"NegativeWidth", {.width = -1, .pixels = {0, 0, 0, 0}}},
        RefusalCase{"ZeroHeight", {.height = 0, .pixels = {0, 0, 0, 0}}},
        RefusalCase{"TwoBitsPerPixel", {.bitCount = 2, .pixels = {0, 0, 0, 0}}},
        RefusalCase{"NoBitCount", {.bitCount = 0, .pixels = {0, 0, 0, 0}}},
        RefusalCase{"RunLengthCompressed",
                    {.bitCount = 8, .compression = 1, .colourTable = {0}, .pixels = {0, 0, 0, 0}}},
        RefusalCase{"ColourMasksMissing",
                    {.bitCount = 32, .compression = 3, .pixels = {0, 0, 0, 0}}},
        RefusalCase{
            "PixelsShorterThanTheRows",
            {.width = 3, .height = 2, .bitCount = 24, .pixels = std::vector<std::uint8_t>(23)}},
        RefusalCase{"ImageSizeSaysMoreThanThePixelsHold",
                    {.width = 3,
                     .height = -2,
                     .bitCount = 24,
                     .imageSize = 24,
                     .pixels = std::vector<std::uint8_t>(12)}},
        RefusalCase{"WiderThanDrawable",
                    {.width = kMaxBitmapSide + 1,
                     .bitCount = 1,
                     .pixels = std::vector<std::uint8_t>(4100)}}),
    [](const auto& info) { return info.param.name; });

// The untouched block must decode first, so each later refusal can only come from the change made
// to it. Cutting the block to 39 bytes leaves it one byte short of the 40-byte information header.
// info[0] is the low byte of the header's size field.
TEST(DecodeBitmapTest, RefusesHeadersThatDoNotFitTheInformationBlock) {
    BitmapSpec spec{.pixels = {0, 0, 0, 0}};
    std::vector<std::uint8_t> info = testing::infoBytes(spec);
    EXPECT_TRUE(decodeBitmap({info, spec.pixels}).has_value());

    const std::vector<std::uint8_t> shortBlock(info.begin(), info.begin() + 39);
    EXPECT_FALSE(decodeBitmap({shortBlock, spec.pixels}).has_value());

    info[0] = 12;  // a core header, whose fields lie elsewhere
    EXPECT_FALSE(decodeBitmap({info, spec.pixels}).has_value());

    info[0] = 124;  // claims a header longer than the block
    EXPECT_FALSE(decodeBitmap({info, spec.pixels}).has_value());
}

// Each 1-bit row of 16384 pixels takes 2048 bytes, a multiple of four, so the buffer holds exactly
// the rows. The refusal therefore has to come from the pixel count and not from missing data.
TEST(DecodeBitmapTest, RefusesMorePixelsThanAreDrawnRatherThanExpandingThem) {
    // One bit per pixel would grow 32-fold in memory: 2^27 pixels from 16 MiB.
    const std::int32_t width = 16384;
    const std::int32_t height = 8192;
    const BitmapSpec spec{.width = width,
                          .height = height,
                          .bitCount = 1,
                          .colourTable = {0, 0xFFFFFF},
                          .pixels = std::vector<std::uint8_t>(width / 8 * height)};
    EXPECT_FALSE(decode(spec).has_value());
}

}  // namespace
}  // namespace mfp::platform
