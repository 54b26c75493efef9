// Reading a bitmap file for printing: the file header, the information block and the pixel data,
// with sizes from the file that lie about what the file holds.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "settings/bitmap_file.h"
#include "tests/support/bitmap_bytes.h"
#include "tests/support/temporary_folder.h"

namespace orvella {
namespace {

using mfp::testing::BitmapSpec;
using Bytes = std::vector<std::uint8_t>;

Bytes fileOf(const BitmapSpec& spec) {
    return mfp::testing::bitmapFileBytes(spec);
}

// Overwrites four bytes at the offset, little-endian: 0x01020304 becomes 04 03 02 01. The cases
// use the standard bitmap header positions: 10 for the pixel offset, then 14+4 for width, 14+8 for
// height and 14+20 for image size.
Bytes withValueAt(Bytes bytes, std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
    return bytes;
}

// The fill bytes are 0xEE, so a reader that takes the rest of the file, rather than the size it
// computed, yields a longer pixel block than expected.
Bytes appended(Bytes bytes, std::size_t count) {
    bytes.insert(bytes.end(), count, 0xEE);
    return bytes;
}

// 24 bits per pixel, 3 pixels wide: 9 bytes of pixels padded to 12 per row.
const BitmapSpec kThreeWide{.width = 3, .height = 2, .bitCount = 24, .pixels = Bytes(24, 0x5A)};

struct Sizes {
    std::size_t info;
    std::size_t pixels;
};

struct ReadCase {
    std::string name;
    Bytes file;
    std::optional<Sizes> expected;  // nothing: the read fails

    // This makes gtest print the case name instead of dumping the whole byte vector when a case
    // fails.
    friend void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.name; }
};

class BitmapFileTest : public ::testing::TestWithParam<ReadCase> {
protected:
    // The file name carries the process id, so separate processes running this suite at once do
    // not write the same file.
    void SetUp() override {
        path_ = std::filesystem::temp_directory_path() /
                ("bitmap_file_test_" + std::to_string(::getpid()) + ".bmp");
    }
    void TearDown() override { std::filesystem::remove(path_); }

