// The 92 exported functions of the driver library, with C linkage: the only symbols the
// library exports. Arguments keep their order and widths; an address is a pointer.
// Each returns 0 for failure and non-zero for success unless its operation says otherwise;
// the reason of a failure is read with GetScannerStatus or GetScannerStatusEx.
#pragma once

#include <cstdint>

#include "driver/records/record_types.h"

// extern "C" keeps the names unmangled so they can be looked up by name, and default visibility
// keeps each symbol exported even when the library's other symbols are built hidden.
#define LUMASCAN_EXPORT extern "C" __attribute__((visibility("default")))

// Only for family B is the memory checked, under the lock; any other product id, including 0
// before InitializeDriver or when no device was found, returns 1 at once.
LUMASCAN_EXPORT std::uint8_t CheckNVMData(lumascan::NVM_INIT_RECORD* record);
LUMASCAN_EXPORT std::uint8_t CheckPushButton(std::uint16_t* value);
// Fills the Value bytes that mfpservice reads as one little-endian number, taking byte 2 to tell
// whether a download is taken.
LUMASCAN_EXPORT std::uint8_t DetectFirmwareStatus(lumascan::FIRMWARE_STATUS* status);
LUMASCAN_EXPORT std::uint8_t DetectOtherAccessories(std::uint8_t* buffer, std::uint16_t size);
LUMASCAN_EXPORT std::uint8_t DoCalibration(std::uint8_t first, std::uint8_t second,
                                           std::uint8_t third);
// The only export that returns nothing, so its outcome can be learned only from the status
// queries.
LUMASCAN_EXPORT void DoCancel();
LUMASCAN_EXPORT std::uint8_t DoHousekeeping(std::uint32_t value);
LUMASCAN_EXPORT std::uint8_t DoPaperFeed();
LUMASCAN_EXPORT std::uint8_t DownLoadFirmware(std::uint32_t unused);
LUMASCAN_EXPORT std::uint8_t FlatbedTransLightSwitch(std::uint8_t mode);
LUMASCAN_EXPORT std::uint8_t GetADFStatus(std::uint8_t* status);
LUMASCAN_EXPORT std::uint8_t GetAdjEdgeData(std::uint16_t* first, std::uint16_t* second);
LUMASCAN_EXPORT std::uint8_t GetBackgroundRaster(std::uint8_t* buffer, std::uint32_t size);
LUMASCAN_EXPORT std::uint8_t GetColorMatrix(lumascan::COLOR_MATRIX* matrix);
LUMASCAN_EXPORT std::uint8_t GetControlPanelParm(std::uint8_t index, std::uint8_t* value);
LUMASCAN_EXPORT std::uint8_t GetEOPStatus();
LUMASCAN_EXPORT std::uint8_t GetEOPStatusEx(std::uint32_t value);
LUMASCAN_EXPORT std::uint8_t GetFirmwareVersion(lumascan::FIRMWARE_VERSION* version);
LUMASCAN_EXPORT std::uint8_t GetImageVerticalMag(std::uint32_t* value);
LUMASCAN_EXPORT std::uint8_t GetImgSkewDegree(std::uint32_t* first, std::uint32_t* second);
LUMASCAN_EXPORT std::uint8_t GetLCDText(char* text);
LUMASCAN_EXPORT std::uint8_t GetLCD_String(char* text, std::uint8_t* length);
LUMASCAN_EXPORT std::uint8_t GetLightStatus(std::uint8_t* state);
LUMASCAN_EXPORT std::uint8_t GetRawDataInfo(lumascan::RAW_DATA_INFO* info);
// Both ability queries run under the system-wide lock, through LockReleases.
LUMASCAN_EXPORT std::uint8_t GetScannerAbility(lumascan::SCANNER_ABILITY* ability);
LUMASCAN_EXPORT std::uint8_t GetScannerAbilityEx(lumascan::SCANNER_ABILITY_EX* ability);
// Answers without the lock. A frame error code set on the device object is reported first, as one
// byte: driver busy maps to its own code and the others keep their low byte, so 0x0181 becomes
// 0x81. The result is then 1, meaning the query answered, not that the device is well; 0 comes
// only with no device object.
LUMASCAN_EXPORT std::uint8_t GetScannerStatus(std::uint8_t* s1, std::uint8_t* s2, std::uint8_t* s3,
                                              std::uint8_t* status);
