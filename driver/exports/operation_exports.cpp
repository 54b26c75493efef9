// The exports that reach one operation of the device object under their lock behaviour
// (lock-or-0, lock and release, none, job-aware). Their operations are defined by the family
// sources; the frame is in frame.h.
#include "driver/exports/exports.h"
#include "driver/exports/frame.h"

using namespace lumascan;

namespace {

// The update tool writes the firmware image to region 2, then its 4-byte sum to the same region.
constexpr std::uint8_t kFirmwareWriteRegion = 2;
// A write of exactly this many bytes to the firmware region counts as the sum and asks for no
// keep; any other size to that region counts as an image. For example, a 65536-byte write to
// region 2 keeps the lock, and the 4-byte write after it frees it.
constexpr std::uint32_t kFirmwareSumLength = 4;

}  // namespace

// With lock and release, a refusal still reaches ReleaseAfterRefusal. When the calling thread
// holds the lock for its own scan job, that hold is left alone. Otherwise ReleaseSYSControl is
// called for a lock this thread does not hold.
LUMASCAN_EXPORT std::uint8_t CheckPushButton(std::uint16_t* value) {
    // ScanJobActive is checked before any wait. So while any scan job is open, even this process's
    // own, AcquireSYSControl refuses this call unless the job's holder has ended; the result is 0
    // with the busy code.
    return LockReleases(__func__,
                        [&](CScannerBase& scanner) { return scanner.CheckPushButton(value); });
}

// Lock-or-0 makes no release call after a refusal. The reason stays in the frame error code: busy,
// or the lock could not be opened. With no device object it returns 0 before touching the lock, so
// no code is set.
LUMASCAN_EXPORT std::uint8_t DetectFirmwareStatus(FIRMWARE_STATUS* status) {
    // If the operation throws, ScopedRelease's destructor still releases the lock during
    // unwinding, and Guarded turns the exception into 0.
    return LockOrZero(__func__,
                      [&](CScannerBase& scanner) { return scanner.DetectFirmwareStatus(status); });
}

LUMASCAN_EXPORT std::uint8_t DetectOtherAccessories(std::uint8_t* buffer, std::uint16_t size) {
    return LockReleases(__func__, [&](CScannerBase& scanner) {
        return scanner.DetectOtherAccessories(buffer, size);
    });
}

// A failed operation and a refused lock both give 0 here. Only the frame error code, set by
// AcquireSYSControl on refusal, tells them apart.
LUMASCAN_EXPORT std::uint8_t DoCalibration(std::uint8_t first, std::uint8_t second,
                                           std::uint8_t third) {
    return LockOrZero(__func__, [&](CScannerBase& scanner) {
        return scanner.DoCalibration(first, second, third);
    });
}

LUMASCAN_EXPORT std::uint8_t DoHousekeeping(std::uint32_t value) {
    return LockOrZero(__func__,
                      [&](CScannerBase& scanner) { return scanner.DoHousekeeping(value); });
}

LUMASCAN_EXPORT std::uint8_t DoPaperFeed() {
    return LockOrZero(__func__, [&](CScannerBase& scanner) { return scanner.DoPaperFeed(); });
}

LUMASCAN_EXPORT std::uint8_t DownLoadFirmware(std::uint32_t unused) {
    return LockOrZero(__func__,
                      [&](CScannerBase& scanner) { return scanner.DownLoadFirmware(unused); });
}

LUMASCAN_EXPORT std::uint8_t FlatbedTransLightSwitch(std::uint8_t mode) {
    return LockReleases(
        __func__, [&](CScannerBase& scanner) { return scanner.FlatbedTransLightSwitch(mode); });
}

// Job-aware: while this process holds the lock for its scan job (gPerCallLock 0), this runs
// unlocked. A per-call lock would be refused here, because the open job flag turns away every
// AcquireSYSControl. ForgetJobClearedElsewhere runs first, even with no device object. So a job
// cleared by another process's recovery returns this process to per-call locking.
LUMASCAN_EXPORT std::uint8_t GetADFStatus(std::uint8_t* status) {
    return JobAware(__func__, [&](CScannerBase& scanner) { return scanner.GetADFStatus(status); });
}

