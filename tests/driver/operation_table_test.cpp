// The operation table through the exports: what the null device and the families answer with
// the defaults of the base class, without any device traffic.
#include <cstring>
#include <set>

#include "tests/driver/driver_test_support.h"

namespace lumascan::testing {
namespace {

// One export called with harmless arguments; `record` is a buffer the export may not touch.
struct ExportCall {
    // The name is the key for both exportCall and kDefaultsOfOne, so it must match the entry in
    // kDefaultsOfOne letter for letter. A name that differs there makes the null-device test
    // expect 0 instead of 1.
    const char* name;
    // Each lambda is handed the 128-byte record from expectAnswer. Lambdas that ignore it pass
    // constants instead. The ones that use it cast offsets into it no further than r + 64, and a
    // 32-bit read there ends at byte 68, so every pointer stays inside the record.
    std::uint8_t (*call)(std::uint8_t* record);
};

// Reinterprets the raw record as whatever pointer type an export's signature needs, so one
// 0xCC-filled buffer can stand behind every export. Whether the export wrote through the pointer
// is judged afterwards from the fill, not here.
template <typename Record>
Record* as(std::uint8_t* bytes) {
    return reinterpret_cast<Record*>(bytes);
}

// Every export that reaches one operation of the table, except the frame's own (driver
// creation, status, scan job, DoCancel).
const ExportCall kOperationExports[] = {
    {"CheckNVMData", [](std::uint8_t* r) { return CheckNVMData(as<NVM_INIT_RECORD>(r)); }},
    {"CheckPushButton", [](std::uint8_t* r) { return CheckPushButton(as<std::uint16_t>(r)); }},
    {"DetectFirmwareStatus",
     [](std::uint8_t* r) { return DetectFirmwareStatus(as<FIRMWARE_STATUS>(r)); }},
    {"DetectOtherAccessories", [](std::uint8_t* r) { return DetectOtherAccessories(r, 16); }},
    {"DoCalibration", [](std::uint8_t*) { return DoCalibration(1, 2, 3); }},
    {"DoHousekeeping", [](std::uint8_t*) { return DoHousekeeping(1); }},
    {"DoPaperFeed", [](std::uint8_t*) { return DoPaperFeed(); }},
    {"DownLoadFirmware", [](std::uint8_t*) { return DownLoadFirmware(0); }},
    {"FlatbedTransLightSwitch", [](std::uint8_t*) { return FlatbedTransLightSwitch(1); }},
    {"GetADFStatus", [](std::uint8_t* r) { return GetADFStatus(r); }},
    {"GetAdjEdgeData",
     [](std::uint8_t* r) {
         // The two 16-bit outputs sit at offsets 0 and 2, so they are distinct, non-overlapping
         // places in the record.
         return GetAdjEdgeData(as<std::uint16_t>(r), as<std::uint16_t>(r + 2));
     }},
    {"GetBackgroundRaster", [](std::uint8_t* r) { return GetBackgroundRaster(r, 16); }},
    {"GetColorMatrix", [](std::uint8_t* r) { return GetColorMatrix(as<COLOR_MATRIX>(r)); }},
    {"GetControlPanelParm", [](std::uint8_t* r) { return GetControlPanelParm(1, r); }},
    {"GetEOPStatus", [](std::uint8_t*) { return GetEOPStatus(); }},
    {"GetEOPStatusEx", [](std::uint8_t*) { return GetEOPStatusEx(0); }},
    {"GetFirmwareVersion",
     [](std::uint8_t* r) { return GetFirmwareVersion(as<FIRMWARE_VERSION>(r)); }},
    {"GetImageVerticalMag",
     [](std::uint8_t* r) { return GetImageVerticalMag(as<std::uint32_t>(r)); }},
    {"GetImgSkewDegree",
     [](std::uint8_t* r) {
         // The two 32-bit outputs sit at offsets 0 and 4, side by side in the record.
         return GetImgSkewDegree(as<std::uint32_t>(r), as<std::uint32_t>(r + 4));
     }},
    {"GetLCDText", [](std::uint8_t* r) { return GetLCDText(as<char>(r)); }},
    {"GetLCD_String", [](std::uint8_t* r) { return GetLCD_String(as<char>(r), r + 64); }},
    {"GetLightStatus", [](std::uint8_t* r) { return GetLightStatus(r); }},
    {"GetRawDataInfo", [](std::uint8_t* r) { return GetRawDataInfo(as<RAW_DATA_INFO>(r)); }},
    {"GetScannerAbility",
     [](std::uint8_t* r) { return GetScannerAbility(as<SCANNER_ABILITY>(r)); }},
    {"GetScannerAbilityEx",
     [](std::uint8_t* r) { return GetScannerAbilityEx(as<SCANNER_ABILITY_EX>(r)); }},
    {"InitialButton", [](std::uint8_t* r) { return InitialButton(as<BUTTON_INFO>(r)); }},
    {"InitializeNVM", [](std::uint8_t* r) { return InitializeNVM(as<NVM_INIT_RECORD>(r)); }},
    {"InitializeScanner", [](std::uint8_t*) { return InitializeScanner(); }},
    {"LampOff", [](std::uint8_t*) { return LampOff(); }},
    {"LampOn", [](std::uint8_t*) { return LampOn(); }},
    {"ReadAppList", [](std::uint8_t* r) { return ReadAppList(as<std::uint32_t>(r)); }},
    {"ReadAsicRegister", [](std::uint8_t* r) { return ReadAsicRegister(0x10, r); }},
    {"ReadCaliFormat", [](std::uint8_t* r) { return ReadCaliFormat(r); }},
    {"ReadEdgeData", [](std::uint8_t* r) { return ReadEdgeData(as<EDGE_DATA>(r), 1); }},
    {"ReadFlashRAMData", [](std::uint8_t* r) { return ReadFlashRAMData(r, 16, 2); }},
    {"ReadFlashRAMInfo", [](std::uint8_t* r) { return ReadFlashRAMInfo(as<FLASH_INFO>(r)); }},
    {"ReadLcdInformation", [](std::uint8_t* r) { return ReadLcdInformation(as<LCD_INFO>(r)); }},
    {"ReadNVMData", [](std::uint8_t* r) { return ReadNVMData(as<NVM_DATA>(r)); }},
    {"ReadNVRAM", [](std::uint8_t* r) { return ReadNVRAM(r, 16); }},
    {"ReadNVRAMData", [](std::uint8_t* r) { return ReadNVRAMData(0x100, 16, r); }},
    {"ReadPRNURaw", [](std::uint8_t* r) { return ReadPRNURaw(r, as<std::uint32_t>(r + 64)); }},
    {"ReadPrintableArea", [](std::uint8_t* r) { return ReadPrintableArea(as<PRINTABLE_AREA>(r)); }},
    {"ReadPushButton", [](std::uint8_t*) { return ReadPushButton(0); }},
    {"ReadScan", [](std::uint8_t* r) { return ReadScan(0, r, 16); }},
    {"ReadScanEx", [](std::uint8_t*) { return ReadScanEx(0); }},
    {"ResetPushButton", [](std::uint8_t*) { return ResetPushButton(); }},
    {"ResetScanner", [](std::uint8_t*) { return ResetScanner(0); }},
    {"SaveFirmDebug", [](std::uint8_t*) { return SaveFirmDebug(); }},
    {"SendAppList", [](std::uint8_t*) { return SendAppList(1); }},
    {"SendApplistAndCheckSum", [](std::uint8_t* r) { return SendApplistAndCheckSum(4, r); }},
    {"SendApplistKey", [](std::uint8_t*) { return SendApplistKey(); }},
    {"SendAsicRegister", [](std::uint8_t*) { return SendAsicRegister(0x10, 1); }},
    {"SendButtonID", [](std::uint8_t*) { return SendButtonID(1); }},
    {"SendEdgeData", [](std::uint8_t* r) { return SendEdgeData(as<EDGE_DATA>(r), 1); }},
    {"SendPrintableArea", [](std::uint8_t* r) { return SendPrintableArea(as<PRINTABLE_AREA>(r)); }},
    {"SendRawDataControl",
     [](std::uint8_t* r) { return SendRawDataControl(as<RAW_DATA_CONTROL>(r)); }},
    {"SendRegisterInfoStatus", [](std::uint8_t* r) { return SendRegisterInfoStatus(r); }},
    {"SetAdjEdgeData", [](std::uint8_t*) { return SetAdjEdgeData(1, 2); }},
    {"SetColorMatrix", [](std::uint8_t* r) { return SetColorMatrix(as<COLOR_MATRIX>(r)); }},
    {"SetControlPanelParm", [](std::uint8_t*) { return SetControlPanelParm(1, 2); }},
    {"SetConvolution", [](std::uint8_t*) { return SetConvolution(1, 2, 3, 4, 5, 6); }},
    {"SetGamma16BitTable", [](std::uint8_t* r) { return SetGamma16BitTable(r, 1, 0); }},
    {"SetGammaTable", [](std::uint8_t* r) { return SetGammaTable(r, 1, 16); }},
    {"SetImageVerticalMag", [](std::uint8_t*) { return SetImageVerticalMag(100); }},
    {"SetImgSkewDegree", [](std::uint8_t*) { return SetImgSkewDegree(1, 2); }},
    {"SetLCD_String", [](std::uint8_t* r) { return SetLCD_String(as<char>(r), 4); }},
    {"SetMemberOfStructure", [](std::uint8_t* r) { return SetMemberOfStructure(1, 2, r, 4, 5); }},
    {"SetPowerSaveTime", [](std::uint8_t*) { return SetPowerSaveTime(15); }},
    {"SetPrintPortMode", [](std::uint8_t*) { return SetPrintPortMode(1); }},
    {"SetRepairValueToNVRam",
     [](std::uint8_t* r) { return SetRepairValueToNVRam(as<NVM_INIT_RECORD>(r)); }},
    {"SetScanParameter", [](std::uint8_t* r) { return SetScanParameter(as<SCAN_PARAMETER>(r)); }},
    {"SetSimulatePushButton",
     [](std::uint8_t* r) { return SetSimulatePushButton(as<PANEL_KEY_REQUEST>(r)); }},
    {"SetSpeedMode", [](std::uint8_t*) { return SetSpeedMode(1); }},
    {"ShadingCalibration", [](std::uint8_t*) { return ShadingCalibration(1); }},
    {"SlowDownScanSpeed", [](std::uint8_t*) { return SlowDownScanSpeed(); }},
    {"SpeedUpScanSpeed", [](std::uint8_t*) { return SpeedUpScanSpeed(); }},
    {"SwitchStrip", [](std::uint8_t*) { return SwitchStrip(1); }},
    {"TestNVM", [](std::uint8_t*) { return TestNVM(); }},
    {"TruncateScanLength", [](std::uint8_t*) { return TruncateScanLength(100); }},
    {"TuneScanLength", [](std::uint8_t*) { return TuneScanLength(1, 2, 3); }},
    {"WriteAsicRegister", [](std::uint8_t*) { return WriteAsicRegister(0x10, 1); }},
    {"WriteFlashRAMData", [](std::uint8_t* r) { return WriteFlashRAMData(r, 16, 2); }},
    {"WriteNVMData", [](std::uint8_t*) { return WriteNVMData(0); }},
};

// Looks the name up linearly in kOperationExports. A name that is not in the table throws
// std::invalid_argument carrying that name, so a typo in one of the tests' name lists fails loudly
// instead of checking nothing.
const ExportCall& exportCall(const std::string& name) {
    for (const ExportCall& call : kOperationExports) {
        if (name == call.name) {
            return call;
        }
    }
    throw std::invalid_argument(name);
}

// The base class answers 1 for these operations, 0 for every other.
const std::set<std::string> kDefaultsOfOne = {
    "ReadEdgeData",     "SetImageVerticalMag", "GetImageVerticalMag", "SetImgSkewDegree",
    "GetImgSkewDegree", "ReadPrintableArea",   "SetAdjEdgeData",      "GetAdjEdgeData",
    "ReadNVRAM",        "GetFirmwareVersion"};

// Uses the fixture's `files` recorder. Its counters are reset before every call, so openOrder()
// shows only the device files opened by the single export under test.
class OperationTableTest : public FrameTest {
protected:
    // Calls the export and checks that it answered `expected`, left the record alone and sent
    // nothing to the device.
    void expectAnswer(const std::string& name, std::uint8_t expected) {
        // Tags every failure raised below with the export's name; otherwise the table loops could
        // not tell which entry failed.
        SCOPED_TRACE(name);
        // 128 bytes is more than the furthest offset any lambda in the table reaches, which is 68.
        std::uint8_t record[128];
        // The 0xCC fill is the sentinel: any byte that differs after the call shows that the
        // export wrote into the record.
        std::memset(record, 0xCC, sizeof record);
        // Resetting here keeps traffic from earlier exports or from InitializeDriver out of this
        // export's check.
        files->resetCounters();
        EXPECT_EQ(exportCall(name).call(record), expected);
        for (std::uint8_t byte : record) {
            // ASSERT stops at the first changed byte, so one message is reported instead of up to
            // 128. It returns only from expectAnswer, so the calling loop still goes on to the
            // next export.
            ASSERT_EQ(byte, 0xCC) << "the record was touched";
        }
        // An empty open order means the export opened no device file at all, which is what
        // "without any device traffic" requires.
        EXPECT_TRUE(files->openOrder().empty()) << "device traffic";
    }
};

TEST_F(OperationTableTest, NullDeviceAnswersEveryOperationWithItsDefault) {
    // With nothing attached InitializeDriver answers 0, while the family tests below expect 1 once
    // a device is attached. Every export after this therefore runs against the null device.
    ASSERT_EQ(InitializeDriver(), 0);
    for (const ExportCall& call : kOperationExports) {
        const std::string name = call.name;
        // CheckNVMData answers 1 in the export itself for a device that is not of family B.
        const bool one = kDefaultsOfOne.count(name) != 0 || name == "CheckNVMData";
        // Example: "ReadNVRAM" is in kDefaultsOfOne and expects 1. "LampOn" is in neither and
        // expects 0. "CheckNVMData" is not in the set but is special-cased to 1.
        expectAnswer(name, one ? 1 : 0);
    }
    // The status is checked once, after every export in the table has run, not after each call.
    EXPECT_EQ(statusEx(), 129u) << "no export was refused by the frame";
}

TEST_F(OperationTableTest, NullDeviceScanJobRunsTheFrameButNoOperation) {
    ASSERT_EQ(InitializeDriver(), 0);
    files->resetCounters();
    // StartScanJob answers 0 while the next line still expects the job to be held, so the return
    // value and the job state are checked separately.
    EXPECT_EQ(StartScanJob(), 0);
    EXPECT_EQ(ScanJobActive(), 1) << "the frame holds the job even when its operation fails";
    EXPECT_EQ(StartScan(), 0);
    EXPECT_EQ(StopScan(), 0);
    // DoCancel returns nothing, so the only check on it is the empty open order below.
    DoCancel();
    EXPECT_EQ(StopScanJob(), 0);
    EXPECT_EQ(ScanJobActive(), 0);
    EXPECT_TRUE(files->openOrder().empty());
    // After an InitializeDriver that found no device, TerminateDriver still answers 1. A
    // CScannerBase object that was never initialised answers 0 in the direct test at the end.
    EXPECT_EQ(TerminateDriver(), 1);
}

TEST_F(OperationTableTest, FirstFamilyKeepsTheDefaultsItDoesNotProvide) {
    // The family A device is attached before InitializeDriver, so that call now answers 1 and the
    // exports reach a family A object.
    attach(0x0336);
    ASSERT_EQ(InitializeDriver(), 1);
    for (const char* name :
         {"SendPrintableArea", "SetSimulatePushButton", "SendButtonID", "GetLCDText",
          "ReadNVRAMData", "SetRepairValueToNVRam", "SwitchStrip", "SetPrintPortMode",
          "DoHousekeeping", "TruncateScanLength", "TuneScanLength", "ReadScanEx"}) {
        // These twelve operations answer the base default 0 for family A, with the record
        // untouched and no traffic.
        expectAnswer(name, 0);
    }
    for (const char* name :
         {"SetImageVerticalMag", "GetImageVerticalMag", "SetImgSkewDegree", "GetImgSkewDegree",
          "ReadPrintableArea", "SetAdjEdgeData", "GetAdjEdgeData", "CheckNVMData"}) {
        // Seven of these are kDefaultsOfOne members that family A leaves at the base default. The
        // eighth, CheckNVMData, answers 1 because the device is not of family B. ReadPrintableArea
        // answers 1 here while SendPrintableArea above answers 0.
        expectAnswer(name, 1);
    }
}

TEST_F(OperationTableTest, SecondFamilyAnswersTheServiceDefaultsToo) {
    // With family B attached, only these six of the twelve family-A zero answers are still
    // expected to be the base default.
    attach(0x00D4);
    ASSERT_EQ(InitializeDriver(), 1);
    for (const char* name : {"SwitchStrip", "SetPrintPortMode", "DoHousekeeping",
                             "TruncateScanLength", "TuneScanLength", "ReadScanEx"}) {
        expectAnswer(name, 0);
    }
}

TEST(OperationTableDirectTest, MotorSpeedTestIsReachedByNoExportAndAnswersZero) {
    // A bare base-class object with no driver initialisation, called directly because no export in
    // kOperationExports reaches MotorSpeedTest.
    CScannerBase nullDevice;
    EXPECT_EQ(nullDevice.MotorSpeedTest(1, 2, 3, 4, 5, 6, 7), 0);
    EXPECT_EQ(nullDevice.TerminateDriver(), 0);
    // Neither call left a frame error code behind.
    EXPECT_EQ(nullDevice.dwFrameErrorCode, 0u);
}

}  // namespace
}  // namespace lumascan::testing
