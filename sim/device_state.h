// What the simulated device knows and remembers: its identity and, as the command sets grow,
// its flash, memory and settings. Command sets read and change it under the device's lock.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/device_file.h"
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
};

}  // namespace mfp::sim
