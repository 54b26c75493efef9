// The exclusive-access frame around the exports: the process's device object and flags, the
// system-wide lock with the data shared by every process that loads the library, and the lock
// behaviours with which the exports reach their operations.
#pragma once

#include <atomic>
#include <cstdint>

#include "driver/device/scanner_base.h"
#include "platform/system_lock.h"

namespace lumascan {

inline constexpr const char* kDefaultLockName = "mfp_driver_kel";
inline constexpr std::uint32_t kDefaultLockTimeoutMs = 15000;
// Test and diagnostic knobs: another lock name (so that separate test runs do not share one
// lock) and a shorter wait.
inline constexpr const char* kLockNameVariable = "LUMASCAN_LOCK_NAME";
inline constexpr const char* kLockTimeoutVariable = "LUMASCAN_LOCK_TIMEOUT_MS";

// Shared by all processes that load the library: kept in the lock's shared data, zero when the
// lock is first created. Changed only through atomic operations.
struct SharedDriverData {
    std::int32_t gInstanceCount;  // attached processes
    std::int32_t gScanJobActive;  // non-zero while a scan job is open in some process
    // Who opened that job, for the message of a process that is turned away: its process id
    // (0: not known) and its program name, 15 characters and a zero, in four words.
    std::int32_t jobHolderProcess;
    std::int32_t jobHolderName[4];
};

// Per process. The device object and the product id change only in InitializeDriver and
// TerminateDriver, which no other call of the process may overlap (docs/driver.md, "Threads").
extern mfp::platform::SystemLock* ghMutex;  // null when the lock could not be opened
extern CScannerBase* gpScanner;             // null before InitializeDriver, after TerminateDriver
extern std::uint16_t gUsbProductId;         // recorded by a successful InitializeDriver
// The job flags are read by every job-aware export and by DoCancel, which runs on a thread of
// its own beside the scanning thread's calls: atomic, so that those reads never race the writes.
extern std::atomic<std::int32_t> gPerCallLock;  // 1: every export takes the lock; 0: this
                                                // process holds it for its scan job
extern std::atomic<std::int32_t> gJobOwner;     // 1: this process opened the current scan job

std::int32_t InstanceCount();
std::int32_t ScanJobActive();
// Opening the job (non-zero) records the calling process as its holder; 0 forgets it.
void SetScanJobActive(std::int32_t value);

// Load and unload of the library in a process.
void AttachProcess();
void DetachProcess();
std::uint32_t LockTimeoutMs();

// 1 when the caller may proceed; else 0 with the reason in the frame error code.
int AcquireSYSControl(const char* name);

// A scan job of this process that another process's recovery has cleared (its job thread ended
// while holding the lock) is forgotten here too: the process goes back to per-call locking
// instead of running unlocked beside the others. Called by the job-aware exports.
void ForgetJobClearedElsewhere();
// 1 when a hold of the calling thread was released (or kept, when asked for below). Also ends
// the hold kept by the previous call.
int ReleaseSYSControl(const char* name);

// Asks the release that ends the current locked call to keep the lock for this process until
// the end of its next call that releases it (or TerminateDriver, or unload). Used between a
// firmware image and its byte sum, which the device must receive with nothing between them.
void KeepLockUntilNextCall();
bool LockKeptUntilNextCall();

// Nothing escapes an export: an internal failure becomes the export's failure result.
template <typename Result, typename Body>
Result Guarded(Result failure, Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
        return failure;
    }
}

namespace frame_detail {

class ScopedRelease {
public:
    explicit ScopedRelease(const char* name) : name_(name) {}
    ~ScopedRelease() { ReleaseSYSControl(name_); }
    ScopedRelease(const ScopedRelease&) = delete;
    ScopedRelease& operator=(const ScopedRelease&) = delete;

private:
    const char* name_;
};

// The release that follows a refused lock. Releasing a lock the thread does not hold fails
// harmlessly; but a thread that holds the lock for its own scan job keeps it.
void ReleaseAfterRefusal(const char* name);

}  // namespace frame_detail

// Exports without a device object answer 0 (before InitializeDriver, after TerminateDriver).

// lock-or-0: refused → 0 at once; else the operation, then release.
template <typename Operation>
std::uint8_t LockOrZero(const char* name, Operation&& operation) {
    return Guarded<std::uint8_t>(0, [&]() -> std::uint8_t {
        if (gpScanner == nullptr || AcquireSYSControl(name) == 0) {
            return 0;
        }
        frame_detail::ScopedRelease release(name);
        return operation(*gpScanner);
    });
}

// lock, releases: the operation when granted; the release in either case.
template <typename Operation>
std::uint8_t LockReleases(const char* name, Operation&& operation) {
    return Guarded<std::uint8_t>(0, [&]() -> std::uint8_t {
        if (gpScanner == nullptr) {
            return 0;
        }
        if (AcquireSYSControl(name) == 0) {
            frame_detail::ReleaseAfterRefusal(name);
            return 0;
        }
        frame_detail::ScopedRelease release(name);
        return operation(*gpScanner);
    });
}

// none: the operation directly, no busy check, no lock.
template <typename Operation>
std::uint8_t Unlocked(const char* /*name*/, Operation&& operation) {
    return Guarded<std::uint8_t>(
        0, [&]() -> std::uint8_t { return gpScanner == nullptr ? 0 : operation(*gpScanner); });
}

// job-aware, releases: directly while this process holds the lock for its scan job.
template <typename Operation>
std::uint8_t JobAware(const char* name, Operation&& operation) {
    ForgetJobClearedElsewhere();
    if (gPerCallLock != 0) {
        return LockReleases(name, operation);
    }
    return Unlocked(name, operation);
}

}  // namespace lumascan
