// The simulated sensor calibration: the shading format from the configuration, the lines the
// device makes or serves, and the bounded record of the tables received.
#include <gtest/gtest.h>

#include "driver/transport/scan_command.h"
#include "sim/device_config.h"
#include "tests/support/simulated_device_test.h"

namespace mfp::sim {
namespace {

class CalibrationCommandsTest : public mfp::testing::SimulatedDeviceTest {
protected:
    // Fills the buffer with 0xAA so an unwritten byte would stand out; the dark-line test shows
    // the device pads a short reply with zeros instead. The buffer comes back at the requested
    // length whatever ReadData reports.
    std::vector<std::uint8_t> read(std::uint8_t type, std::uint32_t length) {
        std::vector<std::uint8_t> bytes(length, 0xAA);
        EXPECT_EQ(channel.ReadData(type, &length, 0, bytes.data()), 0);
        return bytes;
    }

    std::shared_ptr<DeviceModel> device;
    lumascan::CScanCommand channel;
};

TEST_F(CalibrationCommandsTest, TheShadingFormatComesFromTheConfiguration) {
    std::string error;
    auto state = parseDeviceConfig(
        "[device]\nproduct = 0x00D3\n[calibration]\npixels = 0x1234\nsample_size = 1\nlines = 9\n"
        "needed = no\nflags = 0x15\nwhite_limit = 0x3ff\ndark_limit = 0x20\n",
        error);
    ASSERT_TRUE(state) << error;
    device = makeDevice(std::move(*state));
    files->attach(0, device);
    // Big-endian throughout: pixels 0x1234 gives 12 34, then sample size 1 and 9 lines. The white
    // limit 0x3ff follows three times as 03 FF, the dark limit 0x20 three times as 00 20, then
    // zeros up to 32 bytes. Byte 4 (3) comes from none of these settings.
    EXPECT_EQ(read(0x60, 32),
              (std::vector<std::uint8_t>{0x12, 0x34, 1,    9,    3, 0x15, 0, 0,    0, 0x03, 0xFF,
                                         0x03, 0xFF, 0x03, 0xFF, 0, 0x20, 0, 0x20, 0, 0x20, 0,
                                         0,    0,    0,    0,    0, 0,    0, 0,    0, 0}));
    // The line count is served in a single byte, and 300 is refused when the configuration is
    // parsed.
    EXPECT_FALSE(
        parseDeviceConfig("[device]\nproduct = 0x00D3\n[calibration]\nlines = 300\n", error));
}

TEST_F(CalibrationCommandsTest, LinesAreServedAsGivenOrMadeByTheDevice) {
    device = attach(0x2034);
    device->withState([](DeviceState& state) { state.calibration.darkLines = {1, 2, 3}; });
    // Three given dark lines in a five-byte read: the last two bytes are zero.
    EXPECT_EQ(read(0x66, 5), (std::vector<std::uint8_t>{1, 2, 3, 0, 0}));
    // Made lines: 16-bit white samples near 200/256 of full scale, whole samples only.
    const auto white = read(0x61, 7);
    EXPECT_EQ(white[1], 200);
    EXPECT_EQ(white[3], 197);
    // Seven bytes hold three whole 16-bit samples, so byte 6 stays zero rather than taking half a
    // sample.
    EXPECT_EQ(white[6], 0);
}

TEST_F(CalibrationCommandsTest, TheRecordOfReceivedTablesIsBounded) {
    device = attach(0x2034);
    // Ten more tables than the record keeps. Each table carries its index as the qualifier and as
    // two data bytes, low byte first.
    for (std::uint16_t i = 0; i < kMaxReceivedTables + 10; ++i) {
        const std::uint8_t data[2] = {std::uint8_t(i), std::uint8_t(i >> 8)};
        ASSERT_EQ(channel.SendData(0x82, i, 2, data), 0);
    }
    const auto received =
        device->withState([](DeviceState& state) { return state.calibration.received; });
    ASSERT_EQ(received.size(), kMaxReceivedTables);
    EXPECT_EQ(received.front().qualifier, 10) << "the oldest are dropped";
    // The last table is number kMaxReceivedTables + 9, and its bytes 09 01 are 0x0109 = 265, which
    // holds only with a bound of 256.
    EXPECT_EQ(received.back().data, (std::vector<std::uint8_t>{0x09, 0x01}));
}

}  // namespace
}  // namespace mfp::sim
