// A second thread that helps with one piece of work at a time: the calling thread posts the
// work, does its own part, and then either finds that the helper has not joined (the work was
// all done here, and the helper will never touch it) or waits until the helper has done its
// part. Made for work that is split while it runs (each side takes what is left), so that a
// helper that wakes up late costs nothing but its absence.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

namespace lumascan {

// Looks at `done` until it holds or `limit` has passed, pausing the processor between looks;
// whether it held. For waits that are usually short, where sleeping and being woken would cost
// more than the wait.
template <typename Predicate>
bool SpinUntil(Predicate done, std::chrono::microseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        for (int look = 0; look < 64; ++look) {
            if (done()) {
                return true;
            }
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        }
        if (std::chrono::steady_clock::now() >= end) {
            return done();
        }
    }
}

class HelperThread {
public:
    HelperThread() = default;
    HelperThread(const HelperThread&) = delete;
    HelperThread& operator=(const HelperThread&) = delete;
    ~HelperThread() { stop(); }

    // Starts the thread; false when the system gives none.
    bool start();
    // Ends the thread (it is waiting: no work is in progress between two calls of share()).
    void stop();
    bool running() const { return thread_.joinable(); }

    // Runs work(false) on this thread and work(true) on the helper thread, if it joins before
    // this thread has finished its part, or in any case when `waitForHelper` is set. Returns
    // when every part that ran has finished; what the helper did is then visible here.
    void share(const std::function<void(bool onHelper)>& work, bool waitForHelper);

private:
    void run();

    // The number of the posted work and its phase, in one word, so that a helper that wakes up
    // late never joins work that is already over.
    enum Phase : std::uint64_t { kPosted = 0, kJoined = 1, kClosed = 2, kExit = 3 };
    static std::uint64_t stateOf(std::uint64_t number, Phase phase) { return number << 2 | phase; }

    std::thread thread_;
    std::atomic<std::uint64_t> state_{stateOf(0, kClosed)};
    std::uint64_t number_ = 0;  // changed only by the calling thread
    const std::function<void(bool)>* work_ = nullptr;
};

}  // namespace lumascan
