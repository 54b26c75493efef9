// Scan parameters: the feeder and lamp checks, the hardware resolution and the device
// geometry worked out from the caller's record, the scan window sent to the device, the lamp
// state, and the speed flag of the scan command.
#include <cstddef>
#include <cstring>
#include <span>

#include "common/model_table.h"
#include "driver/device/mfp_scanner.h"
#include "driver/records/scan_records.h"
#include "driver/result_codes.h"
#include "driver/scan_window.h"
#include "driver/scratch_block.h"
#include "driver/transport/debug_trace.h"
#include "platform/clock.h"

namespace lumascan {

namespace {

constexpr std::uint8_t kLightStatusType = 0xA0;

// Waits that belong to the exchange with the device: the feeder and the lamp need time
// between two commands, and the device needs a second before it takes a new window.
constexpr std::uint32_t kFeederWaitMs = 500;
constexpr std::uint32_t kLampWaitMs = 500;
constexpr std::uint32_t kWindowWaitMs = 1000;

// Lamp states of the light status byte.
constexpr std::uint8_t kLampOff = 0;
constexpr std::uint8_t kLampWarmingUp = 2;

constexpr std::uint8_t kFeederScan = 1;
constexpr std::uint8_t kFeederOrDuplexScanA = 4;
constexpr std::uint8_t kFeederOrDuplexScanB = 5;
// The scan method the device object holds between jobs; also the one that sets window
// byte 49 bit 7.
constexpr std::uint16_t kScanMethodBetweenJobs = 2;

// INQUIRY bytes that give the alignment unit of the device pixels per image mode.
constexpr std::size_t kGrayAlignmentByte = 55;
constexpr std::size_t kColourAlignmentByte = 54;
constexpr std::size_t kThresholdAlignmentByte = 57;
constexpr std::size_t kHalftoneAlignmentByte = 58;

// Where the extended ability record keeps what the window needs.
constexpr std::size_t kAbilityCapabilityOffset = 68;
constexpr std::uint32_t kCapabilityGainWords = 0x02;
constexpr std::size_t kAbilityDitherCountOffset = 106;

constexpr std::uint16_t kNeutralGain = 100;

// The SET WINDOW command and the scratch block its data are laid out in.
constexpr std::uint8_t kSetWindow[10] = {0x24, 0, 0, 0, 0, 0, 0, 0, kScanWindowDataLength, 0};
constexpr std::size_t kWindowScratchLength = 80;

// The resolution the device scans at: the feeder scans at 150 dpi, except gray on the products
// whose feeder scans it at 300; the flatbed at the next hardware resolution at or above the one
// asked for.
std::uint16_t hardwareResolution(const SCAN_PARAMETER& parameter, std::uint16_t imageMode,
                                 std::uint16_t productId) {
    if (parameter.ScanMethod == kFeederScan) {
        const bool grayFeederAt300 =
            mfp::models::hasTrait(productId, &mfp::models::Model::feederGrayAt300) &&
            imageMode <= 2 && parameter.XRes > 150;
        return grayFeederAt300 ? 300 : 150;
    }
    if (parameter.XRes > 300) {
        return 600;
    }
    if (parameter.XRes > 200) {
        return 300;
    }
    if (parameter.XRes > 150) {
        return 200;
    }
    return 150;
}

std::size_t alignmentByte(std::uint16_t imageMode) {
    switch (imageMode) {
        case 0: return kThresholdAlignmentByte;
        case 1: return kHalftoneAlignmentByte;
        case 2: return kGrayAlignmentByte;
        default: return kColourAlignmentByte;
    }
}

// Window byte 42 channel bits for a gray scan, by ColorFilter.
std::uint8_t grayChannelBits(std::uint8_t colorFilter) {
    switch (colorFilter) {
        case 0: return 0x30;
        case 1: return 0x08;
        case 2: return 0x10;
        case 3: return 0x18;
        default: return 0;
    }
}

}  // namespace

std::uint8_t CMfpScanner::SetScanParameter(SCAN_PARAMETER* parameter) {
    if (parameter == nullptr) {
        return 0;
    }
    DEVICE_EXTENSION& extension = gDeviceExtension;
    if (extension.blForceFilterZero != 0) {
        parameter->ColorFilter = 0;
    }
    extension.blColorMatrixSet = 0;
    std::memcpy(&extension.CurrentParameters, parameter, sizeof(SCAN_PARAMETER));
    extension.pCurrentParameters = &extension.CurrentParameters;
    const SCAN_PARAMETER& current = extension.CurrentParameters;

    if (current.ScanMethod == kFeederScan) {
        mfp::platform::sleepMs(kFeederWaitMs);
        std::uint8_t feederStatus = 0;
        // Through the operation table: the panel operations define the feeder status query.
        if (GetADFStatus(&feederStatus) == 0) {
            return 0;
        }
        if (feederStatus == 0) {
            byErrorCode = result::kRequestRefused;  // no paper in the feeder
            return 0;
        }
    }

    mfp::platform::sleepMs(kLampWaitMs);
    std::uint8_t lamp = 0;
    if (GetLightStatus(&lamp) == 0) {
        byErrorCode = result::kUnexpectedStatus;  // the lamp status did not come
        return 0;
    }
    if (lamp == kLampOff || lamp == kLampWarmingUp) {
        if (lamp == kLampOff) {
            LampOn();  // the caller retries once the lamp has warmed up
        }
        byErrorCode = result::kLampNotReady;
        DebugTrace(this, "SetScanParameter::GetLightStatus fail, need to wait scanner warmup\n");
        return 0;
    }

    // The device always scans at least 8-bit gray; bilevel output is made by the driver.
    if (current.ImageType < 2) {
        extension.wImageMode = 2;
        extension.byDeviceBitsPerPixel = 8;
    } else {
        extension.wImageMode = current.ImageType;
        extension.byDeviceBitsPerPixel = current.BitsPerPixel;
    }
    extension.wScanMethod = current.ScanMethod;
    extension.blHighSpeed = 0;

    const std::uint16_t resolution = hardwareResolution(current, extension.wImageMode,
                                                        m_UsbProductId);
    extension.wScanResolution = resolution;

    // Resolutions and the alignment unit divide below: a record or a device that gives 0
    // (or no INQUIRY data yet) is refused without a device command.
    const std::uint8_t unit =
        pInquiry ? pInquiry[alignmentByte(extension.wImageMode)] : std::uint8_t{0};
    const bool widthGivesPixels = (current.ParamFlags & kParamFlagWidthGivesPixels) != 0;
    if (unit == 0 || current.YRes == 0 || (!widthGivesPixels && current.XRes == 0)) {
        return 0;
    }
    // Bilevel lines are packed in place from the device's 8-bit lines: a caller's line of more
    // than 8 bits per pixel would be longer than the line it is packed from, and ReadScan would
    // write and read past the driver buffer.
    if (current.ImageType < 2 && current.BitsPerPixel > 8) {
        return 0;
    }
    // Gray and colour lines are handled in whole bytes per pixel, as the device sends them: a
    // depth that is no whole number of bytes would make lines shorter than their pixels.
    if (current.ImageType >= 2 && (current.BitsPerPixel == 0 || current.BitsPerPixel % 8 != 0)) {
        return 0;
    }

    std::uint32_t pixels = widthGivesPixels
                               ? std::uint32_t{current.Width} * resolution / 300
                               : std::uint32_t{current.PixelsPerLine} * resolution / current.XRes;
    const std::uint32_t lines = std::uint32_t{current.LinesPerImage} * resolution / current.YRes;
    extension.dwPadPixels = 0;
    if (pixels % unit != 0) {
        const std::uint32_t aligned = (pixels / unit + 1) * unit;
        extension.dwPadPixels = aligned - pixels;
        pixels = aligned;
    }
    // The device pixels and lines are 16-bit fields of the scan state: a record that asks
    // for more (a caller's resolution below the hardware resolution, with the longest lines)
    // would scan a wrapped, wrong image. Refused as the device refuses a window field.
    if (pixels > 0xFFFF || lines > 0xFFFF) {
        byErrorCode = result::kInvalidParameterValue;
        dwErrorCode = result::kExtendedInvalidRequest;
        DebugTrace(this, "SetScanParameter: %u device pixels, %u device lines do not fit\n",
                   static_cast<unsigned>(pixels), static_cast<unsigned>(lines));
        return 0;
    }
    extension.wDevicePixels = static_cast<std::uint16_t>(pixels);
    extension.wDeviceLines = static_cast<std::uint16_t>(lines);

    extension.dwScaledLineBytes =
        std::uint32_t{current.PixelsPerLine} * extension.byDeviceBitsPerPixel / 8;
    extension.dwUserLineBytes = std::uint32_t{current.PixelsPerLine} * current.BitsPerPixel / 8;
    extension.dwDeviceLineBytes =
        std::uint32_t{extension.wDevicePixels} * extension.byDeviceBitsPerPixel / 8;
    if (extension.dwDeviceLineBytes == 0) {
        return 0;
    }

    mfp::platform::sleepMs(kWindowWaitMs);
    return SendScanWindow();
}

std::uint8_t CMfpScanner::SendScanWindow() {
    const DEVICE_EXTENSION& extension = gDeviceExtension;
    const SCAN_PARAMETER& current = extension.CurrentParameters;
    const auto* ability = reinterpret_cast<const std::uint8_t*>(&AbilityExCopy);

    std::uint32_t capabilities = 0;
    std::memcpy(&capabilities, ability + kAbilityCapabilityOffset, sizeof capabilities);
    std::uint16_t gains[3] = {kNeutralGain, kNeutralGain, kNeutralGain};
    if ((current.ParamFlags & kParamFlagSendChannelGain) != 0 &&
        (capabilities & kCapabilityGainWords) != 0) {
        std::memcpy(gains, reinterpret_cast<const std::uint8_t*>(&current) +
                               offsetof(SCAN_PARAMETER, ChannelGain),
                    sizeof gains);
    }

    std::uint8_t composition = 0;
    switch (extension.wImageMode) {
        case 0: composition = 0; break;
        case 1: composition = 1; break;
        case 2:
        case 3: composition = 2; break;
        case 4: composition = 5; break;
        default:
            byErrorCode = result::kInvalidFieldInCommand;
            return 0;
    }

    std::uint16_t halftone = 0xFFFF;
    if (composition == 0) {
        halftone = 0;  // pattern 1, carried as the pattern minus 1
    } else if (composition == 1) {
        const std::uint8_t patternCount = ability[kAbilityDitherCountOffset];
        std::uint32_t pattern = current.HalftonePattern;
        if (pattern == 0 || pattern > patternCount) {
            pattern = patternCount + 1u;
        }
        halftone = static_cast<std::uint16_t>(pattern - 1);
    }

    const std::uint16_t resolution = extension.wScanResolution;
    std::uint32_t deviceLines = (std::uint32_t{current.Length} + 6) * resolution / 300;
    if (current.ScanMethod == kFeederOrDuplexScanA) {
        deviceLines *= 2;
    }
    // The record's word is in host order and unaligned.
    std::uint16_t word34 = 0;
    std::memcpy(
        &word34,
        reinterpret_cast<const std::uint8_t*>(&current) + offsetof(SCAN_PARAMETER, WindowWord34),
        sizeof word34);
    std::uint8_t options = 0x40 | current.WindowOptions;
    if (current.ScanMethod == kFeederScan || current.ScanMethod == kFeederOrDuplexScanA ||
        current.ScanMethod == kFeederOrDuplexScanB) {
        options |= 0x80;
    }
    options |= extension.wImageMode == 4 ? 0x20 : grayChannelBits(current.ColorFilter);
    std::uint8_t methodFlags = extension.wScanMethod == kScanMethodBetweenJobs ? 0x80 : 0;
    if ((current.ParamFlags & kParamFlagWindowByte49Bit2) != 0) {
        methodFlags |= 0x04;
    }

    const ScanWindow window{
        .xResolution = resolution,
        .yResolution = resolution,
        .upperLeftX = std::uint32_t{current.Left} * 4,
        .upperLeftY = std::uint32_t{current.Top} * 4,
        .width = std::uint32_t{extension.wDevicePixels} * 300 / resolution * 4,
        .length = std::uint32_t{current.Length} * 4 + 24,
        .brightness = static_cast<std::uint8_t>(current.Brightness + 128),
        .threshold = 128,
        .contrast = static_cast<std::uint8_t>(current.Contrast + 128),
        .imageComposition = composition,
        .bitsPerPixel = static_cast<std::uint8_t>(
            extension.byDeviceBitsPerPixel == 16 || extension.byDeviceBitsPerPixel == 48 ? 12 : 8),
        .halftonePattern = halftone,
        .reverseAndPadding = static_cast<std::uint8_t>(current.Invert != 0 ? 0x83 : 0x03),
        .word34 = word34,
        .deviceByte40 = 0xFF,
        .deviceByte41 = 0x14,
        .scanOptions = options,
        .deviceByte43 = current.WindowByte43,
        .deviceByte44 = current.WindowByte44,
        .lineBytes = extension.dwDeviceLineBytes,
        .lineCount = deviceLines,
        .methodFlags = methodFlags,
        .channelGain = {gains[0], gains[1], gains[2]},
        .feederFlags = static_cast<std::uint8_t>(current.ScanMethod == kFeederOrDuplexScanB   ? 0x08
                                                 : current.ScanMethod == kFeederOrDuplexScanA ? 0x10
                                                                                              : 0),
        .deviceByte61 = current.WindowByte61,
    };

    const ScratchBlock<> block(kWindowScratchLength);
    if (!block) {
        byErrorCode = result::kNoScratchBlock;
        return 0;
    }
    EncodeScanWindow(
        window, std::span<std::uint8_t, kScanWindowDataLength>(block.get(), kScanWindowDataLength));
    // A window the device did not take would have the page scanned with the one before.
    const std::uint8_t code = KeepTransferResult(CarryOutStateCommand([&] {
        return OutWithIntermediateData(kSetWindow, sizeof kSetWindow, block.get(),
                                       kScanWindowDataLength);
    }));
    return code == 0 ? 1 : 0;
}

std::uint8_t CMfpScanner::GetLightStatus(std::uint8_t* state) {
    const std::uint32_t length = 1;
    return KeepTransferResult(ReadData(kLightStatusType, &length, 0, state)) == 0 ? 1 : 0;
}

std::uint8_t CMfpScanner::SetSpeedMode(std::uint8_t mode) {
    gDeviceExtension.blHighSpeed = mode == 1 ? 1 : 0;
    return 1;
}

std::uint8_t CMfpScanner::SpeedUpScanSpeed() {
    return 0;
}

std::uint8_t CMfpScanner::SlowDownScanSpeed() {
    return 0;
}

}  // namespace lumascan
