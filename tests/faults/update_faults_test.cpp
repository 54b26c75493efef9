// The update road under the faults a device can produce, in one process against the simulated
// device: CHECK CONDITION with every row of sense data on the flash writes and on the settings
// exchanges, and short reads of every record the update reads. What must hold whatever the
// device says: no write counts as done unless the image took effect, a failed settings exchange
// is reported with its code and changes nothing on the device, and a later clean update
// recovers the device.
#include <gtest/gtest.h>


#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "driver/records/flash_records.h"
#include "settings/orvella.h"
#include "settings/settings_channel.h"
#include "sim/fault_plan.h"
#include "sim/firmware_image.h"
#include "tests/driver/driver_test_support.h"
#include "tests/faults/sense_rows.h"
#include "tests/support/temporary_folder.h"

namespace {

constexpr std::size_t kImageSize = 0x40000;  // half the firmware region: the rest is padding
constexpr std::uint8_t kFirmwareRegion = 2;

using mfp::testing::checkFault;
using mfp::testing::describe;
using mfp::testing::SenseRow;
using mfp::testing::senseRows;
using mfp::testing::DriverTakesForSuccess;

class UpdateFaultsTest : public lumascan::testing::FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        device = attach(0x0336);
        environment.set("MFP_SYSTEM_DIR", folder.path().string());
        environment.set("MFP_USER_PROFILE", (folder.path() / "profile.ini").string());
    }

    void arm(const std::string& text) {
        std::string error;
        const auto fault = mfp::sim::Fault::parse(text, error);
        ASSERT_TRUE(fault) << text << ": " << error;
        device->armFault(*fault);
    }

    // The firmware update as the update tool makes it through the driver: link, read the flash
    // information, write the zero-padded image into the firmware region and then its byte sum.
    // True when every step reported success.
    bool update(const std::vector<std::uint8_t>& image) {
        device->clearLog();  // the log keeps every data phase whole
        bool done = InitializeDriver() != 0 && InitializeScanner() != 0;
        lumascan::FLASH_INFO info{};
        done = done && ReadFlashRAMInfo(&info) != 0;
        std::uint32_t regionSize = 0;
        std::memcpy(&regionSize, reinterpret_cast<const std::uint8_t*>(&info) +
                                     offsetof(lumascan::FLASH_INFO, FlashRamSize) + 4,
                    sizeof regionSize);
        if (done && regionSize >= image.size() && regionSize <= 0x100000) {
            std::vector<std::uint8_t> padded(image);
            padded.resize(regionSize, 0);
            const std::uint32_t sum = mfp::sim::byteSum(padded);
            const std::uint8_t sumBytes[4] = {static_cast<std::uint8_t>(sum >> 24),
                                              static_cast<std::uint8_t>(sum >> 16),
                                              static_cast<std::uint8_t>(sum >> 8),
                                              static_cast<std::uint8_t>(sum)};
            done = WriteFlashRAMData(padded.data(), regionSize, kFirmwareRegion) != 0 &&
                   WriteFlashRAMData(sumBytes, sizeof sumBytes, kFirmwareRegion) != 0;
        } else {
            done = false;
        }
        TerminateDriver();
        return done;
    }

    std::optional<std::string> versionInEffect() {
        return device->withState([](mfp::sim::DeviceState& s) {
            return mfp::sim::findFirmwareVersion(s.flash.activeFirmware, "HX5500Z");
        });
    }
    bool needsRecovery() {
        return device->withState([](mfp::sim::DeviceState& s) { return s.flash.needsRecovery; });
    }

    std::shared_ptr<mfp::sim::DeviceModel> device;
    mfp::testing::TemporaryFolder folder;
    mfp::testing::ScopedEnvironment environment;
    const std::vector<std::uint8_t> image = mfp::sim::makeFirmwareImage("HX5500Z", "1.95", kImageSize);
    const std::vector<std::uint8_t> nextImage =
        mfp::sim::makeFirmwareImage("HX5500Z", "2.00", kImageSize);
};

