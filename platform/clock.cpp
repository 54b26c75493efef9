// System clock and the replaceable clock of the process.
#include "platform/clock.h"

#include <chrono>
#include <ctime>
#include <thread>

#include "platform/thread_annotations.h"

namespace mfp::platform {

namespace {

class SystemClock final : public Clock {
public:
    std::uint32_t tickMs() override {
        using namespace std::chrono;
        // Milliseconds since an unspecified steady epoch, cut to 32 bits: only differences between
        // ticks mean anything, and they wrap about every 49.7 days.
        return static_cast<std::uint32_t>(
            duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    }
    void sleepMs(std::uint32_t milliseconds) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
};

Mutex clockMutex;
std::shared_ptr<Clock> installedClock GUARDED_BY(clockMutex);

std::shared_ptr<Clock> currentClock() {
    MutexLock lock(clockMutex);
    // Created on first use and again after setClock(nullptr), which is how a null install brings
    // the system clock back.
    if (!installedClock) {
        installedClock = std::make_shared<SystemClock>();
    }
    // Handing out a shared copy keeps this clock alive for the caller's call even if another
    // thread replaces it meanwhile.
    return installedClock;
}

}  // namespace

LocalDate Clock::localDate() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) == nullptr) {
        // On failure the LocalDate defaults are returned.
        return {};
    }
    // tm_mon counts from 0 and tm_year from 1900, hence the corrections.
    return {static_cast<std::uint16_t>(local.tm_mon + 1), static_cast<std::uint16_t>(local.tm_mday),
            static_cast<std::uint16_t>(local.tm_year + 1900)};
}

LocalDate localDate() { return currentClock()->localDate(); }

std::uint32_t tickMs() { return currentClock()->tickMs(); }

void sleepMs(std::uint32_t milliseconds) { currentClock()->sleepMs(milliseconds); }

std::shared_ptr<Clock> setClock(std::shared_ptr<Clock> clock) {
    MutexLock lock(clockMutex);
    auto previous = std::move(installedClock);
    installedClock = std::move(clock);
    return previous;
}

}  // namespace mfp::platform
