// The simulated scanner as the driver's channel sees it: the scan window and its checks, the
// image data of the test chart (the prepared rows against the chart function), the lamp, the
// feeder, and the scanner's faults from the configuration and the control command.
#include <gtest/gtest.h>

#include "driver/transport/scan_command.h"
#include "sim/control_commands.h"
#include "sim/device_config.h"
#include "sim/device_server.h"
#include "tests/support/simulated_device_test.h"
#include "tests/support/temporary_folder.h"

namespace mfp::sim {
namespace {

// The defaults describe a 300 dpi gray window (composition 2) of 8-bit samples, 64 bytes per line
// and 100 lines, with no inversion.
struct Window {
    std::uint16_t resolution = 300;
    // Left and top are in 1/1200 inch, the unit expectedColour feeds to the chart.
    std::uint32_t left = 0;  // 1/1200 inch
    std::uint32_t top = 0;
    std::uint8_t composition = 2;
    std::uint8_t bits = 8;
    std::uint8_t options = 0x70;
    std::uint32_t lineBytes = 64;
    std::uint32_t lines = 100;
    bool invert = false;
};

std::vector<std::uint8_t> windowData(const Window& w) {
    // 70 bytes in all: an 8-byte header, whose byte 7 gives the descriptor length of 62, and the
    // 62-byte descriptor.
    std::vector<std::uint8_t> data(70, 0);
    data[7] = 62;
    std::uint8_t* d = data.data() + 8;
    // The resolution is written twice, big-endian, once for each axis.
    d[2] = std::uint8_t(w.resolution >> 8);
    d[3] = std::uint8_t(w.resolution);
    d[4] = d[2];
    d[5] = d[3];
    for (int i = 0; i < 4; ++i) {
        // Big-endian: i = 0 shifts by 24 and stores the most significant byte.
        d[6 + i] = std::uint8_t(w.left >> (24 - 8 * i));
        d[10 + i] = std::uint8_t(w.top >> (24 - 8 * i));
    }
    d[25] = w.composition;
    d[26] = w.bits;
    // Inversion is the top bit, 0x80, set on top of 0x03.
    d[29] = w.invert ? 0x83 : 0x03;
    d[42] = w.options;
    // The low 16 bits of lineBytes go at 45 and 46, and bits 16 to 23 at 59. The line count is
    // split the same way, at 47, 48 and 60. For example, 3600 = 0x000E10 gives d[45] = 0x0E, d[46]
    // = 0x10 and d[59] = 0.
    d[45] = std::uint8_t(w.lineBytes >> 8);
    d[46] = std::uint8_t(w.lineBytes);
    d[59] = std::uint8_t(w.lineBytes >> 16);
    d[47] = std::uint8_t(w.lines >> 8);
    d[48] = std::uint8_t(w.lines);
    d[60] = std::uint8_t(w.lines >> 16);
    return data;
}

class ScanCommandsTest : public mfp::testing::SimulatedDeviceTest {
protected:
    void SetUp() override {
        SimulatedDeviceTest::SetUp();
        // Every test of this fixture starts with product 0x2034 attached.
        device = attach(0x2034);
    }

    std::uint8_t setWindow(const std::vector<std::uint8_t>& data) {
        // Opcode 0x24, with the data length in byte 8 alone, so the data cannot exceed 255 bytes;
        // 70 or 71 fits.
        const std::uint8_t block[10] = {0x24, 0, 0, 0, 0, 0, 0, 0,
                                        static_cast<std::uint8_t>(data.size()), 0};
        return channel.OutWithIntermediateData(block, 10, data.data(),
                                               static_cast<std::uint32_t>(data.size()));
    }
    std::uint8_t command(std::uint8_t opcode, std::uint8_t byte4 = 0, std::uint8_t byte5 = 0) {
        const std::uint8_t block[6] = {opcode, 0, 0, 0, byte4, byte5};
        return channel.OutWithoutIntermediateData(block, 6);
    }
    std::uint8_t readImage(std::vector<std::uint8_t>& data) {
        const auto length = static_cast<std::uint32_t>(data.size());
        // Opcode 0 reads image data, and the vector's size is the length asked for.
        return channel.ReadData(0, &length, 0, data.data());
    }
    void set(const char* key, const char* value) {
        device->withState([&](DeviceState& state) {
            // An empty string means the setting was accepted. The ASSERT returns only from the
            // lambda.
            ASSERT_EQ(applyScannerSetting(state.scanner, key, value), "");
        });
    }
    ScannerState scanner() {
        return device->withState([](DeviceState& state) { return state.scanner; });
    }