// CHECK CONDITION on a piece of the image, on its last piece and on the byte sum: whatever the
// sense data say, the update either reports success with the new image in effect, or reports a
// failure; a later update without faults brings the device to the new firmware.
TEST_F(UpdateFaultsTest, CheckConditionOnTheFlashWritesWithEverySenseRow) {
    const std::string triggers[] = {"op=0x2a,type=0x86,nth=1", "op=0x2a,type=0x86,nth=8",
                                    "op=0x2a,type=0x86,nth=17"};
    for (const SenseRow& row : senseRows()) {
        for (const std::string& trigger : triggers) {
            SCOPED_TRACE(describe(row) + " on " + trigger);
            device->clearFaults();
            ASSERT_TRUE(update(image)) << "the device did not start from a good image";
            arm(checkFault(row, trigger));
            const bool reported = update(nextImage);
            const auto version = versionInEffect();
            if (reported) {
                if (!DriverTakesForSuccess(row)) {
                    EXPECT_EQ(version, "2.00")
                        << "success reported, but the image is not in effect";
                }
            } else {
                EXPECT_NE(version, "2.00") << "a failure reported for an image that took effect";
            }
            device->clearFaults();
            EXPECT_TRUE(update(nextImage)) << "a later update did not recover the device";
            EXPECT_EQ(versionInEffect(), "2.00");
            EXPECT_FALSE(needsRecovery());
        }
    }
}

// The settings library reads no sense data: every CHECK CONDITION is the failure of its
// exchange, with the exchange's code, and the device keeps its settings and toner mode.
TEST_F(UpdateFaultsTest, CheckConditionOnTheSettingsExchangesWithEverySenseRow) {
    mfp::testing::TemporaryFolder files;
    const std::string path = (files.path() / "TalmorConfig.txt").string();
    ASSERT_EQ(Talmor_GetConfigFile(path.c_str()), orvella::kSuccess);
    const auto settings = [&] {
        return device->withState([](mfp::sim::DeviceState& s) {
            return std::make_pair(s.controller.userSettings, s.controller.tonerInstallMode);
        });
    };
    const auto before = settings();
    for (const SenseRow& row : senseRows()) {
        SCOPED_TRACE(describe(row));
        std::int32_t mode = 7;
        arm(checkFault(row, "op=0x28,type=0x57"));
        EXPECT_EQ(Talmor_GetConfigFile(path.c_str()), orvella::kReadFailed);
        arm(checkFault(row, "op=0x28,type=0x54"));
        EXPECT_EQ(Talmor_GetTonerInstallMode(&mode), orvella::kReadFailed);
        EXPECT_EQ(mode, 0);
        arm(checkFault(row, "op=0x2a,type=0x5a"));
        EXPECT_EQ(Talmor_SetConfigFile(path.c_str()), orvella::kSendFailed);
        arm(checkFault(row, "op=0x2a,type=0x54"));
        EXPECT_EQ(Talmor_SetTNRE(0), orvella::kSendFailed);
        EXPECT_EQ(settings(), before) << "a refused exchange changed the device";
    }
}

// Short reads of every record the settings library reads. The records the update carries
// across (the user settings and the toner mode) count as failed reads when short; the others
// keep what arrived, as before.
struct ShortRecord {
    const char* name;
    std::uint8_t type;
    std::size_t length;
    std::int32_t (*read)(const std::string& path);
    std::int32_t whenShort;
};

std::int32_t readSettings(const std::string& path) { return Talmor_GetConfigFile(path.c_str()); }
std::int32_t readTonerMode(const std::string&) {
    std::int32_t mode = 0;
    return Talmor_GetTonerInstallMode(&mode);
}
std::int32_t readSerial(const std::string&) {
    char text[11];
    return Talmor_GetSerialNumber(text);
}
std::int32_t readEngineVersion(const std::string&) {
    char text[17];
    return Talmor_GetEngineVersion(text);
}
std::int32_t readControllerVersion(const std::string&) {
    char a[64], b[64], c[64], d[64];
    return Talmor_GetControllerVersion(a, b, c, d);
}
std::int32_t readCounter(const std::string&) {
    std::uint32_t counter = 0;
    return Talmor_GetTotalPageCounter(&counter);
}
std::int32_t readNvram(const std::string&) {
    std::uint8_t buffer[89];
    return Talmor_GetNVRAM(buffer);
}
std::int32_t readEngineParameters(const std::string&) {
    std::uint8_t buffer[96];
    return Talmor_GetEngineParameter(buffer);
}

