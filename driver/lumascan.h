/* liblumascan: the scanner driver library of the USB multi-function device, as a C header for
 * the programs that use it (compiler flags: pkg-config --cflags --libs lumascan).
 *
 * Every function returns 0 for failure and non-zero for success unless its description says
 * otherwise; GetScannerStatus and GetScannerStatusEx tell the reason of a failure. A program
 * calls InitializeDriver and InitializeScanner before anything else and TerminateDriver at the
 * end. Buffers belong to the caller; the library keeps no pointer to them after a call.
 * Records have fixed byte positions without gaps (packed); numbers in them are in host order
 * unless a field says otherwise.
 * The functions of one process are serialised with those of every other process through a
 * system-wide lock (docs/driver.md). */
#ifndef LUMASCAN_H
#define LUMASCAN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define LUMASCAN_API

#pragma pack(push, 1)

/* The short ability record (GetScannerAbility), 44 bytes. */
typedef struct SCANNER_ABILITY {
    char Model[8];
    char FirmwareVersion[4];
    uint16_t OpticalRes;
    uint16_t MaxXRes;
    uint16_t MaxYRes;
    uint8_t DataWidth;
    uint8_t HasExtendAbility;
    uint8_t ImageType;
    uint8_t ScanMethod;
    uint16_t FlatbedMaxWidth;
    uint16_t FlatbedMaxLength;
    uint16_t ADFMaxWidth;
    uint16_t ADFMaxLength;
    uint8_t Reserved2;
    uint8_t HalftoneNum;
    uint8_t HighShadow;
    uint8_t Invert;
    uint16_t TransparencyMaxWidth;
    uint16_t TransparencyMaxLength;
    uint8_t ButtonNumber;
    uint8_t Reserved3[5];
} SCANNER_ABILITY;

/* The extended ability record (GetScannerAbilityEx), 142 bytes. The texts are padded or cut
 * as docs/driver.md says; they need not end with a NUL inside their field. */
typedef struct SCANNER_ABILITY_EX {
    char Vendor[12];
    char Model[20];
    char FirmwareVersion[8];
    char Connection[12];
    char ConnectionSub[8];
    uint8_t InquiryTag[8];
    uint32_t AbilityFlags;
    uint32_t AbilityFlags2;
    uint8_t Reserved76[4];
    uint16_t FlatbedMaxWidth;
    uint16_t FlatbedMaxLength;
    uint16_t ADFMaxWidth;
    uint16_t ADFMaxLength;
    uint16_t OpticalRes;
    uint16_t AltXRes;
    uint16_t AltYRes;
    uint16_t MaxXRes;
    uint16_t MaxYRes;
    uint16_t DataWidthBits;
    uint16_t ScanMethod;
    uint8_t Reserved102[2];
    uint8_t DeviceBytes[10];
    uint32_t AbilityFlags3;
    uint32_t AbilityFlags4;
    uint16_t TransparencyMaxWidth;
    uint16_t TransparencyMaxLength;
    uint16_t InqWord75;
    uint8_t InqByte92;
    uint8_t Reserved129[13];
} SCANNER_ABILITY_EX;

/* GetFirmwareVersion: four NUL-terminated texts at offsets 32, 64, 96 and 128; every other
 * byte 0. */
typedef struct FIRMWARE_VERSION {
    uint8_t bytes[512];
} FIRMWARE_VERSION;

/* ReadFlashRAMInfo: the size of flash region n at FlashRamSize[n - 1], in bytes. */
typedef struct FLASH_INFO {
    uint8_t BytesPerUnit;
    uint8_t Ability1;
    uint32_t FlashRamSize[8];
    uint8_t Reserved[6];
} FLASH_INFO;

/* DetectFirmwareStatus: a 24-bit value, least significant byte first. */
typedef struct FIRMWARE_STATUS {
    uint8_t Value[3];
    uint8_t Rest[5];
} FIRMWARE_STATUS;

/* SetScanParameter: the scan area (1/300 inch), the image the caller receives and the window
 * options, 69 bytes. */