LUMASCAN_EXPORT std::uint8_t GetAdjEdgeData(std::uint16_t* first, std::uint16_t* second) {
    return LockOrZero(__func__,
                      [&](CScannerBase& scanner) { return scanner.GetAdjEdgeData(first, second); });
}

LUMASCAN_EXPORT std::uint8_t GetBackgroundRaster(std::uint8_t* buffer, std::uint32_t size) {
    return LockOrZero(
        __func__, [&](CScannerBase& scanner) { return scanner.GetBackgroundRaster(buffer, size); });
}

LUMASCAN_EXPORT std::uint8_t GetColorMatrix(COLOR_MATRIX* matrix) {
    return LockOrZero(__func__,
                      [&](CScannerBase& scanner) { return scanner.GetColorMatrix(matrix); });
}

LUMASCAN_EXPORT std::uint8_t GetControlPanelParm(std::uint8_t index, std::uint8_t* value) {
    return LockOrZero(
        __func__, [&](CScannerBase& scanner) { return scanner.GetControlPanelParm(index, value); });
}

// Unlocked: no busy check, no lock and no frame error code. This runs even while another process
// holds the lock or has a job open. It answers 0 only when there is no device object or the
// operation returns 0.
LUMASCAN_EXPORT std::uint8_t GetEOPStatus() {
    return Unlocked(__func__, [&](CScannerBase& scanner) { return scanner.GetEOPStatus(); });
}

// Like GetEOPStatus, this never waits on the lock, so it returns without waiting out the lock
// timeout.
LUMASCAN_EXPORT std::uint8_t GetEOPStatusEx(std::uint32_t value) {
    return Unlocked(__func__, [&](CScannerBase& scanner) { return scanner.GetEOPStatusEx(value); });
}

LUMASCAN_EXPORT std::uint8_t GetFirmwareVersion(FIRMWARE_VERSION* version) {
    return LockOrZero(__func__,
                      [&](CScannerBase& scanner) { return scanner.GetFirmwareVersion(version); });
}

LUMASCAN_EXPORT std::uint8_t GetImageVerticalMag(std::uint32_t* value) {
    return LockOrZero(__func__,
                      [&](CScannerBase& scanner) { return scanner.GetImageVerticalMag(value); });
}

LUMASCAN_EXPORT std::uint8_t GetImgSkewDegree(std::uint32_t* first, std::uint32_t* second) {
    return LockOrZero(
        __func__, [&](CScannerBase& scanner) { return scanner.GetImgSkewDegree(first, second); });
}

LUMASCAN_EXPORT std::uint8_t GetLCDText(char* text) {
    return LockOrZero(__func__, [&](CScannerBase& scanner) { return scanner.GetLCDText(text); });
}

LUMASCAN_EXPORT std::uint8_t GetLCD_String(char* text, std::uint8_t* length) {
    return LockOrZero(__func__,
                      [&](CScannerBase& scanner) { return scanner.GetLCD_String(text, length); });
}

LUMASCAN_EXPORT std::uint8_t GetLightStatus(std::uint8_t* state) {
    return LockOrZero(__func__,
                      [&](CScannerBase& scanner) { return scanner.GetLightStatus(state); });
}

LUMASCAN_EXPORT std::uint8_t GetRawDataInfo(RAW_DATA_INFO* info) {
    return LockOrZero(__func__,
                      [&](CScannerBase& scanner) { return scanner.GetRawDataInfo(info); });
}

LUMASCAN_EXPORT std::uint8_t InitialButton(BUTTON_INFO* info) {
    return LockOrZero(__func__, [&](CScannerBase& scanner) { return scanner.InitialButton(info); });
}

LUMASCAN_EXPORT std::uint8_t InitializeNVM(NVM_INIT_RECORD* record) {
    return LockOrZero(__func__,
                      [&](CScannerBase& scanner) { return scanner.InitializeNVM(record); });
}

