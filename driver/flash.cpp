// Flash memory and firmware download: the region sizes, reading and writing a region from its
// start in pieces of 0x8000 bytes, the firmware status, and the download of a firmware file
// from the system folder when it is newer than the device's firmware.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "common/byte_order.h"
#include "driver/device/mfp_scanner.h"
#include "driver/records/flash_records.h"
#include "driver/result_codes.h"
#include "driver/scratch_block.h"
#include "driver/transport/debug_trace.h"
#include "platform/folders.h"
#include "platform/profile_settings.h"

namespace lumascan {

namespace {

constexpr std::uint8_t kFlashInfoType = 0x6A;
constexpr std::uint8_t kRegionDataType = 0x6B;
constexpr std::uint8_t kCalibrationFormatType = 0x70;
constexpr std::uint8_t kCalibrationDataType = 0x71;
constexpr std::uint8_t kFlashWriteType = 0x86;
constexpr std::uint8_t kFirmwareType = 0x90;

constexpr std::uint32_t kFlashInfoLength = 40;
constexpr std::uint32_t kCalibrationFormatLength = 32;
constexpr std::uint32_t kFirmwareStatusLength = 8;
constexpr std::uint32_t kPiece = 0x8000;
constexpr std::uint8_t kRegionOne = 1;
constexpr std::uint8_t kCalibrationRegion = 3;
constexpr std::size_t kCalibrationSizeIndex = 2;
constexpr std::uint8_t kCalibrationSizeAbility = 0x04;
// Byte 16 of the raw-scan control record: the image mode of the raw scan (4 = colour).
constexpr std::size_t kRawImageModeOffset = 16;
constexpr std::uint8_t kColourRawImage = 4;

constexpr std::uint32_t kMaximumFirmwareFile = 0x80000;
constexpr std::uint32_t kChecksumLength = 4;
constexpr std::size_t kInquiryLength = 96;
constexpr std::size_t kVersionOffsetFromModel = 16;

constexpr std::uint8_t kTestUnitReady[6] = {0x00, 0, 0, 0, 0, 0};
constexpr std::uint8_t kInquiry[6] = {0x12, 0, 0, 0, kInquiryLength, 0};

// The model text of an INQUIRY record: bytes 16-31 without trailing spaces and NULs.
std::string modelText(const std::uint8_t* inquiry) {
    std::size_t length = 16;
    while (length > 0 && (inquiry[16 + length - 1] == ' ' || inquiry[16 + length - 1] == 0)) {
        --length;
    }
    return std::string(reinterpret_cast<const char*>(inquiry + 16), length);
}

// A model text names a file inside the system folder only when it is a plain name: the device's
// answer must not lead the driver to a file elsewhere.
bool isPlainFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." &&
           std::none_of(name.begin(), name.end(), [](char c) {
               return c == '/' || c == '\\' || std::iscntrl(static_cast<unsigned char>(c));
           });
}

// 100, 10 and 1 times the digits of "d.dd"; 0 when the second character is no point.
int versionNumber(const std::uint8_t text[4]) {
    if (text[1] != '.') {
        return 0;
    }
    return 100 * text[0] + 10 * text[2] + text[3] - 5328;
}

// The first offset where the model text (without its last character, letters compared without
// regard to case) stands in the file; the file size when it stands nowhere.
// ASCII case folding: the process's locale (a Turkish one under Qt) must not change a match.
std::uint8_t AsciiLower(std::uint8_t c) {
    return c >= 'A' && c <= 'Z' ? static_cast<std::uint8_t>(c + ('a' - 'A')) : c;
}

std::size_t findModel(const std::uint8_t* file, std::size_t size, const std::string& model) {
    const std::size_t compared = model.empty() ? 0 : model.size() - 1;
    for (std::size_t p = 0; p < size; ++p) {
        if (p + compared > size) {
            break;
        }
        const bool equal = std::equal(model.begin(), model.begin() + compared, file + p,
                                      [](char a, std::uint8_t b) {
                                          return AsciiLower(static_cast<std::uint8_t>(a)) ==
                                                 AsciiLower(b);
                                      });
        if (equal) {
            return p;
        }
    }
    return size;
}

}  // namespace

