// The clock of the golden traces: time stands still, so that no time-out of the driver can
// depend on how fast the machine runs. Every wait then ends only by what it waits for (the
// scan thread's block, the thread's end), and the order of the exchanges is the order of cause
// and effect. A sleep still yields the processor for a moment, so that the thread waited for
// gets to run, and today is a fixed day.
//
// Should the scenario ever wait for something that does not come, time starts to run after a
// minute of real time, fast, so that the waits end by their time-outs and the trace shows
// the difference instead of the run hanging.
#pragma once

#include <chrono>
#include <cstdint>
#include <thread>

#include "platform/clock.h"

namespace mfp::golden {

class StillClock final : public platform::Clock {
public:
    static constexpr std::uint32_t kTick = 1000;
    static constexpr std::chrono::seconds kPatience{60};
    static constexpr std::uint32_t kRunningSpeed = 1000;  // after the patience: 1 s per ms

    std::uint32_t tickMs() override {
        const auto real = std::chrono::steady_clock::now() - start_;
        if (real < kPatience) {
            return kTick;
        }
        const auto beyond =
            std::chrono::duration_cast<std::chrono::milliseconds>(real - kPatience).count();
        return static_cast<std::uint32_t>(kTick + std::uint64_t(beyond) * kRunningSpeed);
    }

    void sleepMs(std::uint32_t /*milliseconds*/) override {
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }

    platform::LocalDate localDate() override { return {12, 14, 2026}; }

private:
    const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace mfp::golden
