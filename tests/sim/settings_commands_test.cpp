// The controller's settings channel of the simulated fax models.
#include <gtest/gtest.h>

#include "driver/transport/scan_command.h"
#include "sim/device_config.h"
#include "sim/firmware_image.h"
#include "sim/user_settings_layout.h"
#include "tests/support/simulated_device_test.h"

namespace mfp::sim {
namespace {

// READ(10) straight to a device model, for models the driver's channel does not look for.
std::vector<std::uint8_t> readDirect(DeviceModel& model, std::uint8_t type, std::uint8_t length) {
    // The 10-byte block starts with the READ(10) opcode 0x28, carries the data type in byte 2 and
    // the requested length in byte 8, so a single byte limits the length to 255.
    const std::uint8_t block[10] = {0x28, 0, type, 0, 0x0A, 0x0D, 0, 0, length, 0};
    EXPECT_TRUE(model.hostWrite(block).ok);
    std::vector<std::uint8_t> data(length);
    // Trims the buffer to the count the model actually returned, so a short answer shows up as a
    // shorter vector rather than as trailing zeros.
    data.resize(model.hostRead(data).count);
    // Starts from a nonzero value so that a status byte the model never writes cannot pass the
    // zero check below.
    std::uint8_t status = 0xEE;
    EXPECT_TRUE(model.hostRead({&status, 1}).ok);
    EXPECT_EQ(status, 0);
    return data;
}

class SettingsCommandsTest : public mfp::testing::SimulatedDeviceTest {
protected:
    void SetUp() override {
        SimulatedDeviceTest::SetUp();
        // The fixture's channel works against this attached model with product 0x0336; the
        // model-specific test makes its own devices.
        device = attach(0x0336);
    }

    // ReadData gets the length by pointer, but the returned buffer always keeps the requested
    // size; `expectedCode` lets a test demand a refusal code such as 117 instead of 0.
    std::vector<std::uint8_t> read(std::uint8_t type, std::uint32_t length,
                                   std::uint8_t expectedCode = 0) {
        std::vector<std::uint8_t> buffer(length);
        EXPECT_EQ(channel.ReadData(type, &length, 0, buffer.data()), expectedCode);
        return buffer;
    }

    // Takes the data by value so tests can pass braced byte lists; returns the driver's code,
    // where 0 means accepted.
    std::uint8_t send(std::uint8_t type, std::vector<std::uint8_t> data, std::uint16_t parameter = 0) {
        return channel.SendData(type, parameter, std::uint32_t(data.size()), data.data());
    }

    // Reads the named field's text from the model's user-settings record inside withState; the
    // lookup is dereferenced unchecked, so the name must exist.
    std::string setting(const char* name) {
        return device->withState([name](DeviceState& state) {
            return readField(state.controller.userSettings, *findUserSettingField(name));
        });
    }

