// CMfpScanner: the device object of model family A. Its first base holds the operation table,
// its second is the USB channel, so an operation reaches the device through the channel's
// transfers on its own object. Each group of operations below is defined in the source named.
#pragma once

#include <cstdint>
#include <memory>

#include "driver/device/device_extension.h"
#include "driver/device/scanner_base.h"
#include "driver/records/identification_records.h"
#include "driver/records/inquiry.h"
#include "driver/records/service_records.h"
#include "driver/scan_pipeline.h"
#include "driver/transport/scan_command.h"

namespace lumascan {

inline constexpr std::size_t kRawDataControlLength = 33;
inline constexpr std::uint32_t kDefaultLinesPerBlock = 50;
// The largest flash area the driver reads on the device's word (the LCD text area, the firmware
// debug log, the raw calibration data): the device's whole flash memory is a few megabytes, so
// a larger size is a misreading or a hostile answer, not worth an allocation of gigabytes.
inline constexpr std::uint64_t kLargestFlashArea = 16u * 1024 * 1024;

// The stored colour matrices of image modes 4 (colour) and 2 (grey), panel.cpp.
COLOR_MATRIX IdentityColorMatrix();
COLOR_MATRIX GreyColorMatrix();

class CMfpScanner : public CScannerBase, public CScanCommand {
public:
    CMfpScanner();
    ~CMfpScanner() override;

    // Frame operations (device/mfp_scanner.cpp)
    std::uint8_t TerminateDriver() override;

    // Identification, abilities and status (identification.cpp)
    std::uint8_t InitializeScanner() override;
    std::uint8_t GetScannerAbility(SCANNER_ABILITY* ability) override;
    std::uint8_t GetScannerAbilityEx(SCANNER_ABILITY_EX* ability) override;
    std::uint8_t GetScannerStatus(std::uint8_t* s1, std::uint8_t* s2, std::uint8_t* s3,
                                  std::uint8_t* status) override;
    std::uint8_t GetScannerStatusEx(std::uint8_t* s1, std::uint8_t* s2, std::uint8_t* s3,
                                    std::uint32_t* status) override;
    std::uint8_t GetFirmwareVersion(FIRMWARE_VERSION* version) override;

    // Flash memory and firmware download (flash.cpp)
    std::uint8_t WriteFlashRAMData(const std::uint8_t* data, std::uint32_t size,
                                   std::uint8_t region) override;
    std::uint8_t ReadFlashRAMData(std::uint8_t* buffer, std::uint32_t size,
                                  std::uint8_t region) override;
    std::uint8_t ReadFlashRAMInfo(FLASH_INFO* info) override;
    std::uint8_t DetectFirmwareStatus(FIRMWARE_STATUS* status) override;
    std::uint8_t DownLoadFirmware(std::uint32_t unused) override;

    // Scan parameters (scan_parameters.cpp)
    std::uint8_t SetScanParameter(SCAN_PARAMETER* parameter) override;
    std::uint8_t GetLightStatus(std::uint8_t* state) override;
    std::uint8_t SlowDownScanSpeed() override;
    std::uint8_t SpeedUpScanSpeed() override;
    std::uint8_t SetSpeedMode(std::uint8_t mode) override;

    // Scan job and image data (scan_job.cpp)
    std::uint8_t ReadScan(std::uint32_t reserved, std::uint8_t* buffer,
                          std::uint32_t size) override;
    std::uint8_t StartScanJob() override;
    std::uint8_t StartScan() override;
    std::uint8_t StopScan() override;
    std::uint8_t StopScanJob() override;
    std::uint8_t GetEOPStatus() override;
    std::uint8_t GetEOPStatusEx(std::uint32_t value) override;