std::uint8_t CMfpScanner::ReadFlashRAMInfo(FLASH_INFO* info) {
    ResultTrace trace(*this, __func__);
    const std::uint32_t infoLength = kFlashInfoLength;
    if (KeepTransferResult(
            ReadData(kFlashInfoType, &infoLength, 0, reinterpret_cast<std::uint8_t*>(info))) != 0) {
        return 0;
    }
    // The record is packed and the caller's memory need not be aligned: the sizes are copied out
    // and back byte-wise.
    std::uint8_t* const sizesInRecord =
        reinterpret_cast<std::uint8_t*>(info) + offsetof(FLASH_INFO, FlashRamSize);
    std::uint32_t sizes[std::size(FLASH_INFO{}.FlashRamSize)];
    std::memcpy(sizes, sizesInRecord, sizeof sizes);
    for (std::uint32_t& size : sizes) {
        size = mfp::Swap32(size);
    }
    std::memcpy(sizesInRecord, sizes, sizeof sizes);
    dwCaliFlashSize = sizes[kCalibrationSizeIndex];

    std::uint8_t format[kCalibrationFormatLength] = {};
    const std::uint32_t formatLength = kCalibrationFormatLength;
    if (KeepTransferResult(ReadData(kCalibrationFormatType, &formatLength, 0, format)) != 0) {
        return 0;
    }
    info->Ability1 |= kCalibrationSizeAbility;
    // The calibration data take three bytes per pixel of the format's count and multiplier,
    // whatever size the device reports for the region.
    const std::uint32_t count = mfp::readBigEndian16(format);
    sizes[kCalibrationSizeIndex] = format[2] * 3u * count;
    std::memcpy(sizesInRecord, sizes, sizeof sizes);
    return 1;
}

std::uint8_t CMfpScanner::ReadFlashRAMData(std::uint8_t* buffer, std::uint32_t size,
                                           std::uint8_t region) {
    ResultTrace trace(*this, __func__);
    if (region == kCalibrationRegion) {
        // The device tells the region's size; the caller's buffer holds `size` bytes. A device
        // that reports more than the caller expects (the record gives callers the size from
        // the calibration format, not this one) must not write past the buffer.
        const std::uint32_t length = std::min(dwCaliFlashSize, size);
        std::fill_n(buffer, length, 0);
        const ScratchBlock<> raw(length);
        if (!raw) {
            return 0;  // no memory for the device's answer: the call fails before any transfer
        }
        if (KeepTransferResult(ReadData(kCalibrationDataType, &length, 0, raw.get())) != 0) {
            return 0;
        }
        if (RawDataControlCopy[kRawImageModeOffset] == kColourRawImage) {
            std::copy_n(raw.get(), length, buffer);
        } else {
            // One grey value per pixel, given to all three colours.
            for (std::uint32_t k = 0; k < length / 3; ++k) {
                std::fill_n(buffer + 3 * k, 3, raw[k]);
            }
        }
        return 1;
    }

    if (region == kRegionOne) {
        const std::uint32_t piece = std::min(size, kPiece);
        const bool read =
            KeepTransferResult(ReadData(kRegionDataType, &piece, kRegionOne, buffer)) == 0;
        return read ? 1 : 0;
    }

    for (std::uint32_t done = 0; done < size;) {
        const std::uint32_t piece = std::min(size - done, kPiece);
        if (KeepTransferResult(ReadData(kRegionDataType, &piece, region, buffer + done)) != 0) {
            return 0;
        }
        done += piece;
    }
    return 1;
}

std::uint8_t CMfpScanner::WriteFlashRAMData(const std::uint8_t* data, std::uint32_t size,
                                            std::uint8_t region) {
    ResultTrace trace(*this, __func__);
    if (size == kChecksumLength) {
        DebugTrace(this, "%#X.%#X.%#X.%#X , %d.%d.%d.%d\n", data[0], data[1], data[2], data[3],
                   data[0], data[1], data[2], data[3]);
    }
    for (std::uint32_t done = 0; done < size;) {
        const std::uint32_t piece = std::min(size - done, kPiece);
        if (KeepTransferResult(SendData(kFlashWriteType, region, piece, data + done)) != 0) {
            return 0;
        }
        done += piece;
    }
    return 1;
}

