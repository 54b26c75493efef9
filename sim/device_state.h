// What the simulated device knows and remembers: its identity and, as the command sets grow,
// its flash, memory and settings. Command sets read and change it under the device's lock.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/device_file.h"
#include "sim/scanner_state.h"
#include "sim/sense.h"

namespace mfp::sim {

inline constexpr std::size_t kInquiryLength = 96;
inline constexpr std::size_t kVersionTextCount = 4;
inline constexpr std::size_t kVersionFieldLength = 64;

inline constexpr std::size_t kFlashRegionCount = 8;
inline constexpr std::uint32_t kDefaultFirmwareRegionSize = 0x80000;

// The flash: numbered regions 1 to 8 (region 2 holds the firmware, region 3 the calibration
// data) and the firmware in effect, which changes only when a complete image with a matching
// checksum has arrived.
struct FlashState {
    std::uint8_t bytesPerUnit = 1;
    std::uint8_t ability1 = 0x01;
    // The sizes the device reports, region n at [n - 1]; region 3 as the device reports it,
    // which need not agree with the calibration format.
    std::array<std::uint32_t, kFlashRegionCount> reportedSizes{};
    std::array<std::vector<std::uint8_t>, kFlashRegionCount> regions;  // contents
    std::uint16_t calibrationCount = 2592;
    std::uint8_t calibrationMultiplier = 2;
    std::uint8_t calibrationLines = 3;  // byte 3 of the format: lines of raw data in region 3
    // Bytes 1-2 of the firmware status (most significant first): the first pixel of the raw
    // data that the host's measurement evaluates.
    std::uint16_t rawFirstPixel = 0;

    std::vector<std::uint8_t> activeFirmware;  // the image in effect
    bool acceptsDownload = true;               // firmware status byte 0
    bool needsRecovery = false;                // an image write was cut off
    bool rejectNextFirmware = false;           // the next install fails its checksum test
    unsigned installs = 0;

    // The streamed transfer in progress: reads and writes continue where the previous command
    // of the same kind on the same region stopped.
    enum class Stream { None, Read, Write };
    Stream stream = Stream::None;
    int streamRegion = 0;
    std::size_t streamPosition = 0;
    std::vector<std::uint8_t> checksumBytes;  // after a whole firmware region
};

inline constexpr std::size_t kUserSettingsRecordLength = 277;
inline constexpr std::size_t kNvramImageLength = 89;
inline constexpr std::size_t kEngineParameterLength = 96;

// The controller side of the models with a settings channel (products 0x0335 and 0x0336): the
// user settings record, identity data, counters and the service values sent to it.
struct ControllerState {
    bool present = false;  // the model has a settings channel
    std::array<std::uint8_t, kUserSettingsRecordLength> userSettings{};
    std::array<std::uint8_t, kUserSettingsRecordLength> factorySettings{};
    std::string engineVersion;  // at most 16 characters
    std::string serialNumber;   // at most 10 characters
    std::uint32_t pageCounter = 0;
    std::uint8_t tonerInstallMode = 0;
    std::uint8_t factoryTonerInstallMode = 0;
    std::array<std::uint8_t, kNvramImageLength> nvramImage{};
    std::array<std::uint8_t, kEngineParameterLength> engineParameters{};

    // The newest service sends (at most kSendsKept), in order: data-type code, parameter and
    // the first kSendBytesKept bytes of the data.
    static constexpr std::size_t kSendsKept = 256;
    static constexpr std::size_t kSendBytesKept = 4096;
    struct Send {
        std::uint8_t code;
        std::uint16_t parameter;
        std::vector<std::uint8_t> data;
    };
    std::vector<Send> sends;
};

inline constexpr std::size_t kLcdInformationLength = 32;
inline constexpr std::size_t kPanelInformationLength = 40;
inline constexpr std::size_t kLcdLineLength = 16;
// Recorders keep this many entries at most (the oldest are dropped).
inline constexpr std::size_t kRecorderCapacity = 4096;

// The operator panel: the three panel parameters and the LCD text the device keeps in flash, the
// LCD information and the power-save time; for the second family the panel information table,
// the two LCD lines, and what was pressed. (Lamp, accessories and feeder: ScannerState.)
struct PanelState {
    std::array<std::uint8_t, 3> parameters{};  // panel parameters 0, 1 and 2
    std::vector<std::uint8_t> lcdText;          // the text of the last panel write with a text
    std::array<std::uint8_t, kLcdInformationLength> lcdInformation{};
    std::uint16_t powerSaveTime = 0;
    unsigned paperFeeds = 0;