// Lock and release: unlike lock-or-0, a refused call here still goes through ReleaseAfterRefusal.
// That keeps a scan job's own hold when this thread is its holder.
LUMASCAN_EXPORT std::uint8_t InitializeScanner() {
    return LockReleases(__func__,
                        [&](CScannerBase& scanner) { return scanner.InitializeScanner(); });
}

// Same lock behaviour as LampOn and the push-button exports: lock and release.
LUMASCAN_EXPORT std::uint8_t LampOff() {
    return LockReleases(__func__, [&](CScannerBase& scanner) { return scanner.LampOff(); });
}

LUMASCAN_EXPORT std::uint8_t LampOn() {
    return LockReleases(__func__, [&](CScannerBase& scanner) { return scanner.LampOn(); });
}

// Lock-or-0, like most reads and writes of device settings here.
LUMASCAN_EXPORT std::uint8_t ReadAppList(std::uint32_t* count) {
    return LockOrZero(__func__, [&](CScannerBase& scanner) { return scanner.ReadAppList(count); });
}

LUMASCAN_EXPORT std::uint8_t ReadAsicRegister(std::uint16_t address, std::uint8_t* value) {
    return LockOrZero(
        __func__, [&](CScannerBase& scanner) { return scanner.ReadAsicRegister(address, value); });
}

LUMASCAN_EXPORT std::uint8_t ReadCaliFormat(std::uint8_t* format) {
    return LockOrZero(__func__,
                      [&](CScannerBase& scanner) { return scanner.ReadCaliFormat(format); });
}

LUMASCAN_EXPORT std::uint8_t ReadEdgeData(EDGE_DATA* data, std::uint8_t source) {
    return LockOrZero(__func__,
                      [&](CScannerBase& scanner) { return scanner.ReadEdgeData(data, source); });
}

LUMASCAN_EXPORT std::uint8_t ReadFlashRAMData(std::uint8_t* buffer, std::uint32_t size,
                                              std::uint8_t region) {
    return LockOrZero(__func__, [&](CScannerBase& scanner) {
        return scanner.ReadFlashRAMData(buffer, size, region);
    });
}

LUMASCAN_EXPORT std::uint8_t ReadFlashRAMInfo(FLASH_INFO* info) {
    return LockOrZero(__func__,
                      [&](CScannerBase& scanner) { return scanner.ReadFlashRAMInfo(info); });
}

LUMASCAN_EXPORT std::uint8_t ReadLcdInformation(LCD_INFO* info) {
    return LockOrZero(__func__,
                      [&](CScannerBase& scanner) { return scanner.ReadLcdInformation(info); });
}

LUMASCAN_EXPORT std::uint8_t ReadNVMData(NVM_DATA* data) {
    return LockOrZero(__func__, [&](CScannerBase& scanner) { return scanner.ReadNVMData(data); });
}

LUMASCAN_EXPORT std::uint8_t ReadNVRAM(std::uint8_t* buffer, std::uint32_t length) {
    return LockOrZero(__func__,
                      [&](CScannerBase& scanner) { return scanner.ReadNVRAM(buffer, length); });
}

LUMASCAN_EXPORT std::uint8_t ReadNVRAMData(std::uint16_t address, std::uint16_t length,
                                           std::uint8_t* buffer) {
    return LockOrZero(__func__, [&](CScannerBase& scanner) {
        return scanner.ReadNVRAMData(address, length, buffer);
    });
}

LUMASCAN_EXPORT std::uint8_t ReadPRNURaw(std::uint8_t* buffer, std::uint32_t* length) {
    return LockOrZero(__func__,
                      [&](CScannerBase& scanner) { return scanner.ReadPRNURaw(buffer, length); });
}

LUMASCAN_EXPORT std::uint8_t ReadPrintableArea(PRINTABLE_AREA* area) {
    return LockOrZero(__func__,
                      [&](CScannerBase& scanner) { return scanner.ReadPrintableArea(area); });
}