std::uint8_t CMfpScanner::DetectFirmwareStatus(FIRMWARE_STATUS* status) {
    ResultTrace trace(*this, __func__);
    const std::uint32_t length = kFirmwareStatusLength;
    if (KeepTransferResult(
            ReadData(kFirmwareType, &length, 0, reinterpret_cast<std::uint8_t*>(status))) != 0) {
        return 0;
    }
    std::swap(status->Value[0], status->Value[2]);
    return 1;
}

std::uint8_t CMfpScanner::DownLoadFirmware(std::uint32_t /*unused*/) {
    std::uint8_t result = 1;
    auto testUnitReady = [this] {
        return KeepTransferResult(OutWithoutIntermediateData(kTestUnitReady, sizeof kTestUnitReady));
    };
    ResultTrace trace(*this, __func__);

    std::uint8_t status[kFirmwareStatusLength] = {};
    const std::uint32_t statusLength = kFirmwareStatusLength;
    if (KeepTransferResult(ReadData(kFirmwareType, &statusLength, 0, status)) != 0) {
        return 0;
    }
    if (status[0] == 0) {
        byErrorCode = result::kNoDownloadAccepted;
        return 1;
    }

    std::uint8_t inquiry[kInquiryLength] = {};
    if (KeepTransferResult(InWithIntermediateDataChunked(kInquiry, sizeof kInquiry, inquiry,
                                                         kInquiryLength)) != 0) {
        return 0;
    }
    const std::string model = modelText(inquiry);
    const std::string folder = mfp::platform::systemFolder();
    if (folder.empty()) {
        return 0;
    }

    std::ifstream file;
    if (isPlainFileName(model)) {
        file.open(mfp::platform::joinPath(folder, model + ".bin"), std::ios::binary);
    }
    if (!file.is_open()) {
        byErrorCode = result::kFirmwareFileUnusable;
        testUnitReady();
        return 1;
    }

    ScratchBlock<> buffer(kMaximumFirmwareFile + kChecksumLength);
    if (!buffer) {
        byErrorCode = result::kNoMemory;
        dwErrorCode = result::kExtendedNoMemory;
        return 0;
    }
    file.seekg(0, std::ios::end);
    const std::streamoff fileSize = file.tellg();
    file.seekg(0, std::ios::beg);
    if (fileSize < 0 || fileSize > std::streamoff{kMaximumFirmwareFile}) {
        byErrorCode = result::kFirmwareFileUnusable;
        dwErrorCode = result::kExtendedNoMemory;
        return 0;
    }
    const auto size = static_cast<std::uint32_t>(fileSize);
    if (!file.read(reinterpret_cast<char*>(buffer.get()), size)) {
        byErrorCode = result::kTransferRefused;
        return 0;
    }
    file.close();

    if (mfp::platform::checkFirmVersion() != 0) {
        const std::size_t at = findModel(buffer.get(), size, model) + kVersionOffsetFromModel;
        // Bytes beyond the end of the file count as 0.
        std::uint8_t fileVersion[4] = {};
        for (std::size_t i = 0; i < 4; ++i) {
            fileVersion[i] = at + i < size ? buffer[at + i] : 0;
        }
        if (versionNumber(fileVersion) <= versionNumber(inquiry + 32)) {
            buffer.reset();
            return testUnitReady() == 0 ? 1 : 0;
        }
    }

    std::uint32_t checksum = 0;
    for (std::uint32_t i = 0; i < size; ++i) {
        checksum += buffer[i];
    }
    mfp::writeBigEndian32(buffer.get() + size, checksum);
    if (KeepTransferResult(SendData(kFirmwareType, 0, size + kChecksumLength, buffer.get())) != 0) {
        result = 0;
    }
    if (testUnitReady() != 0) {
        result = 0;
    }
    return result;
}

}  // namespace lumascan
