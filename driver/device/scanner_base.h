// CScannerBase: the root of the device classes and, used alone, the null device. Its table of
// virtual operations, in slot order (the destructor last), is how every export reaches the
// device; each default answers at once, sends nothing and leaves its arguments untouched.
#pragma once

#include <cstdint>

#include "driver/records/record_types.h"

namespace lumascan {

class CScannerBase {
public:
    CScannerBase() = default;
    CScannerBase(const CScannerBase&) = delete;
    CScannerBase& operator=(const CScannerBase&) = delete;

    // The operation table. Families override slots; the defaults answer 0 except where noted.
    virtual std::uint8_t InitializeScanner() { return 0; }
    virtual std::uint8_t SetGammaTable(const std::uint8_t* /*table*/, std::uint8_t /*channel*/,
                                       std::uint16_t /*length*/) {
        return 0;
    }
    virtual std::uint8_t GetScannerAbility(SCANNER_ABILITY* /*ability*/) { return 0; }
    virtual std::uint8_t GetScannerAbilityEx(SCANNER_ABILITY_EX* /*ability*/) { return 0; }
    virtual std::uint8_t ReadNVMData(NVM_DATA* /*data*/) { return 0; }
    virtual std::uint8_t WriteNVMData(std::uint32_t /*unused*/) { return 0; }
    virtual std::uint8_t SetScanParameter(SCAN_PARAMETER* /*parameter*/) { return 0; }
    virtual std::uint8_t ReadScan(std::uint32_t /*reserved*/, std::uint8_t* /*buffer*/,
                                  std::uint32_t /*size*/) {
        return 0;
    }
    virtual std::uint8_t ReadScanEx(std::uint32_t /*value*/) { return 0; }
    virtual std::uint8_t StartScanJob() { return 0; }
    virtual std::uint8_t StartScan() { return 0; }
    virtual std::uint8_t StopScan() { return 0; }
    virtual std::uint8_t StopScanJob() { return 0; }
    virtual std::uint8_t TerminateDriver() { return 0; }
    virtual std::uint8_t GetScannerStatus(std::uint8_t* /*s1*/, std::uint8_t* /*s2*/,
                                          std::uint8_t* /*s3*/, std::uint8_t* /*status*/) {
        return 0;
    }
    virtual std::uint8_t GetScannerStatusEx(std::uint8_t* /*s1*/, std::uint8_t* /*s2*/,
                                            std::uint8_t* /*s3*/, std::uint32_t* /*status*/) {
        return 0;
    }
    virtual std::uint8_t GetEOPStatus() { return 0; }
    virtual std::uint8_t SetPrintPortMode(std::uint8_t /*mode*/) { return 0; }
    virtual std::uint8_t SendRawDataControl(const RAW_DATA_CONTROL* /*control*/) { return 0; }
    virtual std::uint8_t SetRepairValueToNVRam(NVM_INIT_RECORD* /*record*/) { return 0; }
    virtual std::uint8_t InitializeNVM(NVM_INIT_RECORD* /*record*/) { return 0; }
    virtual std::uint8_t CheckNVMData(NVM_INIT_RECORD* /*record*/) { return 0; }
    virtual std::uint8_t MotorSpeedTest(std::uint32_t /*first*/, std::uint32_t /*second*/,
                                        std::uint32_t /*third*/, std::uint32_t /*fourth*/,
                                        std::uint32_t /*fifth*/, std::uint32_t /*sixth*/,
                                        std::uint32_t /*seventh*/) {
        return 0;
    }
    virtual std::uint8_t TestNVM() { return 0; }
    virtual std::uint8_t ShadingCalibration(std::uint8_t /*mode*/) { return 0; }
    virtual std::uint8_t GetLightStatus(std::uint8_t* /*state*/) { return 0; }
    virtual std::uint8_t TruncateScanLength(std::uint16_t /*length*/) { return 0; }
    virtual std::uint8_t GetEOPStatusEx(std::uint32_t /*value*/) { return 0; }
    virtual std::uint8_t SlowDownScanSpeed() { return 0; }
    virtual std::uint8_t SpeedUpScanSpeed() { return 0; }
    virtual std::uint8_t SetGamma16BitTable(const std::uint8_t* /*table*/, std::uint8_t /*channel*/,
                                            std::uint16_t /*unused*/) {
        return 0;
    }
    virtual std::uint8_t GetRawDataInfo(RAW_DATA_INFO* /*info*/) { return 0; }
    virtual std::uint8_t DoHousekeeping(std::uint32_t /*value*/) { return 0; }
    virtual std::uint8_t SetSpeedMode(std::uint8_t /*mode*/) { return 0; }
    virtual std::uint8_t DoCalibration(std::uint8_t /*first*/, std::uint8_t /*second*/,
                                       std::uint8_t /*third*/) {
        return 0;
    }
    virtual std::uint8_t GetColorMatrix(COLOR_MATRIX* /*matrix*/) { return 0; }
    virtual std::uint8_t GetLCD_String(char* /*text*/, std::uint8_t* /*length*/) { return 0; }
    virtual std::uint8_t SetLCD_String(const char* /*text*/, std::uint8_t /*length*/) { return 0; }
    virtual std::uint8_t DetectOtherAccessories(std::uint8_t* /*buffer*/, std::uint16_t /*size*/) {
        return 0;
    }
    virtual std::uint8_t SetPowerSaveTime(std::uint16_t /*time*/) { return 0; }
    virtual std::uint8_t FlatbedTransLightSwitch(std::uint8_t /*mode*/) { return 0; }
    virtual std::uint8_t ResetPushButton() { return 0; }
    virtual std::uint8_t CheckPushButton(std::uint16_t* /*value*/) { return 0; }
    virtual std::uint8_t LampOn() { return 0; }
    virtual std::uint8_t LampOff() { return 0; }
    virtual std::uint8_t TuneScanLength(std::uint16_t /*first*/, std::uint16_t /*second*/,
                                        std::uint8_t /*third*/) {
        return 0;
    }
    virtual std::uint8_t SwitchStrip(std::uint16_t /*strip*/) { return 0; }
    virtual std::uint8_t WriteFlashRAMData(const std::uint8_t* /*data*/, std::uint32_t /*size*/,
                                           std::uint8_t /*region*/) {
        return 0;
    }
    virtual std::uint8_t ReadFlashRAMData(std::uint8_t* /*buffer*/, std::uint32_t /*size*/,
                                          std::uint8_t /*region*/) {
        return 0;
    }
    virtual std::uint8_t ReadFlashRAMInfo(FLASH_INFO* /*info*/) { return 0; }
    virtual std::uint8_t ReadPushButton(std::uint32_t /*unused*/) { return 0; }
    virtual std::uint8_t InitialButton(BUTTON_INFO* /*info*/) { return 0; }
    virtual std::uint8_t GetADFStatus(std::uint8_t* /*status*/) { return 0; }
    virtual std::uint8_t SetColorMatrix(COLOR_MATRIX* /*matrix*/) { return 0; }
    virtual std::uint8_t DetectFirmwareStatus(FIRMWARE_STATUS* /*status*/) { return 0; }
    virtual std::uint8_t SendAsicRegister(std::uint16_t /*address*/, std::uint8_t /*value*/) {
        return 0;
    }
    virtual std::uint8_t ResetScanner(std::uint32_t /*unused*/) { return 0; }
    virtual std::uint8_t DownLoadFirmware(std::uint32_t /*unused*/) { return 0; }
    virtual std::uint8_t SetControlPanelParm(std::uint8_t /*index*/, std::uint8_t /*value*/) {
        return 0;
    }
    virtual std::uint8_t GetControlPanelParm(std::uint8_t /*index*/, std::uint8_t* /*value*/) {
        return 0;
    }
    virtual std::uint8_t WriteAsicRegister(std::uint16_t /*address*/, std::uint8_t /*value*/) {
        return 0;
    }
    virtual std::uint8_t ReadAsicRegister(std::uint16_t /*address*/, std::uint8_t* /*value*/) {
        return 0;
    }
    virtual std::uint8_t DoPaperFeed() { return 0; }
    virtual std::uint8_t SetConvolution(std::uint8_t /*first*/, std::uint8_t /*second*/,
                                        std::uint8_t /*third*/, std::uint8_t /*fourth*/,
                                        std::uint8_t /*fifth*/, std::uint8_t /*sixth*/) {
        return 0;
    }
    virtual std::uint8_t ReadCaliFormat(std::uint8_t* /*format*/) { return 0; }
    virtual std::uint8_t ReadPRNURaw(std::uint8_t* /*buffer*/, std::uint32_t* /*length*/) {
        return 0;
    }
    virtual std::uint8_t SaveFirmDebug() { return 0; }
    virtual void DoCancel() {}
    virtual std::uint8_t SendEdgeData(EDGE_DATA* /*data*/, std::uint8_t /*source*/) { return 0; }
    virtual std::uint8_t ReadEdgeData(EDGE_DATA* /*data*/, std::uint8_t /*source*/) { return 1; }
    virtual std::uint8_t SetMemberOfStructure(std::uint32_t /*first*/, std::uint32_t /*second*/,
                                              std::uint8_t* /*structures*/,
                                              std::uint32_t /*fourth*/, std::uint32_t /*fifth*/) {
        return 0;
    }
    virtual std::uint8_t ReadLcdInformation(LCD_INFO* /*info*/) { return 0; }
    virtual std::uint8_t ReadAppList(std::uint32_t* /*count*/) { return 0; }
    virtual std::uint8_t SendAppList(std::uint32_t /*value*/) { return 0; }
    virtual std::uint8_t SendApplistAndCheckSum(std::uint16_t /*length*/,
                                                const std::uint8_t* /*data*/) {
        return 0;
    }
    virtual std::uint8_t SendApplistKey() { return 0; }
    virtual std::uint8_t SendRegisterInfoStatus(std::uint8_t* /*record*/) { return 0; }
    virtual std::uint8_t SendPrintableArea(PRINTABLE_AREA* /*area*/) { return 0; }
    virtual std::uint8_t SetSimulatePushButton(PANEL_KEY_REQUEST* /*request*/) { return 0; }
    virtual std::uint8_t SendButtonID(std::uint16_t /*id*/) { return 0; }
    virtual std::uint8_t GetLCDText(char* /*text*/) { return 0; }
    virtual std::uint8_t GetBackgroundRaster(std::uint8_t* /*buffer*/, std::uint32_t /*size*/) {
        return 0;
    }
    virtual std::uint8_t SetImageVerticalMag(std::uint32_t /*value*/) { return 1; }
    virtual std::uint8_t GetImageVerticalMag(std::uint32_t* /*value*/) { return 1; }
    virtual std::uint8_t SetImgSkewDegree(std::uint32_t /*first*/, std::uint32_t /*second*/) {
        return 1;
    }
    virtual std::uint8_t GetImgSkewDegree(std::uint32_t* /*first*/, std::uint32_t* /*second*/) {
        return 1;
    }
    virtual std::uint8_t ReadPrintableArea(PRINTABLE_AREA* /*area*/) { return 1; }
    virtual std::uint8_t SetAdjEdgeData(std::uint16_t /*first*/, std::uint16_t /*second*/) {
        return 1;
    }
    virtual std::uint8_t GetAdjEdgeData(std::uint16_t* /*first*/, std::uint16_t* /*second*/) {
        return 1;
    }
    virtual std::uint8_t ReadNVRAMData(std::uint16_t /*address*/, std::uint16_t /*length*/,
                                       std::uint8_t* /*buffer*/) {
        return 0;
    }
    virtual std::uint8_t ReadNVRAM(std::uint8_t* /*buffer*/, std::uint32_t /*length*/) { return 1; }
    virtual std::uint8_t GetFirmwareVersion(FIRMWARE_VERSION* /*version*/) { return 1; }
    virtual ~CScannerBase() = default;

    // True while a scan thread of this object may still run: such an object is not destroyed
    // by a second InitializeDriver, whose caller would wait for the thread.
    virtual bool HasScanThread() const { return false; }

    // Written by the frame when it refuses a call (result::kExtendedDriverBusy,
    // result::kExtendedLockUnavailable, or result::kNoDevice for the null device): 0 at
    // construction, never cleared.
    std::uint32_t dwFrameErrorCode = 0;
};

}  // namespace lumascan
