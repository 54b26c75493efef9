// The bitmap file reader behind Talmor_Print.
#include "settings/bitmap_file.h"

#include <cstdint>
#include <cstdlib>

#include "common/byte_order.h"
#include "platform/regular_file.h"

namespace orvella {
namespace {

constexpr std::int64_t kFileHeaderSize = 14;
constexpr std::size_t kPixelOffsetAt = 10;
// The information header fields that are read (width, height, bit count, image size) end here.
constexpr std::int64_t kInfoFieldsEnd = 24;

// A page-sized bitmap at printer resolution has some hundred megabytes; a file much larger is
// no bitmap to print.
constexpr std::uint64_t kMaxBitmapFileSize = std::uint64_t{1} << 30;

bool readExactly(mfp::platform::RegularFile& file, std::vector<std::uint8_t>& block) {
    std::uint64_t got = 0;
    return file.read(block.data(), block.size(), got) && got == block.size();
}

// The pixel data size: the image size, or when that is 0 the padded row size times the rows.
// Negative when the header describes no sensible size.
std::int64_t pixelDataSize(const std::vector<std::uint8_t>& info) {
    const auto width = static_cast<std::int32_t>(mfp::readLittleEndian32(&info[4]));
    const auto height = static_cast<std::int32_t>(mfp::readLittleEndian32(&info[8]));
    const std::uint16_t bitCount = mfp::readLittleEndian16(&info[14]);
    const std::uint32_t imageSize = mfp::readLittleEndian32(&info[20]);
    if (imageSize != 0) {
        return imageSize;
    }
    const std::int64_t rowSize = (static_cast<std::int64_t>(width) * bitCount + 31) / 32 * 4;
    std::int64_t size = 0;
    if (__builtin_mul_overflow(rowSize, std::abs(static_cast<std::int64_t>(height)), &size)) {
        return rowSize < 0 ? -1 : INT64_MAX;
    }
    return size;
}

}  // namespace

std::optional<BitmapFile> readBitmapFile(const char* path) {
    // Only a regular file of a sane size: a pipe would block the print for ever, and a link to
    // a device would be read without end.
    auto opened = mfp::platform::RegularFile::open(path, kMaxBitmapFileSize);
    if (!opened) {
        return std::nullopt;
    }
    mfp::platform::RegularFile& file = *opened;
    // Every size below is bounded by what the file holds, so a lying header can neither
    // ask for a huge block nor be read past.
    const auto fileSize = static_cast<std::int64_t>(file.size());

    std::vector<std::uint8_t> fileHeader(kFileHeaderSize);
    if (!readExactly(file, fileHeader) || fileHeader[0] != 'B' || fileHeader[1] != 'M') {
        return std::nullopt;
    }
    const std::int64_t pixelOffset = mfp::readLittleEndian32(&fileHeader[kPixelOffsetAt]);
    if (pixelOffset < kFileHeaderSize + kInfoFieldsEnd || pixelOffset > fileSize) {
        return std::nullopt;
    }

    BitmapFile bitmap;
    bitmap.info.resize(static_cast<std::size_t>(pixelOffset - kFileHeaderSize));
    if (!readExactly(file, bitmap.info)) {
        return std::nullopt;
    }
    const std::int64_t pixelSize = pixelDataSize(bitmap.info);
    if (pixelSize < 0 || pixelSize > fileSize - pixelOffset) {
        return std::nullopt;
    }
    bitmap.pixels.resize(static_cast<std::size_t>(pixelSize));
    if (!readExactly(file, bitmap.pixels)) {
        return std::nullopt;
    }
    return bitmap;
}

}  // namespace orvella