// Unlocked: scan data is read without taking the lock or checking the job flag. Any ordering
// against other processes' calls rests on how the caller has locked around it.
LUMASCAN_EXPORT std::uint8_t ReadScan(std::uint32_t reserved, std::uint8_t* buffer,
                                      std::uint32_t size) {
    return Unlocked(
        __func__, [&](CScannerBase& scanner) { return scanner.ReadScan(reserved, buffer, size); });
}

// Unlocked like ReadScan, so it neither waits nor sets a frame error code.
LUMASCAN_EXPORT std::uint8_t ReadScanEx(std::uint32_t value) {
    return Unlocked(__func__, [&](CScannerBase& scanner) { return scanner.ReadScanEx(value); });
}

LUMASCAN_EXPORT std::uint8_t ResetPushButton() {
    return LockReleases(__func__, [&](CScannerBase& scanner) { return scanner.ResetPushButton(); });
}

// Unlocked: a reset reaches the device even while another process holds the lock.
LUMASCAN_EXPORT std::uint8_t ResetScanner(std::uint32_t unused) {
    return Unlocked(__func__, [&](CScannerBase& scanner) { return scanner.ResetScanner(unused); });
}

LUMASCAN_EXPORT std::uint8_t SaveFirmDebug() {
    return LockOrZero(__func__, [&](CScannerBase& scanner) { return scanner.SaveFirmDebug(); });
}

LUMASCAN_EXPORT std::uint8_t SendAppList(std::uint32_t value) {
    return LockOrZero(__func__, [&](CScannerBase& scanner) { return scanner.SendAppList(value); });
}

LUMASCAN_EXPORT std::uint8_t SendApplistAndCheckSum(std::uint16_t length,
                                                    const std::uint8_t* data) {
    return LockOrZero(__func__, [&](CScannerBase& scanner) {
        return scanner.SendApplistAndCheckSum(length, data);
    });
}

LUMASCAN_EXPORT std::uint8_t SendApplistKey() {
    return LockOrZero(__func__, [&](CScannerBase& scanner) { return scanner.SendApplistKey(); });
}

LUMASCAN_EXPORT std::uint8_t SendAsicRegister(std::uint16_t address, std::uint8_t value) {
    return LockOrZero(
        __func__, [&](CScannerBase& scanner) { return scanner.SendAsicRegister(address, value); });
}

LUMASCAN_EXPORT std::uint8_t SendButtonID(std::uint16_t id) {
    return LockOrZero(__func__, [&](CScannerBase& scanner) { return scanner.SendButtonID(id); });
}

LUMASCAN_EXPORT std::uint8_t SendEdgeData(EDGE_DATA* data, std::uint8_t source) {
    return LockOrZero(__func__,
                      [&](CScannerBase& scanner) { return scanner.SendEdgeData(data, source); });
}

LUMASCAN_EXPORT std::uint8_t SendPrintableArea(PRINTABLE_AREA* area) {
    return LockOrZero(__func__,
                      [&](CScannerBase& scanner) { return scanner.SendPrintableArea(area); });
}

LUMASCAN_EXPORT std::uint8_t SendRawDataControl(const RAW_DATA_CONTROL* control) {
    return LockOrZero(__func__,
                      [&](CScannerBase& scanner) { return scanner.SendRawDataControl(control); });
}

// Unlocked, unlike the other Send exports here, which are lock-or-0.
LUMASCAN_EXPORT std::uint8_t SendRegisterInfoStatus(std::uint8_t* record) {
    return Unlocked(__func__,
                    [&](CScannerBase& scanner) { return scanner.SendRegisterInfoStatus(record); });
}

LUMASCAN_EXPORT std::uint8_t SetAdjEdgeData(std::uint16_t first, std::uint16_t second) {
    return LockOrZero(__func__,
                      [&](CScannerBase& scanner) { return scanner.SetAdjEdgeData(first, second); });
}

