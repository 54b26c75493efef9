// Operator panel, buttons, LCD, lamp and power: the panel parameters and LCD text kept in the
// device's flash, the accessory and feeder answers, the lamp, the power-save time and the paper
// feed; for the second family the panel information, its LCD lines, the button id and the
// played sequence of panel keys.
#include <cstddef>
#include <cstring>

#include "common/byte_order.h"
#include "common/model_table.h"
#include "driver/device/mfp_scanner.h"
#include "driver/device/mfp_scanner2.h"
#include "driver/exports/frame.h"
#include "driver/records/identification_records.h"
#include "driver/records/panel_records.h"
#include "driver/result_codes.h"
#include "driver/scratch_block.h"
#include "driver/transport/debug_trace.h"

namespace lumascan {

namespace {

constexpr std::uint8_t kAccessoryType = 0x64;
constexpr std::uint8_t kFlashInfoType = 0x6A;
constexpr std::uint8_t kFlashAreaType = 0x6B;
constexpr std::uint8_t kPanelInfoType = 0x6D;
constexpr std::uint8_t kPanelTextType = 0x6E;  // also the button id and the panel keys
constexpr std::uint8_t kPanelWriteType = 0x86;
constexpr std::uint8_t kLampType = 0xA0;
constexpr std::uint8_t kPowerSaveType = 0xA2;
constexpr std::uint8_t kLcdInformationType = 0xC1;

constexpr std::uint32_t kFlashInfoLength = 40;
constexpr std::uint32_t kAccessoryLength = 8;
constexpr std::uint32_t kLcdInformationLength = 32;
constexpr std::uint32_t kPanelInfoLength = 40;
constexpr std::uint8_t kFlashAreaRegion = 2;
constexpr std::uint16_t kPanelWriteRegion = 0;
constexpr std::uint8_t kLcdInformationQualifier = 1;
constexpr std::uint8_t kPanelTextQualifier = 1;
constexpr std::uint8_t kButtonIdQualifier = 3;   // byte 3 of the block
constexpr std::uint16_t kPanelKeyQualifier = 3;  // byte 5 of the block

constexpr std::size_t kMaximumLcdText = 80;
constexpr std::size_t kPanelWriteHeader = 4;  // parameters 2, 1, 0 and the text length
constexpr std::uint8_t kKeepParameter = 0xFF;

constexpr std::uint8_t kLampOff = 0;
constexpr std::uint8_t kLampOn = 1;
constexpr std::uint8_t kTransparencyLampMode0 = 4;
constexpr std::uint8_t kTransparencyLampMode2 = 3;

constexpr std::uint32_t kOtherAccessories = 0x20;  // dwScanCaps
constexpr std::size_t kFeederBitsByte = 62;        // INQUIRY byte naming the feeder kinds
constexpr std::uint8_t kFeederBits = 0x04 | 0x10 | 0x20 | 0x40;

constexpr std::uint16_t kPushButtonAnswer = 0x0083;
constexpr std::uint32_t kButtonKind = 3;

constexpr std::uint8_t kTestUnitReady[6] = {0x00, 0, 0, 0, 0, 0};
constexpr std::uint8_t kPaperFeed[9] = {0x31, 0x02, 0, 0, 0, 0, 0, 0, 0};

// The keys of the panel as the device knows them.
constexpr std::uint16_t kKeyMenu = 0xFBF7;
constexpr std::uint16_t kKeyNext = 0xFBFB;
constexpr std::uint16_t kKeySelect = 0xFBFE;
constexpr std::uint16_t kKeyEnterService = 0xEFEF;
constexpr std::uint16_t kKeyLeaveService = 0xEFFB;
constexpr std::uint16_t kDigitKeys[10] = {0xF7F7, 0xF7FB, 0xF7FE, 0xF7EF, 0xFBDF,
                                          0xF7FD, 0xF7DF, 0xFBBF, 0xF77F, 0xF7BF};
constexpr std::uint8_t kPanelKeyRequest = 5;
// How often "next" is pressed to reach menu choice n (-1: no such choice) and sub-choice n.
constexpr int kMenuSteps[10] = {-1, 5, 0, 1, 6, -1, 2, 3, 4, 7};
constexpr int kSubChoiceSteps[4] = {-1, 0, 2, 1};

COLOR_MATRIX colorMatrix(const std::int32_t (&coefficients)[9]) {
    COLOR_MATRIX matrix{};
    matrix.wCount = 3;
    std::memcpy(matrix.alCoefficient, coefficients, sizeof coefficients);
    return matrix;
}

// A scratch block for the flash area, or null when there is no memory for it. The two flash
// sizes come from the device; a sum that does not fit in 32 bits, or beyond the largest area,
// counts as a block that cannot be had, so that the copy from offset A can never leave the
// block.
ScratchBlock<> flashAreaBlock(std::uint32_t first, std::uint32_t second) {
    const std::uint64_t size = std::uint64_t{first} + second;
    if (size > UINT32_MAX || size > kLargestFlashArea) {
        return {};
    }
    return ScratchBlock<>(static_cast<std::size_t>(size));
}

}  // namespace

// Colour: the device's colours pass unchanged.
COLOR_MATRIX IdentityColorMatrix() {
    return colorMatrix({10000, 0, 0, 0, 10000, 0, 0, 0, 10000});
}

// Grey: every output channel is the luminance of the three colours (weights 0.299, 0.587 and
// 0.114), so that a grey scan reads the same whichever channel the device takes.
COLOR_MATRIX GreyColorMatrix() {
    return colorMatrix({2990, 5870, 1140, 2990, 5870, 1140, 2990, 5870, 1140});
}

std::uint8_t CMfpScanner::ReadFlashSizes(std::uint32_t* first, std::uint32_t* second) {
    std::uint8_t info[kFlashInfoLength] = {};
    const std::uint32_t length = kFlashInfoLength;
    const std::uint8_t code = KeepTransferResult(ReadData(kFlashInfoType, &length, 0, info));
    *first = mfp::readBigEndian32(info + 2);
    *second = mfp::readBigEndian32(info + 6);
    return code;
}

std::uint8_t CMfpScanner::SendPanelWrite(const std::uint8_t* data, std::uint32_t length) {
    return KeepTransferResult(SendData(kPanelWriteType, kPanelWriteRegion, length, data));
}

std::uint8_t CMfpScanner::SetLCD_String(const char* text, std::uint8_t length) {
    ResultTrace trace(*this, __func__);
    if (length > kMaximumLcdText) {
        byErrorCode = result::kRequestRefused;
        return 0;
    }
    std::uint8_t data[kPanelWriteHeader + kMaximumLcdText] = {0x00, kKeepParameter, kKeepParameter,
                                                              length};
    if (length > 0) {
        std::memcpy(data + kPanelWriteHeader, text, length);
    }
    const std::uint8_t code = SendPanelWrite(data, kPanelWriteHeader + length);
    return code == 0 ? 1 : 0;
}

std::uint8_t CMfpScanner::GetLCD_String(char* text, std::uint8_t* length) {
    ResultTrace trace(*this, __func__);
    std::memset(text, 0, 4);
    std::uint32_t areaOffset = 0;
    std::uint32_t textLength = 0;
    if (ReadFlashSizes(&areaOffset, &textLength) != 0) {
        return 0;
    }
    if (*length < textLength) {
        return 0;
    }
    const auto block = flashAreaBlock(areaOffset, textLength);
    if (!block) {
        byErrorCode = result::kNoScratchBlock;
        dwErrorCode = result::kExtendedNoMemory;
        return 0;
    }
    const std::uint32_t areaLength = areaOffset + textLength;
    std::uint8_t result = 0;
    if (KeepTransferResult(ReadData(kFlashAreaType, &areaLength, kFlashAreaRegion, block.get())) ==
        0) {
        std::memset(text, 0, 4);
        std::memcpy(text, block.get() + areaOffset, textLength);
        *length = static_cast<std::uint8_t>(textLength);
        result = 1;
    }
    return result;
}

std::uint8_t CMfpScanner::SetControlPanelParm(std::uint8_t index, std::uint8_t value) {
    ResultTrace trace(*this, __func__);
    std::uint8_t data[3] = {kKeepParameter, kKeepParameter, kKeepParameter};
    if (index <= 2) {
        data[2 - index] = value;
    }
    const std::uint8_t code = SendPanelWrite(data, sizeof data);
    return code == 0 ? 1 : 0;
}

std::uint8_t CMfpScanner::GetControlPanelParm(std::uint8_t index, std::uint8_t* value) {
    ResultTrace trace(*this, __func__);
    if (gDeviceExtension.blColorMatrixSet == 0) {
        // The matrix of the image mode goes first; the stored record is sent as a copy because
        // SetColorMatrix may change the record it is given.
        const COLOR_MATRIX* stored = gDeviceExtension.wImageMode == 2   ? &abColorMatrixMode2
                                     : gDeviceExtension.wImageMode == 4 ? &abColorMatrixMode4
                                                                        : nullptr;
        if (stored != nullptr) {
            COLOR_MATRIX matrix = *stored;
            if (SetColorMatrix(&matrix) == 0) {
                return 0;
            }
        }
    }
    std::uint8_t result = 1;
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    if (ReadFlashSizes(&first, &second) != 0) {
        // The area read below still runs, with the sizes of the zeroed answer.
        result = 0;
        first = 0;
        second = 0;
    }
    const auto block = flashAreaBlock(first, second);
    if (!block) {
        byErrorCode = result::kNoScratchBlock;
        dwErrorCode = result::kExtendedNoMemory;
        return 0;
    }
    const std::uint32_t areaLength = first + second;
    if (KeepTransferResult(ReadData(kFlashAreaType, &areaLength, kFlashAreaRegion, block.get())) !=
        0) {
        result = 0;
    }
    if (result == 1 && index <= 2) {
        // Parameter n lies in byte 2 - n of the area. An area too short to hold it answers
        // nothing rather than a byte from beyond the device's data.
        if (2u - index < areaLength) {
            *value = block[2 - index];
        } else {
            result = 0;
        }
    }
    return result;
}

std::uint8_t CMfpScanner::ReadLcdInformation(LCD_INFO* info) {
    ResultTrace trace(*this, __func__);
    std::uint8_t answer[kLcdInformationLength] = {};
    const std::uint32_t length = kLcdInformationLength;
    if (KeepTransferResult(
            ReadData(kLcdInformationType, &length, kLcdInformationQualifier, answer)) != 0) {
        return 0;
    }
    info->byInfo0 = answer[0];
    info->byInfo1 = answer[1];
    info->wInfo2 = mfp::readBigEndian16(answer + 2);
    info->wInfo4 = mfp::readBigEndian16(answer + 4);
    info->byInfo6 = answer[6];
    info->byInfo7 = answer[7];
    return 1;
}

std::uint8_t CMfpScanner::DetectOtherAccessories(std::uint8_t* buffer, std::uint16_t size) {
    ResultTrace trace(*this, __func__);
    std::memset(buffer, 0, size);
    if ((dwScanCaps & kOtherAccessories) == 0) {
        return 1;
    }
    std::uint8_t answer[kAccessoryLength] = {};
    const std::uint32_t length = kAccessoryLength;
    if (KeepTransferResult(ReadData(kAccessoryType, &length, 0, answer)) != 0) {
        return 0;
    }
    // The caller's size is honoured: a buffer of fewer than two bytes gets only what fits.
    if (size > 0 && (answer[0] & 1) != 0) {
        buffer[0] |= 1;
    }
    if (size > 1 && (answer[1] & 1) != 0) {
        buffer[1] |= 1;
    }
    return 1;
}

std::uint8_t CMfpScanner::GetADFStatus(std::uint8_t* status) {
    ResultTrace trace(*this, __func__);
    if ((dwScanCaps & kOtherAccessories) != 0) {
        std::uint8_t accessories[kAccessoryLength] = {};
        if (DetectOtherAccessories(accessories, sizeof accessories) == 0) {
            return 0;
        }
        if (accessories[0] != 1) {
            *status = 0;
            return 1;
        }
    } else if (!pInquiry || (pInquiry[kFeederBitsByte] & kFeederBits) == 0) {
        // Without INQUIRY data (no InitializeScanner yet) nothing announces a feeder either.
        return 0;
    }

    std::uint8_t checkType = 0;
    // Inside a scan job, the products that keep a reservation for the job ask for the feeder
    // of a scan with method 0.
    if (gPerCallLock == 0 &&
        mfp::models::hasTrait(m_UsbProductId, &mfp::models::Model::reservesScanJob)) {
        checkType = gDeviceExtension.wScanMethod == 0 ? 2 : 0;
    }
    DebugTrace(this, "GetADFStatus::CheckType = %d.\n", checkType);
    const std::uint8_t feederStatus[6] = {0x08, 0, 0, checkType, 0x01, 0};
    std::uint8_t answer = 0;
    const std::uint8_t code = KeepTransferResult(
        InWithIntermediateDataChunked(feederStatus, sizeof feederStatus, &answer, 1));
    *status = answer;
    return code == 0 ? 1 : 0;
}

std::uint8_t CMfpScanner::FlatbedTransLightSwitch(std::uint8_t mode) {
    ResultTrace trace(*this, __func__);
    std::uint8_t accessories[kAccessoryLength] = {};
    if (DetectOtherAccessories(accessories, sizeof accessories) == 0 || accessories[1] != 1) {
        return 0;
    }
    std::uint8_t lamp = 0;
    if (mode == 0) {
        lamp = kTransparencyLampMode0;
    } else if (mode == 2) {
        lamp = kTransparencyLampMode2;
    } else {
        return 0;
    }
    const std::uint8_t code = KeepTransferResult(SendData(kLampType, 0, 1, &lamp));
    return code == 0 ? 1 : 0;
}

std::uint8_t CMfpScanner::LampOn() {
    ResultTrace trace(*this, __func__);
    const std::uint8_t lamp = kLampOn;
    std::uint8_t code = KeepTransferResult(SendData(kLampType, 0, 1, &lamp));
    if (code == 0) {
        code =
            KeepTransferResult(OutWithoutIntermediateData(kTestUnitReady, sizeof kTestUnitReady));
    }
    return code == 0 ? 1 : 0;
}

std::uint8_t CMfpScanner::LampOff() {
    ResultTrace trace(*this, __func__);
    const std::uint8_t lamp = kLampOff;
    const std::uint8_t code = KeepTransferResult(SendData(kLampType, 0, 1, &lamp));
    return code == 0 ? 1 : 0;
}

std::uint8_t CMfpScanner::SetPowerSaveTime(std::uint16_t time) {
    ResultTrace trace(*this, __func__);
    std::uint8_t data[2];
    mfp::writeBigEndian16(data, time);
    const std::uint8_t code = KeepTransferResult(SendData(kPowerSaveType, 0, sizeof data, data));
    return code == 0 ? 1 : 0;
}

std::uint8_t CMfpScanner::DoPaperFeed() {
    ResultTrace trace(*this, __func__);
    const std::uint8_t code =
        KeepTransferResult(OutWithoutIntermediateData(kPaperFeed, sizeof kPaperFeed));
    return code == 0 ? 1 : 0;
}

// The push buttons are not read from the device: these answers are fixed.
std::uint8_t CMfpScanner::CheckPushButton(std::uint16_t* value) {
    *value = kPushButtonAnswer;
    return 1;
}

std::uint8_t CMfpScanner::ReadPushButton(std::uint32_t /*unused*/) {
    return 1;
}

std::uint8_t CMfpScanner::ResetPushButton() {
    return 1;
}

std::uint8_t CMfpScanner::ResetScanner(std::uint32_t /*unused*/) {
    return 1;
}

std::uint8_t CMfpScanner::InitialButton(BUTTON_INFO* info) {
    SCANNER_ABILITY_EX ability{};
    const std::uint8_t result = GetScannerAbilityEx(&ability);
    info->dwButtonKind = kButtonKind;
    info->wButtonByte = ability.InqByte92;
    return result;
}

// ---- The second family's panel

bool CMfpScanner2::ReadPanelInfo() {
    if (blPanelInfoRead) {
        return true;
    }
    // The result of this read is tested, not kept in dwErrorCode.
    const std::uint32_t length = kPanelInfoLength;
    std::uint8_t answer[kPanelInfoLength] = {};
    if (ReadData(kPanelInfoType, &length, 0, answer) != 0) {
        return false;
    }
    std::memcpy(awPanelInfo, answer, sizeof answer);
    // Bytes 2 to 33: sixteen values, most significant byte first from the device.
    for (std::size_t word = 1; word <= kPanelInfoValues; ++word) {
        awPanelInfo[word] = mfp::Swap16(awPanelInfo[word]);
    }
    blPanelInfoRead = true;
    return true;
}

std::uint8_t CMfpScanner2::GetLCDText(char* text) {
    ResultTrace trace(*this, __func__);
    if (!ReadPanelInfo()) {
        return 0;
    }
    // The text's length is the device's word (up to 65535), and the caller gives no capacity:
    // its buffer is the record of two 17-byte lines. A panel that names a longer text would be
    // read past that record, so the call is refused before the text is asked for.
    const std::uint32_t length = PanelValue(kLcdTextLengthValue);
    if (length > kLcdTextRecordLength) {
        DebugTrace(this, "GetLCDText: a text of %u bytes does not fit the %u of the record\n",
                   static_cast<unsigned>(length), static_cast<unsigned>(kLcdTextRecordLength));
        byErrorCode = result::kRequestRefused;
        return 0;
    }
    const bool read = ReadData(kPanelTextType, &length, kPanelTextQualifier,
                               reinterpret_cast<std::uint8_t*>(text)) == 0;
    return read ? 1 : 0;
}

std::uint8_t CMfpScanner2::SendButtonID(std::uint16_t id) {
    ResultTrace trace(*this, __func__);
    if (!ReadPanelInfo()) {
        return 0;
    }
    std::uint8_t data[2];
    mfp::writeBigEndian16(data, id);
    const std::uint8_t code =
        KeepTransferResult(SendDataEx(kPanelTextType, kButtonIdQualifier, 0, sizeof data, data));
    return code == 0 ? 1 : 0;
}

std::uint8_t CMfpScanner2::SetSimulatePushButton(PANEL_KEY_REQUEST* request) {
    ResultTrace trace(*this, __func__);
    auto press = [this](std::uint16_t key, int times = 1) {
        std::uint8_t data[2];
        mfp::writeBigEndian16(data, key);
        for (int i = 0; i < times; ++i) {
            if (KeepTransferResult(
                    SendData(kPanelTextType, kPanelKeyQualifier, sizeof data, data)) != 0) {
                return false;
            }
        }
        return true;
    };
    auto refuse = [this] {
        byErrorCode = result::kRequestRefused;
        return std::uint8_t{0};
    };

    if (request->byRequestKind != kPanelKeyRequest) {
        return refuse();
    }
    // Into the service menu.
    if (!press(kKeyMenu) || !press(kKeyNext, 7) || !press(kKeySelect) || !press(kKeyNext, 4) ||
        !press(kKeySelect, 2) || !press(kKeyEnterService)) {
        return 0;
    }
    const std::uint8_t menuChoice = request->byMenuChoice;
    if (menuChoice != 0) {
        if (!press(kKeyMenu) || !press(kKeyNext, 6) || !press(kKeySelect) || !press(kKeyNext) ||
            !press(kKeySelect)) {
            return 0;
        }
        if (menuChoice > 9 || kMenuSteps[menuChoice] < 0) {
            return refuse();
        }
        if (!press(kKeyNext, kMenuSteps[menuChoice]) || !press(kKeySelect)) {
            return 0;
        }
        if (!press(kKeyMenu) || !press(kKeySelect) || !press(kKeyNext) || !press(kKeySelect)) {
            return 0;
        }
        const std::uint8_t subChoice = request->bySubChoice;
        if (subChoice > 3 || kSubChoiceSteps[subChoice] < 0) {
            return refuse();
        }
        if (!press(kKeyNext, kSubChoiceSteps[subChoice]) || !press(kKeySelect)) {
            return 0;
        }
    }
    // The value on the digit keys: its thousands and its hundreds, each only when it is a
    // single digit.
    const std::uint16_t value = request->wValue;
    for (const unsigned digit : {value / 1000u, value / 100u}) {
        if (digit <= 9 && !press(kDigitKeys[digit])) {
            return 0;
        }
    }
    if (!press(kKeyLeaveService)) {
        return 0;
    }
    return 1;
}

}  // namespace lumascan