typedef struct SCAN_PARAMETER {
    uint16_t Left;
    uint16_t Top;
    uint16_t Width;
    uint16_t Length;
    uint16_t PixelsPerLine;
    uint16_t LinesPerImage;
    uint8_t ImageType;
    uint8_t ScanMethod;
    uint8_t BitsPerPixel;
    uint8_t WindowOptions;
    int8_t Contrast;
    int8_t Brightness;
    uint8_t HalftonePattern;
    uint8_t WindowByte43;
    uint8_t WindowByte44;
    uint8_t ColorFilter;
    uint8_t Invert;
    uint8_t Unused23;
    uint16_t ParamFlags;
    uint16_t ChannelGain[3];
    uint16_t XRes;
    uint16_t YRes;
    uint8_t Unused36[8];
    uint8_t WindowByte61;
    uint8_t Unused45[18];
    uint16_t WindowWord34; /* most significant byte first */
    uint8_t Unused65[4];
} SCAN_PARAMETER;

/* SendRawDataControl: the raw-scan control record, stored by the library for
 * ShadingCalibration, 33 bytes. */
typedef struct RAW_DATA_CONTROL {
    uint16_t wValue;     /* sent most significant byte first */
    uint8_t abSetup[6];  /* passed to the device unchanged */
    uint32_t dwPosition; /* absolute head position */
    uint8_t Reserved12[4];
    uint8_t byImageMode; /* image mode of the raw scan (4 = colour) */
    uint8_t Reserved17[16];
} RAW_DATA_CONTROL;

/* GetRawDataInfo: the result of the raw-data measurement, 40 bytes. */
typedef struct RAW_DATA_INFO {
    uint32_t dwState;     /* 1 while the measurement runs, 3 when it has finished */
    uint16_t wHighest[3]; /* highest column average per channel */
    uint16_t wLowest[3];  /* lowest column average per channel */
    uint8_t Reserved16[6];
    uint16_t wHighestPixel[3]; /* pixel position of the highest value per channel */
    uint16_t wLowestPixel[3];  /* pixel position of the lowest value per channel */
    uint8_t Reserved34[6];
} RAW_DATA_INFO;

/* ReadNVMData: the device's non-volatile values, 70 bytes. */
typedef struct NVM_DATA {
    uint32_t adwNvmValue[4];
    uint16_t awNvmValue[14];
    uint8_t Reserved44[2];
    uint8_t abNvmText[24]; /* the identity text, not NUL-terminated when it fills the field */
} NVM_DATA;

/* InitializeNVM, SetRepairValueToNVRam and CheckNVMData: the caller's record, 54 bytes. */
typedef struct NVM_INIT_RECORD {
    uint32_t dwInitCode; /* 40 or 41 */
    char szDeviceId[24]; /* the identity text */
    uint8_t Reserved28[16];
    uint8_t bProfileSelector;
    uint8_t Reserved45[3];
    uint8_t abModelData[6];
} NVM_INIT_RECORD;

/* InitialButton, 6 bytes. */
typedef struct BUTTON_INFO {
    uint32_t dwButtonKind;
    uint16_t wButtonByte;
} BUTTON_INFO;

/* ReadLcdInformation, 8 bytes. */
typedef struct LCD_INFO {
    uint8_t byInfo0;
    uint8_t byInfo1;
    uint16_t wInfo2;
    uint16_t wInfo4;
    uint8_t byInfo6;
    uint8_t byInfo7;
} LCD_INFO;

/* SetSimulatePushButton (second family), 5 bytes. */
typedef struct PANEL_KEY_REQUEST {
    uint8_t byRequestKind; /* only 5 is accepted */
    uint8_t byMenuChoice;  /* 0, or 1 to 4 and 6 to 9 */
    uint8_t bySubChoice;   /* 1, 2 or 3; used only with a menu choice */
    uint16_t wValue;       /* entered on the digit keys */
} PANEL_KEY_REQUEST;

