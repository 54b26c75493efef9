// Scan job and image data path: reserving the device and starting the scan, the scan-image
// thread that fills a ring of line blocks from the device, ReadScan that drains the ring through
// the conversions into the caller's buffer, StopScan, the scan-job bracket of the family-B
// products, and the fixed answers.
#include <algorithm>
#include <cstring>
#include <functional>
#include <new>
#include <system_error>
#include <thread>

#include "common/model_table.h"
#include "driver/device/mfp_scanner.h"
#include "driver/result_codes.h"
#include "driver/scan_pipeline.h"
#include "driver/scratch_block.h"
#include "driver/transport/debug_trace.h"
#include "platform/clock.h"
#include "platform/memory_hint.h"
#include "platform/thread_priority.h"

namespace lumascan {

namespace {

constexpr std::uint8_t kImageDataType = 0;

constexpr std::uint8_t kReserveUnit = 0x16;
constexpr std::uint8_t kReleaseUnit = 0x17;
constexpr std::uint8_t kScan = 0x1B;
constexpr std::uint8_t kScanHighSpeed = 0x80;
constexpr std::uint8_t kUnitForScan = 0;
constexpr std::uint8_t kUnitForJob = 2;

constexpr std::uint16_t kScanMethodBetweenJobs = 2;

// The ring never holds more than 20 MiB, nor more than 250 slots.
constexpr std::uint32_t kRingBytesLimit = 20971520;
constexpr std::uint32_t kSlotLimit = 250;

constexpr std::uint32_t kPollMs = 50;
constexpr std::uint32_t kStopWaitMs = 30000;

// How long a side of the ring waits for the other: longer at the higher resolutions, where
// the device moves more slowly.
std::uint32_t ringTimeoutMs(std::uint16_t resolution) {
    return std::uint32_t{resolution} / 150 * 10000 + 30000;
}

std::uint8_t sixByteCommand(CMfpScanner& scanner, std::uint8_t opcode, std::uint8_t byte4,
                            std::uint8_t byte5) {
    const std::uint8_t block[6] = {opcode, 0, 0, 0, byte4, byte5};
    return scanner.OutWithoutIntermediateData(block, sizeof block);
}

// The products whose device keeps a reservation for a whole job of several pages.
bool isJobProduct(std::uint16_t productId) {
    return mfp::models::hasTrait(productId, &mfp::models::Model::reservesScanJob);
}

double verticalRatio(const DEVICE_EXTENSION& extension) {
    // No device lines: no vertical scaling (the ratio would divide by zero).
    return extension.wDeviceLines != 0
               ? double(extension.CurrentParameters.LinesPerImage) / extension.wDeviceLines
               : 1.0;
}

ScanImageFormat imageFormatOf(const DEVICE_EXTENSION& extension, std::uint32_t linesPerBlock) {
    const SCAN_PARAMETER& parameters = extension.CurrentParameters;
    ScanImageFormat format;
    format.linesPerBlock = linesPerBlock;
    format.deviceBitsPerPixel = extension.byDeviceBitsPerPixel;
    format.devicePixels = extension.wDevicePixels;
    format.fillPixels = extension.dwPadPixels;
    format.fillAtRight = extension.wScanMethod == 0;
    format.deviceLineBytes = extension.dwDeviceLineBytes;
    format.scaledLineBytes = extension.dwScaledLineBytes;
    format.userLineBytes = extension.dwUserLineBytes;
    format.pixelsPerLine = parameters.PixelsPerLine;
    format.verticalRatio = verticalRatio(extension);
    format.imageType = parameters.ImageType;
    format.halftonePattern = parameters.HalftonePattern;
    return format;
}

}  // namespace

std::uint8_t CMfpScanner::StartScanJob() {
    if (!isJobProduct(m_UsbProductId)) {
        return 1;
    }
    if (KeepTransferResult(sixByteCommand(*this, kReserveUnit, 0, kUnitForJob)) != 0) {
        return 0;
    }
    DebugTrace(this, "StartScanJob::ReserveCmd(%d) for job start succ.\n", kUnitForJob);
    return 1;
}

std::uint8_t CMfpScanner::StopScanJob() {
    std::uint8_t result = 1;
    if (isJobProduct(m_UsbProductId)) {
        result = KeepTransferResult(sixByteCommand(*this, kReleaseUnit, 0, kUnitForJob)) == 0 ? 1
                                                                                           : 0;
    }
    gDeviceExtension.wScanMethod = kScanMethodBetweenJobs;
    return result;
}

std::uint8_t CMfpScanner::StartScan() {
    TraceResult("StartScan");
    // A thread of an earlier scan that was never stopped ends before this scan's state is
    // reset: it would otherwise clear the new ring when it ends.
    JoinScanThreads();

    DEVICE_EXTENSION& extension = gDeviceExtension;
    extension.dwLinesLeftInDriverBuffer = 0;
    extension.dwLinesDelivered = 0;
    extension.dwScanThreadId = 0;
    extension.blExitThread.store(0);
    extension.blThreadDone.store(0);
    extension.dwReadSlot = 0;
    const std::uint32_t previousSlots =
        std::min<std::uint32_t>(extension.dwSlotCount.load(), DEVICE_EXTENSION::kSlotArrayLength);
    for (std::uint32_t i = 0; i < previousSlots; ++i) {
        extension.dwSlotLines[i].store(0);
        extension.pSlotData[i].store(nullptr);
    }

    if (KeepTransferResult(sixByteCommand(*this, kReserveUnit, 0, kUnitForScan)) != 0) {
        return 0;
    }
    const std::uint8_t speed = extension.blHighSpeed != 0 ? kScanHighSpeed : 0;
    if (KeepTransferResult(sixByteCommand(*this, kScan, 0x01, speed)) != 0) {
        return 0;  // the unit stays reserved until StopScan
    }

    extension.dwThreadTransferResult.store(0);
    try {
        extension.hScanThread = std::thread([this] { ScanImageThread(); });
    } catch (const std::system_error&) {
        byErrorCode = result::kTransferRefused;
        dwErrorCode = result::kTransferRefused;
        return 0;
    }
    extension.blThreadStarted.store(1, std::memory_order_release);
    extension.dwScanThreadId =
        static_cast<std::uint32_t>(std::hash<std::thread::id>{}(extension.hScanThread.get_id()));
    return 1;
}

void CMfpScanner::ScanImageThread() {
    DEVICE_EXTENSION& extension = gDeviceExtension;
    DebugTrace(this, "ScanImageThread in\n");
    mfp::platform::raiseCurrentThreadPriority();

    const std::uint32_t lineBytes = extension.dwDeviceLineBytes;
    const std::uint64_t chunk = std::uint64_t{dwLinesPerBlock} * lineBytes;
    const std::uint32_t slots =
        chunk == 0 ? 0
                   : static_cast<std::uint32_t>(
                         std::min<std::uint64_t>(kRingBytesLimit / chunk, kSlotLimit));
    // The ring stays after the thread ends: a ReadScan interrupted in its copy from a slot (by a
    // DoCancel from another thread or a signal handler) finds the slot where it was. StopScan
    // releases it once the thread has ended.
    extension.pRingBlock = slots == 0 ? ScratchBlock<>() : ScratchBlock<>(slots * chunk);
    std::uint8_t* const ring = extension.pRingBlock.get();

    if (ring != nullptr) {
        extension.dwSlotCount.store(slots);
        for (std::uint32_t i = 0; i < slots; ++i) {
            extension.dwSlotLines[i].store(0);
            extension.pSlotData[i].store(ring + i * chunk);
        }

        const std::uint16_t resolution = extension.wScanResolution;
        const std::uint32_t timeout = ringTimeoutMs(resolution);
        std::uint32_t linesLeft =
            (std::uint32_t{extension.CurrentParameters.Length} + 6) * resolution / 300;
        // The slots this page will fill get their pages in one go: page by page, the faults
        // of a fresh 20 MiB ring cost more than the image's copies.
        const std::uint64_t slotsUsed = std::min<std::uint64_t>(
            slots, (std::uint64_t{linesLeft} + dwLinesPerBlock - 1) / dwLinesPerBlock);
        mfp::platform::prepareForWriting(ring, slotsUsed * chunk);
        std::uint32_t write = 0;
        bool waiting = false;
        std::uint32_t waitStart = 0;
        while (linesLeft > 0 && extension.blExitThread.load() == 0) {
            const std::uint32_t lines = std::min(linesLeft, dwLinesPerBlock);
            if (extension.dwSlotLines[write].load(std::memory_order_acquire) == 0) {
                waiting = false;
                const std::uint32_t length = lines * lineBytes;
                // The read ends at once when the scan is stopped: StopScan and DoCancel never
                // wait for a slow device (and the release that follows them never meets it).
                std::uint8_t code = KeepTransferResult(ReadData(kImageDataType, &length, 0,
                                                                extension.pSlotData[write].load(),
                                                                &extension.blExitThread));
                std::uint32_t linesRead = lines;
                // The channel fails a block that arrived short (157) whatever the status said.
                if (code == result::kShortRead && dwLastReadLength < length) {
                    // The device ended the page early: the whole lines that came are handed
                    // on, and the page fails at the first line the device did not send.
                    DebugTrace(this, "ScanImageThread: image block of %u bytes, %u asked for\n",
                               static_cast<unsigned>(dwLastReadLength),
                               static_cast<unsigned>(length));
                    linesRead = dwLastReadLength / lineBytes;
                    byErrorCode = result::kShortRead;
                    code = KeepTransferResult(result::kShortRead);
                } else if (code != 0) {
                    linesRead = 0;
                }
                if (linesRead > 0) {
                    extension.dwSlotLines[write].fetch_add(linesRead, std::memory_order_release);
                    write = (write + 1) % slots;
                    linesLeft -= linesRead;
                }
                extension.dwThreadTransferResult.store(code, std::memory_order_release);
                if (code != 0) {
                    break;
                }
            } else {
                // The consumer has not emptied this slot yet.
                const std::uint32_t now = mfp::platform::tickMs();
                if (!waiting) {
                    waiting = true;
                    waitStart = now;
                }
                if (now - waitStart > timeout) {
                    break;
                }
                mfp::platform::sleepMs(kPollMs);
            }
        }

        // The thread never ends on its own: it waits until StopScan asks it to finish.
        while (extension.blExitThread.load() == 0) {
            mfp::platform::sleepMs(kPollMs);
        }
    }

    DebugTrace(this, "ScanImageThread out, blExitThread = %d\n",
               static_cast<int>(extension.blExitThread.load()));
    extension.blThreadDone.store(1, std::memory_order_release);
}

void CMfpScanner::ReleaseRing() {
    DEVICE_EXTENSION& extension = gDeviceExtension;
    const std::uint32_t slots =
        std::min<std::uint32_t>(extension.dwSlotCount.load(), DEVICE_EXTENSION::kSlotArrayLength);
    for (std::uint32_t i = 0; i < slots; ++i) {
        extension.dwSlotLines[i].store(0);
        extension.pSlotData[i].store(nullptr);
    }
    extension.pRingBlock.reset();
}

std::uint32_t CMfpScanner::GetOriginalData(std::uint8_t* destination) {
    DEVICE_EXTENSION& extension = gDeviceExtension;
    // While the thread runs, the channel status belongs to its reads: the consumer looks at
    // the result the thread published, and at the channel status only once that tells of a
    // failure (the thread then reads no more).
    const bool threadRuns = extension.blThreadStarted.load(std::memory_order_acquire) != 0;
    auto transferFailed = [&]() {
        if (threadRuns) {
            return extension.dwThreadTransferResult.load(std::memory_order_acquire) != 0;
        }
        return (dwErrorCode != result::kExtendedNone && dwErrorCode != result::kExtendedNoStatus) ||
               (byErrorCode != result::kSuccess && byErrorCode != result::kNoStatus);
    };
    auto slotReady = [&](std::uint32_t slot) {
        return extension.dwSlotCount.load() != 0 &&
               extension.dwSlotLines[slot].load(std::memory_order_acquire) != 0 &&
               extension.pSlotData[slot].load() != nullptr;
    };
    auto channelClear = [&]() {
        if (threadRuns) {
            return extension.dwThreadTransferResult.load(std::memory_order_acquire) == 0;
        }
        return dwErrorCode == 0;
    };

    // The wait ends early when the scan is being stopped: no more lines will come then.
    const std::uint32_t slot = extension.dwReadSlot;
    const std::uint32_t timeout = ringTimeoutMs(extension.wScanResolution);
    const std::uint32_t start = mfp::platform::tickMs();
    while (!slotReady(slot) && channelClear() && extension.blExitThread.load() == 0) {
        if (mfp::platform::tickMs() - start > timeout) {
            break;
        }
        mfp::platform::sleepMs(kPollMs);
    }

    // Every line the device sent is handed on; a failure of the device is reported at the
    // first line it did not send.
    if (!slotReady(slot)) {
        if (transferFailed()) {
            TraceResult("GetOriginalData");
        }
        return 0;
    }
    const std::uint32_t lines = extension.dwSlotLines[slot].load(std::memory_order_acquire);
    std::memcpy(destination, extension.pSlotData[slot].load(),
                std::size_t{lines} * extension.dwDeviceLineBytes);
    extension.dwSlotLines[slot].fetch_sub(lines, std::memory_order_release);
    extension.dwReadSlot = (slot + 1) % extension.dwSlotCount.load();
    return lines;
}

std::uint8_t CMfpScanner::ReadScan(std::uint32_t /*reserved*/, std::uint8_t* buffer,
                                   std::uint32_t size) {
    DEVICE_EXTENSION& extension = gDeviceExtension;
    if (buffer == nullptr) {
        // Releases the driver buffer; the conversion steps keep their state until StopScan.
        if (pScanPipeline) {
            pScanPipeline->releaseDriverBuffer();
        }
        return 0;
    }
    const ScanImageFormat format = imageFormatOf(extension, dwLinesPerBlock);
    if (!format.describesOneGeometry()) {
        // No parameters yet, or a SetScanParameter refused half way: its record beside an
        // earlier geometry would make lines that do not fit the buffers sized for them.
        DebugTrace(this, "ReadScan: the parameters in force describe no one geometry\n");
        return 0;
    }
    const std::uint32_t userLineBytes = extension.dwUserLineBytes;
    if (userLineBytes == 0) {
        return 0;  // not even one line fits
    }
    if (!pScanPipeline) {
        pScanPipeline.reset(new (std::nothrow) ScanPipeline());
        if (!pScanPipeline) {
            return 0;
        }
    }
    ScanPipeline& pipeline = *pScanPipeline;
    if (!pipeline.makeDriverBuffer(format)) {
        return 0;
    }

    std::uint32_t linesWanted = size / userLineBytes;
    std::uint8_t result = 0;
    while (linesWanted > 0) {
        if (extension.dwLinesLeftInDriverBuffer > 0) {
            const std::uint32_t lines = std::min(linesWanted, extension.dwLinesLeftInDriverBuffer);
            const std::size_t bytes = std::size_t{lines} * userLineBytes;
            pipeline.takeConverted(buffer, bytes);
            buffer += bytes;
            linesWanted -= lines;
            extension.dwLinesLeftInDriverBuffer -= lines;
            result = 1;
            continue;
        }

        if (!pipeline.fitDriverBuffer(format)) {
            return 0;
        }
        std::uint32_t lines = GetOriginalData(pipeline.driverBuffer());
        if (lines == 0) {
            DebugTrace(this,
                       "ReadScan:: error! gDeviceExtension.dwLinesLeftInDriverBuffer = %d\n",
                       static_cast<int>(extension.dwLinesLeftInDriverBuffer));
            return 0;
        }
        lines = pipeline.convert(lines, format, extension.dwLinesDelivered);
        extension.dwLinesDelivered += lines;
        extension.dwLinesLeftInDriverBuffer = lines;
        result = 1;
    }
    return result;
}

std::uint8_t CMfpScanner::StopScan() {
    DEVICE_EXTENSION& extension = gDeviceExtension;
    if (extension.hScanThread.joinable()) {
        // The channel status belongs to the thread's reads while it runs: the trace names the
        // result the thread published.
        const auto code = static_cast<int>(
            extension.dwThreadTransferResult.load(std::memory_order_acquire));
        DebugTrace(this, "StopScan :: byErrorCode = %d, dwErrorCode = %d\n", code, code);
    } else {
        TraceResult("StopScan");
    }
    extension.blExitThread.store(1);

    const std::uint32_t start = mfp::platform::tickMs();
    while (extension.hScanThread.joinable() &&
           extension.blThreadDone.load(std::memory_order_acquire) == 0) {
        if (mfp::platform::tickMs() - start >= kStopWaitMs) {
            break;
        }
        mfp::platform::sleepMs(kPollMs);
    }
    if (extension.hScanThread.joinable()) {
        if (extension.blThreadDone.load(std::memory_order_acquire) == 0) {
            // The thread's read and the RELEASE UNIT below would share the one channel of this
            // object, so the thread ends first (its read in progress ends with blExitThread).
            DebugTrace(this, "StopScan: the scan thread has not ended yet, waiting for it\n");
        }
        extension.hScanThread.join();
    }
    extension.blThreadStarted.store(0, std::memory_order_release);
    ReleaseRing();

    // The end of the scan's conversion: the driver buffer and every step's work areas go.
    pScanPipeline.reset();

    return KeepTransferResult(sixByteCommand(*this, kReleaseUnit, 0, kUnitForScan)) == 0 ? 1 : 0;
}

void CMfpScanner::JoinScanThreads() {
    DEVICE_EXTENSION& extension = gDeviceExtension;
    if (extension.hScanThread.joinable()) {
        extension.blExitThread.store(1);
        extension.hScanThread.join();
    }
    extension.blThreadStarted.store(0, std::memory_order_release);
    ReleaseRing();
}

std::uint8_t CMfpScanner::GetEOPStatus() {
    return 1;
}

std::uint8_t CMfpScanner::GetEOPStatusEx(std::uint32_t /*value*/) {
    return 0;
}

}  // namespace lumascan
