// gDeviceExtension: the scan, image and calibration state of a device object. Zero at
// construction except the scan method; each field belongs to the operations that set it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>

#include "driver/records/scan_records.h"
#include "driver/scratch_block.h"

namespace lumascan {

inline constexpr std::uint16_t kDefaultScanMethod = 2;

struct DEVICE_EXTENSION {
    // Scan parameters (scan_parameters.cpp). The copy of the last record passed in, and the
    // pointer to it that the later stages read.
    SCAN_PARAMETER CurrentParameters{};
    SCAN_PARAMETER* pCurrentParameters = nullptr;
    std::uint16_t wImageMode = 0;            // ImageType, raised to 2 for bilevel output
    std::uint8_t byDeviceBitsPerPixel = 0;   // BitsPerPixel, or 8 for bilevel output
    // The scan method of the window in force; 2 at construction and after every scan job.
    std::uint16_t wScanMethod = 0;
    std::uint16_t wScanResolution = 0;       // hardware resolution: 150, 200, 300 or 600
    std::uint16_t wDevicePixels = 0;         // device pixels per line, with the alignment fill
    std::uint16_t wDeviceLines = 0;          // device lines of the image
    std::uint32_t dwPadPixels = 0;           // fill pixels the alignment added
    std::uint32_t dwUserLineBytes = 0;       // the caller's bytes per line
    std::uint32_t dwScaledLineBytes = 0;     // bytes per line after resampling, before packing
    std::uint32_t dwDeviceLineBytes = 0;     // bytes per line as the device sends them
    std::uint8_t blHighSpeed = 0;            // speed flag of the scan command (SetSpeedMode)
    std::uint8_t blColorMatrixSet = 0;       // set by SetColorMatrix, cleared by SetScanParameter
    std::uint32_t blForceFilterZero = 0;     // service flag: SetScanParameter clears ColorFilter

    // Scan job and image path (scan_job.cpp). The ring of slots between the scan-image thread
    // (producer) and ReadScan (consumer): a slot whose line count is 0 belongs to the thread,
    // one whose count is non-zero to the consumer. The counts change only by atomic add; the
    // slot count, the slot pointers and the two flags are atomic as well, so that the hand-over
    // needs no lock and no event.
    static constexpr std::size_t kSlotArrayLength = 255;
    std::atomic<std::uint32_t> dwSlotCount{0};                   // slots of the current scan
    std::atomic<std::uint32_t> dwSlotLines[kSlotArrayLength]{};  // lines waiting per slot
    std::atomic<std::uint8_t*> pSlotData[kSlotArrayLength]{};    // start of each slot
    std::uint32_t dwReadSlot = 0;                                // next slot the consumer takes
    std::thread hScanThread;                                     // not joinable: no thread
    std::uint32_t dwScanThreadId = 0;
    // Asks the thread to finish; the thread's device read in progress ends at once with it.
    std::atomic<std::uint32_t> blExitThread{0};
    std::atomic<std::uint32_t> blThreadDone{0};  // set by the thread as its very last act
    // Set while a thread started for the current scan has not been joined by StopScan: the
    // channel status then belongs to the thread's reads. Atomic, since DoCancel may end the
    // thread from another thread while ReadScan runs.
    std::atomic<std::uint32_t> blThreadStarted{0};
    // The ring block: allocated by the thread, released by StopScan (or the next StartScan)
    // once the thread has ended, never under a ReadScan that may still copy from a slot; with
    // the device object at the latest.
    ScratchBlock<> pRingBlock;
    // The result code of the thread's last device read, published after the channel status
    // was written, so that the consumer may look at the channel status once it is non-zero.
    std::atomic<std::uint32_t> dwThreadTransferResult{0};
    std::uint32_t dwLinesLeftInDriverBuffer = 0;  // converted lines waiting in the driver buffer
    std::uint32_t dwLinesDelivered = 0;           // lines converted so far in this scan

    // Calibration (calibration.cpp): the head position sent last by ShadingCalibration.
    std::uint32_t dwLastHeadPosition = 0;
};

}  // namespace lumascan
