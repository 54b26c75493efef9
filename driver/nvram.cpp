// Non-volatile memory: the three NVRAM commands, the write-enable bracket of the products that
// have the byte, family A's fixed initialisation image, the read-write test, and family B's image
// build (initialise and repair) from the caller's record, the model table and the NVRAM profile
// file.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "common/byte_order.h"
#include "common/model_table.h"
#include "driver/device/mfp_scanner.h"
#include "driver/device/mfp_scanner2.h"
#include "driver/nvram_commands.h"
#include "driver/nvram_identity.h"
#include "driver/nvram_tables.h"
#include "driver/records/nvram_records.h"
#include "driver/result_codes.h"
#include "driver/transport/debug_trace.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "platform/ini_file.h"
#include "platform/new_file.h"
#include "platform/profile_settings.h"

namespace lumascan {

namespace {

constexpr std::uint8_t kNvramAddressType = 0xD0;
constexpr std::uint8_t kNvramWriteType = 0x85;
constexpr std::uint8_t kNvramReadType = 0x69;
constexpr std::uint16_t kNvramWriteQualifier = 2;

constexpr std::size_t kNvramSize = 2048;
using NvramImage = std::array<std::uint8_t, kNvramSize>;

// The products with the write-enable byte accept NVRAM writes only while it is 1.
constexpr std::uint16_t kWriteEnableAddress = 0x2EF;

constexpr std::uint32_t kInitCodeResetSelector = 40;
constexpr std::uint32_t kInitCodeKeepSelector = 41;

constexpr std::uint16_t kDateAddress = 0x01C;
constexpr std::uint16_t kIdentityAddress = 0x02E;
constexpr std::size_t kDeviceIdLength = 24;
constexpr std::uint16_t kProfileSelectorAddress = 0x104;
constexpr std::uint16_t kFfBlockAddress = 0x4AD;
constexpr std::size_t kFfBlockLength = 24;
constexpr std::uint16_t kModelDataAddress = 0x400;
constexpr std::uint32_t kImagePiece = 128;
constexpr std::uint32_t kNvmDataLength = 128;

// The model whose image carries fixed bytes and the caller's model data.
constexpr std::string_view kModelWithModelData = "HX7710";

// The three words the read-write test tries: (value, address).
constexpr std::pair<std::uint16_t, std::uint16_t> kTestWords[] = {
    {10, 0x010}, {20, 0x01C}, {30, 0x024}};

// Ranges a repair clears (first and last address).
constexpr std::pair<std::uint16_t, std::uint16_t> kRepairClearedRanges[] = {
    {0x000, 0x00F}, {0x022, 0x027}, {0x0CE, 0x0F7}, {0x100, 0x109},
    {0x116, 0x11B}, {0x120, 0x133}, {0x404, 0x418}, {0x430, 0x4FE}};

constexpr std::string_view kProfileFile = "c:\\NerioInitNVRam.ini";
constexpr std::string_view kSentDumpFile = "c:\\SendNVRamData.txt";
constexpr std::string_view kReadBackDumpFile = "c:\\NVRamDataFromScanner.txt";

bool hasWriteEnableByte(std::uint16_t productId) {
    return mfp::models::hasTrait(productId, &mfp::models::Model::nvramWriteEnable);
}

// The product id that every family-B initialisation writes, whatever the model.
constexpr std::uint16_t initialisationProductId() {
    for (const mfp::models::Model& model : mfp::models::modelTable()) {
        if (model.nvramInitialisationProduct) {
            return model.productId;
        }
    }
    return 0;
}

char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The three commands. Each returns the transfer's result code (0 = success).
std::uint8_t setAddress(CScanCommand& channel, std::uint16_t address) {
    std::uint8_t bytes[2];
    mfp::writeBigEndian16(bytes, address);
    // An address the device did not take would have the read or write act at the one before.
    return channel.CarryOutStateCommand(
        [&] { return channel.SendData(kNvramAddressType, 0, sizeof bytes, bytes); });
}

std::uint8_t writeAt(CScanCommand& channel, std::uint16_t address, const std::uint8_t* data,
                     std::uint32_t length) {
    if (const std::uint8_t code = setAddress(channel, address); code != 0) {
        return code;
    }
    return channel.SendData(kNvramWriteType, kNvramWriteQualifier, length, data);
}

std::uint8_t readAt(CScanCommand& channel, std::uint16_t address, std::uint8_t* buffer,
                    std::uint32_t length) {
    if (const std::uint8_t code = setAddress(channel, address); code != 0) {
        return code;
    }
    return channel.ReadData(kNvramReadType, &length, 0, buffer);
}

// The model text of INQUIRY starts with "HX7710", letters compared without regard to case. A
// device object that never read INQUIRY has no model text.
bool isModelWithModelData(const std::uint8_t* inquiry) {
    if (inquiry == nullptr) {
        return false;
    }
    for (std::size_t i = 0; i < kModelWithModelData.size(); ++i) {
        if (asciiLower(static_cast<char>(inquiry[16 + i])) != asciiLower(kModelWithModelData[i])) {
            return false;
        }
    }
    return true;
}

// The identity text of the caller's record, up to its first NUL, never beyond its 24 bytes.
std::string_view identityText(const NVM_INIT_RECORD& record) {
    return {record.szDeviceId, strnlen(record.szDeviceId, kDeviceIdLength)};
}

enum class BuildMode { Initialise, Repair };

// Reads the NVRAM profile into the image. A missing or unreadable file, section or key gives the
// key's default, as the profile reader this stands in for does.
void applyProfile(NvramImage& image) {
    const std::string path = mfp::platform::platformPath(kProfileFile);
    const auto document =
        mfp::platform::ini::loadDocument(path).value_or(mfp::platform::ini::Document{});
    for (const NvramProfileKey& key : nvramProfileKeys()) {
        const auto value =
            static_cast<std::uint32_t>(document.readInt(key.section, key.name, key.defaultValue));
        mfp::writeBigEndian(image.data() + key.address, value, static_cast<std::size_t>(key.width));
    }
}

void putLengthPrefixed(NvramImage& image, std::size_t& at, std::string_view text) {
    image[at++] = static_cast<std::uint8_t>(text.size());
    std::copy(text.begin(), text.end(), image.begin() + static_cast<std::ptrdiff_t>(at));
    at += text.size();
}

// The debug dumps asked for by "GETNVRAMDATA": the image as sent and the memory as read back.
bool writeDebugDumps(CScanCommand& channel, const NvramImage& image) {
    if (mfp::platform::nvramDumpRequested() == 0) {
        return true;
    }
    using mfp::platform::NewFileMode;
    if (!mfp::platform::writeNewFile(mfp::platform::platformPath(kSentDumpFile), {image},
                                     NewFileMode::Replace)) {
        return false;
    }
    NvramImage readBack{};
    if (readAt(channel, 0, readBack.data(), kNvramSize) != 0) {
        return false;
    }
    return mfp::platform::writeNewFile(mfp::platform::platformPath(kReadBackDumpFile), {readBack},
                                       NewFileMode::Replace);
}

// Family B: the image built in memory and written as 1 + 2044 + 1 + 1 bytes. The transfers'
// codes stay as the channel left them (not copied into dwErrorCode).
std::uint8_t buildNvramImage(CMfpScanner2& scanner, NVM_INIT_RECORD& record, BuildMode mode) {
    const std::string_view text = identityText(record);
    const std::string code = MachineTypeCode(text);
    const std::string_view serial = SerialText(text);

    NvramImage image{};
    std::fill(image.begin() + 0x200, image.begin() + 0x260, 0xFF);
    std::fill(image.begin() + 0x700, image.begin() + 0x7FC, 0xFF);

    if (mode == BuildMode::Repair) {
        const NvramModel* model = findNvramModel(code);
        if (model == nullptr) {
            return 0;
        }
        // The image written back keeps the device's own bytes: it is built only from a read
        // that brought all 2048 of them (a short answer fails in the channel, code 157).
        if (readAt(scanner, 0, image.data(), kNvramSize) != 0) {
            return 0;
        }
        for (const auto& [first, last] : kRepairClearedRanges) {
            std::fill(image.begin() + first, image.begin() + last + 1, 0);
        }
        image[0x78F] = 0;
        mfp::writeBigEndian16(image.data() + 0x136, model->productId);
        image[0x105] = 0;
        std::fill(image.begin() + 0x180, image.begin() + 0x187, 0);
        std::copy(serial.begin(), serial.end(), image.begin() + 0x180);
        std::fill(image.begin() + 0x187, image.begin() + 0x198, 0);
    } else {
        image[0x78F] = 0;
        // An initialisation always names the same product; only a repair writes the row's.
        mfp::writeBigEndian16(image.data() + 0x136, initialisationProductId());
        std::copy(serial.begin(), serial.end(), image.begin() + 0x404);
        std::fill(image.begin() + 0x180, image.begin() + 0x187, '9');
        std::fill(image.begin() + 0x187, image.begin() + 0x198, 0);
        image[0x105] = 1;
        std::fill(image.begin() + 0x260, image.begin() + 0x268, 0xFF);
    }

    for (std::size_t at = 0x6B8; at < 0x700; at += 4) {
        image[at] = 1;
        std::fill(image.begin() + static_cast<std::ptrdiff_t>(at) + 1,
                  image.begin() + static_cast<std::ptrdiff_t>(at) + 4, 0);
    }
    image[0x047] = 0x0F;
    std::fill(image.begin() + 0x7FC, image.end(), 0);

    if (record.dwInitCode == kInitCodeResetSelector) {
        record.bProfileSelector = 0;
    }
    if (record.dwInitCode != kInitCodeResetSelector && record.dwInitCode != kInitCodeKeepSelector) {
        scanner.dwErrorCode = result::kExtendedInvalidRequest;
        return 0;
    }

    const mfp::platform::LocalDate today = mfp::platform::localDate();
    mfp::writeLittleEndian16(image.data() + kDateAddress, today.month);
    mfp::writeLittleEndian16(image.data() + kDateAddress + 2, today.day);
    mfp::writeLittleEndian16(image.data() + kDateAddress + 4, today.year);

    std::fill(image.begin() + kIdentityAddress, image.begin() + kIdentityAddress + kSerialLength,
              0);
    std::copy(serial.begin(), serial.end(), image.begin() + kIdentityAddress);

    if (!IsValidIdentityText(text)) {
        scanner.dwErrorCode = result::kExtendedInvalidRequest;
        return 0;
    }
    const NvramModel* model = findNvramModel(code);
    if (model == nullptr) {
        return 0;
    }
    image[0x259] = model->modelFlag1;
    image[0x11F] = model->modelFlag2;
    image[0x25D] = model->modelByte1;
    image[0x25E] = model->modelByte2;
    std::size_t at = 0x138;
    putLengthPrefixed(image, at, model->modelName);
    putLengthPrefixed(image, at, kNvramMakerName);

    // bProfileSelector 0, 1 and any other value all name the same profile file.
    applyProfile(image);
    if (mode == BuildMode::Repair) {
        std::fill(image.begin() + 0x5D4, image.begin() + 0x5D8, 0);
    }

    // The end marker first (cleared), then the body, then the rest of the marker; 0x7FE stays.
    if (writeAt(scanner, 0x7FC, &image[0x7FC], 1) != 0 ||
        writeAt(scanner, 0x000, image.data(), 0x7FC) != 0 ||
        writeAt(scanner, 0x7FD, &image[0x7FD], 1) != 0 ||
        writeAt(scanner, 0x7FF, &image[0x7FF], 1) != 0) {
        return 0;
    }
    return writeDebugDumps(scanner, image) ? 1 : 0;
}

}  // namespace

// The commands and the bracket for the operations of other families (nvram_commands.h).
std::uint8_t NvramWriteAt(CScanCommand& channel, std::uint16_t address, const std::uint8_t* data,
                          std::uint32_t length) {
    return writeAt(channel, address, data, length);
}

std::uint8_t NvramReadAt(CScanCommand& channel, std::uint16_t address, std::uint8_t* buffer,
                         std::uint32_t length) {
    return readAt(channel, address, buffer, length);
}

std::uint8_t NvramOpenWriteEnable(CScanCommand& channel, std::uint16_t productId) {
    const std::uint8_t enable = 0x01;
    return hasWriteEnableByte(productId) ? writeAt(channel, kWriteEnableAddress, &enable, 1) : 0;
}

std::uint8_t NvramCloseWriteEnable(CScanCommand& channel, std::uint16_t productId) {
    const std::uint8_t disable = 0x00;
    return hasWriteEnableByte(productId) ? writeAt(channel, kWriteEnableAddress, &disable, 1) : 0;
}

// ---- Both families

std::uint8_t CMfpScanner::ReadNVMData(NVM_DATA* data) {
    ResultTrace trace(*this, __func__);
    std::uint8_t bytes[kNvmDataLength] = {};
    const std::uint32_t length = kNvmDataLength;
    if (KeepTransferResult(ReadData(kNvramReadType, &length, 0, bytes)) != 0) {
        return 0;
    }
    for (std::size_t i = 0; i < std::size(data->adwNvmValue); ++i) {
        data->adwNvmValue[i] = mfp::readBigEndian32(bytes + 4 * i);
    }
    for (std::size_t i = 0; i < std::size(data->awNvmValue); ++i) {
        data->awNvmValue[i] = mfp::readBigEndian16(bytes + 16 + 2 * i);
    }
    std::memcpy(data->abNvmText, bytes + offsetof(NVM_DATA, abNvmText), sizeof data->abNvmText);
    return 1;
}

std::uint8_t CMfpScanner::WriteNVMData(std::uint32_t /*unused*/) {
    ResultTrace trace(*this, __func__);
    return 1;
}

std::uint8_t CMfpScanner::ReadNVRAM(std::uint8_t* buffer, std::uint32_t length) {
    ResultTrace trace(*this, __func__);
    const bool read = KeepTransferResult(setAddress(*this, 0)) == 0 &&
                      KeepTransferResult(ReadData(kNvramReadType, &length, 0, buffer)) == 0;
    return read ? 1 : 0;
}

std::uint8_t CMfpScanner::TestNVM() {
    const bool bracket = hasWriteEnableByte(m_UsbProductId);
    auto failed = [this](std::uint8_t code) { return KeepTransferResult(code) != 0; };
    ResultTrace trace(*this, __func__);
    const std::uint8_t enable = 0x01;
    if (bracket && failed(writeAt(*this, kWriteEnableAddress, &enable, 1))) {
        return 0;
    }
    for (const auto& [value, address] : kTestWords) {
        std::uint8_t saved[2] = {};
        std::uint8_t written[2];
        mfp::writeLittleEndian16(written, value);
        std::uint8_t readBack[2] = {};
        // Only a word that arrived whole is overwritten, and it is put back even when the
        // read-back fails: a test word must never stay in the memory in its place.
        if (failed(readAt(*this, address, saved, 2)) ||
            failed(writeAt(*this, address, written, 2))) {
            return 0;
        }
        const std::uint8_t readBackCode = readAt(*this, address, readBack, 2);
        if (failed(writeAt(*this, address, saved, 2))) {
            return 0;
        }
        if (readBackCode != 0) {
            // The read-back's failure is the one to report, not the restoring write's success.
            byErrorCode = readBackCode;
            KeepTransferResult(readBackCode);
            return 0;
        }
        // The saved word is back in place before the comparison: a failed test leaves the
        // memory as it was.
        if (std::memcmp(readBack, written, 2) != 0) {
            return 0;
        }
    }
    const std::uint8_t disable = 0x00;
    if (bracket && failed(writeAt(*this, kWriteEnableAddress, &disable, 1))) {
        return 0;
    }
    return 1;
}

// A whole image put back in address order, in the pieces of family A's initialisation, so that
// the end marker at 0x7FC goes last. On the products with the write-enable byte it stays 1 in
// the pieces (a 0 there would refuse the pieces after it) and gets the image's own value last.
std::uint8_t CMfpScanner::WriteNVRAMImage(const std::uint8_t* image) {
    auto failed = [this](std::uint8_t code) { return KeepTransferResult(code) != 0; };
    ResultTrace trace(*this, __func__);
    const bool bracket = hasWriteEnableByte(m_UsbProductId);
    NvramImage pieces{};
    std::copy_n(image, kNvramSize, pieces.begin());
    const std::uint8_t enable = 0x01;
    if (bracket) {
        pieces[kWriteEnableAddress] = enable;
        if (failed(writeAt(*this, kWriteEnableAddress, &enable, 1))) {
            return 0;
        }
    }
    for (std::uint32_t at = 0; at < kNvramSize; at += kImagePiece) {
        if (failed(
                writeAt(*this, static_cast<std::uint16_t>(at), pieces.data() + at, kImagePiece))) {
            return 0;
        }
    }
    if (bracket && failed(writeAt(*this, kWriteEnableAddress, image + kWriteEnableAddress, 1))) {
        return 0;
    }
    return 1;
}

// ---- Family A

std::uint8_t CMfpScanner::InitializeNVM(NVM_INIT_RECORD* record) {
    auto failed = [this](std::uint8_t code) { return KeepTransferResult(code) != 0; };
    ResultTrace trace(*this, __func__);
    if (record == nullptr) {
        return 0;
    }
    const std::uint16_t product = m_UsbProductId;
    const bool bracket = hasWriteEnableByte(product);
    const std::uint8_t enable = 0x01;
    if (bracket && failed(writeAt(*this, kWriteEnableAddress, &enable, 1))) {
        return 0;
    }

    const bool modelData = isModelWithModelData(pInquiry.get());
    NvramImage image{};
    image[kWriteEnableAddress] = 0x01;
    image[0x047] = 0x0F;
    std::fill(image.begin() + 0x700, image.begin() + 0x7FC, 0xFF);
    constexpr std::uint8_t kEndMarker[] = {0xDE, 0xAD, 0xBE, 0xEF};
    std::copy(std::begin(kEndMarker), std::end(kEndMarker), image.begin() + 0x7FC);
    if (modelData) {
        constexpr std::uint8_t kFixedAt40C[] = {0x0A, 0x01};
        constexpr std::uint8_t kFixedAt414[] = {0x0A, 0x01, 0x14, 0xCA, 0xFF, 0xFF, 0xFF, 0x00};
        std::copy(std::begin(kFixedAt40C), std::end(kFixedAt40C), image.begin() + 0x40C);
        std::copy(std::begin(kFixedAt414), std::end(kFixedAt414), image.begin() + 0x414);
    }
    for (std::uint32_t at = 0; at < kNvramSize; at += kImagePiece) {
        if (failed(
                writeAt(*this, static_cast<std::uint16_t>(at), image.data() + at, kImagePiece))) {
            return 0;
        }
    }

    if (record->dwInitCode == kInitCodeResetSelector) {
        record->bProfileSelector = 0;
    }
    if (record->dwInitCode != kInitCodeResetSelector &&
        record->dwInitCode != kInitCodeKeepSelector) {
        dwErrorCode = result::kExtendedInvalidRequest;
        return 0;
    }

    const mfp::platform::LocalDate today = mfp::platform::localDate();
    std::uint8_t date[6] = {};
    mfp::writeBigEndian16(date, today.month);
    mfp::writeBigEndian16(date + 2, today.day);
    mfp::writeBigEndian16(date + 4, today.year);
    if (failed(writeAt(*this, kDateAddress, date, sizeof date))) {
        return 0;
    }
    std::uint8_t identity[kDeviceIdLength];
    std::memcpy(identity, record->szDeviceId, kDeviceIdLength);
    if (failed(writeAt(*this, kIdentityAddress, identity, kDeviceIdLength))) {
        return 0;
    }
    if (mfp::models::hasTrait(product, &mfp::models::Model::nvramProfileSelector)) {
        const std::uint8_t selector = record->bProfileSelector;
        if (failed(writeAt(*this, kProfileSelectorAddress, &selector, 1))) {
            return 0;
        }
    }
    if (mfp::models::hasTrait(product, &mfp::models::Model::nvramFfBlock)) {
        std::uint8_t block[kFfBlockLength];
        std::fill(std::begin(block), std::end(block), 0xFF);
        if (failed(writeAt(*this, kFfBlockAddress, block, kFfBlockLength))) {
            return 0;
        }
    }
    if (modelData) {
        std::uint8_t model[sizeof record->abModelData];
        std::memcpy(model, record->abModelData, sizeof model);
        if (failed(writeAt(*this, kModelDataAddress, model, sizeof model))) {
            return 0;
        }
    }
    const std::uint8_t disable = 0x00;
    if (bracket && failed(writeAt(*this, kWriteEnableAddress, &disable, 1))) {
        return 0;
    }
    return 1;
}

// ---- Family B

std::uint8_t CMfpScanner2::InitializeNVM(NVM_INIT_RECORD* record) {
    ResultTrace trace(*this, __func__);
    const std::uint8_t result =
        record != nullptr ? buildNvramImage(*this, *record, BuildMode::Initialise) : 0;
    return result;
}

std::uint8_t CMfpScanner2::SetRepairValueToNVRam(NVM_INIT_RECORD* record) {
    ResultTrace trace(*this, __func__);
    const std::uint8_t result =
        record != nullptr ? buildNvramImage(*this, *record, BuildMode::Repair) : 0;
    return result;
}

std::uint8_t CMfpScanner2::CheckNVMData(NVM_INIT_RECORD* record) {
    if (record == nullptr) {
        return 0;
    }
    // The serial is the text that starts at byte 14 of the record (character 10 of the
    // identity), whatever the characters before it hold, up to its NUL within the field.
    const char* serialStart = record->szDeviceId + kSerialAt;
    const std::string_view serial(serialStart, strnlen(serialStart, kDeviceIdLength - kSerialAt));
    if (serial.size() != kSerialLength) {
        return 0;
    }
    std::uint8_t stored[kDeviceIdLength] = {};
    if (readAt(*this, kIdentityAddress, stored, kDeviceIdLength) != 0) {
        return 0;
    }
    const std::string_view storedText(
        reinterpret_cast<const char*>(stored),
        strnlen(reinterpret_cast<const char*>(stored), kDeviceIdLength));
    return storedText == serial ? 1 : 0;
}

std::uint8_t CMfpScanner2::ReadNVRAMData(std::uint16_t address, std::uint16_t length,
                                         std::uint8_t* buffer) {
    return readAt(*this, address, buffer, length) == 0 ? 1 : 0;
}

}  // namespace lumascan
