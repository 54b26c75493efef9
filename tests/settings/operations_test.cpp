// The single-exchange exports of the settings library against the simulated controller.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "settings/orvella.h"
#include "settings/settings_channel.h"
#include "sim/fault_plan.h"
#include "tests/support/simulated_device_test.h"

namespace orvella {
namespace {

// Before each test, the fixture attaches a simulated device under 0x0336. It keeps the model so
// tests can edit its state, arm faults and read what it received.
class SettingsOperationsTest : public mfp::testing::SimulatedDeviceTest {
protected:
    void SetUp() override {
        SimulatedDeviceTest::SetUp();
        device = attach(0x0336);
    }

    // Copies the controller's recorded sends, in arrival order, out of the device state.
    std::vector<mfp::sim::ControllerState::Send> sends() {
        return device->withState([](mfp::sim::DeviceState& s) { return s.controller.sends; });
    }

    std::shared_ptr<mfp::sim::DeviceModel> device;
};

// The version is answered by the library alone. With the device gone, the call still returns 1,
// and openOrder stays empty, which shows that no file was opened.
TEST_F(SettingsOperationsTest, GetVersionNeedsNoDevice) {
    files->detach(0);
    char text[8];
    std::memset(text, 'x', sizeof text);
    EXPECT_EQ(Talmor_GetVersion(text), 1);
    EXPECT_STREQ(text, "1.11");
    EXPECT_TRUE(files->openOrder().empty());
}

// The buffers are filled with 'x', so EXPECT_STREQ passes only if a terminator was written. After
// a failed read, index 10 is still 0, the place just past the ten-character serial.
TEST_F(SettingsOperationsTest, TextReadsEndWithATerminatorWhateverTheResult) {
    char serial[16];
    std::memset(serial, 'x', sizeof serial);
    EXPECT_EQ(Talmor_GetSerialNumber(serial), 1);
    EXPECT_STREQ(serial, "HX55000001");
    char engine[20];
    EXPECT_EQ(Talmor_GetEngineVersion(engine), 1);
    EXPECT_STREQ(engine, "ENG 2.10");

    files->detach(0);
    std::memset(serial, 'x', sizeof serial);
    EXPECT_EQ(Talmor_GetSerialNumber(serial), kNoDevice);
    EXPECT_EQ(serial[10], 0);
}

// Success and failure both return 1. Only the unchanged "untouched" text shows that the read
// failed.
TEST_F(SettingsOperationsTest, ControllerVersionFillsFourTextsOrLeavesThemAlone) {
    char a[64] = "a", b[64] = "b", c[64] = "c", d[64] = "d";
    EXPECT_EQ(Talmor_GetControllerVersion(a, b, c, d), 1);
    EXPECT_STREQ(a, "1.50");
    EXPECT_STREQ(b, "FAX 1.02");
    EXPECT_STREQ(d, "BOOT 1.00");

    files->detach(0);
    std::strcpy(a, "untouched");
    EXPECT_EQ(Talmor_GetControllerVersion(a, b, c, d), 1) << "always 1";
    EXPECT_STREQ(a, "untouched");
}

// 0x00010203 = 65536 + 512 + 3 = 66051. Presetting both outputs to 7 shows that each is
// overwritten. After the device is gone, the counter becomes 0 while the call still returns 1,
// whereas the toner mode returns kNoDevice.
TEST_F(SettingsOperationsTest, CounterAndTonerModeAreZeroWhenTheReadFails) {
    device->withState([](mfp::sim::DeviceState& s) {
        s.controller.pageCounter = 0x00010203;
        s.controller.tonerInstallMode = 1;
    });
    std::uint32_t counter = 7;
    EXPECT_EQ(Talmor_GetTotalPageCounter(&counter), 1);
    EXPECT_EQ(counter, 66051u);
    std::int32_t mode = 7;
    EXPECT_EQ(Talmor_GetTonerInstallMode(&mode), 1);
    EXPECT_EQ(mode, 1);

    files->detach(0);
    EXPECT_EQ(Talmor_GetTotalPageCounter(&counter), 1);
    EXPECT_EQ(counter, 0u);
    // The toner mode is written back after an update: its failed read is reported, not hidden.
    EXPECT_EQ(Talmor_GetTonerInstallMode(&mode), kNoDevice);
    EXPECT_EQ(mode, 0);
}

// Faults on the toner mode's read: each is reported with its code (the launcher then stops
// before any firmware is written) and leaves the mode 0, never a byte that did not come.
struct TonerFault {
    const char* name;
    const char* fault;
    std::int32_t expected;
};

class TonerModeFaultTest : public SettingsOperationsTest,
                           public ::testing::WithParamInterface<TonerFault> {};

// Fault::parse turns the text into a fault and fills error when it cannot. Mode starts at 7, so a
// read that delivers nothing and does not clear it would be caught.
TEST_P(TonerModeFaultTest, AFailedReadReportsItsCode) {
    device->withState([](mfp::sim::DeviceState& s) { s.controller.tonerInstallMode = 1; });
    std::string error;
    const auto fault = mfp::sim::Fault::parse(GetParam().fault, error);
    ASSERT_TRUE(fault) << error;
    device->armFault(*fault);
    std::int32_t mode = 7;
    EXPECT_EQ(Talmor_GetTonerInstallMode(&mode), GetParam().expected);
    EXPECT_EQ(mode, 0);

    // The next read, without a fault (and with the device back), gives the device's mode again.
    device->setPresent(true);
    EXPECT_EQ(Talmor_GetTonerInstallMode(&mode), 1);
    EXPECT_EQ(mode, 1);
}

// Every listed fault yields kReadFailed except a short read of length 0, which yields
// kReadDataAbnormal.
INSTANTIATE_TEST_SUITE_P(
    Faults, TonerModeFaultTest,
    ::testing::Values(TonerFault{"CheckCondition", "check,op=0x28,type=0x54,key=4", kReadFailed},
                      TonerFault{"StatusOne", "status,op=0x28,type=0x54,value=1", kReadFailed},
                      TonerFault{"RefusedRead", "refuse-read,phase=data,type=0x54", kReadFailed},
                      TonerFault{"NoByteArrives", "short-read,type=0x54,length=0",
                                 kReadDataAbnormal},
                      TonerFault{"VanishesInTheDataPhase", "disappear,type=0x54,phase=data",
                                 kReadFailed}),
    [](const auto& info) { return std::string(info.param.name); });

// NVRAM reads 89 bytes, indexes 0 to 88. Byte 88 is 0xA0 + 88, and byte 89 keeps its 0xEE. The
// engine parameters fill all 96 bytes: byte 95 is 95 × 3 = 285, stored as 285 − 256 = 29. On
// failure, the NVRAM buffer has been zeroed first, while the parameter buffer keeps its 0xEE.
TEST_F(SettingsOperationsTest, BlockReadsGiveTheirLengths) {
    std::uint8_t nvram[100];
    std::memset(nvram, 0xEE, sizeof nvram);
    EXPECT_EQ(Talmor_GetNVRAM(nvram), 1);
    EXPECT_EQ(nvram[88], static_cast<std::uint8_t>(0xA0 + 88));
    EXPECT_EQ(nvram[89], 0xEE) << "89 bytes, no more";
    std::uint8_t parameters[96] = {};
    EXPECT_EQ(Talmor_GetEngineParameter(parameters), 1);
    EXPECT_EQ(parameters[95], static_cast<std::uint8_t>(95 * 3));

    files->detach(0);
    std::memset(nvram, 0xEE, sizeof nvram);
    EXPECT_EQ(Talmor_GetNVRAM(nvram), kNoDevice);
    EXPECT_EQ(nvram[0], 0) << "zeroed before the read";
    std::memset(parameters, 0xEE, sizeof parameters);
    EXPECT_EQ(Talmor_GetEngineParameter(parameters), kNoDevice);
    EXPECT_EQ(parameters[0], 0xEE) << "not zeroed";
}

// Each setter makes exactly one send, in call order, with codes running 0x51 to 0x59. 32-bit
// values go little-endian: 0x01020304 → 4,3,2,1 and 1 → 1,0,0,0. An empty serial sends no bytes.
// SetEngineParameter puts 7 in the parameter and 0x42 as its only byte.
TEST_F(SettingsOperationsTest, SendsCarryTheirCodesParametersAndBytes) {
    const std::uint8_t block[2] = {0x11, 0x22};
    EXPECT_EQ(Talmor_SetNVRAM(9, block, 2), 1);
    EXPECT_EQ(Talmor_SetPTST(), 1);
    EXPECT_EQ(Talmor_SetDNRE(0x01020304), 1);
    EXPECT_EQ(Talmor_SetTNRE(1), 1);
    EXPECT_EQ(Talmor_SetEGRE(), 1);
    EXPECT_EQ(Talmor_SetLFRE(0xA0B0C0D0), 1);
    EXPECT_EQ(Talmor_SetSerialNumber(""), 1);
    EXPECT_EQ(Talmor_SetEngineParameter(7, 0x42), 1);
    EXPECT_EQ(Talmor_ResetController(), 1);

    using Bytes = std::vector<std::uint8_t>;
    const auto sent = sends();
    ASSERT_EQ(sent.size(), 9u);
    const struct {
        std::uint8_t code;
        std::uint16_t parameter;
        Bytes data;
    } expected[] = {{0x51, 9, {0x11, 0x22}}, {0x52, 0, {}},
                    {0x53, 0, {4, 3, 2, 1}}, {0x54, 0, {1, 0, 0, 0}},
                    {0x55, 0, {}},           {0x56, 0, {0xD0, 0xC0, 0xB0, 0xA0}},
                    {0x57, 0, {}},           {0x58, 7, {0x42}},
                    {0x59, 0, {}}};
    for (std::size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i].code, expected[i].code) << i;
        EXPECT_EQ(sent[i].parameter, expected[i].parameter) << i;
        EXPECT_EQ(sent[i].data, expected[i].data) << i;
    }
}