LUMASCAN_EXPORT std::uint8_t SetColorMatrix(COLOR_MATRIX* matrix) {
    return LockOrZero(__func__,
                      [&](CScannerBase& scanner) { return scanner.SetColorMatrix(matrix); });
}

LUMASCAN_EXPORT std::uint8_t SetControlPanelParm(std::uint8_t index, std::uint8_t value) {
    return LockOrZero(
        __func__, [&](CScannerBase& scanner) { return scanner.SetControlPanelParm(index, value); });
}

LUMASCAN_EXPORT std::uint8_t SetConvolution(std::uint8_t first, std::uint8_t second,
                                            std::uint8_t third, std::uint8_t fourth,
                                            std::uint8_t fifth, std::uint8_t sixth) {
    return LockOrZero(__func__, [&](CScannerBase& scanner) {
        return scanner.SetConvolution(first, second, third, fourth, fifth, sixth);
    });
}

// Unlocked, while SetGammaTable below is job-aware: this one never consults gPerCallLock or the
// shared job flag.
LUMASCAN_EXPORT std::uint8_t SetGamma16BitTable(const std::uint8_t* table, std::uint8_t channel,
                                                std::uint16_t unused) {
    return Unlocked(__func__, [&](CScannerBase& scanner) {
        return scanner.SetGamma16BitTable(table, channel, unused);
    });
}

// Job-aware: it takes the per-call lock outside a scan job of this process and runs directly
// inside one.
LUMASCAN_EXPORT std::uint8_t SetGammaTable(const std::uint8_t* table, std::uint8_t channel,
                                           std::uint16_t length) {
    return JobAware(__func__, [&](CScannerBase& scanner) {
        return scanner.SetGammaTable(table, channel, length);
    });
}

LUMASCAN_EXPORT std::uint8_t SetImageVerticalMag(std::uint32_t value) {
    return LockOrZero(__func__,
                      [&](CScannerBase& scanner) { return scanner.SetImageVerticalMag(value); });
}

LUMASCAN_EXPORT std::uint8_t SetImgSkewDegree(std::uint32_t first, std::uint32_t second) {
    return LockOrZero(
        __func__, [&](CScannerBase& scanner) { return scanner.SetImgSkewDegree(first, second); });
}

LUMASCAN_EXPORT std::uint8_t SetLCD_String(const char* text, std::uint8_t length) {
    return LockOrZero(__func__,
                      [&](CScannerBase& scanner) { return scanner.SetLCD_String(text, length); });
}

// Unlocked: no lock is taken around this call.
LUMASCAN_EXPORT std::uint8_t SetMemberOfStructure(std::uint32_t first, std::uint32_t second,
                                                  std::uint8_t* structures, std::uint32_t fourth,
                                                  std::uint32_t fifth) {
    return Unlocked(__func__, [&](CScannerBase& scanner) {
        return scanner.SetMemberOfStructure(first, second, structures, fourth, fifth);
    });
}

// Lock and release, like the lamp and push-button exports.
LUMASCAN_EXPORT std::uint8_t SetPowerSaveTime(std::uint16_t time) {
    return LockReleases(__func__,
                        [&](CScannerBase& scanner) { return scanner.SetPowerSaveTime(time); });
}

LUMASCAN_EXPORT std::uint8_t SetPrintPortMode(std::uint8_t mode) {
    return LockOrZero(__func__,
                      [&](CScannerBase& scanner) { return scanner.SetPrintPortMode(mode); });
}

LUMASCAN_EXPORT std::uint8_t SetRepairValueToNVRam(NVM_INIT_RECORD* record) {
    return LockOrZero(__func__,
                      [&](CScannerBase& scanner) { return scanner.SetRepairValueToNVRam(record); });
}

// Job-aware like GetADFStatus. During this process's own job it runs without the lock, which the
// job already holds.
LUMASCAN_EXPORT std::uint8_t SetScanParameter(SCAN_PARAMETER* parameter) {
    return JobAware(__func__,
                    [&](CScannerBase& scanner) { return scanner.SetScanParameter(parameter); });
}