    std::filesystem::path path_;
};

// The information block is compared with the bytes right after the 14-byte file header. The pixels
// are compared from 14 + info size on, so a colour table must be counted in the block and not in
// the pixels.
TEST_P(BitmapFileTest, ReadsTheBlocksTheHeadersDescribe) {
    const ReadCase& c = GetParam();
    mfp::testing::writeFile(path_, c.file);
    const auto bitmap = readBitmapFile(path_.c_str());
    if (!c.expected) {
        EXPECT_FALSE(bitmap.has_value());
        return;
    }
    ASSERT_TRUE(bitmap.has_value());
    ASSERT_EQ(bitmap->info.size(), c.expected->info);
    ASSERT_EQ(bitmap->pixels.size(), c.expected->pixels);
    EXPECT_TRUE(std::equal(bitmap->info.begin(), bitmap->info.end(), c.file.begin() + 14));
    EXPECT_TRUE(std::equal(bitmap->pixels.begin(), bitmap->pixels.end(),
                           c.file.begin() + 14 + c.expected->info));
}

// Each row is 3 × 3 = 9 bytes padded to 12, so two rows give 24. The 5 trailing bytes are ignored.
// Height −2 means two rows. A stated image size of 30 beats the computed 24. Two table entries of
// 4 bytes make the block 40 + 8 = 48. Offset 10 lies inside the 14-byte header. Offset 34 leaves
// only 20 bytes of information. Offset 79 passes the 78-byte file. The 0xFFFFFFFF cases must not
// wrap, and width 0x7FFFFFFF with height 0x80000000 must not overflow.
INSTANTIATE_TEST_SUITE_P(
    Files, BitmapFileTest,
    ::testing::Values(
        ReadCase{"ThreePixelsWideImageSizeZeroReadsTwelveBytesPerRow",
                 appended(fileOf(kThreeWide), 5), Sizes{40, 24}},
        ReadCase{"TopDownRowsCountAsTheAbsoluteHeight",
                 fileOf({.width = 3, .height = -2, .bitCount = 24, .pixels = Bytes(24)}),
                 Sizes{40, 24}},
        ReadCase{
            "ImageSizeWinsWhenSet",
            fileOf({.width = 3, .height = 2, .bitCount = 24, .imageSize = 30, .pixels = Bytes(30)}),
            Sizes{40, 30}},
        ReadCase{"ColourTableBelongsToTheInformationBlock",
                 fileOf({.width = 2,
                         .height = 1,
                         .bitCount = 8,
                         .colourTable = {0, 0xFFFFFF},
                         .pixels = {1, 0, 0, 0}}),
                 Sizes{48, 4}},
        ReadCase{"NotABitmap", Bytes{'P', 'K', 3, 4, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 0},
                 std::nullopt},
        ReadCase{"OnlyTheFirstLetterMatches",
                 [] {
                     // Only the second signature byte changes, so a check of the first byte alone
                     // would accept this file.
                     Bytes bytes = fileOf(kThreeWide);
                     bytes[1] = 'A';
                     return bytes;
                 }(),
                 std::nullopt},
        ReadCase{"EmptyFile", Bytes{}, std::nullopt},
        ReadCase{"ShortFileHeader", Bytes{'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0},
                 std::nullopt},
        ReadCase{"PixelOffsetInsideTheFileHeader", withValueAt(fileOf(kThreeWide), 10, 10),
                 std::nullopt},
        ReadCase{"InformationBlockTooShortForItsFields",
                 withValueAt(fileOf(kThreeWide), 10, 14 + 20), std::nullopt},
        ReadCase{"PixelOffsetPastTheEnd", withValueAt(fileOf(kThreeWide), 10, 14 + 40 + 25),
                 std::nullopt},
        ReadCase{"PixelOffsetOfFourGigabytes", withValueAt(fileOf(kThreeWide), 10, 0xFFFFFFFF),
                 std::nullopt},
        ReadCase{"ImageSizeOfFourGigabytes", withValueAt(fileOf(kThreeWide), 14 + 20, 0xFFFFFFFF),
                 std::nullopt},
        ReadCase{
            "RowsThatNoFileHolds",
            withValueAt(withValueAt(fileOf(kThreeWide), 14 + 4, 0x7FFFFFFF), 14 + 8, 0x80000000),
            std::nullopt},
        ReadCase{"NegativeWidth", withValueAt(fileOf(kThreeWide), 14 + 4, 0xFFFFFFFD),
                 std::nullopt},
        ReadCase{"PixelDataCutShort",
                 fileOf({.width = 3, .height = 2, .bitCount = 24, .pixels = Bytes(23)}),
                 std::nullopt}),
    [](const auto& info) { return info.param.name; });

// A pipe would block the print for ever and a link to /dev/zero be read without end: only a
// regular file is read.
TEST(BitmapFileMissingTest, APipeOrADeviceIsNoBitmapAndIsRefusedAtOnce) {
    mfp::testing::TemporaryFolder folder;
    const std::string pipe = folder.file("picture.bmp");
    // With no writer, opening a FIFO for reading blocks. The call returns only if the path is
    // refused before any blocking open.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_FALSE(readBitmapFile(pipe.c_str()).has_value());
    std::filesystem::create_symlink("/dev/zero", folder.file("zero.bmp"));
    EXPECT_FALSE(readBitmapFile(folder.file("zero.bmp").c_str()).has_value());
}

// The second call passes a folder, which opens on some systems but is not a regular file.
TEST(BitmapFileMissingTest, AFileThatDoesNotOpenIsNoBitmap) {
    EXPECT_FALSE(readBitmapFile("/nonexistent/folder/picture.bmp").has_value());
    EXPECT_FALSE(readBitmapFile(std::filesystem::temp_directory_path().c_str()).has_value())
        << "a folder";
}

}  // namespace
}  // namespace orvella
