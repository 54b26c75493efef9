// Test fixture: simulated devices served as in-process device files, and a clock that does
// not wait.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/clock.h"
#include "platform/device_file.h"
#include "sim/device_factory.h"
#include "sim/in_process_device_files.h"

namespace mfp::testing {

// Records the waits it is asked for and lets time pass at once; today is a fixed day. The
// driver's scan thread waits on it too: waits from two threads are recorded one after the
// other (a test reads `sleeps` once the thread has ended).
class RecordingClock final : public platform::Clock {
public:
    std::uint32_t tickMs() override { return now; }
    platform::LocalDate localDate() override { return today; }
    void sleepMs(std::uint32_t milliseconds) override {
        std::lock_guard lock(mutex_);
        sleeps.push_back(milliseconds);
        now += milliseconds;
    }

    std::atomic<std::uint32_t> now = 1000;
    platform::LocalDate today{12, 14, 2026};
    std::vector<std::uint32_t> sleeps;

private:
    std::mutex mutex_;
};

class SimulatedDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        files = std::make_shared<sim::InProcessDeviceFiles>();
        previousProvider_ = platform::setDeviceFileProvider(files);
        clock = std::make_shared<RecordingClock>();
        previousClock_ = platform::setClock(clock);
    }

    void TearDown() override {
        platform::setDeviceFileProvider(previousProvider_);
        platform::setClock(previousClock_);
    }

    std::shared_ptr<sim::DeviceModel> attach(std::uint16_t productId, int index = 0) {
        auto device = sim::makeDevice(productId, index);
        files->attach(index, device);
        return device;
    }

    std::shared_ptr<sim::InProcessDeviceFiles> files;
    std::shared_ptr<RecordingClock> clock;

private:
    std::shared_ptr<platform::DeviceFileProvider> previousProvider_;
    std::shared_ptr<platform::Clock> previousClock_;
};

}  // namespace mfp::testing
