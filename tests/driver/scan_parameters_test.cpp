// Scan parameters on the device object against the simulated device: the hardware resolution,
// the device geometry, the scan window byte by byte, the feeder and lamp checks with their
// waits and codes, and the speed flag.
#include <gtest/gtest.h>

#include <cstring>

#include "driver/device/mfp_scanner.h"
#include "sim/fault_plan.h"
#include "tests/driver/scan_test_support.h"

namespace lumascan {
namespace {

using testing::blocksOf;
using testing::lastWindow;
using testing::scanRecord;

// Fixture shared by every test: `link` must run first, because `device` stays empty until then and
// `setScanner`, `lastWindow` and the clock checks all read through it.
class ScanParametersTest : public mfp::testing::SimulatedDeviceTest {
protected:
    // Attaches the simulated product with the given id, then requires both initialization and the
    // ability read to return 1. It finishes by clearing the device log and the recorded sleeps, so
    // later checks see only the commands and waits of the call under test.
    void link(std::uint16_t productId) {
        device = attach(productId);
        ASSERT_EQ(scanner.InitializeScanner(), 1);
        // As an application does: the ability read sets the capability bits that announce the
        // feeder to the feeder status query.
        SCANNER_ABILITY_EX ability{};
        ASSERT_EQ(scanner.GetScannerAbilityEx(&ability), 1);
        // Clearing the log here means `lastWindow` and `exchanges()` return nothing from setup. A
        // test can then treat an empty window as proof that no SET WINDOW was sent.
        device->clearLog();
        clock->sleeps.clear();
    }

    // Applies one named setting to the simulated scanner state; an empty returned string means the
    // setting was accepted. A failing ASSERT inside the lambda ends only the lambda, but the test
    // is still marked failed.
    void setScanner(const char* key, const char* value) {
        device->withState([&](mfp::sim::DeviceState& state) {
            ASSERT_EQ(mfp::sim::applyScannerSetting(state.scanner, key, value), "");
        });
    }