/* SendPrintableArea and ReadPrintableArea (second family), 12 bytes. */
typedef struct PRINTABLE_AREA {
    uint16_t awArea[4];
    uint8_t abAreaExtra[4]; /* sent unchanged, not read back */
} PRINTABLE_AREA;

/* SendEdgeData and ReadEdgeData: six edge values, 12 bytes. */
typedef struct EDGE_DATA {
    uint16_t awEdge[6];
} EDGE_DATA;

/* SetColorMatrix and GetColorMatrix: nine coefficients in row order in units of 1/10000
 * (10000 = 1.0), 48 bytes. */
typedef struct COLOR_MATRIX {
    uint16_t wCount; /* must be 3 */
    int32_t alCoefficient[9];
    uint8_t abReserved[10];
} COLOR_MATRIX;

#pragma pack(pop)

#if defined(__cplusplus)
#define LUMASCAN_STATIC_ASSERT static_assert
#else
#define LUMASCAN_STATIC_ASSERT _Static_assert
#endif
LUMASCAN_STATIC_ASSERT(sizeof(SCANNER_ABILITY) == 44, "SCANNER_ABILITY is 44 bytes");
LUMASCAN_STATIC_ASSERT(sizeof(SCANNER_ABILITY_EX) == 142, "SCANNER_ABILITY_EX is 142 bytes");
LUMASCAN_STATIC_ASSERT(sizeof(FIRMWARE_VERSION) == 512, "FIRMWARE_VERSION is 512 bytes");
LUMASCAN_STATIC_ASSERT(sizeof(FLASH_INFO) == 40, "FLASH_INFO is 40 bytes");
LUMASCAN_STATIC_ASSERT(sizeof(FIRMWARE_STATUS) == 8, "FIRMWARE_STATUS is 8 bytes");
LUMASCAN_STATIC_ASSERT(sizeof(SCAN_PARAMETER) == 69, "SCAN_PARAMETER is 69 bytes");
LUMASCAN_STATIC_ASSERT(sizeof(RAW_DATA_CONTROL) == 33, "RAW_DATA_CONTROL is 33 bytes");
LUMASCAN_STATIC_ASSERT(sizeof(RAW_DATA_INFO) == 40, "RAW_DATA_INFO is 40 bytes");
LUMASCAN_STATIC_ASSERT(sizeof(NVM_DATA) == 70, "NVM_DATA is 70 bytes");
LUMASCAN_STATIC_ASSERT(sizeof(NVM_INIT_RECORD) == 54, "NVM_INIT_RECORD is 54 bytes");
LUMASCAN_STATIC_ASSERT(sizeof(BUTTON_INFO) == 6, "BUTTON_INFO is 6 bytes");
LUMASCAN_STATIC_ASSERT(sizeof(LCD_INFO) == 8, "LCD_INFO is 8 bytes");
LUMASCAN_STATIC_ASSERT(sizeof(PANEL_KEY_REQUEST) == 5, "PANEL_KEY_REQUEST is 5 bytes");
LUMASCAN_STATIC_ASSERT(sizeof(PRINTABLE_AREA) == 12, "PRINTABLE_AREA is 12 bytes");
LUMASCAN_STATIC_ASSERT(sizeof(EDGE_DATA) == 12, "EDGE_DATA is 12 bytes");
LUMASCAN_STATIC_ASSERT(sizeof(COLOR_MATRIX) == 48, "COLOR_MATRIX is 48 bytes");
#undef LUMASCAN_STATIC_ASSERT

