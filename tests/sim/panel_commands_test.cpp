// The simulated panel and service commands as the driver's channel sees them: the panel write
// and the panel area, the commands the second family alone answers, the application-list key,
// the debug log in region 8, and recorders that stay bounded.
#include <gtest/gtest.h>

#include <string>

#include "driver/transport/scan_command.h"
#include "mfp/build_config.h"
#include "tests/support/simulated_device_test.h"

namespace mfp::sim {
namespace {

using Bytes = std::vector<std::uint8_t>;

class PanelCommandsTest : public mfp::testing::SimulatedDeviceTest {
protected:
    // Each test attaches its product through here and sets reportedSizes of flash regions 0 and 1
    // to 4 and 6 before any command.
    void use(std::uint16_t productId) {
        device = attach(productId);
        device->withState([](DeviceState& state) {
            state.flash.reportedSizes[0] = 4;
            state.flash.reportedSizes[1] = 6;
        });
    }

    Bytes panelArea() {
        // Prefilled with 0xEE, so bytes the device does not deliver stay visible.
        Bytes area(10, 0xEE);
        const std::uint32_t length = 10;
        EXPECT_EQ(channel.ReadData(0x6B, &length, 2, area.data()), 0);
        return area;
    }

    std::uint8_t panelWrite(const Bytes& data) {
        return channel.SendData(0x86, 0, data.size(), data.data());
    }