    // Calibration, shading and gamma (calibration.cpp)
    std::uint8_t SetGammaTable(const std::uint8_t* table, std::uint8_t channel,
                               std::uint16_t length) override;
    std::uint8_t SendRawDataControl(const RAW_DATA_CONTROL* control) override;
    std::uint8_t ShadingCalibration(std::uint8_t mode) override;
    std::uint8_t SetGamma16BitTable(const std::uint8_t* table, std::uint8_t channel,
                                    std::uint16_t unused) override;
    std::uint8_t GetRawDataInfo(RAW_DATA_INFO* info) override;
    std::uint8_t DoCalibration(std::uint8_t first, std::uint8_t second,
                               std::uint8_t third) override;
    std::uint8_t SetConvolution(std::uint8_t first, std::uint8_t second, std::uint8_t third,
                                std::uint8_t fourth, std::uint8_t fifth,
                                std::uint8_t sixth) override;
    std::uint8_t ReadCaliFormat(std::uint8_t* format) override;
    std::uint8_t ReadPRNURaw(std::uint8_t* buffer, std::uint32_t* length) override;
    std::uint8_t GetBackgroundRaster(std::uint8_t* buffer, std::uint32_t size) override;

    // Non-volatile memory (nvram.cpp)
    std::uint8_t ReadNVMData(NVM_DATA* data) override;
    std::uint8_t WriteNVMData(std::uint32_t unused) override;
    std::uint8_t InitializeNVM(NVM_INIT_RECORD* record) override;
    std::uint8_t TestNVM() override;
    std::uint8_t ReadNVRAM(std::uint8_t* buffer, std::uint32_t length) override;
    // Writes the 2048 bytes of `image` back (the service command's restore of a backup). Not an
    // operation of the table and no export: reached through RestoreNVRAM (exports/service_entry.h).
    std::uint8_t WriteNVRAMImage(const std::uint8_t* image);

    // Operator panel, buttons, lcd, lamp and power (panel.cpp)
    std::uint8_t GetLCD_String(char* text, std::uint8_t* length) override;
    std::uint8_t SetLCD_String(const char* text, std::uint8_t length) override;
    std::uint8_t DetectOtherAccessories(std::uint8_t* buffer, std::uint16_t size) override;
    std::uint8_t SetPowerSaveTime(std::uint16_t time) override;
    std::uint8_t FlatbedTransLightSwitch(std::uint8_t mode) override;
    std::uint8_t ResetPushButton() override;
    std::uint8_t CheckPushButton(std::uint16_t* value) override;
    std::uint8_t LampOn() override;
    std::uint8_t LampOff() override;
    std::uint8_t ReadPushButton(std::uint32_t unused) override;
    std::uint8_t InitialButton(BUTTON_INFO* info) override;
    std::uint8_t GetADFStatus(std::uint8_t* status) override;
    std::uint8_t ResetScanner(std::uint32_t unused) override;
    std::uint8_t SetControlPanelParm(std::uint8_t index, std::uint8_t value) override;
    std::uint8_t GetControlPanelParm(std::uint8_t index, std::uint8_t* value) override;
    std::uint8_t DoPaperFeed() override;
    std::uint8_t ReadLcdInformation(LCD_INFO* info) override;

    // Service and maintenance commands (service.cpp)
    std::uint8_t GetColorMatrix(COLOR_MATRIX* matrix) override;
    std::uint8_t SetColorMatrix(COLOR_MATRIX* matrix) override;
    std::uint8_t SendAsicRegister(std::uint16_t address, std::uint8_t value) override;
    std::uint8_t WriteAsicRegister(std::uint16_t address, std::uint8_t value) override;
    std::uint8_t ReadAsicRegister(std::uint16_t address, std::uint8_t* value) override;
    std::uint8_t SaveFirmDebug() override;
    void DoCancel() override;
    std::uint8_t SendEdgeData(EDGE_DATA* data, std::uint8_t source) override;
    std::uint8_t ReadEdgeData(EDGE_DATA* data, std::uint8_t source) override;
    std::uint8_t SetMemberOfStructure(std::uint32_t first, std::uint32_t second,
                                      std::uint8_t* structures, std::uint32_t fourth,
                                      std::uint32_t fifth) override;
    std::uint8_t ReadAppList(std::uint32_t* count) override;
    std::uint8_t SendAppList(std::uint32_t value) override;
    std::uint8_t SendApplistAndCheckSum(std::uint16_t length, const std::uint8_t* data) override;
    std::uint8_t SendApplistKey() override;
    std::uint8_t SendRegisterInfoStatus(std::uint8_t* record) override;