LUMASCAN_API uint8_t CheckNVMData(NVM_INIT_RECORD* record);
LUMASCAN_API uint8_t CheckPushButton(uint16_t* value);
LUMASCAN_API uint8_t DetectFirmwareStatus(FIRMWARE_STATUS* status);
LUMASCAN_API uint8_t DetectOtherAccessories(uint8_t* buffer, uint16_t size);
LUMASCAN_API uint8_t DoCalibration(uint8_t first, uint8_t second, uint8_t third);
LUMASCAN_API void DoCancel(void);
LUMASCAN_API uint8_t DoHousekeeping(uint32_t value);
LUMASCAN_API uint8_t DoPaperFeed(void);
LUMASCAN_API uint8_t DownLoadFirmware(uint32_t unused);
LUMASCAN_API uint8_t FlatbedTransLightSwitch(uint8_t mode);
LUMASCAN_API uint8_t GetADFStatus(uint8_t* status);
LUMASCAN_API uint8_t GetAdjEdgeData(uint16_t* first, uint16_t* second);
LUMASCAN_API uint8_t GetBackgroundRaster(uint8_t* buffer, uint32_t size);
LUMASCAN_API uint8_t GetColorMatrix(COLOR_MATRIX* matrix);
LUMASCAN_API uint8_t GetControlPanelParm(uint8_t index, uint8_t* value);
LUMASCAN_API uint8_t GetEOPStatus(void);
LUMASCAN_API uint8_t GetEOPStatusEx(uint32_t value);
LUMASCAN_API uint8_t GetFirmwareVersion(FIRMWARE_VERSION* version);
LUMASCAN_API uint8_t GetImageVerticalMag(uint32_t* value);
LUMASCAN_API uint8_t GetImgSkewDegree(uint32_t* first, uint32_t* second);
/* text: LUMASCAN_LCD_TEXT_LENGTH bytes, the two display lines, each ending in a NUL, the first
 * at byte 0 and the second at byte 17 (second family only). */
#define LUMASCAN_LCD_TEXT_LENGTH 34
LUMASCAN_API uint8_t GetLCDText(char* text);
LUMASCAN_API uint8_t GetLCD_String(char* text, uint8_t* length);
LUMASCAN_API uint8_t GetLightStatus(uint8_t* state);
LUMASCAN_API uint8_t GetRawDataInfo(RAW_DATA_INFO* info);
LUMASCAN_API uint8_t GetScannerAbility(SCANNER_ABILITY* ability);
LUMASCAN_API uint8_t GetScannerAbilityEx(SCANNER_ABILITY_EX* ability);
LUMASCAN_API uint8_t GetScannerStatus(uint8_t* s1, uint8_t* s2, uint8_t* s3, uint8_t* status);
LUMASCAN_API uint8_t GetScannerStatusEx(uint8_t* s1, uint8_t* s2, uint8_t* s3, uint32_t* status);
LUMASCAN_API uint8_t InitialButton(BUTTON_INFO* info);
LUMASCAN_API uint8_t InitializeDriver(void);
LUMASCAN_API uint8_t InitializeNVM(NVM_INIT_RECORD* record);
LUMASCAN_API uint8_t InitializeScanner(void);
LUMASCAN_API uint8_t LampOff(void);
LUMASCAN_API uint8_t LampOn(void);
LUMASCAN_API uint8_t ReadAppList(uint32_t* count);
LUMASCAN_API uint8_t ReadAsicRegister(uint16_t address, uint8_t* value);
LUMASCAN_API uint8_t ReadCaliFormat(uint8_t* format);
LUMASCAN_API uint8_t ReadEdgeData(EDGE_DATA* data, uint8_t source);
LUMASCAN_API uint8_t ReadFlashRAMData(uint8_t* buffer, uint32_t size, uint8_t region);
LUMASCAN_API uint8_t ReadFlashRAMInfo(FLASH_INFO* info);
LUMASCAN_API uint8_t ReadLcdInformation(LCD_INFO* info);
LUMASCAN_API uint8_t ReadNVMData(NVM_DATA* data);
LUMASCAN_API uint8_t ReadNVRAM(uint8_t* buffer, uint32_t length);
LUMASCAN_API uint8_t ReadNVRAMData(uint16_t address, uint16_t length, uint8_t* buffer);
LUMASCAN_API uint8_t ReadPRNURaw(uint8_t* buffer, uint32_t* length);
LUMASCAN_API uint8_t ReadPrintableArea(PRINTABLE_AREA* area);
LUMASCAN_API uint8_t ReadPushButton(uint32_t unused);
LUMASCAN_API uint8_t ReadScan(uint32_t reserved, uint8_t* buffer, uint32_t size);
LUMASCAN_API uint8_t ReadScanEx(uint32_t value);
LUMASCAN_API uint8_t ResetPushButton(void);
LUMASCAN_API uint8_t ResetScanner(uint32_t unused);
LUMASCAN_API uint8_t SaveFirmDebug(void);
LUMASCAN_API uint8_t SendAppList(uint32_t value);
LUMASCAN_API uint8_t SendApplistAndCheckSum(uint16_t length, const uint8_t* data);
LUMASCAN_API uint8_t SendApplistKey(void);
LUMASCAN_API uint8_t SendAsicRegister(uint16_t address, uint8_t value);
LUMASCAN_API uint8_t SendButtonID(uint16_t id);
LUMASCAN_API uint8_t SendEdgeData(EDGE_DATA* data, uint8_t source);
LUMASCAN_API uint8_t SendPrintableArea(PRINTABLE_AREA* area);
LUMASCAN_API uint8_t SendRawDataControl(const RAW_DATA_CONTROL* control);
LUMASCAN_API uint8_t SendRegisterInfoStatus(uint8_t* record);
LUMASCAN_API uint8_t SetAdjEdgeData(uint16_t first, uint16_t second);
LUMASCAN_API uint8_t SetColorMatrix(COLOR_MATRIX* matrix);
LUMASCAN_API uint8_t SetControlPanelParm(uint8_t index, uint8_t value);
LUMASCAN_API uint8_t SetConvolution(uint8_t first, uint8_t second, uint8_t third, uint8_t fourth,
                                    uint8_t fifth, uint8_t sixth);