    std::shared_ptr<DeviceModel> device;
    lumascan::CScanCommand channel;
};

// Bytes 0 to 2 are parameters, and 0xFF in one keeps the stored value. Trace: {FF, 22, FF} changes
// only the second (03 22 01). {00, FF, FF, 3, 'a', 'b', 'c'} then sets the first to 0, keeps 22
// and 01, stores the text length 3 at offset 3 and the text at 4 to 6.
TEST_F(PanelCommandsTest, PanelWriteKeepsTheParametersMarkedWithAllBitsSet) {
    use(0x0336);
    ASSERT_EQ(panelWrite({0x03, 0x02, 0x01}), 0);
    EXPECT_EQ(panelArea(), (Bytes{0x03, 0x02, 0x01, 0, 0, 0, 0, 0, 0, 0}));
    ASSERT_EQ(panelWrite({0xFF, 0x22, 0xFF}), 0);
    ASSERT_EQ(panelWrite({0x00, 0xFF, 0xFF, 3, 'a', 'b', 'c'}), 0);
    EXPECT_EQ(panelArea(), (Bytes{0x00, 0x22, 0x01, 0, 'a', 'b', 'c', 0, 0, 0}));
}

TEST_F(PanelCommandsTest, PanelWritesOfAWrongLengthAreRefused) {
    use(0x0336);
    const Bytes tooLong = [] {
        // A length byte of 81 followed by 81 text bytes makes 85 bytes, which the device refuses.
        Bytes data = {0, 0xFF, 0xFF, 81};
        data.resize(4 + 81, 'x');
        return data;
    }();
    // {1, 2} is shorter than the three parameters, and {0, FF, FF, 5, 'a'} announces 5 text bytes
    // but carries 1.
    for (const Bytes& data : {Bytes{1, 2}, Bytes{0, 0xFF, 0xFF, 5, 'a'}, tooLong}) {
        EXPECT_NE(panelWrite(data), 0) << data.size();
    }
    // After only refused writes the area is still all zero.
    EXPECT_EQ(panelArea(), Bytes(10, 0));
}

TEST_F(PanelCommandsTest, OtherRegionReadsStillStreamTheRegion) {
    use(0x0336);
    const auto firmware =
        device->withState([](DeviceState& state) { return state.flash.regions[1]; });
    Bytes piece(8, 0);
    const std::uint32_t length = 8;
    ASSERT_EQ(channel.ReadData(0x6B, &length, 2, piece.data()), 0);
    EXPECT_EQ(piece, Bytes(firmware.begin(), firmware.begin() + 8));
}

// Product 0x0336 is of the first family: the 0x6D read, the 0x6E sends and the 0x42 send must all
// be refused.
TEST_F(PanelCommandsTest, SecondFamilyCommandsAreRefusedByTheFirstFamily) {
    use(0x0336);
    Bytes answer(40, 0);
    const std::uint32_t length = 40;
    EXPECT_NE(channel.ReadData(0x6D, &length, 0, answer.data()), 0);
    const std::uint8_t id[2] = {0, 1};
    EXPECT_NE(channel.SendDataEx(0x6E, 3, 0, 2, id), 0);
    std::uint8_t area[12] = {};
    EXPECT_NE(channel.SendData(0x42, 0, 12, area), 0);
}

// Opcode 0x6E with 3 in the SendDataEx position records a button id, and 3 in the SendData
// position records a panel key; 3 in both is refused. The two bytes FB F7 are stored as 0xFBF7,
// high byte first.
TEST_F(PanelCommandsTest, ButtonIdAndPanelKeyAreToldApartByWhereTheThreeStands) {
    use(0x00D3);
    const std::uint8_t value[2] = {0xFB, 0xF7};
    ASSERT_EQ(channel.SendDataEx(0x6E, 3, 0, 2, value), 0);
    ASSERT_EQ(channel.SendData(0x6E, 3, 2, value), 0);
    EXPECT_NE(channel.SendDataEx(0x6E, 3, 3, 2, value), 0) << "both: neither command";
    device->withState([](DeviceState& state) {
        EXPECT_EQ(state.panel.buttonIds, (std::vector<std::uint16_t>{0xFBF7}));
        EXPECT_EQ(state.panel.keys, (std::vector<std::uint16_t>{0xFBF7}));
    });
}

TEST_F(PanelCommandsTest, RecordersKeepOnlyTheLatestEntries) {
    use(0x00D3);
    // Sends keys 0 to capacity+9, each high byte first.
    for (unsigned i = 0; i < kRecorderCapacity + 10; ++i) {
        const std::uint8_t key[2] = {static_cast<std::uint8_t>(i >> 8),
                                     static_cast<std::uint8_t>(i)};
        ASSERT_EQ(channel.SendData(0x6E, 3, 2, key), 0);
    }
    device->withState([](DeviceState& state) {
        // The oldest 10 were dropped, so the recorder runs from key 10 to key capacity+9.
        ASSERT_EQ(state.panel.keys.size(), kRecorderCapacity);
        EXPECT_EQ(state.panel.keys.front(), 10);
        EXPECT_EQ(state.panel.keys.back(), kRecorderCapacity + 9);
    });
}

TEST_F(PanelCommandsTest, ApplicationListKeyMustBeTheBuildsKey) {
    use(0x0336);
    const Bytes key(mfp::build::kAppListKey, mfp::build::kAppListKey + 4);
    Bytes wrong = key;
    // Swapping 'a' and 'b' guarantees the last byte differs from the build's key, whatever that
    // byte is.
    wrong[3] = wrong[3] == 'a' ? 'b' : 'a';
    EXPECT_NE(channel.SendData(0xC1, 2, 4, wrong.data()), 0);
    EXPECT_EQ(channel.SendData(0xC1, 2, 4, key.data()), 0);
    device->withState([](DeviceState& state) {
        EXPECT_EQ(state.service.keysAccepted, 1u);
        EXPECT_EQ(state.service.keysRefused, 1u);
    });
}

TEST_F(PanelCommandsTest, DebugLogIsAnnouncedInTheFlashInformationAndReadAsRegionEight) {
    use(0x0336);
    Bytes info(40, 0);
    const std::uint32_t infoLength = 40;
    ASSERT_EQ(channel.ReadData(0x6A, &infoLength, 0, info.data()), 0);
    // Bit 0x08 of info byte 1 tells whether a debug log exists.
    EXPECT_EQ(info[1] & 0x08, 0) << "no log yet";

    device->withState([](DeviceState& state) {
        state.service.debugLog = {'l', 'o', 'g', '\n', 0x00};
    });
    ASSERT_EQ(channel.ReadData(0x6A, &infoLength, 0, info.data()), 0);
    EXPECT_EQ(info[1] & 0x08, 0x08);
    // Bytes 14 to 17 give the log length big-endian: 5 bytes.
    EXPECT_EQ(Bytes(info.begin() + 14, info.begin() + 18), (Bytes{0, 0, 0, 5}));
    Bytes log(5, 0xEE);
    const std::uint32_t logLength = 5;
    // The log is read as flash region 8, exactly its 5 bytes.
    ASSERT_EQ(channel.ReadData(0x6B, &logLength, 8, log.data()), 0);
    EXPECT_EQ(log, (Bytes{'l', 'o', 'g', '\n', 0x00}));
}

}  // namespace
}  // namespace mfp::sim
