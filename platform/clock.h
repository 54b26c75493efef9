// Millisecond tick, sleep and the local date. Every wait the system prescribes goes through here, so that a
// test can replace the clock and not wait for nothing; the delivered build keeps every wait.
#pragma once

#include <cstdint>
#include <memory>

namespace mfp::platform {

// A calendar date: month 1-12, day 1-31, year with its century (2026).
struct LocalDate {
    std::uint16_t month = 1;
    std::uint16_t day = 1;
    std::uint16_t year = 1970;
};

class Clock {
public:
    virtual ~Clock() = default;
    virtual std::uint32_t tickMs() = 0;
    virtual void sleepMs(std::uint32_t milliseconds) = 0;
    // Today in the local time zone; a test clock may answer a fixed day.
    virtual LocalDate localDate();
};

std::uint32_t tickMs();
void sleepMs(std::uint32_t milliseconds);
LocalDate localDate();

// Replaces the process's clock; null restores the system clock. Returns the previous one.
std::shared_ptr<Clock> setClock(std::shared_ptr<Clock> clock);

}  // namespace mfp::platform