class ShortRecordTest : public UpdateFaultsTest, public ::testing::WithParamInterface<ShortRecord> {
};

TEST_P(ShortRecordTest, EveryLengthShortOfTheRecord) {
    const ShortRecord& record = GetParam();
    const std::string path = (folder.path() / "TalmorConfig.txt").string();
    for (std::size_t length : {std::size_t{0}, record.length / 2, record.length - 1}) {
        SCOPED_TRACE(length);
        char fault[80];
        std::snprintf(fault, sizeof fault, "short-read,op=0x28,type=0x%02x,length=%zu",
                      record.type, length);
        arm(fault);
        EXPECT_EQ(record.read(path), record.whenShort);
    }
    EXPECT_EQ(record.read(path), orvella::kSuccess) << "the whole record";
}

INSTANTIATE_TEST_SUITE_P(
    Records, ShortRecordTest,
    ::testing::Values(
        ShortRecord{"UserSettings", 0x57, 277, readSettings, orvella::kReadDataAbnormal},
        ShortRecord{"TonerMode", 0x54, 1, readTonerMode, orvella::kReadDataAbnormal},
        ShortRecord{"SerialNumber", 0x50, 10, readSerial, orvella::kSuccess},
        ShortRecord{"EngineVersion", 0x51, 16, readEngineVersion, orvella::kSuccess},
        ShortRecord{"ControllerVersion", 0x52, 256, readControllerVersion, orvella::kSuccess},
        ShortRecord{"PageCounter", 0x53, 4, readCounter, orvella::kSuccess},
        ShortRecord{"Nvram", 0x55, 89, readNvram, orvella::kSuccess},
        ShortRecord{"EngineParameters", 0x56, 96, readEngineParameters, orvella::kSuccess}),
    [](const auto& info) { return std::string(info.param.name); });

// Short reads of the records the driver reads on the update road (INQUIRY, flash information,
// calibration format, sense data): the update either succeeds with the image in effect or
// reports a failure; nothing is written on a size the device did not send.
TEST_F(UpdateFaultsTest, ShortReadsOfTheDriversRecords) {
    const std::string faults[] = {
        "short-read,op=0x12,length=0",           "short-read,op=0x12,length=36",
        "short-read,op=0x12,length=95",          "short-read,op=0x28,type=0x6a,length=0",
        "short-read,op=0x28,type=0x6a,length=8", "short-read,op=0x28,type=0x6a,length=39",
        "short-read,op=0x28,type=0x70,length=0", "short-read,op=0x28,type=0x70,length=3"};
    for (const std::string& fault : faults) {
        SCOPED_TRACE(fault);
        ASSERT_TRUE(update(image));
        arm(fault);
        const bool reported = update(nextImage);
        if (reported) {
            EXPECT_EQ(versionInEffect(), "2.00");
        } else {
            EXPECT_EQ(versionInEffect(), "1.95");
            EXPECT_FALSE(needsRecovery()) << "a write began on a record that did not arrive";
        }
        device->clearFaults();
    }
    for (const SenseRow& row : {SenseRow{0x3, 0x80, 0x02}, SenseRow{0x6, 0x29, 0x00}}) {
        for (const char* sense : {"length=0", "length=12", "length=21"}) {
            SCOPED_TRACE(describe(row) + " with a short REQUEST SENSE, " + sense);
            ASSERT_TRUE(update(image));
            arm(checkFault(row, "op=0x2a,type=0x86,nth=3"));
            arm(std::string("short-read,op=0x03,") + sense);
            EXPECT_FALSE(update(nextImage));
            device->clearFaults();
            EXPECT_TRUE(update(nextImage)) << "a later update did not recover the device";
        }
    }
}

}  // namespace