    // Members that more than one family of operations uses.
    std::uint32_t dwLinesPerBlock = kDefaultLinesPerBlock;  // lines per slot of the image ring
    // The device's INQUIRY data, fetched by the first successful InitializeScanner.
    std::unique_ptr<std::uint8_t[]> pInquiry;
    std::uint32_t dwScanCaps = 0;        // capability bits derived from INQUIRY
    SCANNER_ABILITY_EX AbilityExCopy{};  // the last extended ability record, before adjusting
    std::uint32_t dwAbilityFlags = 0;    // its AbilityFlags
    std::uint32_t dwCaliFlashSize = 0;   // length of flash region 3 (flash.cpp)
    std::uint8_t RawDataControlCopy[kRawDataControlLength] = {};  // last raw-scan control record
    DEVICE_EXTENSION gDeviceExtension{};
    // The conversion of the scan in progress (scan_job.cpp): its driver buffer and the work areas
    // of its steps, from the scan's first ReadScan to its StopScan (or the object's end).
    std::unique_ptr<ScanPipeline> pScanPipeline;
    // The colour matrices GetControlPanelParm sends in image modes 2 and 4 when no SetColorMatrix
    // came after the last SetScanParameter (panel.cpp holds their contents).
    COLOR_MATRIX abColorMatrixMode2;
    COLOR_MATRIX abColorMatrixMode4;

    // The scan-image thread's body and the consumer's take from its ring (scan_job.cpp).
    void ScanImageThread();
    std::uint32_t GetOriginalData(std::uint8_t* destination);

    // A thread that has set its done flag has nothing left to do: joining it does not wait.
    bool HasScanThread() const override {
        return gDeviceExtension.hScanThread.joinable() &&
               gDeviceExtension.blThreadDone.load(std::memory_order_acquire) == 0;
    }

protected:
    // The flash information read: the sizes of regions 1 and 2 (the panel area's layout).
    std::uint8_t ReadFlashSizes(std::uint32_t* first, std::uint32_t* second);
    // The panel write: parameters 2, 1 and 0, then optionally the LCD text (panel.cpp).
    std::uint8_t SendPanelWrite(const std::uint8_t* data, std::uint32_t length);
    // Sends the scan window for the parameters in force (scan_parameters.cpp).
    std::uint8_t SendScanWindow();
    // Asks a scan thread that was never stopped to finish and waits for it, then releases its
    // ring (scan_job.cpp); used before a new scan and by the destructor.
    void JoinScanThreads();
    // Releases the ring of the last scan, whose thread has ended (scan_job.cpp).
    void ReleaseRing();

    // Every family operation passes each transfer's result through here: the result code is
    // kept in dwErrorCode too, so that the status queries report the code of the last transfer.
    std::uint8_t KeepTransferResult(std::uint8_t code);
    // The trace line "<operation> :: byErrorCode = %d, dwErrorCode = %d".
    void TraceResult(const char* operation) const;

    // An operation's result trace: the line of TraceResult with the codes as the operation
    // leaves them, written when its scope ends, on every path out of it. Declared at the top of
    // the operation: `ResultTrace trace(*this, __func__);`.
    class ResultTrace {
    public:
        ResultTrace(const CMfpScanner& scanner, const char* operation)
            : scanner_(scanner), operation_(operation) {}
        ~ResultTrace() { scanner_.TraceResult(operation_); }
        ResultTrace(const ResultTrace&) = delete;
        ResultTrace& operator=(const ResultTrace&) = delete;

    private:
        const CMfpScanner& scanner_;
        const char* operation_;
    };
};

}  // namespace lumascan
