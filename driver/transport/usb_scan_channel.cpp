// The device file and the transfers of the channel.
#include "driver/transport/usb_scan_channel.h"

#include <algorithm>
#include <cstring>

#include "driver/result_codes.h"
#include "driver/transport/debug_trace.h"
#include "driver/transport/supported_devices.h"
#include "platform/clock.h"

namespace lumascan {

namespace {

// The status byte read after the data phase. Any value other than these two becomes
// kUnexpectedStatus.
constexpr std::uint8_t kStatusGood = 0x00;
constexpr std::uint8_t kStatusCheckCondition = 0x02;
// REQUEST SENSE: opcode 0x03 with the allocation length of 22 in byte 4. RequestSense pads it with
// zeros to the 10-byte block.
constexpr std::uint8_t kRequestSenseBlock[] = {0x03, 0, 0, 0, sizeof(KT_SenseData), 0};

}  // namespace

// The path is cleared only while a handle is still open. After a finished transfer, EndTransfer
// has already closed it, so the last found path stays.
CUsbScanChannel::~CUsbScanChannel() {
    if (hVxD) {
        pUSBIOName[0] = 0;
        hVxD.reset();
    }
}

// Gives -1 for the trace when no handle is open.
int CUsbScanChannel::HandleNumber() const { return hVxD ? openedIndex_ : -1; }

// Each index is tried in turn, and indices that fail to open are skipped. An open file that is not
// supported is closed when `file` leaves scope at the end of its iteration. The first supported
// file is returned, and its index is kept in openedIndex_.
DeviceHandle CUsbScanChannel::FindDevice(char* path, std::uint16_t* productId) {
    for (int n = 0; n < mfp::platform::kDeviceFileCount; ++n) {
        DeviceHandle file = mfp::platform::openDeviceFile(n);
        if (!file) {
            continue;
        }
        mfp::platform::UsbDeviceDescriptor descriptor;
        if (file->descriptor(descriptor) &&
            IsSupportedDevice(descriptor.vendorId, descriptor.productId)) {
            if (productId != nullptr) {
                *productId = descriptor.productId;
            }
            if (path != nullptr) {
                const std::string name = mfp::platform::deviceFileName(n);
                // At most 255 bytes are copied, so the terminator fits. `path` must hold
                // kDevicePathLength bytes.
                const std::size_t length = std::min(name.size(), kDevicePathLength - 1);
                std::memcpy(path, name.data(), length);
                path[length] = 0;
            }
            openedIndex_ = n;
            return file;
        }
        // The out-arguments are cleared after each rejected file, so no earlier value survives a
        // miss.
        if (productId != nullptr) {
            *productId = 0;
        }
        if (path != nullptr) {
            path[0] = 0;
        }
    }
    // Nothing matched: the out-arguments say so even when no device file opened at all.
    if (productId != nullptr) {
        *productId = 0;
    }
    if (path != nullptr) {
        path[0] = 0;
    }
    return nullptr;
}

// Every transfer searches the device files afresh, so m_UsbProductId and pUSBIOName follow the
// first supported device found. A handle left open makes this call fail, and that transfer ends
// with kNoDevice.
bool CUsbScanChannel::OpenDevice() {
    if (hVxD) {
        // A handle left open is dropped, not reused.
        hVxD.reset();
        return false;
    }
    hVxD = FindDevice(pUSBIOName, &m_UsbProductId);
    DebugTrace(this, "hVxD = %d, pUSBIOName = %s, m_UsbProductId = %x\n", HandleNumber(),
               pUSBIOName, m_UsbProductId);
    return static_cast<bool>(hVxD);
}

// Closing the handle here means each transfer opens and closes the device once. The codes are
// stored for later status queries and returned, so callers can end with `return EndTransfer(...)`.
std::uint8_t CUsbScanChannel::EndTransfer(const char* name, std::uint8_t code,
                                          std::uint32_t extendedCode) {
    hVxD.reset();
    byErrorCode = code;
    dwErrorCode = extendedCode;
    DebugTrace(this, "      %s out, byErrCode = %d, dwErrCode = %d\n", name, code, extendedCode);
    return code;
}

std::uint8_t CUsbScanChannel::OpenAndWriteBlock(const std::uint8_t* block,
                                                std::uint32_t blockLength,
                                                const mfp::platform::CancelFlag* cancel) {
    std::uint8_t fullBlock[kCommandBlockLength] = {};
    // The flag is cleared first, so a transfer that fails never reports the previous one's CHECK
    // CONDITION.
    blCheckConditionTakenForSuccess = false;
    // On failure the handle is left open or null. Every caller then ends through EndTransfer,
    // which resets it.
    if (!OpenDevice()) {
        return result::kNoDevice;
    }
    hVxD->watchCancel(cancel);
    // A longer block is cut to 10 bytes and a shorter one is padded with zeros.
    std::memcpy(fullBlock, block, std::min<std::size_t>(blockLength, kCommandBlockLength));
    const auto written = hVxD->write(fullBlock);
    if (!written.ok) {
        return result::kTransferRefused;
    }
    return written.count < kCommandBlockLength ? result::kShortWrite : result::kSuccess;
}

std::uint8_t CUsbScanChannel::OutWithoutIntermediateData(const std::uint8_t* block,
                                                         std::uint32_t blockLength) {
    constexpr const char* kName = "OutWithoutIntermediateData";
    std::uint8_t code = OpenAndWriteBlock(block, blockLength);
    std::uint32_t extendedCode = 0;
    // The pause is taken for a short write too, although that case then ends without reading the
    // status.
    if (code == result::kSuccess || code == result::kShortWrite) {
        // The device needs a moment after a command without data before its status.
        mfp::platform::sleepMs(1);
    }
    if (code != result::kSuccess) {
        return EndTransfer(kName, code, 0);
    }
    // The bool result is not used here; only the codes it writes matter.
    TakeFeedBack(&code, &extendedCode);
    return EndTransfer(kName, code, extendedCode);
}

std::uint8_t CUsbScanChannel::OutWithIntermediateData(const std::uint8_t* block,
                                                      std::uint32_t blockLength,
                                                      const std::uint8_t* data,
                                                      std::uint32_t dataLength) {
    constexpr const char* kName = "OutWithIntermediateData";
    std::uint8_t code = OpenAndWriteBlock(block, blockLength);
    std::uint32_t extendedCode = 0;
    if (code != result::kSuccess) {
        return EndTransfer(kName, code, 0);
    }
    const auto written = hVxD->write({data, dataLength});
    if (!written.ok) {
        return EndTransfer(kName, result::kTransferRefused, 0);
    }
    // The data go out in one write. Fewer bytes written than dataLength ends the transfer before
    // any status is read.
    if (written.count < dataLength) {
        return EndTransfer(kName, result::kShortWrite, 0);
    }
    TakeFeedBack(&code, &extendedCode);
    return EndTransfer(kName, code, extendedCode);
}

std::uint8_t CUsbScanChannel::InWithIntermediateDataChunked(
    const std::uint8_t* block, std::uint32_t blockLength, std::uint8_t* buffer,
    std::uint32_t dataLength, const mfp::platform::CancelFlag* cancel) {
    constexpr const char* kName = "InWithIntermediateDataChunked";
    std::uint8_t code = OpenAndWriteBlock(block, blockLength, cancel);
    std::uint32_t extendedCode = 0;
    if (code != result::kSuccess) {
        return EndTransfer(kName, code, 0);
    }
    // Image data (READ with data type 0) come in pieces the device can deliver; any other
    // read asks for everything that is still missing.
    const bool imageData = blockLength > 2 && block[0] == 0x28 && block[2] == 0;
    std::uint32_t remaining = dataLength;
    std::uint8_t* position = buffer;
    bool lastReadSucceeded = true;
    dwLastReadLength = 0;
    // A do-while makes at least one read even when dataLength is 0. That read asks for 0 bytes.
    do {
        const std::uint32_t piece = imageData ? std::min(remaining, kImageReadPiece) : remaining;
        const auto got = hVxD->read({position, piece});
        if (!got.ok) {
            code = result::kTransferRefused;
            lastReadSucceeded = false;
            break;
        }
        // A read of zero bytes ends the data phase early. The check after the status then turns
        // this into a short read.
        if (got.count == 0) {
            break;
        }
        position += got.count;
        remaining -= static_cast<std::uint32_t>(got.count);
        dwLastReadLength += static_cast<std::uint32_t>(got.count);
    } while (remaining > 0);

    // After a refused read no status is read: the code stays kTransferRefused and the extended
    // code stays 0.
    if (lastReadSucceeded) {
        TakeFeedBack(&code, &extendedCode);
        // A data phase that ended before every byte asked for arrived is no answer, whatever
        // the status byte says: the bytes that did not come would pass for the device's.
        if (code == result::kSuccess && dwLastReadLength < dataLength) {
            DebugTrace(this, "%s: %u of %u bytes arrived\n", kName,
                       static_cast<unsigned>(dwLastReadLength), static_cast<unsigned>(dataLength));
            code = result::kShortRead;
        }
    }
    return EndTransfer(kName, code, extendedCode);
}

// Returns true only for GOOD, or for CHECK CONDITION when the whole sense exchange came back. When
// the status read fails, extendedCode is left as the caller set it.
bool CUsbScanChannel::TakeFeedBack(std::uint8_t* code, std::uint32_t* extendedCode) {
    std::uint8_t status = 0;
    const auto got = hVxD->read({&status, 1});
    if (!got.ok || got.count != 1) {
        // A status read that brings nothing is no status: treated as refused.
        *code = result::kTransferRefused;
        return false;
    }
    switch (status) {
        case kStatusGood:
            *code = result::kSuccess;
            *extendedCode = 0;
            return true;
        case kStatusCheckCondition: {
            const bool finished = RequestSense(code, extendedCode);
            // Set when translation yields success, for example a unit attention with ASC/ASCQ
            // 0x29/0x00. CarryOutStateCommand relies on this flag.
            blCheckConditionTakenForSuccess = *code == result::kSuccess;
            DebugTrace(this, "TakeFeedBack:: byCode = %d, dwCode = %d\n", *code, *extendedCode);
            return finished;
        }
        default:
            *code = result::kUnexpectedStatus;
            *extendedCode = result::kExtendedUnexpectedStatus;
            return false;
    }
}

// Runs on the handle the transfer already opened. A failure before translation sets only `code`,
// and sense data shorter than 22 bytes is never translated.
bool CUsbScanChannel::RequestSense(std::uint8_t* code, std::uint32_t* extendedCode) {
    std::uint8_t fullBlock[kCommandBlockLength] = {};
    std::memcpy(fullBlock, kRequestSenseBlock, sizeof kRequestSenseBlock);
    const auto written = hVxD->write(fullBlock);
    if (!written.ok) {
        *code = result::kTransferRefused;
        return false;
    }
    if (written.count < kCommandBlockLength) {
        *code = result::kShortWrite;
        return false;
    }

    KT_SenseData sense{};
    const auto got = hVxD->read({reinterpret_cast<std::uint8_t*>(&sense), sizeof sense});
    if (!got.ok) {
        *code = result::kTransferRefused;
        return false;
    }
    if (got.count < sizeof sense) {
        *code = result::kShortRead;
        return false;
    }
    // The status of REQUEST SENSE itself: its value does not matter, only that it came.
    std::uint8_t senseStatus = 0;
    const auto statusRead = hVxD->read({&senseStatus, 1});
    // A missing status byte only makes the result false. The codes are still translated from the
    // sense data.
    const bool finished = statusRead.ok && statusRead.count == 1;

    TranslateSense(sense, code, extendedCode);

    DebugTrace(this, "----------------KT_SenseData------------\n");
    DebugTrace(this, "Sense data, KT_SenseData.ErrorCode = %d\n", sense.ErrorCode);
    DebugTrace(this, "Sense data, KT_SenseData.SegNum = %d\n", sense.SegNum);
    DebugTrace(this, "Sense data, KT_SenseData.ILI = %d\n", sense.ILI);
    for (int i = 0; i < 4; ++i) {
        DebugTrace(this, "Sense data, KT_SenseData.Info[%d] = %d\n", i, sense.Info[i]);
    }
    DebugTrace(this, "Sense data, KT_SenseData.AddLength = %d\n", sense.AddLength);
    for (int i = 0; i < 4; ++i) {
        DebugTrace(this, "Sense data, KT_SenseData.CommandInfo[%d] = %d\n", i,
                   sense.CommandInfo[i]);
    }
    DebugTrace(this, "Sense data, KT_SenseData.ASC = %d\n", sense.ASC);
    DebugTrace(this, "Sense data, KT_SenseData.ASCQ = %d\n", sense.ASCQ);
    DebugTrace(this, "Sense data, KT_SenseData.FRUC = %d\n", sense.FRUC);
    for (int i = 0; i < 3; ++i) {
        DebugTrace(this, "Sense data, KT_SenseData.SKey[%d] = %d\n", i, sense.SKey[i]);
    }
    DebugTrace(this, "Sense data, KT_SenseData.byReturnDataHi = %d\n", sense.byReturnDataHi);
    DebugTrace(this, "Sense data, KT_SenseData.wReturnDataLo = %d\n",
               static_cast<int>(sense.wReturnDataLo));
    DebugTrace(this, "Sense data, KT_SenseData.ASByte = %d\n", sense.ASByte);
    return finished;
}

// `transfer` runs at most twice. Example: the first run returns 0 with the flag set and the second
// returns 0 with it clear, so the result is 0. A second run that fails returns its own code.
std::uint8_t CUsbScanChannel::CarryOutStateCommand(const std::function<std::uint8_t()>& transfer) {
    std::uint8_t code = transfer();
    if (code != result::kSuccess || !blCheckConditionTakenForSuccess) {
        return code;
    }
    DebugTrace(this, "CarryOutStateCommand: CHECK CONDITION taken for success, the command "
                     "was not carried out; sent once more\n");
    code = transfer();
    if (code == result::kSuccess && blCheckConditionTakenForSuccess) {
        DebugTrace(this, "CarryOutStateCommand: again not carried out\n");
        // The second transfer's EndTransfer stored success. It is overwritten so the stored codes
        // agree with the returned one.
        byErrorCode = result::kUnexpectedStatus;
        dwErrorCode = result::kExtendedUnexpectedStatus;
        return result::kUnexpectedStatus;
    }
    return code;
}

}  // namespace lumascan
