// Clang's thread-safety attributes, and the mutex, scoped lock and condition variable that carry
// them, so that `-Wthread-safety` checks at build time which mutex guards which data.
// Other compilers see plain code: the attributes expand to nothing.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#if defined(__clang__)
#define MFP_THREAD_ATTRIBUTE(x) __attribute__((x))
#else
#define MFP_THREAD_ATTRIBUTE(x)
#endif

// A type that is a lock (here: Mutex).
#define CAPABILITY(x) MFP_THREAD_ATTRIBUTE(capability(x))
// A type whose objects hold a lock from construction to destruction (here: MutexLock).
#define SCOPED_CAPABILITY MFP_THREAD_ATTRIBUTE(scoped_lockable)
// Data read and written only with the named mutex held.
#define GUARDED_BY(x) MFP_THREAD_ATTRIBUTE(guarded_by(x))
// The data a pointer points to, read and written only with the named mutex held.
#define PT_GUARDED_BY(x) MFP_THREAD_ATTRIBUTE(pt_guarded_by(x))
// A function called with the named mutexes held, which it leaves held.
#define REQUIRES(...) MFP_THREAD_ATTRIBUTE(requires_capability(__VA_ARGS__))
// A function that takes the named mutexes itself: its caller must not hold them.
#define EXCLUDES(...) MFP_THREAD_ATTRIBUTE(locks_excluded(__VA_ARGS__))
#define ACQUIRE(...) MFP_THREAD_ATTRIBUTE(acquire_capability(__VA_ARGS__))
#define RELEASE(...) MFP_THREAD_ATTRIBUTE(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) MFP_THREAD_ATTRIBUTE(try_acquire_capability(__VA_ARGS__))
// A function that ends the program unless the calling thread holds the named mutex.
#define ASSERT_CAPABILITY(x) MFP_THREAD_ATTRIBUTE(assert_capability(x))
#define RETURN_CAPABILITY(x) MFP_THREAD_ATTRIBUTE(lock_returned(x))
// For the rare function whose locking the analysis cannot follow; the reason goes beside it.
#define NO_THREAD_SAFETY_ANALYSIS MFP_THREAD_ATTRIBUTE(no_thread_safety_analysis)

namespace mfp::platform {

// std::mutex with the attributes the analysis needs (the standard library's own carries none).
class CAPABILITY("mutex") Mutex {
public:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock() ACQUIRE() { mutex_.lock(); }
    void unlock() RELEASE() { mutex_.unlock(); }
    bool try_lock() TRY_ACQUIRE(true) { return mutex_.try_lock(); }

private:
    friend class MutexLock;
    std::mutex mutex_;
};

// Holds a Mutex for its scope; unlock() and lock() let go of it and take it again within the
// scope, and the waits on a condition variable let go of it while they wait.
class SCOPED_CAPABILITY MutexLock {
public:
    explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : lock_(mutex.mutex_) {}
    ~MutexLock() RELEASE() {}
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

    void lock() ACQUIRE() { lock_.lock(); }
    void unlock() RELEASE() { lock_.unlock(); }

    // The condition variable's waits, with the lock given up meanwhile and held again on return.
    // A predicate that reads guarded data says so itself (a lambda with REQUIRES(the mutex)):
    // the analysis cannot see that the wait calls it with the lock held.
    void wait(std::condition_variable& condition) { condition.wait(lock_); }
    template <typename Predicate>
    void wait(std::condition_variable& condition, Predicate predicate) {
        condition.wait(lock_, predicate);
    }
    template <typename Rep, typename Period>
    std::cv_status waitFor(std::condition_variable& condition,
                           const std::chrono::duration<Rep, Period>& timeout) {
        return condition.wait_for(lock_, timeout);
    }
    template <typename Rep, typename Period, typename Predicate>
    bool waitFor(std::condition_variable& condition,
                 const std::chrono::duration<Rep, Period>& timeout, Predicate predicate) {
        return condition.wait_for(lock_, timeout, predicate);
    }
    template <typename Clock, typename Duration, typename Predicate>
    bool waitUntil(std::condition_variable& condition,
                   const std::chrono::time_point<Clock, Duration>& deadline, Predicate predicate) {
        return condition.wait_until(lock_, deadline, predicate);
    }

private:
    std::unique_lock<std::mutex> lock_;
};

}  // namespace mfp::platform
