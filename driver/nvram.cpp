// Non-volatile memory: the three NVRAM commands, the write-enable bracket of products 821 and
// 822, family A's fixed initialisation image, the read-write test, and family B's image build
// (initialise and repair) from the caller's record, the model table and the NVRAM profile file.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "driver/device/mfp_scanner.h"
#include "driver/device/mfp_scanner2.h"
#include "driver/nvram_commands.h"
#include "driver/nvram_identity.h"
#include "driver/nvram_tables.h"
#include "driver/records/nvram_records.h"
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

// Products 821 and 822 (0x0335, 0x0336) accept NVRAM writes only while this byte is 1.
constexpr std::uint16_t kWriteEnableAddress = 0x2EF;
constexpr std::uint16_t kBracketProducts[] = {821, 822};
// Family A products that keep the caller's profile selector at 0x104.
constexpr std::uint16_t kProfileSelectorProducts[] = {0x2034, 0x2035, 0x9010, 0x9011, 0x9012};
constexpr std::uint16_t kProductWithFfBlock = 822;

constexpr std::uint32_t kInitCodeResetSelector = 40;
constexpr std::uint32_t kInitCodeKeepSelector = 41;
constexpr std::uint32_t kInvalidRequest = 2005;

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
    return std::find(std::begin(kBracketProducts), std::end(kBracketProducts), productId) !=
           std::end(kBracketProducts);
}

char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The three commands. Each returns the transfer's result code (0 = success).
std::uint8_t setAddress(CScanCommand& channel, std::uint16_t address) {
    const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(address >> 8),
                                   static_cast<std::uint8_t>(address)};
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

void putBigEndian16(std::uint8_t* at, std::uint16_t value) {
    at[0] = static_cast<std::uint8_t>(value >> 8);
    at[1] = static_cast<std::uint8_t>(value);
}

void putLittleEndian16(std::uint8_t* at, std::uint16_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

void putBigEndian(std::uint8_t* at, std::uint32_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) {
        at[i] = static_cast<std::uint8_t>(value >> (8 * (width - 1 - i)));
    }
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
        putBigEndian(image.data() + key.address, value, static_cast<std::size_t>(key.width));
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
        putBigEndian16(image.data() + 0x136, model->productId);
        image[0x105] = 0;
        std::fill(image.begin() + 0x180, image.begin() + 0x187, 0);
        std::copy(serial.begin(), serial.end(), image.begin() + 0x180);
        std::fill(image.begin() + 0x187, image.begin() + 0x198, 0);
    } else {
        image[0x78F] = 0;
        // An initialisation always names the first product; only a repair writes the row's.
        putBigEndian16(image.data() + 0x136, 0x00D3);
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
        scanner.dwErrorCode = kInvalidRequest;
        return 0;
    }

    const mfp::platform::LocalDate today = mfp::platform::localDate();
    putLittleEndian16(image.data() + kDateAddress, today.month);
    putLittleEndian16(image.data() + kDateAddress + 2, today.day);
    putLittleEndian16(image.data() + kDateAddress + 4, today.year);

    std::fill(image.begin() + kIdentityAddress, image.begin() + kIdentityAddress + kSerialLength,
              0);
    std::copy(serial.begin(), serial.end(), image.begin() + kIdentityAddress);

    if (!IsValidIdentityText(text)) {
        scanner.dwErrorCode = kInvalidRequest;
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
    std::uint8_t bytes[kNvmDataLength] = {};
    const std::uint32_t length = kNvmDataLength;
    if (KeepTransferResult(ReadData(kNvramReadType, &length, 0, bytes)) != 0) {
        TraceResult("ReadNVMData");
        return 0;
    }
    for (std::size_t i = 0; i < std::size(data->adwNvmValue); ++i) {
        std::uint32_t value = 0;
        for (std::size_t b = 0; b < 4; ++b) {
            value = value << 8 | bytes[4 * i + b];
        }
        data->adwNvmValue[i] = value;
    }
    for (std::size_t i = 0; i < std::size(data->awNvmValue); ++i) {
        data->awNvmValue[i] =
            static_cast<std::uint16_t>(bytes[16 + 2 * i] << 8 | bytes[17 + 2 * i]);
    }
    std::memcpy(data->abNvmText, bytes + offsetof(NVM_DATA, abNvmText), sizeof data->abNvmText);
    TraceResult("ReadNVMData");
    return 1;
}

std::uint8_t CMfpScanner::WriteNVMData(std::uint32_t /*unused*/) {
    TraceResult("WriteNVMData");
    return 1;
}

std::uint8_t CMfpScanner::ReadNVRAM(std::uint8_t* buffer, std::uint32_t length) {
    const bool read = KeepTransferResult(setAddress(*this, 0)) == 0 &&
                      KeepTransferResult(ReadData(kNvramReadType, &length, 0, buffer)) == 0;
    TraceResult("ReadNVRAM");
    return read ? 1 : 0;
}