// The model is known only after a read such as GetTonerInstallMode. On the fax model, reports up
// to 5 pass, and 6 and −1 are refused. The number is sent as four little-endian bytes.
TEST_F(SettingsOperationsTest, ReportNumbersDependOnTheModelFound) {
    std::int32_t mode = 0;
    Talmor_GetTonerInstallMode(&mode);  // finds the fax model
    EXPECT_EQ(Talmor_ReportPrint(5), 1);
    EXPECT_EQ(Talmor_ReportPrint(6), kParameterOutOfRange);
    EXPECT_EQ(Talmor_ReportPrint(-1), kParameterOutOfRange);
    EXPECT_EQ(sends().back().data, (std::vector<std::uint8_t>{5, 0, 0, 0}));

    // sends() still reads the first device. On the model attached here, 3 is refused and 2
    // accepted, and the first device's send count must stay the same.
    attach(0x0335, 0);
    Talmor_GetTonerInstallMode(&mode);
    const auto before = sends().size();
    EXPECT_EQ(Talmor_ReportPrint(3), kParameterOutOfRange);
    EXPECT_EQ(Talmor_ReportPrint(2), 1);
    EXPECT_EQ(sends().size(), before) << "the fax model saw nothing";
}

// The arguments 1 and 18 arrive as 1, 0, 0x12, 0. The pairs (2, 0) and (0, 19) are refused.
TEST_F(SettingsOperationsTest, FaxServiceTestRunsOnlyOnTheFaxModel) {
    std::int32_t mode = 0;
    Talmor_GetTonerInstallMode(&mode);
    EXPECT_EQ(Talmor_FaxServiceTest(1, 18), 1);
    EXPECT_EQ(sends().back().data, (std::vector<std::uint8_t>{1, 0, 0x12, 0}));
    EXPECT_EQ(Talmor_FaxServiceTest(2, 0), kParameterOutOfRange);
    EXPECT_EQ(Talmor_FaxServiceTest(0, 19), kParameterOutOfRange);

    // Where no fax test runs, even (7, 99) returns 1, and the device sees no new exchange at all.
    auto withoutFax = attach(0x0335, 0);
    Talmor_GetTonerInstallMode(&mode);
    const auto exchanges = withoutFax->exchanges().size();
    EXPECT_EQ(Talmor_FaxServiceTest(1, 1), 1);
    EXPECT_EQ(Talmor_FaxServiceTest(7, 99), 1) << "nothing checked where nothing runs";
    EXPECT_EQ(withoutFax->exchanges().size(), exchanges);
}

}  // namespace
}  // namespace orvella
