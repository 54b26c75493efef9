// Millisecond tick and sleep. Every wait the system prescribes goes through here, so that a
// test can replace the clock and not wait for nothing; the delivered build keeps every wait.
#pragma once

#include <cstdint>
#include <memory>

namespace mfp::platform {

class Clock {
public:
    virtual ~Clock() = default;
    virtual std::uint32_t tickMs() = 0;
    virtual void sleepMs(std::uint32_t milliseconds) = 0;
};

std::uint32_t tickMs();
void sleepMs(std::uint32_t milliseconds);

// Replaces the process's clock; null restores the system clock. Returns the previous one.
std::shared_ptr<Clock> setClock(std::shared_ptr<Clock> clock);

}  // namespace mfp::platform