LUMASCAN_API uint8_t SetGamma16BitTable(const uint8_t* table, uint8_t channel, uint16_t unused);
LUMASCAN_API uint8_t SetGammaTable(const uint8_t* table, uint8_t channel, uint16_t length);
LUMASCAN_API uint8_t SetImageVerticalMag(uint32_t value);
LUMASCAN_API uint8_t SetImgSkewDegree(uint32_t first, uint32_t second);
LUMASCAN_API uint8_t SetLCD_String(const char* text, uint8_t length);
LUMASCAN_API uint8_t SetMemberOfStructure(uint32_t first, uint32_t second, uint8_t* structures,
                                          uint32_t fourth, uint32_t fifth);
LUMASCAN_API uint8_t SetPowerSaveTime(uint16_t time);
LUMASCAN_API uint8_t SetPrintPortMode(uint8_t mode);
LUMASCAN_API uint8_t SetRepairValueToNVRam(NVM_INIT_RECORD* record);
LUMASCAN_API uint8_t SetScanParameter(SCAN_PARAMETER* parameter);
LUMASCAN_API uint8_t SetSimulatePushButton(PANEL_KEY_REQUEST* request);
LUMASCAN_API uint8_t SetSpeedMode(uint8_t mode);
LUMASCAN_API uint8_t ShadingCalibration(uint8_t mode);
LUMASCAN_API uint8_t SlowDownScanSpeed(void);
LUMASCAN_API uint8_t SpeedUpScanSpeed(void);
LUMASCAN_API uint8_t StartScan(void);
LUMASCAN_API uint8_t StartScanJob(void);
LUMASCAN_API uint8_t StopScan(void);
LUMASCAN_API uint8_t StopScanJob(void);
LUMASCAN_API uint8_t SwitchStrip(uint16_t strip);
LUMASCAN_API uint8_t TerminateDriver(void);
LUMASCAN_API uint8_t TestNVM(void);
LUMASCAN_API uint8_t TruncateScanLength(uint16_t length);
LUMASCAN_API uint8_t TuneScanLength(uint16_t first, uint16_t second, uint8_t third);
LUMASCAN_API uint8_t WriteAsicRegister(uint16_t address, uint8_t value);
LUMASCAN_API uint8_t WriteFlashRAMData(const uint8_t* data, uint32_t size, uint8_t region);
LUMASCAN_API uint8_t WriteNVMData(uint32_t unused);

#ifdef __cplusplus
}
#endif

#endif /* LUMASCAN_H */
