// Every export of the driver library on the three kinds of device object (a first-family
// device, a second-family device, and the null device left when no supported device is found):
// the result each returns on a linked device in its starting state, and whether it talks to the
// device. An export with a fixed answer must not cause any device traffic.
//
// One row per export. Adding an export's row means removing its name from kStillToCover.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <string>

#include "driver/records/calibration_records.h"
#include "driver/records/family_b_records.h"
#include "driver/records/identification_records.h"
#include "driver/records/nvram_records.h"
#include "driver/records/panel_records.h"
#include "driver/records/service_records.h"
#include "tests/driver/driver_test_support.h"
#include "tests/driver/scan_test_support.h"
#include "tests/support/temporary_folder.h"

namespace lumascan::testing {
namespace {

// What the caller passes: buffers large enough for any record, a valid colour matrix and a
// valid panel key request.
struct Arguments {
    Arguments() {
        std::memset(buffer, 0, sizeof buffer);
        matrix.wCount = 3;
        matrix.alCoefficient[0] = matrix.alCoefficient[4] = matrix.alCoefficient[8] = 10000;
    }
    template <typename Record>
    Record* as() {
        return reinterpret_cast<Record*>(buffer);
    }

    alignas(8) std::uint8_t buffer[1024];
    std::uint8_t second[64] = {};
    std::uint8_t length = 64;
    COLOR_MATRIX matrix{};
    PANEL_KEY_REQUEST keyRequest{5, 0, 0, 0};
    // Forgets the device traffic so far: a row that prepares its call with another export
    // counts only the traffic of the call itself.
    std::function<void()> forgetTraffic;
};

enum class Traffic { None, Some };

struct Answer {
    int result;  // kNothing for the export that returns nothing
    Traffic traffic;
};

constexpr int kNothing = -1;
constexpr Answer kOneQuiet{1, Traffic::None};
constexpr Answer kZeroQuiet{0, Traffic::None};
constexpr Answer kOneTalks{1, Traffic::Some};
constexpr Answer kZeroTalks{0, Traffic::Some};

struct Row {
    const char* name;
    int (*call)(Arguments&);
    Answer familyA;
    Answer familyB;
    Answer nullDevice;
};

// Exports without a row yet; each gets its row once its operation is built. Empty: every
// export is covered.
const std::set<std::string> kStillToCover = {};

const Row kRows[] = {
    // Frame and identification. InitializeDriver and TerminateDriver replace the device object;
    // the fixture links again after them.
    {"InitializeDriver",
     [](Arguments&) {
         TerminateDriver();
         return int(InitializeDriver());
     },
     kOneQuiet, kOneQuiet, kZeroQuiet},
    {"TerminateDriver", [](Arguments&) { return int(TerminateDriver()); }, kOneQuiet, kOneQuiet,
     kOneQuiet},
    {"InitializeScanner", [](Arguments&) { return int(InitializeScanner()); }, kOneTalks, kOneTalks,
     kZeroQuiet},
    {"GetScannerAbility",
     [](Arguments& a) { return int(GetScannerAbility(a.as<SCANNER_ABILITY>())); }, kOneQuiet,
     kOneQuiet, kZeroQuiet},
    {"GetScannerAbilityEx",
     [](Arguments& a) { return int(GetScannerAbilityEx(a.as<SCANNER_ABILITY_EX>())); }, kOneQuiet,
     kOneQuiet, kZeroQuiet},
    {"GetScannerStatus",
     [](Arguments& a) {
         std::uint8_t* b = a.buffer;
         return int(GetScannerStatus(b, b + 1, b + 2, b + 3));
     },
     kOneQuiet, kOneQuiet, kOneQuiet},
    {"GetScannerStatusEx",
     [](Arguments& a) {
         std::uint8_t* b = a.buffer;
         return int(GetScannerStatusEx(b, b + 1, b + 2, reinterpret_cast<std::uint32_t*>(b + 4)));
     },
     kOneQuiet, kOneQuiet, kOneQuiet},
    {"GetFirmwareVersion",
     [](Arguments& a) { return int(GetFirmwareVersion(a.as<FIRMWARE_VERSION>())); }, kOneTalks,
     kOneTalks, kOneQuiet},

    // Scan parameters and the scan job. StartScanJob and StartScan open a job, which the
    // fixture closes again after the row.
    {"SetScanParameter",
     [](Arguments&) {
         SCAN_PARAMETER record = scanRecord(2, 8, 150, 0, 0, 300, 300);
         return int(SetScanParameter(&record));
     },
     kOneTalks, kOneTalks, kZeroQuiet},
    {"GetLightStatus", [](Arguments& a) { return int(GetLightStatus(a.buffer)); }, kOneTalks,
     kOneTalks, kZeroQuiet},
    {"SetSpeedMode", [](Arguments&) { return int(SetSpeedMode(1)); }, kOneQuiet, kOneQuiet,
     kZeroQuiet},
    {"SlowDownScanSpeed", [](Arguments&) { return int(SlowDownScanSpeed()); }, kZeroQuiet,
     kZeroQuiet, kZeroQuiet},
    {"SpeedUpScanSpeed", [](Arguments&) { return int(SpeedUpScanSpeed()); }, kZeroQuiet, kZeroQuiet,
     kZeroQuiet},
    // Only products 211 and 212 reserve the unit for a whole job.
    {"StartScanJob", [](Arguments&) { return int(StartScanJob()); }, kOneQuiet, kOneTalks,
     kZeroQuiet},
    // A page needs its parameters first.
    {"StartScan",
     [](Arguments&) {
         SCAN_PARAMETER record = scanRecord(2, 8, 150, 0, 0, 300, 300);
         SetScanParameter(&record);
         return int(StartScan());
     },
     kOneTalks, kOneTalks, kZeroQuiet},
    // Without a page no line fits.
    {"ReadScan", [](Arguments& a) { return int(ReadScan(0, a.buffer, 16)); }, kZeroQuiet,
     kZeroQuiet, kZeroQuiet},
    {"GetEOPStatus", [](Arguments&) { return int(GetEOPStatus()); }, kOneQuiet, kOneQuiet,
     kZeroQuiet},
    {"GetEOPStatusEx", [](Arguments&) { return int(GetEOPStatusEx(0)); }, kZeroQuiet, kZeroQuiet,
     kZeroQuiet},

    // Scan job frame answers without a job.
    {"StopScan", [](Arguments&) { return int(StopScan()); }, kOneQuiet, kOneQuiet, kOneQuiet},
    {"StopScanJob", [](Arguments&) { return int(StopScanJob()); }, kOneQuiet, kOneQuiet, kOneQuiet},
    {"DoCancel",
     [](Arguments&) {
         DoCancel();
         return kNothing;
     },
     {kNothing, Traffic::None},
     {kNothing, Traffic::None},
     {kNothing, Traffic::None}},
    {"ReadScanEx", [](Arguments&) { return int(ReadScanEx(0)); }, kZeroQuiet, kZeroQuiet,
     kZeroQuiet},
    {"TruncateScanLength", [](Arguments&) { return int(TruncateScanLength(100)); }, kZeroQuiet,
     kZeroQuiet, kZeroQuiet},
    {"TuneScanLength", [](Arguments&) { return int(TuneScanLength(1, 2, 3)); }, kZeroQuiet,
     kZeroQuiet, kZeroQuiet},

    // Service answers of the base class.
    {"DoHousekeeping", [](Arguments&) { return int(DoHousekeeping(1)); }, kZeroQuiet, kZeroQuiet,
     kZeroQuiet},
    {"SetPrintPortMode", [](Arguments&) { return int(SetPrintPortMode(1)); }, kZeroQuiet,
     kZeroQuiet, kZeroQuiet},
    {"SwitchStrip", [](Arguments&) { return int(SwitchStrip(1)); }, kZeroQuiet, kZeroQuiet,
     kZeroQuiet},

    // Flash memory and firmware.
    {"ReadFlashRAMInfo", [](Arguments& a) { return int(ReadFlashRAMInfo(a.as<FLASH_INFO>())); },
     kOneTalks, kOneTalks, kZeroQuiet},
    {"ReadFlashRAMData", [](Arguments& a) { return int(ReadFlashRAMData(a.buffer, 16, 1)); },
     kOneTalks, kOneTalks, kZeroQuiet},
    {"WriteFlashRAMData", [](Arguments& a) { return int(WriteFlashRAMData(a.buffer, 16, 1)); },
     kOneTalks, kOneTalks, kZeroQuiet},
    {"DetectFirmwareStatus",
     [](Arguments& a) { return int(DetectFirmwareStatus(a.as<FIRMWARE_STATUS>())); }, kOneTalks,
     kOneTalks, kZeroQuiet},
    // No firmware file in the (empty) system folder: 1 with code 166 after asking the device.
    {"DownLoadFirmware", [](Arguments&) { return int(DownLoadFirmware(0)); }, kOneTalks, kOneTalks,
     kZeroQuiet},

    // Operator panel.
    {"CheckPushButton", [](Arguments& a) { return int(CheckPushButton(a.as<std::uint16_t>())); },
     kOneQuiet, kOneQuiet, kZeroQuiet},
    {"ReadPushButton", [](Arguments&) { return int(ReadPushButton(0)); }, kOneQuiet, kOneQuiet,
     kZeroQuiet},
    {"ResetPushButton", [](Arguments&) { return int(ResetPushButton()); }, kOneQuiet, kOneQuiet,
     kZeroQuiet},
    {"ResetScanner", [](Arguments&) { return int(ResetScanner(0)); }, kOneQuiet, kOneQuiet,
     kZeroQuiet},
    // The button byte comes from the INQUIRY data already read.
    {"InitialButton", [](Arguments& a) { return int(InitialButton(a.as<BUTTON_INFO>())); },
     kOneQuiet, kOneQuiet, kZeroQuiet},
    {"SetLCD_String",
     [](Arguments& a) { return int(SetLCD_String(reinterpret_cast<char*>(a.buffer), 4)); },
     kOneTalks, kOneTalks, kZeroQuiet},
    // The devices' text area (flash region 2) is larger than any caller's buffer.
    {"GetLCD_String",
     [](Arguments& a) { return int(GetLCD_String(reinterpret_cast<char*>(a.buffer), &a.length)); },
     kZeroTalks, kZeroTalks, kZeroQuiet},
    {"SetControlPanelParm", [](Arguments&) { return int(SetControlPanelParm(1, 2)); }, kOneTalks,
     kOneTalks, kZeroQuiet},
    {"GetControlPanelParm", [](Arguments& a) { return int(GetControlPanelParm(1, a.buffer)); },
     kOneTalks, kOneTalks, kZeroQuiet},
    {"ReadLcdInformation", [](Arguments& a) { return int(ReadLcdInformation(a.as<LCD_INFO>())); },
     kOneTalks, kOneTalks, kZeroQuiet},
    // Only the first family's INQUIRY announces other accessories.
    {"DetectOtherAccessories",
     [](Arguments& a) { return int(DetectOtherAccessories(a.buffer, 16)); }, kOneTalks, kOneQuiet,
     kZeroQuiet},
    {"GetADFStatus", [](Arguments& a) { return int(GetADFStatus(a.buffer)); }, kOneTalks, kOneTalks,
     kZeroQuiet},
    // The simulated devices have no transparency unit.
    {"FlatbedTransLightSwitch", [](Arguments&) { return int(FlatbedTransLightSwitch(0)); },
     kZeroTalks, kZeroQuiet, kZeroQuiet},
    {"LampOn", [](Arguments&) { return int(LampOn()); }, kOneTalks, kOneTalks, kZeroQuiet},
    {"LampOff", [](Arguments&) { return int(LampOff()); }, kOneTalks, kOneTalks, kZeroQuiet},
    {"SetPowerSaveTime", [](Arguments&) { return int(SetPowerSaveTime(15)); }, kOneTalks, kOneTalks,
     kZeroQuiet},
    {"DoPaperFeed", [](Arguments&) { return int(DoPaperFeed()); }, kOneTalks, kOneTalks,
     kZeroQuiet},
    {"GetLCDText", [](Arguments& a) { return int(GetLCDText(reinterpret_cast<char*>(a.buffer))); },
     kZeroQuiet, kOneTalks, kZeroQuiet},
    {"SendButtonID", [](Arguments&) { return int(SendButtonID(7)); }, kZeroQuiet, kOneTalks,
     kZeroQuiet},
    {"SetSimulatePushButton",
     [](Arguments& a) { return int(SetSimulatePushButton(&a.keyRequest)); }, kZeroQuiet, kOneTalks,
     kZeroQuiet},

    // Non-volatile memory. A zeroed record carries neither a valid initialisation code nor a
    // serial: family A writes its image before it refuses the code, family B refuses first.
    {"CheckNVMData", [](Arguments& a) { return int(CheckNVMData(a.as<NVM_INIT_RECORD>())); },
     kOneQuiet, kZeroQuiet, kOneQuiet},
    {"InitializeNVM", [](Arguments& a) { return int(InitializeNVM(a.as<NVM_INIT_RECORD>())); },
     kZeroTalks, kZeroQuiet, kZeroQuiet},
    {"SetRepairValueToNVRam",
     [](Arguments& a) { return int(SetRepairValueToNVRam(a.as<NVM_INIT_RECORD>())); }, kZeroQuiet,
     kZeroQuiet, kZeroQuiet},
    {"ReadNVMData", [](Arguments& a) { return int(ReadNVMData(a.as<NVM_DATA>())); }, kOneTalks,
     kOneTalks, kZeroQuiet},
    {"WriteNVMData", [](Arguments&) { return int(WriteNVMData(0)); }, kOneQuiet, kOneQuiet,
     kZeroQuiet},
    {"ReadNVRAM", [](Arguments& a) { return int(ReadNVRAM(a.buffer, 16)); }, kOneTalks, kOneTalks,
     kOneQuiet},
    {"ReadNVRAMData", [](Arguments& a) { return int(ReadNVRAMData(0x100, 16, a.buffer)); },
     kZeroQuiet, kOneTalks, kZeroQuiet},
    {"TestNVM", [](Arguments&) { return int(TestNVM()); }, kOneTalks, kOneTalks, kZeroQuiet},

    // Second family: the first family and the null device answer with fixed results.
    {"SendPrintableArea",
     [](Arguments& a) { return int(SendPrintableArea(a.as<PRINTABLE_AREA>())); }, kZeroQuiet,
     kOneTalks, kZeroQuiet},
    {"ReadPrintableArea",
     [](Arguments& a) { return int(ReadPrintableArea(a.as<PRINTABLE_AREA>())); }, kOneQuiet,
     kOneTalks, kOneQuiet},
    {"SetImageVerticalMag", [](Arguments&) { return int(SetImageVerticalMag(100)); }, kOneQuiet,
     kOneTalks, kOneQuiet},
    {"GetImageVerticalMag",
     [](Arguments& a) { return int(GetImageVerticalMag(a.as<std::uint32_t>())); }, kOneQuiet,
     kOneTalks, kOneQuiet},
    {"SetImgSkewDegree", [](Arguments&) { return int(SetImgSkewDegree(1, 2)); }, kOneQuiet,
     kOneTalks, kOneQuiet},
    {"GetImgSkewDegree",
     [](Arguments& a) {
         return int(
             GetImgSkewDegree(a.as<std::uint32_t>(), reinterpret_cast<std::uint32_t*>(a.second)));
     },
     kOneQuiet, kOneTalks, kOneQuiet},
    {"SetAdjEdgeData", [](Arguments&) { return int(SetAdjEdgeData(1, 2)); }, kOneQuiet, kOneTalks,
     kOneQuiet},
    {"GetAdjEdgeData",
     [](Arguments& a) {
         return int(
             GetAdjEdgeData(a.as<std::uint16_t>(), reinterpret_cast<std::uint16_t*>(a.second)));
     },
     kOneQuiet, kOneTalks, kOneQuiet},

    // Calibration, shading and gamma: the same operations in both families.
    // The device's shading format asks for a calibration; the lines are read and the tables
    // sent.
    {"DoCalibration", [](Arguments&) { return int(DoCalibration(1, 2, 3)); }, kOneTalks, kOneTalks,
     kZeroQuiet},
    {"SetGammaTable", [](Arguments& a) { return int(SetGammaTable(a.buffer, 1, 256)); }, kOneTalks,
     kOneTalks, kZeroQuiet},
    {"SetGamma16BitTable", [](Arguments& a) { return int(SetGamma16BitTable(a.buffer, 1, 0)); },
     kOneTalks, kOneTalks, kZeroQuiet},
    {"SetConvolution", [](Arguments&) { return int(SetConvolution(1, 255, 127, 128, 0, 6)); },
     kOneTalks, kOneTalks, kZeroQuiet},
    {"ReadCaliFormat", [](Arguments& a) { return int(ReadCaliFormat(a.buffer)); }, kOneTalks,
     kOneTalks, kZeroQuiet},
    {"ReadPRNURaw",
     [](Arguments& a) {
         std::uint32_t length = 16;
         return int(ReadPRNURaw(a.buffer, &length));
     },
     kOneTalks, kOneTalks, kZeroQuiet},
    // The record is only stored.
    {"SendRawDataControl",
     [](Arguments& a) { return int(SendRawDataControl(a.as<RAW_DATA_CONTROL>())); }, kOneQuiet,
     kOneQuiet, kZeroQuiet},
    // The raw-scan setup and the head move for the stored control record.
    {"ShadingCalibration",
     [](Arguments& a) {
         a.as<RAW_DATA_CONTROL>()->dwPosition = 1200;
         SendRawDataControl(a.as<RAW_DATA_CONTROL>());
         a.forgetTraffic();
         return int(ShadingCalibration(1));
     },
     kOneTalks, kOneTalks, kZeroQuiet},
    // The raw data are measured and saved in the (temporary) system folder.
    {"GetRawDataInfo", [](Arguments& a) { return int(GetRawDataInfo(a.as<RAW_DATA_INFO>())); },
     kOneTalks, kOneTalks, kZeroQuiet},
    // The raster depends on the current parameters; a gray line at 150 pixels per inch fits the
    // buffer.
    {"GetBackgroundRaster",
     [](Arguments& a) {
         SCAN_PARAMETER record = scanRecord(2, 8, 150, 0, 0, 300, 300);
         SetScanParameter(&record);
         a.forgetTraffic();
         static std::uint8_t raster[64 * 1024];
         return int(GetBackgroundRaster(raster, sizeof raster));
     },
     kOneTalks, kOneTalks, kZeroQuiet},

    // Service.
    {"SendEdgeData", [](Arguments& a) { return int(SendEdgeData(a.as<EDGE_DATA>(), 1)); },
     kOneTalks, kOneTalks, kZeroQuiet},
    {"ReadEdgeData", [](Arguments& a) { return int(ReadEdgeData(a.as<EDGE_DATA>(), 1)); },
     kOneTalks, kOneTalks, kOneQuiet},
    // No entries in the zeroed block: the default block.
    {"SetMemberOfStructure",
     [](Arguments& a) { return int(SetMemberOfStructure(1, 2, a.buffer, 4, 5)); }, kOneTalks,
     kOneTalks, kZeroQuiet},
    {"SetColorMatrix", [](Arguments& a) { return int(SetColorMatrix(&a.matrix)); }, kOneTalks,
     kOneTalks, kZeroQuiet},
    {"GetColorMatrix", [](Arguments& a) { return int(GetColorMatrix(a.as<COLOR_MATRIX>())); },
     kOneTalks, kOneTalks, kZeroQuiet},
    // Register access is announced by the first family's INQUIRY only.
    {"SendAsicRegister", [](Arguments&) { return int(SendAsicRegister(0x10, 1)); }, kOneTalks,
     kZeroQuiet, kZeroQuiet},
    {"WriteAsicRegister", [](Arguments&) { return int(WriteAsicRegister(0x10, 1)); }, kOneTalks,
     kOneTalks, kZeroQuiet},
    {"ReadAsicRegister", [](Arguments& a) { return int(ReadAsicRegister(0x10, a.buffer)); },
     kOneTalks, kOneTalks, kZeroQuiet},
    {"ReadAppList", [](Arguments& a) { return int(ReadAppList(a.as<std::uint32_t>())); }, kOneTalks,
     kOneTalks, kZeroQuiet},
    {"SendAppList", [](Arguments&) { return int(SendAppList(1)); }, kOneTalks, kOneTalks,
     kZeroQuiet},
    {"SendApplistAndCheckSum",
     [](Arguments& a) { return int(SendApplistAndCheckSum(4, a.buffer)); }, kOneTalks, kOneTalks,
     kZeroQuiet},
    {"SendApplistKey", [](Arguments&) { return int(SendApplistKey()); }, kOneTalks, kOneTalks,
     kZeroQuiet},
    // The devices hold no debug log: the flash information is read and nothing is created.
    {"SaveFirmDebug", [](Arguments&) { return int(SaveFirmDebug()); }, kOneTalks, kOneTalks,
     kZeroQuiet},
    // USB has no network connection.
    {"SendRegisterInfoStatus",
     [](Arguments& a) {
         a.buffer[0] = 1;
         return int(SendRegisterInfoStatus(a.buffer));
     },
     kZeroQuiet, kZeroQuiet, kZeroQuiet},
};

std::vector<std::string> exportedNames() {
    std::ifstream file(LUMASCAN_EXPORTS_FILE);
    std::vector<std::string> names;
    for (std::string name; std::getline(file, name);) {
        if (!name.empty()) {
            names.push_back(name);
        }
    }
    return names;
}

TEST(ExportCoverageTableTest, EveryExportHasOneRowOrIsStillToCover) {
    const auto exports = exportedNames();
    ASSERT_EQ(exports.size(), 92u);
    std::multiset<std::string> rows;
    for (const Row& row : kRows) {
        rows.insert(row.name);
        EXPECT_EQ(kStillToCover.count(row.name), 0u)
            << row.name << " has a row and is still listed";
    }
    for (const std::string& name : exports) {
        EXPECT_EQ(rows.count(name) + kStillToCover.count(name), 1u) << name;
    }
    EXPECT_EQ(rows.size() + kStillToCover.size(), exports.size());
}

enum class DeviceKind { FamilyA, FamilyB, Null };

class ExportCoverageTest : public FrameTest, public ::testing::WithParamInterface<DeviceKind> {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        environment.set("TMPDIR", folder.path().string());
        environment.set("MFP_SYSTEM_DIR", folder.path().string());
        switch (GetParam()) {
            case DeviceKind::FamilyA:
                device = attach(0x0336);
                break;
            case DeviceKind::FamilyB:
                device = attach(0x00D4);
                break;
            case DeviceKind::Null:
                // A device of another maker: present, but no supported device.
                files->attachForeign(0, {0x1234, 0x5678, 0x0100, 0x0409});
                break;
        }
        link();
    }