// As GetScannerStatus, but the frame error code is returned whole, in 32 bits.
LUMASCAN_EXPORT std::uint8_t GetScannerStatusEx(std::uint8_t* s1, std::uint8_t* s2,
                                                std::uint8_t* s3, std::uint32_t* status);
LUMASCAN_EXPORT std::uint8_t InitialButton(lumascan::BUTTON_INFO* info);
// Opens a channel of its own to find the attached product and builds the matching device object.
// Returns 1 for a known device, and also when none is found but an earlier real object remains;
// returns 0 otherwise, possibly leaving a null device object that TerminateDriver removes.
LUMASCAN_EXPORT std::uint8_t InitializeDriver();
// InitializeNVM and SetRepairValueToNVRam take the same record: init code, device identity text
// and profile selector.
LUMASCAN_EXPORT std::uint8_t InitializeNVM(lumascan::NVM_INIT_RECORD* record);
// mfpservice calls it after a successful InitializeDriver and before any device command.
LUMASCAN_EXPORT std::uint8_t InitializeScanner();
LUMASCAN_EXPORT std::uint8_t LampOff();
LUMASCAN_EXPORT std::uint8_t LampOn();
LUMASCAN_EXPORT std::uint8_t ReadAppList(std::uint32_t* count);
LUMASCAN_EXPORT std::uint8_t ReadAsicRegister(std::uint16_t address, std::uint8_t* value);
LUMASCAN_EXPORT std::uint8_t ReadCaliFormat(std::uint8_t* format);
LUMASCAN_EXPORT std::uint8_t ReadEdgeData(lumascan::EDGE_DATA* data, std::uint8_t source);
LUMASCAN_EXPORT std::uint8_t ReadFlashRAMData(std::uint8_t* buffer, std::uint32_t size,
                                              std::uint8_t region);
LUMASCAN_EXPORT std::uint8_t ReadFlashRAMInfo(lumascan::FLASH_INFO* info);
LUMASCAN_EXPORT std::uint8_t ReadLcdInformation(lumascan::LCD_INFO* info);
LUMASCAN_EXPORT std::uint8_t ReadNVMData(lumascan::NVM_DATA* data);
// mfpservice passes a 2048-byte buffer and that length.
LUMASCAN_EXPORT std::uint8_t ReadNVRAM(std::uint8_t* buffer, std::uint32_t length);
LUMASCAN_EXPORT std::uint8_t ReadNVRAMData(std::uint16_t address, std::uint16_t length,
                                           std::uint8_t* buffer);
LUMASCAN_EXPORT std::uint8_t ReadPRNURaw(std::uint8_t* buffer, std::uint32_t* length);
LUMASCAN_EXPORT std::uint8_t ReadPrintableArea(lumascan::PRINTABLE_AREA* area);
// While a scan job is active anywhere, returns 1 without asking the device.
LUMASCAN_EXPORT std::uint8_t ReadPushButton(std::uint32_t unused);
LUMASCAN_EXPORT std::uint8_t ReadScan(std::uint32_t reserved, std::uint8_t* buffer,
                                      std::uint32_t size);
LUMASCAN_EXPORT std::uint8_t ReadScanEx(std::uint32_t value);
LUMASCAN_EXPORT std::uint8_t ResetPushButton();
LUMASCAN_EXPORT std::uint8_t ResetScanner(std::uint32_t unused);
LUMASCAN_EXPORT std::uint8_t SaveFirmDebug();
LUMASCAN_EXPORT std::uint8_t SendAppList(std::uint32_t value);
LUMASCAN_EXPORT std::uint8_t SendApplistAndCheckSum(std::uint16_t length, const std::uint8_t* data);
LUMASCAN_EXPORT std::uint8_t SendApplistKey();
LUMASCAN_EXPORT std::uint8_t SendAsicRegister(std::uint16_t address, std::uint8_t value);
LUMASCAN_EXPORT std::uint8_t SendButtonID(std::uint16_t id);
LUMASCAN_EXPORT std::uint8_t SendEdgeData(lumascan::EDGE_DATA* data, std::uint8_t source);
LUMASCAN_EXPORT std::uint8_t SendPrintableArea(lumascan::PRINTABLE_AREA* area);
LUMASCAN_EXPORT std::uint8_t SendRawDataControl(const lumascan::RAW_DATA_CONTROL* control);
LUMASCAN_EXPORT std::uint8_t SendRegisterInfoStatus(std::uint8_t* record);
LUMASCAN_EXPORT std::uint8_t SetAdjEdgeData(std::uint16_t first, std::uint16_t second);
LUMASCAN_EXPORT std::uint8_t SetColorMatrix(lumascan::COLOR_MATRIX* matrix);
LUMASCAN_EXPORT std::uint8_t SetControlPanelParm(std::uint8_t index, std::uint8_t value);
LUMASCAN_EXPORT std::uint8_t SetConvolution(std::uint8_t first, std::uint8_t second,
                                            std::uint8_t third, std::uint8_t fourth,
                                            std::uint8_t fifth, std::uint8_t sixth);
