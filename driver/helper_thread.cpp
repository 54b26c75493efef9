// The helper thread: a state word that the calling thread posts and closes and the helper
// joins and closes, waited on with the platform's futex behind std::atomic::wait.
#include "driver/helper_thread.h"

#include <system_error>

namespace lumascan {

namespace {

constexpr auto kIdleSpin = std::chrono::microseconds(100);

}  // namespace

bool HelperThread::start() {
    if (thread_.joinable()) {
        return true;
    }
    state_.store(stateOf(number_, kClosed));
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void HelperThread::stop() {
    if (thread_.joinable()) {
        state_.store(stateOf(number_, kExit), std::memory_order_release);
        state_.notify_all();
        thread_.join();
    }
}

void HelperThread::share(const std::function<void(bool)>& work, bool waitForHelper) {
    if (!thread_.joinable()) {
        work(false);
        return;
    }
    work_ = &work;
    ++number_;
    const std::uint64_t posted = stateOf(number_, kPosted);
    const std::uint64_t closed = stateOf(number_, kClosed);
    state_.store(posted, std::memory_order_release);
    state_.notify_all();
    work(false);
    std::uint64_t seen = posted;
    if (!waitForHelper && state_.compare_exchange_strong(seen, closed, std::memory_order_acq_rel)) {
        return;  // the helper did not come in time
    }
    for (seen = state_.load(std::memory_order_acquire); seen != closed;
         seen = state_.load(std::memory_order_acquire)) {
        state_.wait(seen, std::memory_order_acquire);
    }
}

void HelperThread::run() {
    std::uint64_t seen = state_.load(std::memory_order_acquire);
    for (;;) {
        const std::uint64_t phase = seen & 3;
        if (phase == kExit) {
            return;
        }
        if (phase == kPosted) {
            const std::uint64_t number = seen >> 2;
            if (state_.compare_exchange_strong(seen, stateOf(number, kJoined),
                                               std::memory_order_acq_rel)) {
                (*work_)(true);
                state_.store(stateOf(number, kClosed), std::memory_order_release);
                state_.notify_all();
            }
            seen = state_.load(std::memory_order_acquire);
            continue;
        }
        // Work comes in bursts (one call per block of lines, a block every few hundred
        // microseconds while a page is read): the next call is looked for a little while before
        // the thread sleeps, since waking it takes about as long.
        const std::uint64_t idle = seen;
        if (!SpinUntil([&] { return state_.load(std::memory_order_acquire) != idle; }, kIdleSpin)) {
            state_.wait(idle, std::memory_order_acquire);
        }
        seen = state_.load(std::memory_order_acquire);
    }
}

}  // namespace lumascan
