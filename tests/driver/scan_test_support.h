// Test support for scanning: a clock that two threads may use at once (the scan-image thread
// and the application's thread), a device object linked to a simulated device, and the scan
// records of the tests.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "driver/device/mfp_scanner.h"
#include "driver/records/scan_records.h"
#include "platform/clock.h"
#include "sim/device_model.h"
#include "sim/scanner_state.h"
#include "tests/support/simulated_device_test.h"

namespace lumascan::testing {

// Time runs `kScale` times faster than the real clock, so that the scan protocol's waits of
// tens of seconds take a fraction of one; in the instant mode a sleep takes no time at all
// (for a wait that nothing will end, such as reading beyond the page). Safe for two threads.
class ScanClock final : public mfp::platform::Clock {
public:
    static constexpr std::uint32_t kScale = 20;

    std::uint32_t tickMs() override {
        std::lock_guard lock(mutex_);
        return currentLocked();
    }
    void sleepMs(std::uint32_t milliseconds) override {
        {
            std::lock_guard lock(mutex_);
            if (instant_) {
                offsetMs_ += milliseconds;
                return;
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(
            std::max<std::uint64_t>(100, std::uint64_t{milliseconds} * 1000 / kScale)));
    }
    void setInstant(bool instant) {
        std::lock_guard lock(mutex_);
        instant_ = instant;
    }

private:
    std::uint32_t currentLocked() const {
        const auto real = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now() - start_)
                              .count();
        return static_cast<std::uint32_t>(1000 + offsetMs_ + std::uint64_t(real) * kScale);
    }

    std::mutex mutex_;
    bool instant_ = false;
    std::uint64_t offsetMs_ = 0;
    const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// A scan record for the area (in 1/300 inch) delivered at `resolution` in both directions.
inline SCAN_PARAMETER scanRecord(std::uint8_t imageType, std::uint8_t bitsPerPixel,
                                 std::uint16_t resolution, std::uint16_t left, std::uint16_t top,
                                 std::uint16_t width, std::uint16_t length) {
    SCAN_PARAMETER record{};
    record.Left = left;
    record.Top = top;
    record.Width = width;
    record.Length = length;
    record.PixelsPerLine = static_cast<std::uint16_t>(std::uint32_t{width} * resolution / 300);
    record.LinesPerImage = static_cast<std::uint16_t>(std::uint32_t{length} * resolution / 300);
    record.ImageType = imageType;
    record.BitsPerPixel = bitsPerPixel;
    record.XRes = resolution;
    record.YRes = resolution;
    return record;
}

// The image-data reads among the device's exchanges: the length each asked for.
inline std::vector<std::uint32_t> imageReadLengths(const mfp::sim::DeviceModel& device) {
    std::vector<std::uint32_t> lengths;
    for (const auto& exchange : device.exchanges()) {
        if (exchange.block.isRead() && exchange.block.dataType() == 0) {
            lengths.push_back(exchange.block.length32());
        }
    }
    return lengths;
}

// The command blocks of the exchanges with the opcode given.
inline std::vector<std::array<std::uint8_t, 10>> blocksOf(const mfp::sim::DeviceModel& device,
                                                         std::uint8_t opcode) {
    std::vector<std::array<std::uint8_t, 10>> blocks;
    for (const auto& exchange : device.exchanges()) {
        if (exchange.block.opcode() == opcode) {
            blocks.push_back(exchange.block.bytes);
        }
    }
    return blocks;
}

// The data of the last SET WINDOW the device received.
inline std::vector<std::uint8_t> lastWindow(const mfp::sim::DeviceModel& device) {
    std::vector<std::uint8_t> window;
    for (const auto& exchange : device.exchanges()) {
        if (exchange.block.opcode() == 0x24) {
            window = exchange.dataOut;
        }
    }
    return window;
}

}  // namespace lumascan::testing