    void link() {
        InitializeDriver();
        InitializeScanner();
        SCANNER_ABILITY_EX ability{};
        GetScannerAbilityEx(&ability);
    }

    const Answer& expected(const Row& row) const {
        switch (GetParam()) {
            case DeviceKind::FamilyA:
                return row.familyA;
            case DeviceKind::FamilyB:
                return row.familyB;
            case DeviceKind::Null:
                break;
        }
        return row.nullDevice;
    }

    bool deviceWasTalkedTo() const {
        const auto transfers = files->transfers();
        return !transfers.empty();
    }

    mfp::testing::TemporaryFolder folder;
    mfp::testing::ScopedEnvironment environment;
    std::shared_ptr<mfp::sim::DeviceModel> device;
};

TEST_P(ExportCoverageTest, EachExportAnswersAndTalksToTheDeviceAsSpecified) {
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        Arguments arguments;
        arguments.forgetTraffic = [this] { files->resetCounters(); };
        files->resetCounters();
        const int result = row.call(arguments);
        const Answer& answer = expected(row);
        EXPECT_EQ(result, answer.result);
        EXPECT_EQ(deviceWasTalkedTo(), answer.traffic == Traffic::Some);
        const std::string name = row.name;
        if (name == "StartScanJob") {
            StopScanJob();
        } else if (name == "StartScan") {
            StopScan();
        }
        EXPECT_EQ(ScanJobActive(), 0) << "the job is closed again";
        if (name == "InitializeDriver" || name == "TerminateDriver") {
            TerminateDriver();
            link();
        }
    }
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "ombra")) << "no debug log to save";
}

INSTANTIATE_TEST_SUITE_P(Devices, ExportCoverageTest,
                         ::testing::Values(DeviceKind::FamilyA, DeviceKind::FamilyB,
                                           DeviceKind::Null),
                         [](const ::testing::TestParamInfo<DeviceKind>& info) {
                             switch (info.param) {
                                 case DeviceKind::FamilyA:
                                     return std::string("FamilyA");
                                 case DeviceKind::FamilyB:
                                     return std::string("FamilyB");
                                 case DeviceKind::Null:
                                     break;
                             }
                             return std::string("NullDevice");
                         });

}  // namespace
}  // namespace lumascan::testing