    std::shared_ptr<DeviceModel> device;
    lumascan::CScanCommand channel;
};

TEST_F(SettingsCommandsTest, ReadsTheControllersRecordsInTheirLengths) {
    const auto serial = read(0x50, 10);
    EXPECT_EQ(std::string(serial.begin(), serial.end()), "HX55000001");
    const auto counter = read(0x53, 4);
    // The four bytes are big-endian: {0, 0, 0x04, 0xE2} gives 4·256 + 226 = 1250.
    EXPECT_EQ(counter[0] << 24 | counter[1] << 16 | counter[2] << 8 | counter[3], 1250);
    EXPECT_EQ(read(0x55, 89)[0], 0xA0);
    EXPECT_EQ(read(0x56, 96)[2], 6);
    const auto record = read(0x57, 277);
    EXPECT_EQ(record[1], 2) << "factory paper size";
    // The year is little-endian in bytes 14 and 15: 2007 is 0x07D7, so byte 14 is 0xD7 and byte 15
    // is 0x07.
    EXPECT_EQ(record[14] | record[15] << 8, 2007) << "fax date on the fax model";
}

TEST_F(SettingsCommandsTest, TheUserSettingsRecordGoesBackAndForth) {
    auto record = read(0x57, 277);
    record[0] = 15;  // a language
    record[21] = 'Q';
    ASSERT_EQ(send(0x5A, record), 0);
    EXPECT_EQ(read(0x57, 277), record);
    EXPECT_EQ(setting("Language"), "15");
    // A send of 276 bytes, one short of the 277-byte record, is refused.
    EXPECT_NE(send(0x5A, std::vector<std::uint8_t>(276)), 0) << "only the whole record is taken";
}

TEST_F(SettingsCommandsTest, TheTonerModeIsWrittenBackAsFourLittleEndianBytes) {
    // The mode goes out as four little-endian bytes (value 1) but reads back under type 0x54 as a
    // single byte.
    ASSERT_EQ(send(0x54, {1, 0, 0, 0}), 0);
    EXPECT_EQ(read(0x54, 1)[0], 1);
    const auto sends = device->withState([](DeviceState& s) { return s.controller.sends; });
    ASSERT_EQ(sends.size(), 1u);
    EXPECT_EQ(sends[0].code, 0x54);
    EXPECT_EQ(sends[0].data, (std::vector<std::uint8_t>{1, 0, 0, 0}));
}

TEST_F(SettingsCommandsTest, ServiceSendsAreRecordedWithTheirParameters) {
    // The parameter picks the byte of the 96-byte record under 0x56 that is set: 0x77 with
    // parameter 5 lands at index 5.
    ASSERT_EQ(send(0x58, {0x77}, 5), 0);
    EXPECT_EQ(read(0x56, 96)[5], 0x77);
    ASSERT_EQ(send(0x52, {}), 0) << "a send without data";
    // Send code 0x57 sets the serial number read under 0x50, not the settings record read under
    // 0x57; three bytes leave index 3 zero.
    ASSERT_EQ(send(0x57, {'A', 'B', 'C'}), 0);
    EXPECT_EQ(read(0x50, 10)[3], 0) << "the serial number is replaced whole";
    // Indexes 0 to 95 exist in the 96-byte record, so parameter 96 is refused.
    EXPECT_NE(send(0x58, {1}, 96), 0) << "no engine parameter 96";
    const auto sends = device->withState([](DeviceState& s) { return s.controller.sends; });
    // The refused send with parameter 96 is logged too, which makes four entries.
    ASSERT_EQ(sends.size(), 4u);
    EXPECT_EQ(sends[0].parameter, 5);
    EXPECT_EQ(sends[1].code, 0x52);
}

TEST_F(SettingsCommandsTest, OnlyTheNewestServiceSendsAreKept) {
    // Twenty sends more than the log keeps, so exactly the first twenty (parameters 0 to 19) must
    // drop out.
    const std::size_t count = ControllerState::kSendsKept + 20;
    for (std::size_t i = 0; i < count; ++i) {
        // 8000 bytes per send, each tagged with its index as parameter; only kSendBytesKept of
        // them stay in each entry.
        ASSERT_EQ(send(0x51, std::vector<std::uint8_t>(8000, 0x33), std::uint16_t(i)), 0);
    }
    const auto sends = device->withState([](DeviceState& s) { return s.controller.sends; });
    ASSERT_EQ(sends.size(), ControllerState::kSendsKept);
    EXPECT_EQ(sends.front().parameter, 20);
    EXPECT_EQ(sends.back().parameter, count - 1);
    EXPECT_EQ(sends.back().data.size(), ControllerState::kSendBytesKept);
}

TEST_F(SettingsCommandsTest, AFirmwareInstallBringsBackTheFactorySettings) {
    device->withState([](DeviceState& state) {
        writeField(state.controller.userSettings, *findUserSettingField("Language"), "9");
        state.controller.tonerInstallMode = 1;
    });
    auto image = makeFirmwareImage("HX5500Z", "1.99", 0x80000);
    // 0x80000 bytes in 0x8000-byte chunks is 16 sends of code 0x86 with parameter 2.
    for (std::size_t at = 0; at < image.size(); at += 0x8000) {
        ASSERT_EQ(channel.SendData(0x86, 2, 0x8000, image.data() + at), 0);
    }
    // The install is closed by one more 0x86 send whose four bytes are the image's byte sum, most
    // significant byte first.
    const std::uint32_t sum = byteSum(image);
    ASSERT_EQ(send(0x86, {std::uint8_t(sum >> 24), std::uint8_t(sum >> 16), std::uint8_t(sum >> 8),
                          std::uint8_t(sum)}, 2),
              0);
    // The install reset the language field and the toner mode set before it back to 0.
    EXPECT_EQ(setting("Language"), "0");
    EXPECT_EQ(read(0x54, 1)[0], 0);
    const auto versions = read(0x52, 256);
    // The 256-byte version record is read as a NUL-terminated string.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(versions.data())), "1.99");

    // An image made to keep the user settings changes the version and nothing else.
    device->withState([](DeviceState& state) {
        writeField(state.controller.userSettings, *findUserSettingField("Language"), "9");
    });
    // The last argument builds an image that keeps the user settings, so the language set just
    // before must survive.
    image = makeFirmwareImage("HX5500Z", "2.01", 0x80000, true);
    for (std::size_t at = 0; at < image.size(); at += 0x8000) {
        ASSERT_EQ(channel.SendData(0x86, 2, 0x8000, image.data() + at), 0);
    }
    const std::uint32_t keepingSum = byteSum(image);
    ASSERT_EQ(send(0x86, {std::uint8_t(keepingSum >> 24), std::uint8_t(keepingSum >> 16),
                          std::uint8_t(keepingSum >> 8), std::uint8_t(keepingSum)}, 2),
              0);
    EXPECT_EQ(setting("Language"), "9");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(read(0x52, 256).data())), "2.01");
}

