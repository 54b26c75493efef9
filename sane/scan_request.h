// What a scanning program asks for through the backend's options, and the driver's scan record
// that asks the same of the scanner. Kept free of SANE and of the driver's state, so that the
// conversion can be tested on its own and repeated by a program that calls the driver directly.
#pragma once

#include <cstdint>

#include "driver/records/scan_records.h"

namespace lumascan::sane {

enum class ScanMode { Lineart, Halftone, Gray, Color };
enum class Halftoning { Dither, ErrorDiffusion };
enum class ScanSource { Flatbed, Feeder };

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
};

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
// packs eight pixels to a byte.
SCAN_PARAMETER MakeScanParameter(const ScanRequest& request);
ImageShape ShapeOf(const SCAN_PARAMETER& parameter);

}  // namespace lumascan::sane
