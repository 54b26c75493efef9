// Translation of a backend request into the driver's scan record.
#include "sane/scan_request.h"

#include <algorithm>
#include <cmath>

namespace lumascan::sane {

namespace {

constexpr double kMillimetresPerInch = 25.4;
constexpr double kUnitsPerInch = 300.0;

// Scan method of a flatbed scan: the alignment fill is taken from the right end of each line.
constexpr std::uint8_t kScanMethodFlatbed = 0;
constexpr std::uint8_t kScanMethodFeeder = 1;
// Halftone pattern numbers: 0 and 1 select the ordered dither, above 1 the error diffusion.
constexpr std::uint8_t kPatternDither = 0;
constexpr std::uint8_t kPatternErrorDiffusion = 2;

// The default branch serves values outside the enum and gives gray's type.
std::uint8_t ImageTypeOf(ScanMode mode) {
    switch (mode) {
        case ScanMode::Lineart: return 0;
        case ScanMode::Halftone: return 1;
        case ScanMode::Gray: return 2;
        case ScanMode::Color: return 4;
    }
    return 2;
}

// Colour carries three samples per pixel, so an 8-bit colour pixel is 24 bits.
int BitsPerPixelOf(const ScanRequest& request) {
    switch (request.mode) {
        case ScanMode::Lineart:
        case ScanMode::Halftone: return 1;
        case ScanMode::Gray: return request.depth;
        case ScanMode::Color: return 3 * request.depth;
    }
    return 8;
}

}  // namespace

std::uint16_t MillimetresToUnits(double millimetres) {
    // Negative lengths become 0 and the result is capped at 65535. For example, 25.39999 mm × 300
    // / 25.4 = 299.9999, which rounds to 300.
    const double units = std::lround(std::max(0.0, millimetres) * kUnitsPerInch /
                                     kMillimetresPerInch);
    return static_cast<std::uint16_t>(std::min(units, 65535.0));
}

// 300 units give 25.4 mm.
double UnitsToMillimetres(std::uint32_t units) {
    return units * kMillimetresPerInch / kUnitsPerInch;
}

bool ThresholdedByBackend(const ScanRequest& request) {
    return request.mode == ScanMode::Lineart && request.threshold != kDriverThreshold;
}

SCAN_PARAMETER MakeScanParameter(const ScanRequest& request) {
    SCAN_PARAMETER parameter{};
    const std::uint16_t left = MillimetresToUnits(request.leftMm);
    const std::uint16_t top = MillimetresToUnits(request.topMm);
    const std::uint16_t right = MillimetresToUnits(request.rightMm);
    const std::uint16_t bottom = MillimetresToUnits(request.bottomMm);
    // A right or bottom edge at or before the opposite edge gives zero width or length, and the
    // caller refuses the scan.
    const std::uint32_t width = right > left ? right - left : 0;
    const std::uint32_t length = bottom > top ? bottom - top : 0;
    // Resolutions below 1 become 1.
    const std::uint32_t resolution = static_cast<std::uint32_t>(std::max(1, request.resolution));

    // Units of 1/300 inch times dots per inch over 300, truncated. 300 units at 150 dpi give 150
    // pixels, and line art cuts that to 144.
    std::uint32_t pixels = width * resolution / 300;
    const int bitsPerPixel = BitsPerPixelOf(request);
    if (bitsPerPixel == 1) {
        pixels -= pixels % 8;
    }
    const std::uint32_t lines = length * resolution / 300;

    parameter.Left = left;
    parameter.Top = top;
    parameter.Width = static_cast<std::uint16_t>(width);
    parameter.Length = static_cast<std::uint16_t>(length);
    // Capped at 65535 so the 16-bit cast cannot wrap.
    parameter.PixelsPerLine = static_cast<std::uint16_t>(std::min<std::uint32_t>(pixels, 65535));
    parameter.LinesPerImage = static_cast<std::uint16_t>(std::min<std::uint32_t>(lines, 65535));
    parameter.ImageType = ImageTypeOf(request.mode);
    parameter.ScanMethod =
        request.source == ScanSource::Feeder ? kScanMethodFeeder : kScanMethodFlatbed;
    parameter.BitsPerPixel = static_cast<std::uint8_t>(bitsPerPixel);
    // The pixel count was already cut to a multiple of 8 while the mode was still bilevel, so
    // PackLine fills whole bytes from the 8-bit gray line.
    if (ThresholdedByBackend(request)) {
        parameter.ImageType = ImageTypeOf(ScanMode::Gray);
        parameter.BitsPerPixel = 8;
    }
    // Clamped so the int8 cast cannot wrap.
    parameter.Brightness = static_cast<std::int8_t>(std::clamp(request.brightness, -127, 127));
    parameter.Contrast = static_cast<std::int8_t>(std::clamp(request.contrast, -127, 127));
    parameter.HalftonePattern = request.halftoning == Halftoning::ErrorDiffusion
                                    ? kPatternErrorDiffusion
                                    : kPatternDither;
    parameter.ChannelGain[0] = parameter.ChannelGain[1] = parameter.ChannelGain[2] = 100;
    parameter.XRes = static_cast<std::uint16_t>(resolution);
    parameter.YRes = static_cast<std::uint16_t>(resolution);
    return parameter;
}

// With backend thresholding, 144 pixels come from the driver as 144 gray bytes and go to the
// frontend as 18 packed bytes.
ImageShape OutputShape(const ScanRequest& request) {
    ImageShape shape = ShapeOf(MakeScanParameter(request));
    if (ThresholdedByBackend(request)) {
        shape.bitsPerPixel = 1;
        shape.bytesPerLine = shape.pixelsPerLine / 8;
    }
    return shape;
}

void PackLine(const std::uint8_t* gray, std::size_t pixels, int threshold, std::uint8_t* packed) {
    // Only whole groups of eight pixels are packed, so up to seven trailing pixels are dropped.
    for (std::size_t byte = 0; byte < pixels / 8; ++byte) {
        std::uint8_t bits = 0;
        for (std::size_t bit = 0; bit < 8; ++bit) {
            // Each pixel shifts in at the bottom, so the first of the eight ends in the top bit. A
            // value of 0 with threshold 127 gives a 1 bit.
            bits = static_cast<std::uint8_t>(bits << 1 | (gray[byte * 8 + bit] < threshold));
        }
        packed[byte] = bits;
    }
}

ImageShape ShapeOf(const SCAN_PARAMETER& parameter) {
    ImageShape shape;
    shape.pixelsPerLine = parameter.PixelsPerLine;
    shape.lines = parameter.LinesPerImage;
    shape.bitsPerPixel = parameter.BitsPerPixel;
    // A 144-pixel line at 24 bits per pixel is 432 bytes, and at 1 bit it is 18 bytes.
    shape.bytesPerLine = shape.pixelsPerLine * parameter.BitsPerPixel / 8;
    return shape;
}

}  // namespace lumascan::sane
