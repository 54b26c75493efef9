// Device-independent bitmaps as they come from a bitmap file (information header, colour table,
// pixel rows), turned into plain RGB pixels that a page can be drawn from.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace mfp::platform {

// A bitmap in memory: the information header with its colour table (or colour masks), and the
// pixel rows, each padded to a multiple of 4 bytes, bottom row first unless the height is negative.
struct BitmapView {
    std::span<const std::uint8_t> info;
    std::span<const std::uint8_t> pixels;
};

// The largest bitmap that is drawn; larger ones are refused rather than expanded in memory.
inline constexpr std::int64_t kMaxBitmapSide = 32767;
inline constexpr std::int64_t kMaxBitmapPixels = std::int64_t{1} << 26;

struct RgbImage {
    int width = 0;
    int height = 0;
    // 0x00RRGGBB per pixel, top row first.
    std::vector<std::uint32_t> pixels;
};

// Supported: information headers of 40 bytes and more; 1, 4 and 8 bits per pixel with a colour
// table, 16 (5-5-5 or colour masks), 24 and 32 (blue, green, red, unused or colour masks).
// Nothing when the header is malformed, the format is not supported, the bitmap is too large or
// the pixel data are shorter than its rows.
std::optional<RgbImage> decodeBitmap(const BitmapView& bitmap);

}  // namespace mfp::platform
