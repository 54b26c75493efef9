// The process's side of the exclusive-access frame: opening the system-wide lock at load,
// taking and releasing it, and recovering a lock whose holder ended while holding it.
#include "driver/exports/frame.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>

#include "driver/result_codes.h"
#include "driver/transport/debug_trace.h"

namespace lumascan {

mfp::platform::SystemLock* ghMutex = nullptr;
CScannerBase* gpScanner = nullptr;
std::uint16_t gUsbProductId = 0;
std::atomic<std::int32_t> gPerCallLock{1};
std::atomic<std::int32_t> gJobOwner{0};

namespace {

// A firmware image and its byte sum are two calls; the device takes them as one write only when
// no other command comes between. keepRequested asks the release that ends the current call to
// keep the lock; lockKept is true while this process keeps it, until its next call ends.
// Atomic: a thread refused the lock passes through the release too, beside the holder's call.
std::atomic<bool> keepRequested{false};
std::atomic<bool> lockKept{false};

// Gives up the hold kept from the previous call when the calling thread is its holder.
void endKeptLock() {
    if (lockKept && ghMutex != nullptr && ghMutex->heldByCallingThread()) {
        lockKept = false;
        int error = 0;
        ghMutex->release(error);
    }
}

static_assert(sizeof(SharedDriverData) <= mfp::platform::SystemLock::kSharedDataSize);

// Without the system-wide lock the shared fields are the process's own.
SharedDriverData localSharedData{};
SharedDriverData* sharedData = &localSharedData;
std::uint32_t lockTimeoutMs = kDefaultLockTimeoutMs;

std::atomic_ref<std::int32_t> shared(std::int32_t& field) {
    return std::atomic_ref<std::int32_t>(field);
}

std::string lockNameFromEnvironment() {
    const char* name = std::getenv(kLockNameVariable);
    return name != nullptr && *name != 0 ? std::string(name) : std::string(kDefaultLockName);
}

std::uint32_t lockTimeoutFromEnvironment() {
    const char* text = std::getenv(kLockTimeoutVariable);
    std::uint32_t value = 0;
    if (text == nullptr) {
        return kDefaultLockTimeoutMs;
    }
    const char* end = text + std::strlen(text);
    const auto [stop, error] = std::from_chars(text, end, value);
    return error == std::errc() && stop == end && stop != text ? value : kDefaultLockTimeoutMs;
}

void setFrameError(std::uint32_t code) {
    if (gpScanner != nullptr) {
        gpScanner->dwFrameErrorCode = code;
    }
}

// A process turned away because another process's scan job is open learns whose it is, once
// per holder, on the standard error stream (a library shows no box). A holder that has ended is
// not named: the recovery of its lock follows.
void TellJobHolder() {
    const std::int32_t holder = shared(sharedData->jobHolderProcess).load();
    static std::atomic<std::int32_t> told{0};
    if (holder <= 0 || holder == ::getpid() || told.exchange(holder) == holder) {
        return;
    }
    if (::kill(holder, 0) != 0 && errno == ESRCH) {
        return;
    }
    char name[sizeof SharedDriverData::jobHolderName + 1] = {};
    for (std::size_t word = 0; word < 4; ++word) {
        const std::int32_t packed = shared(sharedData->jobHolderName[word]).load();
        std::memcpy(name + 4 * word, &packed, sizeof packed);
    }
    for (char& c : name) {
        if (c != 0 && (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)) {
            c = '?';
        }
    }
    std::fprintf(stderr, "mfp: the scanner is in use by %s (process %d) until its scan ends\n",
                 name[0] != 0 ? name : "another program", static_cast<int>(holder));
}

// The holder ended while holding the lock (killed or crashed), and with it any scan job it had
// open: the job flag it left behind would otherwise refuse every call of every process for
// good. The lock, made consistent, is the calling thread's now, and the call goes on: nothing
// of the ended holder's is left to wait for, and a refusal would only make the next program
// (a rescan after a scanner was killed) fail for no reason.
void recoverFromEndedHolder(const char* name) {
    const bool jobEnded = ScanJobActive() != 0;
    SetScanJobActive(0);
    lockKept = false;
    gJobOwner = 0;
    gPerCallLock = 1;
    DebugTrace(nullptr, "%s: the lock's holder ended while holding it; recovered\n", name);
    std::fprintf(stderr,
                 "mfp: the program that held the device lock ended without releasing it "
                 "(killed or crashed)%s; the lock is recovered.\n",
                 jobEnded ? " in the middle of a scan" : "");
}

}  // namespace

std::int32_t InstanceCount() {
    return shared(sharedData->gInstanceCount).load();
}

std::int32_t ScanJobActive() {
    return shared(sharedData->gScanJobActive).load();
}

void SetScanJobActive(std::int32_t value) {
    if (value != 0) {
        // The holder first, so that a process turned away by the flag finds it.
        std::string program;
        std::getline(std::ifstream("/proc/self/comm"), program);
        char name[sizeof SharedDriverData::jobHolderName] = {};
        std::memcpy(name, program.data(), std::min(program.size(), sizeof name - 1));
        for (std::size_t word = 0; word < 4; ++word) {
            std::int32_t packed = 0;
            std::memcpy(&packed, name + 4 * word, sizeof packed);
            shared(sharedData->jobHolderName[word]).store(packed);
        }
        shared(sharedData->jobHolderProcess).store(static_cast<std::int32_t>(::getpid()));
    } else {
        shared(sharedData->jobHolderProcess).store(0);
    }
    shared(sharedData->gScanJobActive).store(value);
}

std::uint32_t LockTimeoutMs() {
    return lockTimeoutMs;
}

void AttachProcess() {
    gPerCallLock = 1;
    gJobOwner = 0;
    lockTimeoutMs = lockTimeoutFromEnvironment();
    const std::string name = lockNameFromEnvironment();
    int error = 0;
    if (auto lock = mfp::platform::SystemLock::open(name, error)) {
        // An unusable object of that name was replaced: the user learns what was found.
        std::fputs(lock->replacedNotice().c_str(), stderr);
        ghMutex = lock.release();
        sharedData = reinterpret_cast<SharedDriverData*>(ghMutex->sharedData().data());
    } else {
        DebugTrace(nullptr, "AttachProcess: lock %s cannot be opened, error %d\n", name.c_str(),
                   error);
        // Every export that needs the lock will be refused (2023): the user must learn why,
        // and a library shows no box, so the reason goes to the standard error stream.
        std::fputs(mfp::platform::SystemLock::openFailureHint(name, error).c_str(), stderr);
    }
    shared(sharedData->gInstanceCount).fetch_add(1);
}

void DetachProcess() {
    keepRequested = false;
    endKeptLock();
    lockKept = false;
    // A device object left behind (the update tool unloads the library after a failed
    // InitializeDriver without TerminateDriver) goes with the library's code.
    delete gpScanner;
    gpScanner = nullptr;
    shared(sharedData->gInstanceCount).fetch_sub(1);
    if (ghMutex != nullptr) {
        delete ghMutex;
        ghMutex = nullptr;
        sharedData = &localSharedData;
    }
}

int AcquireSYSControl(const char* name) {
    if (ScanJobActive() != 0) {
        // A job is open somewhere. Without waiting, look whether its holder still lives.
        if (ghMutex != nullptr) {
            const auto outcome = ghMutex->tryWait();
            if (outcome == mfp::platform::LockOutcome::OwnerDied) {
                recoverFromEndedHolder(name);
                return 1;
            }
            if (outcome == mfp::platform::LockOutcome::Granted) {
                int error = 0;
                ghMutex->release(error);
            }
        }
        setFrameError(result::kExtendedDriverBusy);
        DebugTrace(nullptr, "%s: driver busy!!\n", name);
        if (ScanJobActive() != 0) {
            TellJobHolder();
        }
        return 0;
    }
    if (ghMutex == nullptr) {
        setFrameError(result::kExtendedLockUnavailable);
        DebugTrace(nullptr, "%s: (RVO) MUTEX HANDLE IS INVALID\n", name);
        return 0;
    }
    const auto outcome = ghMutex->wait(lockTimeoutMs);
    if (outcome == mfp::platform::LockOutcome::Granted) {
        return 1;
    }
    if (outcome == mfp::platform::LockOutcome::OwnerDied) {
        recoverFromEndedHolder(name);
        return 1;
    }
    setFrameError(result::kExtendedDriverBusy);
    DebugTrace(nullptr, "%s: timeout, driver busy!!\n", name);
    return 0;
}

void ForgetJobClearedElsewhere() {
    if (gJobOwner != 0 && ScanJobActive() == 0) {
        gJobOwner = 0;
        gPerCallLock = 1;
        DebugTrace(nullptr, "the scan job of this process was ended by a recovery\n");
    }
}

int ReleaseSYSControl(const char* name) {
    if (ghMutex == nullptr) {
        DebugTrace(nullptr, "%s:\"ghMutex = NULL\" while ReleaseSYSControl!!\n", name);
        return 0;
    }
    // Only the holder's own call takes up a keep it asked for: a thread that was refused the
    // lock (and releases nothing) leaves the request to the holder's release.
    if (ghMutex->heldByCallingThread() && keepRequested.exchange(false)) {
        if (!lockKept) {
            // This call's hold becomes the kept one.
            lockKept = true;
            DebugTrace(nullptr, "%s: lock kept until the next call\n", name);
            return 1;
        }
    } else {
        endKeptLock();
    }
    int error = 0;
    if (!ghMutex->release(error)) {
        DebugTrace(nullptr, "%s: ReleaseMutex error! GetLastError returned %d\n", name, error);
        return 0;
    }
    DebugTrace(nullptr, "%s: ReleaseSYSControl success\n", name);
    return 1;
}

void KeepLockUntilNextCall() {
    keepRequested = true;
}

bool LockKeptUntilNextCall() {
    return lockKept;
}

namespace frame_detail {

void ReleaseAfterRefusal(const char* name) {
    if (ghMutex != nullptr && ghMutex->heldByCallingThread()) {
        return;
    }
    ReleaseSYSControl(name);
}

}  // namespace frame_detail

}  // namespace lumascan
