// Service and maintenance commands: the scanner edge offsets and the structure tables kept in
// NVRAM, the colour matrix with its 16-bit coefficient words, the registers of the controller
// chip, the application list of the panel, the firmware's debug log saved to a file, and the
// status exchange over the network hooks.
#include <cstdlib>
#include <cstring>

#include "common/byte_order.h"
#include "driver/device/mfp_scanner.h"
#include "driver/nvram_commands.h"
#include "driver/records/identification_records.h"
#include "driver/records/service_records.h"
#include "driver/result_codes.h"
#include "driver/scratch_block.h"
#include "driver/transport/debug_trace.h"
#include "mfp/build_config.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "platform/private_file.h"

namespace lumascan {

namespace {

constexpr std::uint8_t kFlashInfoType = 0x6A;
constexpr std::uint8_t kFlashAreaType = 0x6B;
constexpr std::uint8_t kColorMatrixType = 0x83;
constexpr std::uint8_t kAsicRegisterType = 0xB0;
constexpr std::uint8_t kAppListType = 0xC1;

constexpr std::uint32_t kFlashInfoLength = 40;
constexpr std::uint8_t kDebugLogRegion = 8;
constexpr std::uint8_t kDebugLogPresent = 0x08;  // Ability1 of the flash information
constexpr std::size_t kDebugLogSizeOffset = 14;  // FlashRamSize[3]
constexpr const char* kDebugLogFolder = "ombra";
constexpr const char* kDebugLogFile = "firmDebug.txt";

constexpr std::uint32_t kColorMatrixLength = 18;
constexpr std::uint16_t kColorMatrixCount = 3;
constexpr std::size_t kCoefficients = 9;
constexpr std::int64_t kCoefficientUnit = 10000;
constexpr std::int64_t kLargestMagnitude = 4 * kCoefficientUnit - 1;
constexpr std::uint16_t kNegativeCoefficient = 0x1000;

constexpr std::uint32_t kRegisterAccess = 0x40;  // AbilityFlags4
constexpr std::uint32_t kAsicWriteLength = 3;

constexpr std::uint32_t kAppListLength = 4;
constexpr std::uint16_t kAppListValue = 0;
constexpr std::uint16_t kAppListData = 1;
constexpr std::uint16_t kAppListKey = 2;

constexpr std::uint16_t kRegisterInfoPort = 0xFA03;
constexpr std::uint32_t kRegisterInfoLength = 16;

// The edge pair of each source code: the two values of EDGE_DATA and the NVRAM field.
struct EdgeSource {
    std::uint8_t source;
    std::size_t firstValue;
    std::size_t secondValue;
    std::uint16_t address;
};
constexpr EdgeSource kEdgeSources[] = {{0, 0, 1, 0x010}, {1, 2, 4, 0x014}, {5, 3, 5, 0x018}};
constexpr std::uint32_t kEdgePairLength = 4;

const EdgeSource* edgeSource(std::uint8_t source) {
    for (const EdgeSource& entry : kEdgeSources) {
        if (entry.source == source) {
            return &entry;
        }
    }
    return nullptr;
}

// The structure block: a header H (least significant byte first), then two tables of n
// 16-bit values in host order.
constexpr std::uint32_t kStructureHeaderLength = 4;
constexpr std::uint32_t kPerChannelTables = 0x20;
constexpr std::uint16_t kDefaultBlockAddress = 0x048;
constexpr std::uint8_t kDefaultBlock[8] = {0x00, 0x00, 0x00, 0xFF, 0x00, 0x01, 0x00, 0x01};
constexpr std::uint16_t kFirstTableAddress = 0x080;
constexpr std::uint16_t kChannelTableAddresses[4] = {0, 0x050, 0x060, 0x070};  // channel 1-3
constexpr std::uint16_t kSecondTableAddress = 0x090;
constexpr std::uint16_t kEntryCountAddress = 0x04E;

// The cancel: how long it waits for the scan thread, and the RELEASE UNIT it sends then.
constexpr std::uint32_t kCancelWaitMs = 30000;
constexpr std::uint32_t kCancelPollMs = 1;
constexpr std::uint8_t kReleaseUnitForCancel[6] = {0x17, 0, 0, 0, 0, 1};

// Bit 12 the sign, bits 10-11 the whole units, bits 0-9 the fraction in 1/1024.
std::uint16_t encodeCoefficient(std::int64_t magnitude, bool negative) {
    const auto whole = static_cast<std::uint16_t>(magnitude / kCoefficientUnit);
    const auto fraction = static_cast<std::uint16_t>((magnitude % kCoefficientUnit) * 64 / 625);
    return static_cast<std::uint16_t>((negative ? kNegativeCoefficient : 0) | whole << 10 |
                                      fraction);
}

std::int32_t decodeCoefficient(std::uint16_t word) {
    const std::int32_t magnitude =
        ((word >> 10) & 3) * 10000 + static_cast<std::int32_t>((word & 0x3FF) * 10000 / 1024);
    return (word & kNegativeCoefficient) != 0 ? -magnitude : magnitude;
}

}  // namespace

std::uint8_t CMfpScanner::SendEdgeData(EDGE_DATA* data, std::uint8_t source) {
    ResultTrace trace(*this, __func__);
    if (KeepTransferResult(NvramOpenWriteEnable(*this, m_UsbProductId)) != 0) {
        return 0;
    }
    const EdgeSource* entry = edgeSource(source);
    if (entry == nullptr) {
        // The bracket stays open, as after any early return.
        return 0;
    }
    const std::uint16_t first = data->awEdge[entry->firstValue];
    const std::uint16_t second = data->awEdge[entry->secondValue];
    std::uint8_t pair[kEdgePairLength];
    mfp::writeBigEndian16(pair, first);
    mfp::writeBigEndian16(pair + 2, second);
    if (KeepTransferResult(NvramWriteAt(*this, entry->address, pair, sizeof pair)) != 0 ||
        KeepTransferResult(NvramCloseWriteEnable(*this, m_UsbProductId)) != 0) {
        return 0;
    }
    return 1;
}

std::uint8_t CMfpScanner::ReadEdgeData(EDGE_DATA* data, std::uint8_t source) {
    ResultTrace trace(*this, __func__);
    const EdgeSource* entry = edgeSource(source);
    if (entry == nullptr) {
        return 0;
    }
    std::uint8_t pair[kEdgePairLength] = {};
    if (KeepTransferResult(NvramReadAt(*this, entry->address, pair, sizeof pair)) != 0) {
        return 0;
    }
    data->awEdge[entry->firstValue] = mfp::readBigEndian16(pair);
    data->awEdge[entry->secondValue] = mfp::readBigEndian16(pair + 2);
    return 1;
}

std::uint8_t CMfpScanner::SetMemberOfStructure(std::uint32_t /*first*/, std::uint32_t /*second*/,
                                               std::uint8_t* structures, std::uint32_t /*fourth*/,
                                               std::uint32_t /*fifth*/) {
    ResultTrace trace(*this, __func__);
    gDeviceExtension.blForceFilterZero = 1;
    if (KeepTransferResult(NvramOpenWriteEnable(*this, m_UsbProductId)) != 0) {
        return 0;
    }
    const std::uint32_t header = mfp::readLittleEndian32(structures);
    const std::uint32_t count = (header >> 8) & 0x0F;
    if (count == 0) {
        // Only the default block; the bracket is left open on this path.
        const std::uint8_t code = KeepTransferResult(
            NvramWriteAt(*this, kDefaultBlockAddress, kDefaultBlock, sizeof kDefaultBlock));
        return code == 0 ? 1 : 0;
    }
    gDeviceExtension.blForceFilterZero = 0;
    // Both tables go to the device most significant byte first. They are converted in a copy:
    // the caller's block stays as it was, so that it can be sent again.
    const std::uint32_t tableLength = 2 * count;
    std::uint8_t tables[2 * 2 * 15];
    std::memcpy(tables, structures + kStructureHeaderLength, 2 * tableLength);
    for (std::uint32_t i = 0; i < 2 * count; ++i) {
        std::uint16_t value = 0;
        std::memcpy(&value, tables + 2 * i, sizeof value);
        mfp::writeBigEndian16(tables + 2 * i, value);
    }
    std::uint16_t firstTable = kFirstTableAddress;
    if ((header & kPerChannelTables) != 0) {
        const std::uint32_t channel = (header >> 3) & 3;
        if (channel == 0) {
            return 0;
        }
        firstTable = kChannelTableAddresses[channel];
    }
    const std::uint8_t entryCount[2] = {static_cast<std::uint8_t>(count), 1};
    if (KeepTransferResult(NvramWriteAt(*this, firstTable, tables, tableLength)) != 0 ||
        KeepTransferResult(
            NvramWriteAt(*this, kSecondTableAddress, tables + tableLength, tableLength)) != 0 ||
        KeepTransferResult(
            NvramWriteAt(*this, kEntryCountAddress, entryCount, sizeof entryCount)) != 0 ||
        KeepTransferResult(NvramCloseWriteEnable(*this, m_UsbProductId)) != 0) {
        return 0;
    }
    return 1;
}

std::uint8_t CMfpScanner::SetColorMatrix(COLOR_MATRIX* matrix) {
    ResultTrace trace(*this, __func__);
    if (matrix->wCount != kColorMatrixCount) {
        byErrorCode = result::kRequestRefused;
        return 0;
    }
    gDeviceExtension.blColorMatrixSet = 1;
    // The caller's record is read, never changed: a record sent twice sends the same matrix.
    std::uint8_t words[kColorMatrixLength] = {};
    for (std::size_t i = 0; i < kCoefficients; ++i) {
        const std::int32_t coefficient = matrix->alCoefficient[i];
        const std::int64_t magnitude = std::llabs(std::int64_t{coefficient});
        if (magnitude > kLargestMagnitude) {
            // Four whole units or more do not fit in the word: its whole part would run into
            // the sign bit. Such a matrix is refused rather than sent changed.
            byErrorCode = result::kRequestRefused;
            return 0;
        }
        mfp::writeBigEndian16(words + 2 * i, encodeCoefficient(magnitude, coefficient < 0));
    }
    const std::uint8_t code =
        KeepTransferResult(SendData(kColorMatrixType, 0, kColorMatrixLength, words));
    return code == 0 ? 1 : 0;
}

std::uint8_t CMfpScanner::GetColorMatrix(COLOR_MATRIX* matrix) {
    ResultTrace trace(*this, __func__);
    std::uint8_t words[kColorMatrixLength] = {};
    const std::uint32_t length = kColorMatrixLength;
    if (KeepTransferResult(ReadData(kColorMatrixType, &length, 0, words)) != 0) {
        return 0;
    }
    std::memset(matrix, 0, sizeof *matrix);
    matrix->wCount = kColorMatrixCount;
    for (std::size_t i = 0; i < kCoefficients; ++i) {
        matrix->alCoefficient[i] = decodeCoefficient(mfp::readBigEndian16(words + 2 * i));
    }
    return 1;
}

std::uint8_t CMfpScanner::SendAsicRegister(std::uint16_t address, std::uint8_t value) {
    ResultTrace trace(*this, __func__);
    if ((AbilityExCopy.AbilityFlags4 & kRegisterAccess) == 0) {
        byErrorCode = result::kShortWrite;  // the code the device family gives for it
        return 0;
    }
    return WriteAsicRegister(address, value);
}

std::uint8_t CMfpScanner::WriteAsicRegister(std::uint16_t address, std::uint8_t value) {
    ResultTrace trace(*this, __func__);
    std::uint8_t data[kAsicWriteLength];
    mfp::writeBigEndian16(data, address);
    data[2] = value;
    const std::uint8_t code = KeepTransferResult(SendData(kAsicRegisterType, 0, sizeof data, data));
    return code == 0 ? 1 : 0;
}

std::uint8_t CMfpScanner::ReadAsicRegister(std::uint16_t address, std::uint8_t* value) {
    ResultTrace trace(*this, __func__);
    // Bytes 4-5 of the block carry the address high byte first; ReadDataEx puts the low byte of
    // its qualifier first, so the address goes in with its bytes exchanged.
    const std::uint32_t length = 1;
    const std::uint16_t qualifier = mfp::Swap16(address);
    const std::uint8_t code =
        KeepTransferResult(ReadDataEx(kAsicRegisterType, &length, value, qualifier));
    return code == 0 ? 1 : 0;
}

std::uint8_t CMfpScanner::ReadAppList(std::uint32_t* count) {
    ResultTrace trace(*this, __func__);
    std::uint8_t answer[kAppListLength] = {};
    const std::uint32_t length = kAppListLength;
    if (KeepTransferResult(ReadData(kAppListType, &length, 0, answer)) != 0) {
        return 0;
    }
    *count = mfp::readBigEndian16(answer);
    return 1;
}

std::uint8_t CMfpScanner::SendAppList(std::uint32_t value) {
    ResultTrace trace(*this, __func__);
    std::uint8_t data[kAppListLength] = {};
    mfp::writeBigEndian16(data, static_cast<std::uint16_t>(value));
    const std::uint8_t code =
        KeepTransferResult(SendData(kAppListType, kAppListValue, sizeof data, data));
    return code == 0 ? 1 : 0;
}

std::uint8_t CMfpScanner::SendApplistAndCheckSum(std::uint16_t length, const std::uint8_t* data) {
    ResultTrace trace(*this, __func__);
    // The list and its check sum are the caller's; only the low 8 bits of the length count.
    const std::uint32_t count = length & 0xFFu;
    const std::uint8_t code = KeepTransferResult(SendData(kAppListType, kAppListData, count, data));
    return code == 0 ? 1 : 0;
}

std::uint8_t CMfpScanner::SendApplistKey() {
    ResultTrace trace(*this, __func__);
    const std::uint8_t code = KeepTransferResult(
        SendData(kAppListType, kAppListKey, kAppListLength,
                 reinterpret_cast<const std::uint8_t*>(mfp::build::kAppListKey)));
    return code == 0 ? 1 : 0;
}

std::uint8_t CMfpScanner::SaveFirmDebug() {
    ResultTrace trace(*this, __func__);
    std::uint8_t info[kFlashInfoLength] = {};
    const std::uint32_t infoLength = kFlashInfoLength;
    if (KeepTransferResult(ReadData(kFlashInfoType, &infoLength, 0, info)) != 0) {
        return 0;
    }
    if ((info[1] & kDebugLogPresent) == 0) {
        // No log: nothing is created.
        return 1;
    }
    const std::uint32_t logLength = mfp::readBigEndian32(info + kDebugLogSizeOffset);

    // The size is the device's word: one beyond any flash area counts as a block not to be had.
    const ScratchBlock<> log =
        logLength <= kLargestFlashArea ? ScratchBlock<>(logLength) : ScratchBlock<>();
    if (!log) {
        byErrorCode = result::kNoScratchBlock;
        dwErrorCode = result::kExtendedNoMemory;
        return 0;
    }
    if (KeepTransferResult(ReadData(kFlashAreaType, &logLength, kDebugLogRegion, log.get())) != 0) {
        return 0;
    }
    // The file is made once the whole log is at hand, so that a failed read leaves the last
    // saved log as it was; a file that cannot be created fails here, after the log was read.
    // The temporary folder is shared by every user: the log goes into a folder of this user's
    // own, and nothing planted there (a link, someone else's folder) is followed.
    const auto file = mfp::platform::PrivateFile::create(mfp::platform::temporaryFolder(),
                                                         kDebugLogFolder, kDebugLogFile);
    const bool written = file && file->append(log.get(), logLength);
    return written ? 1 : 0;
}

void CMfpScanner::DoCancel() {
    ResultTrace trace(*this, __func__);
    const mfp::platform::MutexLock ending(scanEndMutex);
    DEVICE_EXTENSION& extension = gDeviceExtension;
    if (extension.blExitThread.load() == 0) {
        extension.blExitThread.store(1);
        // Only a running scan thread can set blThreadDone; without one there is nothing to
        // wait for. The wait pauses a millisecond between looks instead of spinning a core.
        const std::uint32_t start = mfp::platform::tickMs();
        while (extension.hScanThread.joinable() &&
               extension.blThreadDone.load(std::memory_order_acquire) == 0 &&
               mfp::platform::tickMs() - start <= kCancelWaitMs) {
            mfp::platform::sleepMs(kCancelPollMs);
        }
    }
    if (extension.hScanThread.joinable()) {
        // A thread still inside a device read shares this object's channel with the command
        // below: its read ends first (the device answers or the device file's time-out ends it).
        extension.hScanThread.join();
    }
    KeepTransferResult(
        OutWithoutIntermediateData(kReleaseUnitForCancel, sizeof kReleaseUnitForCancel));
}

std::uint8_t CMfpScanner::SendRegisterInfoStatus(std::uint8_t* record) {
    const std::uint32_t connection = NetOpen(kRegisterInfoPort);
    if (connection == 0) {
        // The USB channel has no network connection: nothing is sent.
        return 0;
    }
    bool complete = true;
    const std::uint8_t kind = record[0];
    if (kind == 1) {
        const std::uint8_t command = 0x01;
        std::uint8_t answer = 0;
        complete = NetSend(connection, &command, 1) == 0 &&
                   NetSend(connection, record + 1, kRegisterInfoLength) == 0 &&
                   NetReceive(connection, &answer, 1) == 0;
    } else if (kind == 2) {
        const std::uint8_t command = 0x02;
        complete = NetSend(connection, &command, 1) == 0;
    }
    NetClose(connection);
    return complete ? 1 : 0;
}

}  // namespace lumascan