TEST_F(SettingsCommandsTest, TheModelWithoutFaxHasNoFaxSettingsAndOtherModelsNoChannel) {
    // This device is made but not attached, so it is read through readDirect, whose one-byte
    // length allows 255 bytes rather than 277.
    auto withoutFax = makeDevice(0x0335);
    const auto record = readDirect(*withoutFax, 0x57, 255);
    EXPECT_EQ(record[1], 2) << "common settings at their factory values";
    EXPECT_EQ(record[14], 0) << "no fax date";
    EXPECT_EQ(record[84], 0) << "no fax ring count";
    // Once product 0x0B02 is attached, the same 0x57 read through the channel must fail with code
    // 117.
    attach(0x0B02, 0);
    read(0x57, 277, 117);  // invalid field in the block: no such data type
}

TEST(SettingsConfigTest, SetsUserSettingsAndControllerValuesByName) {
    std::string error;
    const auto state = parseDeviceConfig(R"(
[device]
product = 0x0336
[settings]
Language = 15
HeaderName = "Acme Office"
Zoom = 150
[controller]
toner_install_mode = 1
serial_number = SN00000042
)",
                                         error);
    ASSERT_TRUE(state) << error;
    const auto& record = state->controller.userSettings;
    EXPECT_EQ(record[0], 15);
    // The name is given here in lower case and still finds HeaderName.
    EXPECT_EQ(readField(record, *findUserSettingField("headername")), "Acme Office");
    // Zoom 150 is stored little-endian in bytes 5 and 6.
    EXPECT_EQ(record[5] | record[6] << 8, 150);
    EXPECT_EQ(state->controller.tonerInstallMode, 1);
    // Values given under [settings] change the user record only, never the factory copy.
    EXPECT_EQ(state->controller.factorySettings[0], 0) << "factory values stay";

    EXPECT_FALSE(parseDeviceConfig("[device]\nproduct=0x0B02\n[settings]\nLanguage=1\n", error));
    EXPECT_NE(error.find("no settings channel"), std::string::npos) << error;
    // A HeaderName of 21 characters does not fit its field, so parsing fails.
    EXPECT_FALSE(parseDeviceConfig("[device]\nproduct=0x0336\n[settings]\nHeaderName=" +
                                       std::string(21, 'x') + "\n",
                                   error));
}

}  // namespace
}  // namespace mfp::sim
