// What the backend's options ask of the scanner: the scan record built from a request, the
// shape of the image it yields, and the SANE status of each driver code.
#include <gtest/gtest.h>

#include <sane/sane.h>

#include "sane/driver_status.h"
#include "sane/scan_request.h"

namespace lumascan::sane {
namespace {

// The area runs from 25.4 mm to 50.8 mm across and from 0 to 25.4 mm down, so it is one inch each
// way: 300 units in every record, whatever the resolution. At N dpi it also gives N pixels per
// line and N lines before any trimming.
ScanRequest InchSquare(ScanMode mode, int resolution) {
    ScanRequest request;
    request.mode = mode;
    request.resolution = resolution;
    request.leftMm = SANE_UNFIX(SANE_FIX(25.4));  // one inch from the left, as a frontend sends it
    request.topMm = 0;
    request.rightMm = SANE_UNFIX(SANE_FIX(50.8));
    request.bottomMm = SANE_UNFIX(SANE_FIX(25.4));
    return request;
}

// The conversion rounds to the nearest unit rather than truncating, because the SANE_FIX round
// trip leaves 25.4 slightly off. The unit is 1/300 inch, so 215.9 mm, which is 8.5 inches, gives
// 2550. Values below zero clamp to 0, and values beyond range clamp to 65535, the largest 16-bit
// value. The reverse conversion is not rounded: 3508 units gives exactly 3508 × 25.4 / 300 mm.
TEST(ScanRequest, MillimetresRoundToTheNearestUnitDespiteFixedPointLoss) {
    EXPECT_EQ(MillimetresToUnits(SANE_UNFIX(SANE_FIX(25.4))), 300);
    EXPECT_EQ(MillimetresToUnits(SANE_UNFIX(SANE_FIX(215.9))), 2550);
    EXPECT_EQ(MillimetresToUnits(-3.0), 0);
    EXPECT_EQ(MillimetresToUnits(1.0e9), 65535);
    EXPECT_DOUBLE_EQ(UnitsToMillimetres(3508), 3508 * 25.4 / 300);
}

// Each case pairs a mode, depth and resolution with the record fields expected from
// MakeScanParameter: imageType, bitsPerPixel and pixels. It also gives the bytes per line expected
// from ShapeOf.
struct ModeCase {
    ScanMode mode;
    int depth;
    int resolution;
    std::uint8_t imageType;
    std::uint8_t bitsPerPixel;
    std::uint32_t pixels;
    std::uint32_t bytesPerLine;
};

class ScanRecordForMode : public testing::TestWithParam<ModeCase> {};

// The request is one inch square, so lines and resolution are always equal, and so are pixels and
// resolution unless bilevel trimming cuts them. Bytes per line are pixels × bits / 8. For example,
// colour at 600 dpi gives 600 × 24 / 8 = 1800.
TEST_P(ScanRecordForMode, CarriesTypeDepthAndGeometry) {
    const ModeCase& c = GetParam();
    ScanRequest request = InchSquare(c.mode, c.resolution);
    request.depth = c.depth;
    const SCAN_PARAMETER parameter = MakeScanParameter(request);
    EXPECT_EQ(parameter.Left, 300);
    EXPECT_EQ(parameter.Top, 0);
    EXPECT_EQ(parameter.Width, 300);
    EXPECT_EQ(parameter.Length, 300);
    EXPECT_EQ(parameter.ImageType, c.imageType);
    EXPECT_EQ(parameter.BitsPerPixel, c.bitsPerPixel);
    EXPECT_EQ(parameter.PixelsPerLine, c.pixels);
    EXPECT_EQ(parameter.LinesPerImage, static_cast<std::uint32_t>(c.resolution));
    EXPECT_EQ(parameter.XRes, c.resolution);
    EXPECT_EQ(parameter.YRes, c.resolution);
    EXPECT_EQ(parameter.ScanMethod, 0);
    EXPECT_EQ(parameter.ChannelGain[1], 100);
    const ImageShape shape = ShapeOf(parameter);
    EXPECT_EQ(shape.bytesPerLine, c.bytesPerLine);
    EXPECT_EQ(shape.lines, static_cast<std::uint32_t>(c.resolution));
}

// Halftone at 100 dpi trims 100 pixels to 96, which is 12 bytes. 16-bit gray at 300 dpi gives 300
// × 2 = 600 bytes. 16-bit colour is recorded as 48 bits per pixel, so 75 pixels give 450 bytes.
INSTANTIATE_TEST_SUITE_P(
    Modes, ScanRecordForMode,
    testing::Values(
        // Bilevel lines are cut to whole bytes: 75 pixels become 72.
        ModeCase{ScanMode::Lineart, 1, 75, 0, 1, 72, 9},
        ModeCase{ScanMode::Halftone, 1, 100, 1, 1, 96, 12},
        ModeCase{ScanMode::Gray, 8, 150, 2, 8, 150, 150},
        ModeCase{ScanMode::Gray, 16, 300, 2, 16, 300, 600},
        ModeCase{ScanMode::Color, 8, 600, 4, 24, 600, 1800},
        ModeCase{ScanMode::Color, 16, 75, 4, 48, 75, 450}));

// The test tells dither from error diffusion only by the side of 1 on which HalftonePattern falls,
// not by an exact value. A feeder source sets ScanMethod to 1, while the default source gives 0.
TEST(ScanRequest, HalftoningAndSourceChooseTheirFields) {
    ScanRequest request = InchSquare(ScanMode::Halftone, 300);
    request.halftoning = Halftoning::Dither;
    EXPECT_LE(MakeScanParameter(request).HalftonePattern, 1);
    request.halftoning = Halftoning::ErrorDiffusion;
    EXPECT_GT(MakeScanParameter(request).HalftonePattern, 1);
    request.source = ScanSource::Feeder;
    EXPECT_EQ(MakeScanParameter(request).ScanMethod, 1);
}

// An inside-out area, with right left of left, must give zero pixels and not a huge unsigned
// width. For line art, trimming to whole bytes turns the 6 pixels into 0.
TEST(ScanRequest, AnAreaInsideOutOrBelowOnePixelHasNoPixels) {
    ScanRequest request = InchSquare(ScanMode::Gray, 75);
    request.rightMm = request.leftMm - 1;
    EXPECT_EQ(MakeScanParameter(request).PixelsPerLine, 0);
    request = InchSquare(ScanMode::Lineart, 75);
    request.rightMm = request.leftMm + 2.0;  // 24 units: 6 pixels, less than one byte
    EXPECT_EQ(MakeScanParameter(request).PixelsPerLine, 0);
}

// The contrast is kept signed, so −30 stays −30 in the record.
TEST(ScanRequest, BrightnessAndContrastGoIntoTheRecord) {
    ScanRequest request = InchSquare(ScanMode::Gray, 150);
    request.brightness = 20;
    request.contrast = -30;
    const SCAN_PARAMETER parameter = MakeScanParameter(request);
    EXPECT_EQ(parameter.Brightness, 20);
    EXPECT_EQ(parameter.Contrast, -30);
}

// Line art at the driver's threshold is the driver's; at any other it is scanned in gray and
// packed here, with the same geometry, and the frontend gets one bit per pixel either way.
TEST(ScanRequest, LineArtAtAnotherThresholdIsScannedInGrayAndPackedHere) {
    // At the default threshold, line art keeps the driver's ImageType 0. Setting 200 switches the
    // record to 8-bit gray, ImageType 2.
    ScanRequest request = InchSquare(ScanMode::Lineart, 75);
    EXPECT_FALSE(ThresholdedByBackend(request));
    EXPECT_EQ(MakeScanParameter(request).ImageType, 0);
    request.threshold = 200;
    EXPECT_TRUE(ThresholdedByBackend(request));
    // The gray record keeps line art's byte-trimmed width: 75 pixels become 72. Packing then fills
    // whole bytes, 72 / 8 = 9, while ShapeOf still describes the 8-bit scan.
    const SCAN_PARAMETER parameter = MakeScanParameter(request);
    EXPECT_EQ(parameter.ImageType, 2);
    EXPECT_EQ(parameter.BitsPerPixel, 8);
    EXPECT_EQ(parameter.PixelsPerLine, 72);
    const ImageShape shape = OutputShape(request);
    EXPECT_EQ(shape.bitsPerPixel, 1);
    EXPECT_EQ(shape.bytesPerLine, 9u);
    EXPECT_EQ(shape.pixelsPerLine, 72u);
    // Switching the same request to gray must turn backend thresholding off, even though the
    // threshold of 200 is still set.
    request.mode = ScanMode::Gray;
    EXPECT_FALSE(ThresholdedByBackend(request)) << "the threshold is line art's only";
}

// Each gray value below 200 sets a bit, with the first pixel in the highest bit. The first eight
// values (0, 199, 200, 255, 10, 250, 201, 100) give 1,1,0,0,1,0,0,1 = 0b11001001. The last eight
// give four 0s for the 200s, then four 1s for the 199s.
TEST(ScanRequest, PackLineMakesPixelsBelowTheThresholdBlackFirstPixelHighest) {
    const std::uint8_t gray[16] = {0,   199, 200, 255, 10,  250, 201, 100,
                                   200, 200, 200, 200, 199, 199, 199, 199};
    std::uint8_t packed[2] = {};
    PackLine(gray, 16, 200, packed);
    EXPECT_EQ(packed[0], 0b11001001);
    EXPECT_EQ(packed[1], 0b00001111);
}

struct CodeCase {
    std::uint8_t code;
    SANE_Status status;
};

class DriverCode : public testing::TestWithParam<CodeCase> {};

// Besides the status, every tested code must come with a message, so a caller can always print
// one.
TEST_P(DriverCode, MapsToItsSaneStatus) {
    const StatusReport report = ReportForDriverCode(GetParam().code);
    EXPECT_EQ(report.status, GetParam().status);
    EXPECT_NE(report.message, nullptr);
}

// Three different codes share DEVICE_BUSY, and 116 and 250 share IO_ERROR. The mapping is many to
// one.
INSTANTIATE_TEST_SUITE_P(Codes, DriverCode,
                         testing::Values(CodeCase{150, SANE_STATUS_DEVICE_BUSY},
                                         CodeCase{162, SANE_STATUS_DEVICE_BUSY},
                                         CodeCase{164, SANE_STATUS_DEVICE_BUSY},
                                         CodeCase{151, SANE_STATUS_NO_DOCS},
                                         CodeCase{103, SANE_STATUS_JAMMED},
                                         CodeCase{105, SANE_STATUS_COVER_OPEN},
                                         CodeCase{231, SANE_STATUS_ACCESS_DENIED},
                                         CodeCase{250, SANE_STATUS_IO_ERROR},
                                         CodeCase{116, SANE_STATUS_IO_ERROR}));

}  // namespace
}  // namespace lumascan::sane