    std::shared_ptr<mfp::sim::DeviceModel> device;
    CMfpScanner scanner;
};

// `asked` is the resolution put in the record; `hardware` is the one the driver is expected to
// store and send in the window.
struct ResolutionCase {
    std::uint16_t asked;
    std::uint16_t hardware;
};

class HardwareResolutionTest : public ScanParametersTest,
                               public ::testing::WithParamInterface<ResolutionCase> {};

// The table rounds up to the next of 150, 200, 300 and 600: 75 is raised to 150, and 1200 is held
// at 600. The window is an 8-byte header followed by the descriptor, so descriptor bytes 2-3 (X)
// and 4-5 (Y) sit at offsets 10-13, big-endian.
TEST_P(HardwareResolutionTest, FlatbedScansAtTheNextHardwareResolution) {
    link(0x2034);
    SCAN_PARAMETER record = scanRecord(2, 8, GetParam().asked, 0, 0, 300, 300);
    ASSERT_EQ(scanner.SetScanParameter(&record), 1);
    EXPECT_EQ(scanner.gDeviceExtension.wScanResolution, GetParam().hardware);
    const auto window = lastWindow(*device);
    // 70 bytes is the 8-byte header plus the 62-byte descriptor; the header's last byte carries
    // that 62.
    ASSERT_EQ(window.size(), 70u);
    EXPECT_EQ(window[8 + 2] << 8 | window[8 + 3], GetParam().hardware);
    EXPECT_EQ(window[8 + 4] << 8 | window[8 + 5], GetParam().hardware);
}

// Each case is named by its asked dpi; all eight are distinct, so the generated names stay unique.
INSTANTIATE_TEST_SUITE_P(Table, HardwareResolutionTest,
                         ::testing::Values(ResolutionCase{150, 150}, ResolutionCase{151, 200},
                                           ResolutionCase{200, 200}, ResolutionCase{201, 300},
                                           ResolutionCase{300, 300}, ResolutionCase{301, 600},
                                           ResolutionCase{1200, 600}, ResolutionCase{75, 150}),
                         [](const auto& info) { return std::to_string(info.param.asked) + "dpi"; });

// `ScanMethod` 1 takes the feeder path. On this product, gray asked at 151 scans at 300 rather
// than the flatbed's 200, while colour drops to 150.
TEST_F(ScanParametersTest, FeederOfTheSettingsChannelModelsScansGrayAt300AndColourAt150) {
    link(0x0336);  // product 822 (821 is never found by the device search)
    SCAN_PARAMETER gray = scanRecord(2, 8, 151, 0, 0, 300, 300);
    gray.ScanMethod = 1;
    ASSERT_EQ(scanner.SetScanParameter(&gray), 1);
    EXPECT_EQ(scanner.gDeviceExtension.wScanResolution, 300);

    SCAN_PARAMETER colour = scanRecord(4, 24, 151, 0, 0, 300, 300);
    colour.ScanMethod = 1;
    ASSERT_EQ(scanner.SetScanParameter(&colour), 1);
    EXPECT_EQ(scanner.gDeviceExtension.wScanResolution, 150);
}

// On this product the feeder uses 150 whatever is asked, even 600.
TEST_F(ScanParametersTest, FeederOfOtherModelsScansAt150) {
    link(0x2034);
    SCAN_PARAMETER gray = scanRecord(2, 8, 600, 0, 0, 300, 300);
    gray.ScanMethod = 1;
    ASSERT_EQ(scanner.SetScanParameter(&gray), 1);
    EXPECT_EQ(scanner.gDeviceExtension.wScanResolution, 150);
}

// 1001 is rounded up to the next multiple of 8, giving 1008 device pixels and 7 pad pixels. At 8
// bits one pixel is one byte, so the device line is 1008 bytes. The scaled and user lines keep the
// caller's 1001.
TEST_F(ScanParametersTest, DevicePixelsArePaddedToTheAlignmentUnit) {
    link(0x2034);  // gray alignment unit (INQUIRY byte 55) 8
    SCAN_PARAMETER record = scanRecord(2, 8, 300, 0, 0, 1001, 300);
    ASSERT_EQ(record.PixelsPerLine, 1001);
    ASSERT_EQ(scanner.SetScanParameter(&record), 1);
    const DEVICE_EXTENSION& extension = scanner.gDeviceExtension;
    EXPECT_EQ(extension.wDevicePixels, 1008);
    EXPECT_EQ(extension.dwPadPixels, 7u);
    EXPECT_EQ(extension.dwDeviceLineBytes, 1008u);
    EXPECT_EQ(extension.dwScaledLineBytes, 1001u);
    EXPECT_EQ(extension.dwUserLineBytes, 1001u);
}

// Image type 0 at 1 bit is scanned as gray mode 2 at 8 bits and packed afterwards. 804 pixels give
// 100 bytes, because 100.5 is truncated.
TEST_F(ScanParametersTest, BilevelScansGrayAndPacksEightPixelsToAByte) {
    link(0x2034);
    SCAN_PARAMETER record = scanRecord(0, 1, 300, 0, 0, 804, 300);
    ASSERT_EQ(scanner.SetScanParameter(&record), 1);
    const DEVICE_EXTENSION& extension = scanner.gDeviceExtension;
    EXPECT_EQ(extension.wImageMode, 2);
    EXPECT_EQ(extension.byDeviceBitsPerPixel, 8);
    EXPECT_EQ(extension.dwUserLineBytes, 100u) << "804 / 8, rounded down";
    EXPECT_EQ(extension.dwScaledLineBytes, 804u);
    const auto window = lastWindow(*device);
    EXPECT_EQ(window[8 + 25], 2) << "composition gray";
    EXPECT_EQ(window[8 + 26], 8);
}

// The line count is spread over three window bytes: byte 60 is the high byte, and bytes 47-48 are
// the low word. 1100 + 6 = 1106; method 4 doubles it to 2212 and also sets byte 57 to 0x10 and the
// top bit of byte 42.
TEST_F(ScanParametersTest, WindowLineCountIsTheLengthPlusSixLinesDoubledForMethodFour) {
    link(0x2034);
    SCAN_PARAMETER record = scanRecord(2, 8, 300, 0, 0, 800, 1100);
    ASSERT_EQ(scanner.SetScanParameter(&record), 1);
    auto window = lastWindow(*device);
    EXPECT_EQ((window[8 + 60] << 16) | (window[8 + 47] << 8) | window[8 + 48], 1106);

    record.ScanMethod = 4;
    ASSERT_EQ(scanner.SetScanParameter(&record), 1);
    window = lastWindow(*device);
    EXPECT_EQ((window[8 + 60] << 16) | (window[8 + 47] << 8) | window[8 + 48], 2212);
    EXPECT_EQ(window[8 + 57], 0x10);
    EXPECT_EQ(window[8 + 42] & 0x80, 0x80);
}

// `windowBits` is the value expected in descriptor byte 26 for the record's type and total bits.
struct DepthCase {
    std::uint8_t imageType;
    std::uint8_t bits;
    std::uint8_t windowBits;
};

class WindowDepthTest : public ScanParametersTest,
                        public ::testing::WithParamInterface<DepthCase> {};

// Byte 26 holds bits per sample. Gray 8 and colour 24 (3 × 8) send 8; gray 16 and colour 48 (3 ×
// 16) send 12.
TEST_P(WindowDepthTest, SixteenBitSamplesAreAskedAsTwelveBits) {
    link(0x2034);
    SCAN_PARAMETER record = scanRecord(GetParam().imageType, GetParam().bits, 300, 0, 0, 800, 300);
    ASSERT_EQ(scanner.SetScanParameter(&record), 1);
    EXPECT_EQ(lastWindow(*device)[8 + 26], GetParam().windowBits);
}

// Cases are named by `bits`; 8, 16, 24 and 48 are distinct, so the names are unique.
INSTANTIATE_TEST_SUITE_P(Table, WindowDepthTest,
                         ::testing::Values(DepthCase{2, 8, 8}, DepthCase{2, 16, 12},
                                           DepthCase{4, 24, 8}, DepthCase{4, 48, 12}),
                         [](const auto& info) { return std::to_string(info.param.bits) + "bits"; });

// Colour, a shifted area, every option byte of the record set; no gain ability.
TEST_F(ScanParametersTest, ColourWindowCarriesEveryFieldOfTheRecord) {
    // The area values are four times the pixel values at 300 dpi: left 120, top 240, width 2400.
    // The length is 1224, which is 300 × 4 + 24. Brightness and contrast are offset by 128, so 20
    // gives 148 and -10 gives 118.
    link(0x2034);
    SCAN_PARAMETER record = scanRecord(4, 24, 300, 30, 60, 600, 300);
    record.Contrast = -10;
    record.Brightness = 20;
    record.Invert = 1;
    record.WindowOptions = 0x02;
    record.ColorFilter = 1;  // no effect in colour
    record.WindowByte43 = 0x11;
    record.WindowByte44 = 0x22;
    record.WindowByte61 = 0x33;
    record.WindowWord34 = 0x1234;
    record.ParamFlags = kParamFlagSendChannelGain | kParamFlagWindowByte49Bit2;
    const std::uint16_t gains[3] = {90, 100, 110};
    // The three 16-bit gains are copied raw into the record's gain field at its offset. Without
    // the gain ability they are not sent, and the window carries 100 for each channel.
    std::memcpy(reinterpret_cast<std::uint8_t*>(&record) + offsetof(SCAN_PARAMETER, ChannelGain),
                gains, sizeof gains);
    ASSERT_EQ(scanner.SetScanParameter(&record), 1);

    const std::vector<std::uint8_t> expected = {
        0,    0,    0,    0,    0,    0,    0,    62,    // header
        0,    0,    0x01, 0x2C, 0x01, 0x2C,              // window 0, resolutions 300
        0,    0,    0,    0x78, 0,    0,    0,    0xF0,  // left 30 x 4, top 60 x 4
        0,    0,    0x09, 0x60, 0,    0,    0x04, 0xC8,  // width 600 x 4, length 300 x 4 + 24
        148,  128,  118,  5,    8,    0xFF, 0xFF, 0x83,  // brightness, threshold, contrast, colour
        0,    0,    0,    0,    0x12, 0x34, 0,    0,    0, 0,  // word 34
        0xFF, 0x14, 0x62, 0x11, 0x22,                          // byte 42: 0x40 | 0x02 | colour 0x20
        0x07, 0x08, 0x01, 0x32, 0x04, 0,                       // 1800 bytes, 306 lines, byte 49
        0,    100,  0,    100,  0,    100,                     // neutral gains: no gain ability
        0,    0,    0,    0,    0x33};
    EXPECT_EQ(lastWindow(*device), expected);
    // Exactly one SET WINDOW is sent, with a transfer length of 70 in CDB byte 8.
    EXPECT_EQ(blocksOf(*device, 0x24),
              (std::vector<std::array<std::uint8_t, 10>>{{0x24, 0, 0, 0, 0, 0, 0, 0, 70, 0}}));
}

// Gray, padded, a feeder-type method with its bits, a channel filter and the gain words of a
// device that allows them.
TEST_F(ScanParametersTest, GrayWindowWithPaddingMethodFiveFilterAndGains) {
    // Setting bit 0x02 of ability byte 68 enables gains, so this window carries 90, 100 and 110,
    // unlike the colour test. `scanRecord` yields 1000 pixels here; the test sets 1001 itself so
    // the line must be padded to 1008.
    link(0x2034);
    auto* ability = reinterpret_cast<std::uint8_t*>(&scanner.AbilityExCopy);
    ability[68] |= 0x02;
    SCAN_PARAMETER record = scanRecord(2, 8, 200, 0, 0, 1501, 1100);
    ASSERT_EQ(record.PixelsPerLine, 1000);
    record.PixelsPerLine = 1001;
    record.ScanMethod = 5;
    record.Brightness = -128;
    record.ColorFilter = 2;
    record.ParamFlags = kParamFlagSendChannelGain;
    const std::uint16_t gains[3] = {90, 100, 110};
    std::memcpy(reinterpret_cast<std::uint8_t*>(&record) + offsetof(SCAN_PARAMETER, ChannelGain),
                gains, sizeof gains);
    ASSERT_EQ(scanner.SetScanParameter(&record), 1);

    // Width: 1008 device pixels at 200 dpi are 1512 at 300, times 4, giving 0x17A0. Brightness
    // -128 becomes 0. Byte 42 is 0xD0, and byte 57 is 0x08 for method 5 where method 4 sent 0x10.
    const std::vector<std::uint8_t>
        expected = {0,    0,    0,    0,    0,    0,    0,    62,   0,    0, 0, 200,
                    0,    200,  0,    0,    0,    0,    0,    0,    0,    0, 0, 0,
                    0x17, 0xA0, 0,    0,    0x11, 0x48,  // (1008 x 300 / 200) x 4, 1100 x 4 + 24
                    0,    128,  128,  2,    8,    0xFF, 0xFF, 0x03, 0,    0, 0, 0,
                    0,    0,    0,    0,    0,    0,    0xFF, 0x14, 0xD0, 0, 0,  // 0x40 |
                                                                                 // feeder-type 0x80
                                                                                 // | green 0x10
                    0x03, 0xF0, 0x02, 0xE1, 0,    0,  // 1008 bytes, 1106 x 200 / 300 = 737 lines
                    0,    90,   0,    100,  0,    110,  0x08, 0,    0,    0, 0};
    EXPECT_EQ(lastWindow(*device), expected);
}

// For gray, filter 0 sets byte 42 to 0x70; the method-5 window above had green, giving 0x50 before
// its 0x80. Method 2 puts 0x80 in byte 49.
TEST_F(ScanParametersTest, ScanMethodTwoSetsWindowByte49) {
    link(0x2034);
    SCAN_PARAMETER record = scanRecord(2, 8, 300, 0, 0, 800, 300);
    record.ScanMethod = 2;
    ASSERT_EQ(scanner.SetScanParameter(&record), 1);
    EXPECT_EQ(lastWindow(*device)[8 + 49], 0x80);
    EXPECT_EQ(lastWindow(*device)[8 + 42], 0x70) << "gray, filter 0";
}

// Exactly two commands are sent: a lamp status read of one byte (CDB byte 8 = 1, data type 0xA0 in
// byte 2) and then SET WINDOW. The 500 ms and 1000 ms waits come in that order.
TEST_F(ScanParametersTest, FlatbedWaitsHalfASecondForTheLampAndASecondBeforeTheWindow) {
    link(0x2034);
    SCAN_PARAMETER record = scanRecord(2, 8, 300, 0, 0, 800, 300);
    ASSERT_EQ(scanner.SetScanParameter(&record), 1);
    EXPECT_EQ(clock->sleeps, (std::vector<std::uint32_t>{500, 1000}));
    std::vector<std::uint8_t> opcodes;
    for (const auto& exchange : device->exchanges()) {
        opcodes.push_back(exchange.block.opcode());
    }
    EXPECT_EQ(opcodes, (std::vector<std::uint8_t>{0x28, 0x24})) << "lamp status, SET WINDOW";
    EXPECT_EQ(blocksOf(*device, 0x28)[0],
              (std::array<std::uint8_t, 10>{0x28, 0, 0xA0, 0, 0x0A, 0x0D, 0, 0, 1, 0}));
}

// With no pages in the feeder the call fails with 151 after only the first 500 ms wait. It never
// reaches the 1000 ms wait or the window.
TEST_F(ScanParametersTest, EmptyFeederFailsWith151AfterItsWait) {
    link(0x2034);
    setScanner("feeder_pages", "0");
    clock->sleeps.clear();
    SCAN_PARAMETER record = scanRecord(2, 8, 150, 0, 0, 800, 300);
    record.ScanMethod = 1;
    EXPECT_EQ(scanner.SetScanParameter(&record), 0);
    EXPECT_EQ(scanner.byErrorCode, 151);
    EXPECT_EQ(clock->sleeps, (std::vector<std::uint32_t>{500}));
    EXPECT_TRUE(lastWindow(*device).empty());
}

// A check condition on the lamp status read (sense key 5) is reported as 123, and no window
// follows.
TEST_F(ScanParametersTest, LampStatusCommandThatFailsGives123) {
    link(0x2034);
    std::string error;
    device->armFault(*mfp::sim::Fault::parse("check,key=5,asc=0x24,op=0x28,type=0xa0", error));
    SCAN_PARAMETER record = scanRecord(2, 8, 300, 0, 0, 800, 300);
    EXPECT_EQ(scanner.SetScanParameter(&record), 0);
    EXPECT_EQ(scanner.byErrorCode, 123);
    EXPECT_TRUE(lastWindow(*device).empty());
}

// The simulated lamp reports warming for one read, so the first call fails with 164 and a repeated
// call succeeds. An off lamp gives the same 164.
TEST_F(ScanParametersTest, LampWarmingUpOrOffGives164AndTheCallerRetriesLater) {
    link(0x2034);
    setScanner("warmup_reads", "1");
    setScanner("lamp", "warming");
    SCAN_PARAMETER record = scanRecord(2, 8, 300, 0, 0, 800, 300);
    EXPECT_EQ(scanner.SetScanParameter(&record), 0);
    EXPECT_EQ(scanner.byErrorCode, 164);
    EXPECT_TRUE(lastWindow(*device).empty());
    EXPECT_EQ(scanner.SetScanParameter(&record), 1) << "warmed up";

    setScanner("lamp", "off");
    EXPECT_EQ(scanner.SetScanParameter(&record), 0);
    EXPECT_EQ(scanner.byErrorCode, 164);
}

// Image type 5 matches no mode and fails with 117 before any window is built.
TEST_F(ScanParametersTest, UnknownImageModeGives117WithoutAWindow) {
    link(0x2034);
    SCAN_PARAMETER record = scanRecord(5, 8, 300, 0, 0, 800, 300);
    EXPECT_EQ(scanner.SetScanParameter(&record), 0);
    EXPECT_EQ(scanner.byErrorCode, 117);
    EXPECT_TRUE(lastWindow(*device).empty());
}

// A zero Y resolution fails the call with no window sent; only the lamp status read may precede
// the refusal.
TEST_F(ScanParametersTest, ZeroResolutionIsRefusedWithoutADeviceCommandAfterTheLamp) {
    link(0x2034);
    SCAN_PARAMETER record = scanRecord(2, 8, 300, 0, 0, 800, 300);
    record.YRes = 0;
    EXPECT_EQ(scanner.SetScanParameter(&record), 0);
    EXPECT_TRUE(lastWindow(*device).empty());
}

// Found by fuzzing the conversions: a bilevel record of 16 bits per pixel made the caller's
// line twice the 8-bit line it is packed from, and the packing wrote past the driver buffer.
TEST_F(ScanParametersTest, BilevelRecordOfMoreThanEightBitsPerPixelIsRefusedWithoutAWindow) {
    link(0x2034);
    for (std::uint8_t imageType : {0, 1}) {
        for (std::uint8_t bits : {9, 16, 24, 255}) {
            SCOPED_TRACE(::testing::Message() << "type " << int(imageType) << ", bits " << int(bits));
            device->clearLog();
            SCAN_PARAMETER record = scanRecord(imageType, bits, 300, 0, 0, 800, 300);
            EXPECT_EQ(scanner.SetScanParameter(&record), 0);
            EXPECT_TRUE(lastWindow(*device).empty());
        }
        device->clearLog();
        SCAN_PARAMETER record = scanRecord(imageType, 8, 300, 0, 0, 800, 300);
        ASSERT_EQ(scanner.SetScanParameter(&record), 1) << "8 bits still pack in place";
        EXPECT_LE(scanner.gDeviceExtension.dwUserLineBytes,
                  scanner.gDeviceExtension.dwScaledLineBytes);
    }
}

// Found by fuzzing the conversions: a gray record of 1 bit per pixel gave lines of 77 pixels in
// 9 bytes, and the resampling wrote a byte per pixel past its block.
TEST_F(ScanParametersTest, GrayOrColourDepthOfNoWholeBytesIsRefusedWithoutAWindow) {
    link(0x2034);
    for (std::uint8_t imageType : {2, 3, 4}) {
        for (std::uint8_t bits : {0, 1, 4, 12, 25}) {
            SCOPED_TRACE(::testing::Message() << "type " << int(imageType) << ", bits " << int(bits));
            device->clearLog();
            SCAN_PARAMETER record = scanRecord(imageType, bits, 300, 0, 0, 800, 300);
            EXPECT_EQ(scanner.SetScanParameter(&record), 0);
            EXPECT_TRUE(lastWindow(*device).empty());
        }
    }
}

// The device pixels and lines are 16-bit fields of the scan state: a record whose geometry
// gives more at the hardware resolution (an asked resolution below it, the longest lines) is
// refused with the code of a window field the device refuses, instead of scanning a wrapped
// image; the largest that fits is scanned.
TEST_F(ScanParametersTest, GeometryBeyondTheStateFieldsIsRefusedWith119WithoutAWindow) {
    link(0x2034);
    struct Case {
        const char* name;
        std::uint16_t pixels;
        std::uint16_t lines;
        std::uint16_t resolution;
        bool fits;
    };
    const Case cases[] = {
        {"65535 pixels at 75 dpi scan 131070 at 150", 65535, 10, 75, false},
        {"65535 lines at 75 dpi scan 131070 at 150", 8, 65535, 75, false},
        {"32768 pixels at 75 dpi scan 65536 at 150", 32768, 10, 75, false},
        {"32767 pixels at 75 dpi scan 65534 at 150", 32760, 10, 75, true},
        {"65535 lines at 150 dpi fit", 8, 65535, 150, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        device->clearLog();
        // Reset so the 119 checked after a refused case can only come from that case, not from an
        // earlier one.
        scanner.byErrorCode = 0;
        SCAN_PARAMETER record = scanRecord(2, 8, test.resolution, 0, 0, 8, 8);
        record.PixelsPerLine = test.pixels;
        record.LinesPerImage = test.lines;
        // A refusal here gives `dwErrorCode` 2005, while a window the device itself rejects gives
        // 119 in both codes (see the next test). That is how the two causes can be told apart.
        EXPECT_EQ(scanner.SetScanParameter(&record), test.fits ? 1 : 0);
        if (!test.fits) {
            EXPECT_EQ(scanner.byErrorCode, 119);
            EXPECT_EQ(scanner.dwErrorCode, 2005u);
            EXPECT_TRUE(lastWindow(*device).empty());
        }
    }
}

TEST_F(ScanParametersTest, WindowTheDeviceRefusesFailsWithTheSenseCode) {
    link(0x2034);
    std::string error;
    // A check condition on SET WINDOW with sense key 5 and ASC 0x26 must surface as 119 in both
    // error fields.
    device->armFault(*mfp::sim::Fault::parse("check,key=5,asc=0x26,op=0x24", error));
    SCAN_PARAMETER record = scanRecord(2, 8, 300, 0, 0, 800, 300);
    EXPECT_EQ(scanner.SetScanParameter(&record), 0);
    EXPECT_EQ(scanner.byErrorCode, 119);
    EXPECT_EQ(scanner.dwErrorCode, 119u);
}

// With the force flag set, the driver writes 0 back into the caller's record and clears the
// colour-matrix flag. The window then carries the filter-0 value 0x70.
TEST_F(ScanParametersTest, ForcedFilterZeroClearsTheCallersColorFilter) {
    link(0x2034);
    scanner.gDeviceExtension.blForceFilterZero = 1;
    scanner.gDeviceExtension.blColorMatrixSet = 1;
    SCAN_PARAMETER record = scanRecord(2, 8, 300, 0, 0, 800, 300);
    record.ColorFilter = 3;
    ASSERT_EQ(scanner.SetScanParameter(&record), 1);
    EXPECT_EQ(record.ColorFilter, 0);
    EXPECT_EQ(scanner.gDeviceExtension.blColorMatrixSet, 0);
    EXPECT_EQ(lastWindow(*device)[8 + 42], 0x70);
}

// `SetScanParameter` clears the high-speed flag, so the speed mode must be set after the
// parameters. Mode 2 is accepted but leaves the flag at 0, and both speed step calls return 0.
TEST_F(ScanParametersTest, SpeedModeIsSetAfterTheParametersWhichClearIt) {
    link(0x2034);
    EXPECT_EQ(scanner.SetSpeedMode(1), 1);
    EXPECT_EQ(scanner.gDeviceExtension.blHighSpeed, 1);
    SCAN_PARAMETER record = scanRecord(2, 8, 300, 0, 0, 800, 300);
    ASSERT_EQ(scanner.SetScanParameter(&record), 1);
    EXPECT_EQ(scanner.gDeviceExtension.blHighSpeed, 0);
    EXPECT_EQ(scanner.SetSpeedMode(2), 1);
    EXPECT_EQ(scanner.gDeviceExtension.blHighSpeed, 0);
    EXPECT_EQ(scanner.SpeedUpScanSpeed(), 0);
    EXPECT_EQ(scanner.SlowDownScanSpeed(), 0);
}

// `state` starts at 0xAA so the test can see that the call overwrote it: 1 with the lamp on, 0
// after it is switched off.
TEST_F(ScanParametersTest, LightStatusReportsTheLampState) {
    link(0x2034);
    std::uint8_t state = 0xAA;
    ASSERT_EQ(scanner.GetLightStatus(&state), 1);
    EXPECT_EQ(state, 1);
    setScanner("lamp", "off");
    ASSERT_EQ(scanner.GetLightStatus(&state), 1);
    EXPECT_EQ(state, 0);
}

}  // namespace
}  // namespace lumascan