LUMASCAN_EXPORT std::uint8_t SetSimulatePushButton(PANEL_KEY_REQUEST* request) {
    return LockOrZero(
        __func__, [&](CScannerBase& scanner) { return scanner.SetSimulatePushButton(request); });
}

LUMASCAN_EXPORT std::uint8_t SetSpeedMode(std::uint8_t mode) {
    return LockOrZero(__func__, [&](CScannerBase& scanner) { return scanner.SetSpeedMode(mode); });
}

LUMASCAN_EXPORT std::uint8_t ShadingCalibration(std::uint8_t mode) {
    return LockOrZero(__func__,
                      [&](CScannerBase& scanner) { return scanner.ShadingCalibration(mode); });
}

// Unlocked, as is SpeedUpScanSpeed: a speed change does not wait on the lock.
LUMASCAN_EXPORT std::uint8_t SlowDownScanSpeed() {
    return Unlocked(__func__, [&](CScannerBase& scanner) { return scanner.SlowDownScanSpeed(); });
}

LUMASCAN_EXPORT std::uint8_t SpeedUpScanSpeed() {
    return Unlocked(__func__, [&](CScannerBase& scanner) { return scanner.SpeedUpScanSpeed(); });
}

LUMASCAN_EXPORT std::uint8_t SwitchStrip(std::uint16_t strip) {
    return LockOrZero(__func__, [&](CScannerBase& scanner) { return scanner.SwitchStrip(strip); });
}

LUMASCAN_EXPORT std::uint8_t TestNVM() {
    return LockOrZero(__func__, [&](CScannerBase& scanner) { return scanner.TestNVM(); });
}

LUMASCAN_EXPORT std::uint8_t TruncateScanLength(std::uint16_t length) {
    return LockOrZero(__func__,
                      [&](CScannerBase& scanner) { return scanner.TruncateScanLength(length); });
}

LUMASCAN_EXPORT std::uint8_t TuneScanLength(std::uint16_t first, std::uint16_t second,
                                            std::uint8_t third) {
    return LockOrZero(__func__, [&](CScannerBase& scanner) {
        return scanner.TuneScanLength(first, second, third);
    });
}

LUMASCAN_EXPORT std::uint8_t WriteAsicRegister(std::uint16_t address, std::uint8_t value) {
    return LockOrZero(
        __func__, [&](CScannerBase& scanner) { return scanner.WriteAsicRegister(address, value); });
}

// The keep is asked inside the operation, before ScopedRelease's destructor runs. So the release
// that ends this call sets lockKept and returns without releasing. On the next locked call, that
// call's release finds no request: endKeptLock gives up the kept hold, and the release after it
// gives up the call's own hold.
LUMASCAN_EXPORT std::uint8_t WriteFlashRAMData(const std::uint8_t* data, std::uint32_t size,
                                               std::uint8_t region) {
    return LockOrZero(__func__, [&](CScannerBase& scanner) {
        // If this write throws, no keep is asked, and the unwinding release frees the lock as for
        // any other call.
        const std::uint8_t written = scanner.WriteFlashRAMData(data, size, region);
        // The byte sum follows a firmware image at once: another process's command between
        // them would end the device's write and leave it without firmware.
        if (written != 0 && region == kFirmwareWriteRegion && size != kFirmwareSumLength) {
            // The keep is asked only for a successful image write. After a failed write (0) or the
            // 4-byte sum, the lock is released as the call ends, so other processes are not held
            // off.
            KeepLockUntilNextCall();
        }
        // The write's own result is returned unchanged; asking for the keep does not alter it.
        return written;
    });
}

// Lock-or-0: refused while any scan job is open, with the busy code set.
LUMASCAN_EXPORT std::uint8_t WriteNVMData(std::uint32_t unused) {
    return LockOrZero(__func__,
                      [&](CScannerBase& scanner) { return scanner.WriteNVMData(unused); });
}