    // The pixel of the chart the device samples for pixel i, line l of window w.
    static std::array<std::uint8_t, 3> expectedColour(const Window& w, std::uint32_t i,
                                                      std::uint32_t l) {
        // The centre of pixel i lies at (i + 0.5) * 1200 / resolution inch-units from the window
        // edge, truncated by the integer division. At 150 dpi with left 1000, pixel 0 samples 1000
        // + 600/150 = 1004, and pixel 1 samples 1000 + 1800/150 = 1012.
        return testChartColour(w.left + (i * 1200 + 600) / w.resolution,
                               w.top + (l * 1200 + 600) / w.resolution);
    }

    std::shared_ptr<DeviceModel> device;
    lumascan::CScanCommand channel;
};

TEST_F(ScanCommandsTest, WindowOfAnotherLengthOrFormatIsRefused) {
    Window w;
    auto data = windowData(w);
    // One byte too many: 71 instead of 70.
    data.push_back(0);
    EXPECT_EQ(setWindow(data), 119) << "invalid field in the parameter list";
    w.resolution = 400;
    EXPECT_EQ(setWindow(windowData(w)), 119);
    w.resolution = 300;
    w.lineBytes = 65;
    // Colour takes 3 bytes per pixel, and 65 is not a multiple of 3.
    w.composition = 5;
    EXPECT_EQ(setWindow(windowData(w)), 119) << "not whole colour pixels";
    // None of the refused windows was kept.
    EXPECT_FALSE(scanner().window);
    EXPECT_EQ(command(0x1B, 1), 120) << "no window: command sequence error";
}

// Rows of every band, prepared or built per line, in gray (luminance), a gray channel and
// colour: each pixel is the chart's colour at its centre.
TEST_F(ScanCommandsTest, ImageDataIsTheChartSampledAtThePixelCentres) {
    // Composition 2 is gray and 5 is colour. For gray, options 0x70 gives luminance and 0x48 gives
    // the red channel, as the checks below show.
    for (const std::uint8_t composition : {2, 5}) {
        for (const std::uint8_t options : {0x70, 0x48}) {
            Window w;
            w.resolution = 150;
            w.left = 1000;
            w.composition = composition;
            w.options = options;
            // 1200 pixels at 150 dpi span 8 inches.
            const std::uint32_t pixels = 1200;
            const std::uint32_t bytesPerPixel = composition == 5 ? 3 : 1;
            w.lineBytes = pixels * bytesPerPixel;
            w.lines = 1755;  // the whole page length at 150 dpi, and 5 lines beyond
            ASSERT_EQ(setWindow(windowData(w)), 0);
            // Each pass brackets the scan with 0x16 before and 0x17 after, so the next pass starts
            // afresh.
            ASSERT_EQ(command(0x16), 0);
            ASSERT_EQ(command(0x1B, 1), 0);
            // Read in chunks of 50 lines; the last chunk of 1755 lines is 1755 - 1750 = 5 lines,
            // which is why the buffer is resized.
            std::vector<std::uint8_t> data(std::size_t{w.lineBytes} * 50);
            for (std::uint32_t first = 0; first < w.lines; first += 50) {
                const std::uint32_t lines = std::min(50u, w.lines - first);
                data.resize(std::size_t{lines} * w.lineBytes);
                ASSERT_EQ(readImage(data), 0);
                // Every third line and every seventh pixel is checked, which keeps the run short
                // while still meeting every band.
                for (std::uint32_t l = 0; l < lines; l += 3) {
                    for (std::uint32_t i = 0; i < pixels; i += 7) {
                        const auto c = expectedColour(w, i, first + l);
                        const std::uint8_t* at = data.data() + l * w.lineBytes + i * bytesPerPixel;
                        if (composition == 5) {
                            ASSERT_EQ(at[0], c[0]);
                            ASSERT_EQ(at[1], c[1]);
                            ASSERT_EQ(at[2], c[2]);
                        } else if (options == 0x48) {
                            ASSERT_EQ(at[0], c[0]) << "red channel";
                        } else {
                            // The weights sum to 256, so >> 8 divides by 256; white (255, 255,
                            // 255) gives 65280 >> 8 = 255.
                            ASSERT_EQ(at[0], (77 * c[0] + 150 * c[1] + 29 * c[2]) >> 8)
                                << "line " << first + l << " pixel " << i;
                        }
                    }
                }
            }
            ASSERT_EQ(command(0x17), 0);
        }
    }
}

// Each window samples its own part of the page, whatever was scanned before: windows that
// differ only in their top, or in their resolution, one after the other. (Before, rows kept
// for a window with another top served the next one: the same window gave other bytes after
// another scan.)
TEST_F(ScanCommandsTest, EachWindowSamplesItsOwnPartWhateverWasScannedBefore) {
    struct Case {
        std::uint16_t resolution;
        std::uint32_t top;
    };
    // The order matters: the top changes at one resolution, then the resolution changes, and the
    // last case repeats the first after other scans.
    for (const Case& test : {Case{150, 0}, Case{150, 4000}, Case{150, 9000}, Case{300, 9000},
                             Case{300, 0}, Case{150, 0}}) {
        SCOPED_TRACE("top " + std::to_string(test.top) + " at " +
                     std::to_string(test.resolution) + " dpi");
        Window w;
        w.resolution = test.resolution;
        w.top = test.top;
        w.left = 6000;  // the slanted edge, the checkerboard: rows that change with the top
        w.lines = 60;
        ASSERT_EQ(setWindow(windowData(w)), 0);
        ASSERT_EQ(command(0x1B, 1), 0);
        std::vector<std::uint8_t> data(std::size_t{w.lineBytes} * w.lines);
        ASSERT_EQ(readImage(data), 0);
        for (std::uint32_t l = 0; l < w.lines; ++l) {
            // Gray at 8 bits takes one byte per pixel, so i is both the byte and the pixel index.
            for (std::uint32_t i = 0; i < w.lineBytes; ++i) {
                const auto c = expectedColour(w, i, l);
                ASSERT_EQ(data[std::size_t{l} * w.lineBytes + i],
                          (77 * c[0] + 150 * c[1] + 29 * c[2]) >> 8)
                    << "line " << l << " pixel " << i;
            }
        }
    }
}

TEST_F(ScanCommandsTest, TwelveBitSamplesComeAsSixteenBitsAndInvertReverses) {
    Window w;
    w.bits = 12;
    w.invert = true;
    w.lineBytes = 64;
    ASSERT_EQ(setWindow(windowData(w)), 0);
    ASSERT_EQ(command(0x1B, 1), 0);
    std::vector<std::uint8_t> data(64);
    ASSERT_EQ(readImage(data), 0);
    // 12-bit samples take 2 bytes each, so 64 bytes hold 32 pixels, and both bytes carry the same
    // 8-bit value.
    for (std::uint32_t i = 0; i < 32; ++i) {
        const auto c = expectedColour(w, i, 0);
        const std::uint8_t value = 255 - ((77 * c[0] + 150 * c[1] + 29 * c[2]) >> 8);
        EXPECT_EQ(data[2 * i], value);
        EXPECT_EQ(data[2 * i + 1], value);
    }
}

TEST_F(ScanCommandsTest, ReadBeyondThePageOrWithoutAScanIsRefused) {
    std::vector<std::uint8_t> data(64);
    // No window and no scan: 120.
    EXPECT_EQ(readImage(data), 120);
    Window w;
    w.lines = 2;
    ASSERT_EQ(setWindow(windowData(w)), 0);
    ASSERT_EQ(command(0x1B, 1), 0);
    // 3 lines asked for where the window has 2; the 0xEE fill marks the part not delivered.
    data.resize(3 * 64, 0xEE);
    // Two lines and a short transfer with status GOOD, which the driver's channel takes for a
    // failure (157).
    EXPECT_EQ(readImage(data), 157) << "two lines and a short transfer";
    // 2 lines of 64 bytes, 128; pagePosition counts the bytes delivered of the page.
    EXPECT_EQ(channel.dwLastReadLength, 128u);
    EXPECT_EQ(scanner().pagePosition, 128u);
}

TEST_F(ScanCommandsTest, FeederScanTakesASheetAndAnEmptyFeederIsNotReady) {
    set("feeder_pages", "1");
    Window w;
    // Differs from the default 0x70 in bit 0x80, which makes the scan take a sheet from the
    // feeder.
    w.options = 0xF0;
    ASSERT_EQ(setWindow(windowData(w)), 0);
    // Opcode 0x08 with 1 in byte 4 asks for one status byte, which tells whether paper is loaded.
    const std::uint8_t status[6] = {0x08, 0, 0, 0, 1, 0};
    std::uint8_t paper = 0xAA;
    ASSERT_EQ(channel.InWithIntermediateDataChunked(status, 6, &paper, 1), 0);
    EXPECT_EQ(paper, 1);
    EXPECT_EQ(command(0x1B, 1), 0);
    EXPECT_EQ(scanner().feederPages, 0u);
    ASSERT_EQ(channel.InWithIntermediateDataChunked(status, 6, &paper, 1), 0);
    EXPECT_EQ(paper, 0);
    EXPECT_EQ(command(0x1B, 1), 162) << "not ready";

    std::uint8_t accessories[8] = {};
    const std::uint32_t length = 8;
    // Opcode 0x64 reads the accessories: byte 0 is the feeder and byte 1 the transparency unit.
    ASSERT_EQ(channel.ReadData(0x64, &length, 0, accessories), 0);
    EXPECT_EQ(accessories[0], 1) << "feeder present";
    EXPECT_EQ(accessories[1], 0) << "no transparency unit";
}

TEST_F(ScanCommandsTest, LampSwitchedOnWarmsUpForTheConfiguredStatusReads) {
    set("warmup_reads", "2");
    const std::uint8_t off = 0;
    const std::uint8_t on = 1;
    ASSERT_EQ(channel.SendData(0xA0, 0, 1, &off), 0);
    std::vector<std::uint8_t> states;
    for (int i = 0; i < 4; ++i) {
        if (i == 1) {
            ASSERT_EQ(channel.SendData(0xA0, 0, 1, &on), 0);
        }
        std::uint8_t state = 0xAA;
        const std::uint32_t length = 1;
        ASSERT_EQ(channel.ReadData(0xA0, &length, 0, &state), 0);
        states.push_back(state);
    }
    // The first read, with the lamp off, gives 0. After the lamp is switched on, the two warm-up
    // reads give 2, and the third read gives 1.
    EXPECT_EQ(states, (std::vector<std::uint8_t>{0, 2, 2, 1}));
}

TEST_F(ScanCommandsTest, PageThatStopsShortDeliversOnlyItsLines) {
    set("stop_short", "3");
    Window w;
    ASSERT_EQ(setWindow(windowData(w)), 0);
    ASSERT_EQ(command(0x1B, 1), 0);
    std::vector<std::uint8_t> data(5 * 64, 0xEE);
    // 5 lines are asked for, and 3 * 64 bytes arrive.
    EXPECT_EQ(readImage(data), 157) << "a short transfer with status GOOD (157 in the channel)";
    EXPECT_EQ(channel.dwLastReadLength, 3u * 64);
    EXPECT_EQ(data[3 * 64], 0xEE) << "nothing after line 3";
    EXPECT_EQ(scanner().pagePosition, 3u * 64);
}

TEST_F(ScanCommandsTest, PageThatFailsAnswersCheckConditionAtItsLine) {
    set("fail_at", "60");
    Window w;
    ASSERT_EQ(setWindow(windowData(w)), 0);
    ASSERT_EQ(command(0x1B, 1), 0);
    std::vector<std::uint8_t> data(50 * 64);
    EXPECT_EQ(readImage(data), 0);
    EXPECT_EQ(readImage(data), 109) << "hardware error, internal target failure";
    EXPECT_EQ(readImage(data), 120) << "the scan ended";
}

TEST_F(ScanCommandsTest, ScannerSettingsAreRefusedWhenMalformed) {
    ScannerState state;
    // Refused in turn: an unknown lamp value, a stall without its time, a stall time out of range,
    // a negative sheet count and an unknown key.
    EXPECT_NE(applyScannerSetting(state, "lamp", "dim"), "");
    EXPECT_NE(applyScannerSetting(state, "stall", "10"), "");
    EXPECT_NE(applyScannerSetting(state, "stall", "10:999999"), "");
    EXPECT_NE(applyScannerSetting(state, "feeder_pages", "-1"), "");
    EXPECT_NE(applyScannerSetting(state, "colour", "1"), "");
    // A stall is given as line:milliseconds.
    EXPECT_EQ(applyScannerSetting(state, "stall", "10:20"), "");
    EXPECT_EQ(state.stallAtLine, 10u);
    EXPECT_EQ(state.stallMs, 20u);
}

TEST(ScannerConfigTest, ConfigurationSectionSetsTheScanner) {
    std::string error;
    const auto state = parseDeviceConfig(
        "[device]\nproduct = 0x2034\n[scanner]\nlamp = off\nfeeder_pages = 0\nfail_at = 7\n",
        error);
    ASSERT_TRUE(state) << error;
    EXPECT_EQ(state->scanner.lamp, LampState::Off);
    EXPECT_EQ(state->scanner.feederPages, 0u);
    EXPECT_EQ(state->scanner.failAtLine, 7u);
    EXPECT_FALSE(parseDeviceConfig("[device]\nproduct = 0x2034\n[scanner]\nlamp = dim\n", error));
    EXPECT_NE(error.find("line 4"), std::string::npos) << error;
}

TEST(ScannerControlTest, ControlCommandShowsAndChangesTheScanner) {
    mfp::testing::TemporaryFolder folder;
    DeviceServer server(folder.path());
    installControlCommands(server);
    std::string error;
    // The device is made with 3, the number the control commands address it by.
    ASSERT_TRUE(server.add(makeDevice(0x2034, 3), error)) << error;
    const std::string answer = server.control("scanner 3 lamp=warming feeder_pages=2");
    // rfind with position 0 matches only at the start, so this checks that the answer begins with
    // "ok".
    EXPECT_EQ(answer.rfind("ok\n", 0), 0u) << answer;
    EXPECT_NE(answer.find("lamp warming"), std::string::npos) << answer;
    EXPECT_NE(answer.find("2 sheets"), std::string::npos) << answer;
    // A setting without a value is an error, and so is device 9, which was never added.
    EXPECT_EQ(server.control("scanner 3 lamp").rfind("error", 0), 0u);
    EXPECT_EQ(server.control("scanner 9").rfind("error", 0), 0u);
}

}  // namespace
}  // namespace mfp::sim
