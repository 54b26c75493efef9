// The record an application describes its scan with: the scan area, the image it receives and
// the window options, 69 bytes with no gaps, 16-bit fields in host order.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lumascan {

#pragma pack(push, 1)

struct SCAN_PARAMETER {
    std::uint16_t Left;             // scan area in 1/300 inch
    std::uint16_t Top;
    std::uint16_t Width;            // used only with ParamFlags bit 14
    std::uint16_t Length;
    std::uint16_t PixelsPerLine;    // the image the caller receives
    std::uint16_t LinesPerImage;
    std::uint8_t ImageType;         // 0 threshold, 1 halftone, 2 gray, 3 gray (colour unit), 4 colour
    std::uint8_t ScanMethod;        // 1 feeder; 0 strips fill on the right, others on the left
    std::uint8_t BitsPerPixel;
    std::uint8_t WindowOptions;
    std::int8_t Contrast;
    std::int8_t Brightness;
    std::uint8_t HalftonePattern;   // above 1: error diffusion; 0 and 1: ordered dither
    std::uint8_t WindowByte43;
    std::uint8_t WindowByte44;
    std::uint8_t ColorFilter;
    std::uint8_t Invert;
    std::uint8_t Unused23;
    std::uint16_t ParamFlags;
    std::uint16_t ChannelGain[3];   // 100 = neutral
    std::uint16_t XRes;
    std::uint16_t YRes;
    std::uint8_t Unused36[8];
    std::uint8_t WindowByte61;
    std::uint8_t Unused45[18];
    std::uint16_t WindowWord34;     // sent most significant byte first
    std::uint8_t Unused65[4];
};

#pragma pack(pop)

inline constexpr std::uint16_t kParamFlagWidthGivesPixels = 0x4000;
inline constexpr std::uint16_t kParamFlagSendChannelGain = 0x8000;
inline constexpr std::uint16_t kParamFlagWindowByte49Bit2 = 0x0010;

static_assert(sizeof(SCAN_PARAMETER) == 69);
static_assert(offsetof(SCAN_PARAMETER, PixelsPerLine) == 8);
static_assert(offsetof(SCAN_PARAMETER, ImageType) == 12);
static_assert(offsetof(SCAN_PARAMETER, HalftonePattern) == 18);
static_assert(offsetof(SCAN_PARAMETER, Invert) == 22);
static_assert(offsetof(SCAN_PARAMETER, ParamFlags) == 24);
static_assert(offsetof(SCAN_PARAMETER, ChannelGain) == 26);
static_assert(offsetof(SCAN_PARAMETER, XRes) == 32);
static_assert(offsetof(SCAN_PARAMETER, YRes) == 34);
static_assert(offsetof(SCAN_PARAMETER, WindowByte61) == 44);
static_assert(offsetof(SCAN_PARAMETER, WindowWord34) == 63);

}  // namespace lumascan