    // Second family.
    std::array<std::uint8_t, kPanelInformationLength> panelInformation{};
    std::array<std::string, 2> lcdLines;  // at most 16 characters each
    unsigned panelInformationReads = 0;
    std::vector<std::uint16_t> keys;       // PANEL KEY codes, in order
    std::vector<std::uint16_t> buttonIds;  // BUTTON ID values, in order
};

// The service side: colour matrix words, controller-chip registers, the application list, the
// firmware's debug log, and the second family's printable area as last sent.
struct ServiceState {
    std::array<std::uint16_t, 9> colorMatrix{};  // as the device holds them
    std::vector<std::uint8_t> asicRegisters = std::vector<std::uint8_t>(0x10000, 0);
    std::uint16_t appListCount = 0;
    std::vector<std::uint16_t> appListValues;  // APP LIST VALUE sends, in order
    std::vector<std::uint8_t> appListData;     // the last APP LIST DATA
    unsigned keysAccepted = 0;
    unsigned keysRefused = 0;
    std::vector<std::uint8_t> debugLog;  // flash region 8; empty: no log
    // The log's size as the flash information reports it, when not 0: a device that names a
    // longer log than it holds (the driver must not take that size on trust).
    std::uint32_t debugLogReportedLength = 0;
    std::array<std::uint8_t, 12> printableArea{};  // the last area sent, as sent
};

inline constexpr std::size_t kNvramSize = 2048;
inline constexpr std::uint16_t kNvramWriteEnableAddress = 0x2EF;

// The 2048 bytes of non-volatile memory and the address pointer of its commands.
struct NvramState {
    std::array<std::uint8_t, kNvramSize> bytes{};
    std::uint16_t address = 0;  // set by SET NVRAM ADDRESS; reads and writes start here
    // Products 0x0335 and 0x0336 take writes only while byte 0x2EF is non-zero (a write of that
    // one byte is always taken).
    bool honoursWriteEnable = false;
    // Bits that keep their value whatever is written (address -> mask): a cell that reads back
    // differently from what was written.
    std::map<std::uint16_t, std::uint8_t> stuckBits;
    std::string file;  // where the memory is kept between runs; empty: nowhere
    unsigned refusedWrites = 0;
};

// The sensor calibration: the shading format, the dark and white calibration lines the device
// scans from its strip, and every table the host sent (gains, offsets, gamma, filter, raw-scan
// setup and head moves), kept so that a test can check what the device received.
struct CalibrationState {
    std::uint16_t pixels = 8;           // P: sensor elements per channel
    std::uint8_t sampleSize = 2;        // 1: 8-bit samples, anything else 16-bit
    std::uint8_t lines = 6;             // calibration lines (single-channel lines for colour)
    bool needed = true;                 // false: format byte 4 is 3, no calibration needed
    std::uint8_t flags = 0x04;          // format byte 5
    std::array<std::uint16_t, 3> whiteLimit{0x03C0, 0x03C0, 0x03C0};
    std::array<std::uint16_t, 3> darkLimit{0x0004, 0x0004, 0x0004};
    // Served as they stand when not empty (cut or padded with 0 to the length asked); else the
    // device makes lines of its own (docs/simulated-device.md).
    std::vector<std::uint8_t> darkLines;
    std::vector<std::uint8_t> grayWhiteLines;
    std::vector<std::uint8_t> colourWhiteLines;

    struct Received {
        std::uint8_t code;        // SEND data-type code
        std::uint16_t qualifier;  // bytes 4-5
        std::vector<std::uint8_t> data;
    };
    std::vector<Received> received;  // oldest first, at most kMaxReceivedTables
};

inline constexpr std::size_t kMaxReceivedTables = 256;

struct DeviceState {
    int index = 0;  // device file number
    platform::UsbDeviceDescriptor descriptor;
    std::array<std::uint8_t, kInquiryLength> inquiry{};
    // The controller's version texts (READ type 0x52): the first is the controller firmware
    // version, a decimal number such as "1.50".
    std::array<std::string, kVersionTextCount> versionTexts;
    Sense pendingSense;  // reported by the next REQUEST SENSE, then cleared
    bool ready = true;   // TEST UNIT READY answers GOOD
    FlashState flash;
    ControllerState controller;
    NvramState nvram;
    PanelState panel;
    ServiceState service;
    ScannerState scanner;
    CalibrationState calibration;
};

}  // namespace mfp::sim