LUMASCAN_EXPORT std::uint8_t SetGamma16BitTable(const std::uint8_t* table, std::uint8_t channel,
                                                std::uint16_t unused);
LUMASCAN_EXPORT std::uint8_t SetGammaTable(const std::uint8_t* table, std::uint8_t channel,
                                           std::uint16_t length);
LUMASCAN_EXPORT std::uint8_t SetImageVerticalMag(std::uint32_t value);
LUMASCAN_EXPORT std::uint8_t SetImgSkewDegree(std::uint32_t first, std::uint32_t second);
LUMASCAN_EXPORT std::uint8_t SetLCD_String(const char* text, std::uint8_t length);
LUMASCAN_EXPORT std::uint8_t SetMemberOfStructure(std::uint32_t first, std::uint32_t second,
                                                  std::uint8_t* structures, std::uint32_t fourth,
                                                  std::uint32_t fifth);
LUMASCAN_EXPORT std::uint8_t SetPowerSaveTime(std::uint16_t time);
LUMASCAN_EXPORT std::uint8_t SetPrintPortMode(std::uint8_t mode);
LUMASCAN_EXPORT std::uint8_t SetRepairValueToNVRam(lumascan::NVM_INIT_RECORD* record);
LUMASCAN_EXPORT std::uint8_t SetScanParameter(lumascan::SCAN_PARAMETER* parameter);
LUMASCAN_EXPORT std::uint8_t SetSimulatePushButton(lumascan::PANEL_KEY_REQUEST* request);
LUMASCAN_EXPORT std::uint8_t SetSpeedMode(std::uint8_t mode);
LUMASCAN_EXPORT std::uint8_t ShadingCalibration(std::uint8_t mode);
LUMASCAN_EXPORT std::uint8_t SlowDownScanSpeed();
LUMASCAN_EXPORT std::uint8_t SpeedUpScanSpeed();
LUMASCAN_EXPORT std::uint8_t StartScan();
LUMASCAN_EXPORT std::uint8_t StartScanJob();
LUMASCAN_EXPORT std::uint8_t StopScan();
LUMASCAN_EXPORT std::uint8_t StopScanJob();
LUMASCAN_EXPORT std::uint8_t SwitchStrip(std::uint16_t strip);
// Takes the system control lock first; if that is refused it returns 0 and the device object
// stays. Otherwise the object is terminated, destroyed and the pointer cleared before the lock is
// released.
LUMASCAN_EXPORT std::uint8_t TerminateDriver();
// mfpservice runs it only with --yes, and takes no backup before it.
LUMASCAN_EXPORT std::uint8_t TestNVM();
LUMASCAN_EXPORT std::uint8_t TruncateScanLength(std::uint16_t length);
LUMASCAN_EXPORT std::uint8_t TuneScanLength(std::uint16_t first, std::uint16_t second,
                                            std::uint8_t third);
LUMASCAN_EXPORT std::uint8_t WriteAsicRegister(std::uint16_t address, std::uint8_t value);
LUMASCAN_EXPORT std::uint8_t WriteFlashRAMData(const std::uint8_t* data, std::uint32_t size,
                                               std::uint8_t region);
LUMASCAN_EXPORT std::uint8_t WriteNVMData(std::uint32_t unused);