std::uint8_t CMfpScanner::TestNVM() {
    const bool bracket = hasWriteEnableByte(m_UsbProductId);
    auto failed = [this](std::uint8_t code) { return KeepTransferResult(code) != 0; };
    auto finish = [this](std::uint8_t result) {
        TraceResult("TestNVM");
        return result;
    };
    const std::uint8_t enable = 0x01;
    if (bracket && failed(writeAt(*this, kWriteEnableAddress, &enable, 1))) {
        return finish(0);
    }
    for (const auto& [value, address] : kTestWords) {
        std::uint8_t saved[2] = {};
        const std::uint8_t written[2] = {static_cast<std::uint8_t>(value),
                                         static_cast<std::uint8_t>(value >> 8)};
        std::uint8_t readBack[2] = {};
        // Only a word that arrived whole is overwritten, and it is put back even when the
        // read-back fails: a test word must never stay in the memory in its place.
        if (failed(readAt(*this, address, saved, 2)) ||
            failed(writeAt(*this, address, written, 2))) {
            return finish(0);
        }
        const std::uint8_t readBackCode = readAt(*this, address, readBack, 2);
        if (failed(writeAt(*this, address, saved, 2))) {
            return finish(0);
        }
        if (readBackCode != 0) {
            // The read-back's failure is the one to report, not the restoring write's success.
            byErrorCode = readBackCode;
            KeepTransferResult(readBackCode);
            return finish(0);
        }
        // The saved word is back in place before the comparison: a failed test leaves the
        // memory as it was.
        if (std::memcmp(readBack, written, 2) != 0) {
            return finish(0);
        }
    }
    const std::uint8_t disable = 0x00;
    if (bracket && failed(writeAt(*this, kWriteEnableAddress, &disable, 1))) {
        return finish(0);
    }
    return finish(1);
}

// A whole image put back in address order, in the pieces of family A's initialisation, so that
// the end marker at 0x7FC goes last. On products 821 and 822 the write-enable byte stays 1 in
// the pieces (a 0 there would refuse the pieces after it) and gets the image's own value last.
std::uint8_t CMfpScanner::WriteNVRAMImage(const std::uint8_t* image) {
    auto failed = [this](std::uint8_t code) { return KeepTransferResult(code) != 0; };
    auto finish = [this](std::uint8_t result) {
        TraceResult("WriteNVRAMImage");
        return result;
    };
    const bool bracket = hasWriteEnableByte(m_UsbProductId);
    NvramImage pieces{};
    std::copy_n(image, kNvramSize, pieces.begin());
    const std::uint8_t enable = 0x01;
    if (bracket) {
        pieces[kWriteEnableAddress] = enable;
        if (failed(writeAt(*this, kWriteEnableAddress, &enable, 1))) {
            return finish(0);
        }
    }
    for (std::uint32_t at = 0; at < kNvramSize; at += kImagePiece) {
        if (failed(
                writeAt(*this, static_cast<std::uint16_t>(at), pieces.data() + at, kImagePiece))) {
            return finish(0);
        }
    }
    if (bracket && failed(writeAt(*this, kWriteEnableAddress, image + kWriteEnableAddress, 1))) {
        return finish(0);
    }
    return finish(1);
}

// ---- Family A

std::uint8_t CMfpScanner::InitializeNVM(NVM_INIT_RECORD* record) {
    auto failed = [this](std::uint8_t code) { return KeepTransferResult(code) != 0; };
    auto finish = [this](std::uint8_t result) {
        TraceResult("InitializeNVM");
        return result;
    };
    if (record == nullptr) {
        return finish(0);
    }
    const std::uint16_t product = m_UsbProductId;
    const bool bracket = hasWriteEnableByte(product);
    const std::uint8_t enable = 0x01;
    if (bracket && failed(writeAt(*this, kWriteEnableAddress, &enable, 1))) {
        return finish(0);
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
            return finish(0);
        }
    }

    if (record->dwInitCode == kInitCodeResetSelector) {
        record->bProfileSelector = 0;
    }
    if (record->dwInitCode != kInitCodeResetSelector &&
        record->dwInitCode != kInitCodeKeepSelector) {
        dwErrorCode = kInvalidRequest;
        return finish(0);
    }

    const mfp::platform::LocalDate today = mfp::platform::localDate();
    std::uint8_t date[6] = {};
    putBigEndian16(date, today.month);
    putBigEndian16(date + 2, today.day);
    putBigEndian16(date + 4, today.year);
    if (failed(writeAt(*this, kDateAddress, date, sizeof date))) {
        return finish(0);
    }
    std::uint8_t identity[kDeviceIdLength];
    std::memcpy(identity, record->szDeviceId, kDeviceIdLength);
    if (failed(writeAt(*this, kIdentityAddress, identity, kDeviceIdLength))) {
        return finish(0);
    }
    if (std::find(std::begin(kProfileSelectorProducts), std::end(kProfileSelectorProducts),
                  product) != std::end(kProfileSelectorProducts)) {
        const std::uint8_t selector = record->bProfileSelector;
        if (failed(writeAt(*this, kProfileSelectorAddress, &selector, 1))) {
            return finish(0);
        }
    }
    if (product == kProductWithFfBlock) {
        std::uint8_t block[kFfBlockLength];
        std::fill(std::begin(block), std::end(block), 0xFF);
        if (failed(writeAt(*this, kFfBlockAddress, block, kFfBlockLength))) {
            return finish(0);
        }
    }
    if (modelData) {
        std::uint8_t model[sizeof record->abModelData];
        std::memcpy(model, record->abModelData, sizeof model);
        if (failed(writeAt(*this, kModelDataAddress, model, sizeof model))) {
            return finish(0);
        }
    }
    const std::uint8_t disable = 0x00;
    if (bracket && failed(writeAt(*this, kWriteEnableAddress, &disable, 1))) {
        return finish(0);
    }
    return finish(1);
}

// ---- Family B

std::uint8_t CMfpScanner2::InitializeNVM(NVM_INIT_RECORD* record) {
    const std::uint8_t result =
        record != nullptr ? buildNvramImage(*this, *record, BuildMode::Initialise) : 0;
    TraceResult("InitializeNVM");
    return result;
}

std::uint8_t CMfpScanner2::SetRepairValueToNVRam(NVM_INIT_RECORD* record) {
    const std::uint8_t result =
        record != nullptr ? buildNvramImage(*this, *record, BuildMode::Repair) : 0;
    TraceResult("SetRepairValueToNVRam");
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
