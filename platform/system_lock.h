// A system-wide named lock with a small data area shared by every process that opens it: one
// file "<folder>/<name>" on a memory file system (by default /dev/shm, where the system keeps
// its POSIX shared-memory objects), mapped by every opener, holding a process-shared, robust,
// recursive mutex.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace mfp::platform {

enum class LockOutcome {
    Granted,    // the calling thread holds the lock
    TimedOut,   // not granted within the time given (or held elsewhere, for tryWait)
    OwnerDied,  // granted, but its last owner ended while holding it; the lock has been made
                // consistent, the calling thread holds it and must release it
    Failed,     // the system refused the wait
};

class SystemLock {
public:
    // Bytes shared between the processes, zero when the object is first created.
    static constexpr std::size_t kSharedDataSize = 64;

    // The group that the udev rule gives the device: the users who share the device share
    // its lock.
    static constexpr const char* kDeviceGroup = "scanner";

    // The folder of the lock: $MFP_LOCK_DIR when set, else the folder the build was configured
    // with (MFP_LOCK_DIR, /dev/shm unless a package chose a folder that only the group may
    // write to, made at boot by systemd-tmpfiles).
    static std::string folder();
    // Where the lock `name` lives: folder() + "/" + name.
    static std::string path(const std::string& name);

    // Opens the lock `name` in folder(), creating it when no process has yet: mode 0660 (owner
    // and group may use it, nobody else), with the group `group` where that group exists and
    // the creator may give it (a member of it, or root; a folder with the set-group-id bit
    // gives its own group), else with the creator's group. A usable lock is never removed by a
    // program, so every later user of the device opens this one.
    // An existing object is used only when it can be trusted (see untrustedReason): anybody
    // who could open an untrusted one could hold it and block the device for every user.
    // An object of that name that cannot be this lock (still empty after a short wait: its
    // creator ended before sizing it; never marked ready; another size or mark: another
    // version) or cannot be trusted is removed and made again where this user may remove it,
    // by one process at a time; replacedNotice() of the lock returned then says so. Null on
    // failure, with an errno value in `systemError` (EACCES: the object exists and this user
    // may not use it; EPERM: it is not trusted and this user may not remove it; ETIMEDOUT or
    // EINVAL: it is unusable and this user may not remove it; ENOENT: the folder is missing;
    // see openFailureHint).
    static std::unique_ptr<SystemLock> open(const std::string& name, int& systemError,
                                            const std::string& group = kDeviceGroup);
    // What a user is told when open() failed with `systemError`: what is wrong (the object's
    // owner, group and mode where they can be read) and how to fix it, as lines that start
    // with "mfp: " and end with a line break.
    static std::string openFailureHint(const std::string& name, int systemError,
                                       const std::string& group = kDeviceGroup);
    // Removes the name from the system; processes that have it open keep using it.
    static bool remove(const std::string& name);

    // Why an existing object with `status` (of lstat) cannot be trusted as the lock by this
    // process; empty when it can. Trusted is a regular file that nobody outside its owner and
    // group may write to, whose owner is root, this process's user, or a member of `group`
    // when the object belongs to `group`.
    static std::string untrustedReason(const struct stat& status, const std::string& group);

    // Unmaps the object, except while a thread of this process still holds the lock: then the
    // mapping stays, so that the system can still hand the lock on when that thread ends.
    ~SystemLock();
    SystemLock(const SystemLock&) = delete;
    SystemLock& operator=(const SystemLock&) = delete;

    // Waits at most `timeoutMs` milliseconds. A thread that holds the lock gets it again.
    LockOutcome wait(std::uint32_t timeoutMs);
    // Takes the lock only when that needs no wait.
    LockOutcome tryWait();
    // Releases one hold of the calling thread; false (with an errno value) when it holds none.
    bool release(int& systemError);
    bool heldByCallingThread() const;

    std::span<std::byte, kSharedDataSize> sharedData();
    const std::string& name() const { return name_; }
    // What open() found in place of a usable lock and replaced, as a line for the user that
    // starts with "mfp: " and ends with a line break; empty when it found none.
    const std::string& replacedNotice() const { return replacedNotice_; }

private:
    struct Section;

    SystemLock(std::string name, Section* section);
    // Makes the lock inside a new, empty object; closes `fd`, and removes the object on failure.
    static std::unique_ptr<SystemLock> createIn(int fd, const std::string& name,
                                                const std::string& group, int& systemError);
    // Maps an existing object once its creator has finished it. Null when it cannot be used:
    // then `unusable` says why (empty when the system refused the mapping).
    static Section* mapExisting(int fd, std::string& unusable, int& systemError);
    LockOutcome granted(int waitResult);

    std::string name_;
    Section* section_;
    // Which thread of this process holds the lock, and how often; changed only by the holder.
    struct Holder;
    std::unique_ptr<Holder> holder_;
    std::string replacedNotice_;
};

}  // namespace mfp::platform
