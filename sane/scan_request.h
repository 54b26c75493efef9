// What a scanning program asks for through the backend's options, and the driver's scan record
// that asks the same of the scanner. Kept free of SANE and of the driver's state, so that the
// conversion can be tested on its own and repeated by a program that calls the driver directly.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "driver/records/scan_records.h"

namespace lumascan::sane {

enum class ScanMode { Lineart, Halftone, Gray, Color };
enum class Halftoning { Dither, ErrorDiffusion };
enum class ScanSource { Flatbed, Feeder };

// The level below which the driver makes a pixel black in line art.
inline constexpr int kDriverThreshold = 127;

// Gamma tables for the driver's gamma downloads: one output level per input level.
using GammaTable = std::array<std::uint8_t, 256>;

struct ScanRequest {
    ScanMode mode = ScanMode::Color;
    ScanSource source = ScanSource::Flatbed;
    Halftoning halftoning = Halftoning::ErrorDiffusion;
    int depth = 8;              // bits per sample: 8 or 16 for gray and colour, else 1
    int resolution = 300;       // dots per inch, horizontally and vertically
    double leftMm = 0;          // the scan area in millimetres from the top left corner
    double topMm = 0;
    double rightMm = 0;
    double bottomMm = 0;
    int brightness = 0;                // -127..127, carried by the scan window
    int contrast = 0;                  // -127..127, carried by the scan window
    int threshold = kDriverThreshold;  // line art: pixels below this level are black
    bool customGamma = false;
    // With customGamma: the gray table (gray and bilevel modes) or the red, green and blue
    // tables (colour), in this order.
    std::array<GammaTable, 4> gamma{};
};

enum GammaChannel : std::size_t { kGammaGray = 0, kGammaRed, kGammaGreen, kGammaBlue };

// The image the request yields: the lines and bytes the backend hands on.
struct ImageShape {
    std::uint32_t pixelsPerLine = 0;
    std::uint32_t lines = 0;
    std::uint32_t bytesPerLine = 0;
    int bitsPerPixel = 0;
};

// Millimetres to the scanner's unit of 1/300 inch, to the nearest unit (fixed-point option
// values lose a little on the way, so 25.4 mm arrives as 25.39999 mm).
std::uint16_t MillimetresToUnits(double millimetres);
double UnitsToMillimetres(std::uint32_t units);

// The scan record for a request. An area smaller than one pixel gives zero pixels or lines;
// the caller refuses it. Bilevel lines are cut to a multiple of 8 pixels, as the scanner
// packs eight pixels to a byte. Line art at another threshold than the driver's is scanned
// in 8-bit gray and packed by the backend (ThresholdedByBackend).
SCAN_PARAMETER MakeScanParameter(const ScanRequest& request);
// The image of a scan record as the driver delivers it.
ImageShape ShapeOf(const SCAN_PARAMETER& parameter);
// The image the frontend receives for a request.
ImageShape OutputShape(const ScanRequest& request);

bool ThresholdedByBackend(const ScanRequest& request);
// Packs one line of 8-bit gray into line art, eight pixels to a byte, the first pixel in the
// most significant bit: 1 (black) for a value below `threshold`, as the driver packs.
void PackLine(const std::uint8_t* gray, std::size_t pixels, int threshold, std::uint8_t* packed);

}  // namespace lumascan::sane
