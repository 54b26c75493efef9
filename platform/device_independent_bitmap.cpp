// Decoding of device-independent bitmaps into RGB pixels. Every size comes from outside and is
// checked against the bytes actually present before it is used.
#include "platform/device_independent_bitmap.h"

#include <algorithm>
#include <bit>
#include <cstdlib>

namespace mfp::platform {
namespace {

// The two values of the header's compression field that are accepted: none for every depth, bit
// fields only for 16 and 32 bits per pixel.
constexpr std::uint32_t kCompressionNone = 0;
constexpr std::uint32_t kCompressionBitFields = 3;
constexpr std::size_t kInfoHeaderSize = 40;
// The three 4-byte colour masks follow the 40-byte header at offsets 40, 44 and 48, so a bit-field
// bitmap needs at least 52 bytes of information.
constexpr std::size_t kMasksEnd = kInfoHeaderSize + 12;

// The caller must make sure that bytes offset to offset + 3 exist; span indexing does no bounds
// check.
std::uint32_t littleEndian32(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return static_cast<std::uint32_t>(bytes[offset]) |
           static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[offset + 2]) << 16 |
           static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

std::uint16_t littleEndian16(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return static_cast<std::uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

// One colour channel of a packed pixel, described by its mask, brought to 8 bits.
class Channel {
public:
    // shift_ is the position of the mask's lowest set bit and bits_ the length of the run of ones
    // from there, e.g. mask 0x03E0 gives shift 5 and 5 bits. A mask with gaps counts only its
    // lowest run, and mask 0 makes a channel that always yields 0.
    explicit Channel(std::uint32_t mask)
        : mask_(mask),
          shift_(mask == 0 ? 0 : std::countr_zero(mask)),
          bits_(mask == 0 ? 0 : std::countr_one(mask >> shift_)) {}

    [[nodiscard]] std::uint32_t extract(std::uint32_t pixel) const {
        if (bits_ == 0) {
            return 0;
        }
        const std::uint32_t value = (pixel & mask_) >> shift_;
        // Wider channels keep their top 8 bits, e.g. a 10-bit value of 1023 becomes 1023 >> 2 =
        // 255.
        if (bits_ >= 8) {
            return value >> (bits_ - 8);
        }
        // Narrower channels are scaled so that the full value reaches 255: a 5-bit 31 gives 255
        // and a 5-bit 16 gives 16 * 255 / 31 = 131.
        return value * 255 / ((1u << bits_) - 1);
    }

private:
    std::uint32_t mask_;
    int shift_;
    int bits_;
};

struct PackedFormat {
    Channel red;
    Channel green;
    Channel blue;

    [[nodiscard]] std::uint32_t rgb(std::uint32_t pixel) const {
        return red.extract(pixel) << 16 | green.extract(pixel) << 8 | blue.extract(pixel);
    }
};

// Without bit fields the layouts are fixed: 5-5-5 for 16 bits with the top bit unused, and 8-8-8
// for 32 bits with the top byte unused.
std::optional<PackedFormat> packedFormat(std::span<const std::uint8_t> info, std::uint16_t bitCount,
                                         std::uint32_t compression) {
    if (compression == kCompressionBitFields) {
        if (info.size() < kMasksEnd) {
            return std::nullopt;
        }
        return PackedFormat{Channel(littleEndian32(info, 40)), Channel(littleEndian32(info, 44)),
                            Channel(littleEndian32(info, 48))};
    }
    if (bitCount == 16) {
        return PackedFormat{Channel(0x7C00), Channel(0x03E0), Channel(0x001F)};
    }
    return PackedFormat{Channel(0xFF0000), Channel(0x00FF00), Channel(0x0000FF)};
}

// The colour table as far as the information block holds it; indices past its end are black.
std::vector<std::uint32_t> colourTable(std::span<const std::uint8_t> info, std::size_t offset,
                                       std::uint16_t bitCount, std::uint32_t coloursUsed) {
    // The table always has all 2, 16 or 256 entries, so any index the pixel data can hold falls
    // inside it. A coloursUsed of 0 means a full table.
    const std::size_t possible = std::size_t{1} << bitCount;
    std::size_t count = coloursUsed == 0 ? possible : std::min<std::size_t>(coloursUsed, possible);
    // Only whole 4-byte entries present after the offset are read; an offset past the end reads
    // none.
    count = std::min(count, offset <= info.size() ? (info.size() - offset) / 4 : 0);
    std::vector<std::uint32_t> table(possible, 0);
    for (std::size_t i = 0; i < count; ++i) {
        // Each entry is blue, green, red, reserved.
        table[i] = littleEndian32(info, offset + i * 4) & 0x00FFFFFF;
    }
    return table;
}

}  // namespace

std::optional<RgbImage> decodeBitmap(const BitmapView& bitmap) {
    const auto info = bitmap.info;
    if (info.size() < kInfoHeaderSize) {
        return std::nullopt;
    }
    // Header fields: size at 0, width at 4, height at 8, bits per pixel at 14, compression at 16,
    // colours used at 32.
    const std::uint32_t headerSize = littleEndian32(info, 0);
    const auto width = static_cast<std::int32_t>(littleEndian32(info, 4));
    const auto height = static_cast<std::int32_t>(littleEndian32(info, 8));
    const std::uint16_t bitCount = littleEndian16(info, 14);
    const std::uint32_t compression = littleEndian32(info, 16);
    const std::uint32_t coloursUsed = littleEndian32(info, 32);
    // The colour table starts at headerSize, so the header must lie within the information block.
    if (headerSize < kInfoHeaderSize || headerSize > info.size()) {
        return std::nullopt;
    }

    // The absolute value is taken in 64 bits, so a height of INT32_MIN cannot overflow.
    const std::int64_t rows = std::abs(static_cast<std::int64_t>(height));
    if (width <= 0 || rows == 0 || width > kMaxBitmapSide || rows > kMaxBitmapSide ||
        width * rows > kMaxBitmapPixels) {
        return std::nullopt;
    }
    const bool indexed = bitCount == 1 || bitCount == 4 || bitCount == 8;
    const bool packed = bitCount == 16 || bitCount == 32;
    if (!indexed && !packed && bitCount != 24) {
        return std::nullopt;
    }
    if (compression != kCompressionNone && !(packed && compression == kCompressionBitFields)) {
        return std::nullopt;
    }

    // Each row is rounded up to whole 32-bit words: a width of 3 at 24 bits is 72 bits, (72 + 31)
    // / 32 = 3 words, so 12 bytes.
    const std::int64_t stride = (static_cast<std::int64_t>(width) * bitCount + 31) / 32 * 4;
    // With every row known to be present, the loop below reads rows without further checks.
    if (stride * rows > static_cast<std::int64_t>(bitmap.pixels.size())) {
        return std::nullopt;
    }

    std::vector<std::uint32_t> table;
    if (indexed) {
        table = colourTable(info, headerSize, bitCount, coloursUsed);
    }
    std::optional<PackedFormat> format;
    if (packed) {
        format = packedFormat(info, bitCount, compression);
        if (!format) {
            return std::nullopt;
        }
    }

    RgbImage image;
    image.width = width;
    image.height = static_cast<int>(rows);
    image.pixels.resize(static_cast<std::size_t>(width * rows));
    // A positive height stores the bottom row first, so output row y comes from source row rows -
    // 1 - y.
    const bool topDown = height < 0;
    for (std::int64_t y = 0; y < rows; ++y) {
        const std::int64_t sourceRow = topDown ? y : rows - 1 - y;
        const std::uint8_t* row = bitmap.pixels.data() + sourceRow * stride;
        std::uint32_t* out = image.pixels.data() + y * width;
        for (std::size_t x = 0; x < static_cast<std::size_t>(width); ++x) {
            switch (bitCount) {
                case 1:
                    // The most significant bit is the leftmost pixel: x = 9 reads byte 1, shifted
                    // right by 6.
                    out[x] = table[(row[x / 8] >> (7 - x % 8)) & 0x01];
                    break;
                case 4:
                    // The high nibble holds the even pixel.
                    out[x] = table[(row[x / 2] >> (x % 2 == 0 ? 4 : 0)) & 0x0F];
                    break;
                case 8:
                    out[x] = table[row[x]];
                    break;
                case 16:
                    out[x] =
                        format->rgb(static_cast<std::uint32_t>(row[x * 2] | row[x * 2 + 1] << 8));
                    break;
                case 24:
                    out[x] = static_cast<std::uint32_t>(row[x * 3 + 2]) << 16 |
                             static_cast<std::uint32_t>(row[x * 3 + 1]) << 8 | row[x * 3];
                    break;
                // Only 32 bits per pixel reaches here, since the depth was checked above; the span
                // covers this row's stride.
                default:
                    out[x] =
                        format->rgb(littleEndian32({row, static_cast<std::size_t>(stride)}, x * 4));
                    break;
            }
        }
    }
    return image;
}

}  // namespace mfp::platform
