// The system-wide lock on a memory file system: creation, the hand-shake with a process that is
// still creating it, the trust in an object someone else made, the replacement of an object left
// unusable or untrusted, and waits on the robust mutex inside it.
#include "platform/system_lock.h"

#include <fcntl.h>
#include <grp.h>
#include <pthread.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <vector>

#include "platform/clock.h"

namespace mfp::platform {

// The lock's folder as the build configured it (docs/driver.md), and the systemd-tmpfiles rule
// that makes it at boot when it is not /dev/shm.
#ifndef MFP_LOCK_DIR
#define MFP_LOCK_DIR "/dev/shm"
#endif
#ifndef MFP_LOCK_TMPFILES_FILE
#define MFP_LOCK_TMPFILES_FILE ""
#endif

namespace {

constexpr const char* kBuiltInFolder = MFP_LOCK_DIR;
constexpr const char* kTmpfilesFile = MFP_LOCK_TMPFILES_FILE;
constexpr const char* kFolderVariable = "MFP_LOCK_DIR";

// Written last by the creating process, once the mutex inside is ready for use.
constexpr std::uint32_t kReadyMagic = 0x4B4C5331;  // "KLS1"
// How long an opening process waits for the creating one to finish.
constexpr std::uint32_t kCreationWaitMs = 2000;
// Attempts to create or open the object, when other processes remove or make it meanwhile.
constexpr int kOpenAttempts = 4;
constexpr mode_t kOwnerAndGroup = 0660;
// Write access for users outside the object's owner and group: whoever may write to the object
// may take the mutex inside and keep it.
constexpr mode_t kOthersWrite = S_IWOTH;
// How long a remover waits for another process that removes the same object.
constexpr std::uint32_t kRemovalWaitMs = 2000;

// A name is one component of the folder: no slash, not "." or "..".
bool validName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// Runs a reentrant lookup of the user and group database with a buffer that grows as needed
// (a group with many members needs more than the usual size).
template <typename Entry, typename Lookup>
bool lookUp(Entry& entry, std::vector<char>& buffer, Lookup lookup) {
    buffer.resize(16384);
    for (;;) {
        Entry* found = nullptr;
        const int result = lookup(&entry, buffer.data(), buffer.size(), &found);
        if (result == ERANGE && buffer.size() < (std::size_t{1} << 24)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        return result == 0 && found != nullptr;
    }
}

std::optional<gid_t> groupId(const std::string& group) {
    struct group entry {};
    std::vector<char> buffer;
    if (group.empty() ||
        !lookUp(entry, buffer, [&](struct group* e, char* b, std::size_t n, struct group** f) {
            return ::getgrnam_r(group.c_str(), e, b, n, f);
        })) {
        return std::nullopt;
    }
    return entry.gr_gid;
}

std::string groupName(gid_t id) {
    struct group entry {};
    std::vector<char> buffer;
    if (!lookUp(entry, buffer, [&](struct group* e, char* b, std::size_t n, struct group** f) {
            return ::getgrgid_r(id, e, b, n, f);
        })) {
        return std::to_string(id);
    }
    return entry.gr_name;
}

std::string userName(uid_t id) {
    struct passwd entry {};
    std::vector<char> buffer;
    if (!lookUp(entry, buffer, [&](struct passwd* e, char* b, std::size_t n, struct passwd** f) {
            return ::getpwuid_r(id, e, b, n, f);
        })) {
        return std::to_string(id);
    }
    return entry.pw_name;
}

// Whether `user` belongs to the group `id`, as its primary group or as a listed member.
bool memberOf(uid_t user, gid_t id) {
    struct passwd account {};
    std::vector<char> accountBuffer;
    if (!lookUp(account, accountBuffer,
                [&](struct passwd* e, char* b, std::size_t n, struct passwd** f) {
                    return ::getpwuid_r(user, e, b, n, f);
                })) {
        return false;
    }
    if (account.pw_gid == id) {
        return true;
    }
    struct group entry {};
    std::vector<char> buffer;
    if (!lookUp(entry, buffer, [&](struct group* e, char* b, std::size_t n, struct group** f) {
            return ::getgrgid_r(id, e, b, n, f);
        })) {
        return false;
    }
    for (char** member = entry.gr_mem; member != nullptr && *member != nullptr; ++member) {
        if (std::strcmp(*member, account.pw_name) == 0) {
            return true;
        }
    }
    return false;
}

std::string modeText(mode_t mode) {
    char text[8] = {};
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// Gives a new object the device's group. A creator who is neither root nor a member of the
// group may not; the object then keeps the creator's group (see openFailureHint).
void giveDeviceGroup(int fd, const std::string& group) {
    if (group.empty()) {
        return;
    }
    if (const auto id = groupId(group); id && *id != ::getegid()) {
        (void)::fchown(fd, static_cast<uid_t>(-1), *id);
    }
}

enum class Removal { Removed, AlreadyGone, Refused };

// Removes the unusable (or untrusted) object that `fd` is open on, if the name still means
// that object. One process at a time (an exclusive flock on the object), so that a process that
// found it unusable too does not remove the new lock another one has made meanwhile. The flock
// is waited for a bounded time only: whoever made an untrusted object may hold one for ever.
Removal removeUnusable(int fd, const std::string& path) {
    const std::uint32_t start = tickMs();
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if ((errno != EWOULDBLOCK && errno != EINTR) || tickMs() - start >= kRemovalWaitMs) {
            return Removal::Refused;
        }
        sleepMs(1);
    }
    struct stat ours {};
    struct stat named {};
    if (::lstat(path.c_str(), &named) != 0) {
        return Removal::AlreadyGone;
    }
    if (::fstat(fd, &ours) != 0 || ours.st_dev != named.st_dev || ours.st_ino != named.st_ino) {
        return Removal::AlreadyGone;
    }
    if (::unlink(path.c_str()) != 0) {
        return errno == ENOENT ? Removal::AlreadyGone : Removal::Refused;
    }
    // The flock goes with the caller's descriptor.
    return Removal::Removed;
}

}  // namespace

struct SystemLock::Section {
    std::uint32_t magic;
    std::uint32_t size;
    pthread_mutex_t mutex;
    alignas(16) std::byte shared[kSharedDataSize];
};

struct SystemLock::Holder {
    std::atomic<pthread_t> thread{};
    std::atomic<int> depth{0};
};

namespace {

std::atomic_ref<std::uint32_t> readyMagic(std::uint32_t& magic) {
    return std::atomic_ref<std::uint32_t>(magic);
}

}  // namespace

std::unique_ptr<SystemLock> SystemLock::createIn(int fd, const std::string& name,
                                                 const std::string& group, int& systemError) {
    const std::string file = path(name);
    // The umask must not take the group's access away.
    giveDeviceGroup(fd, group);
    if (::fchmod(fd, kOwnerAndGroup) != 0 || ::ftruncate(fd, sizeof(Section)) != 0) {
        systemError = errno;
        ::close(fd);
        ::unlink(file.c_str());
        return nullptr;
    }
    void* memory = ::mmap(nullptr, sizeof(Section), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    systemError = errno;
    ::close(fd);
    if (memory == MAP_FAILED) {
        ::unlink(file.c_str());
        return nullptr;
    }
    auto* section = static_cast<Section*>(memory);
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    const int initResult = pthread_mutex_init(&section->mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
    if (initResult != 0) {
        systemError = initResult;
        ::munmap(memory, sizeof(Section));
        ::unlink(file.c_str());
        return nullptr;
    }
    section->size = sizeof(Section);
    readyMagic(section->magic).store(kReadyMagic, std::memory_order_release);
    return std::unique_ptr<SystemLock>(new SystemLock(name, section));
}

SystemLock::Section* SystemLock::mapExisting(int fd, std::string& unusable, int& systemError) {
    // The creating process may not have sized the object yet.
    const std::uint32_t start = tickMs();
    const auto waited = [start] { return tickMs() - start >= kCreationWaitMs; };
    struct stat status {};
    while (::fstat(fd, &status) == 0 && status.st_size == 0 && !waited()) {
        sleepMs(1);
    }
    if (status.st_size == 0) {
        systemError = ETIMEDOUT;
        unusable = "size 0: its creator ended before setting it up";
        return nullptr;
    }
    if (status.st_size != static_cast<off_t>(sizeof(Section))) {
        systemError = EINVAL;
        unusable = std::to_string(status.st_size) + " bytes where this version uses " +
                   std::to_string(sizeof(Section)) + ": made by another version or program";
        return nullptr;
    }
    void* memory = ::mmap(nullptr, sizeof(Section), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (memory == MAP_FAILED) {
        systemError = errno;
        return nullptr;
    }
    auto* section = static_cast<Section*>(memory);
    std::uint32_t magic = 0;
    while ((magic = readyMagic(section->magic).load(std::memory_order_acquire)) == 0 &&
           !waited()) {
        sleepMs(1);
    }
    if (magic == kReadyMagic && section->size == sizeof(Section)) {
        return section;
    }
    if (magic == 0) {
        systemError = ETIMEDOUT;
        unusable = "never marked ready: its creator ended while setting it up";
    } else {
        systemError = EINVAL;
        char mark[16] = {};
        std::snprintf(mark, sizeof mark, "0x%08X", static_cast<unsigned>(magic));
        unusable = std::string("marked ") + mark + ": made by another version or program";
    }
    ::munmap(memory, sizeof(Section));
    return nullptr;
}

std::string SystemLock::folder() {
    const char* variable = std::getenv(kFolderVariable);
    std::string folder = variable != nullptr && *variable != 0 ? variable : kBuiltInFolder;
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    return folder;
}

std::string SystemLock::path(const std::string& name) {
    return folder() + "/" + name;
}

std::string SystemLock::untrustedReason(const struct stat& status, const std::string& group) {
    if (S_ISLNK(status.st_mode)) {
        return "a symbolic link";
    }
    if (!S_ISREG(status.st_mode)) {
        return "not a regular file";
    }
    if ((status.st_mode & kOthersWrite) != 0) {
        return "any user may write to it (mode " + modeText(status.st_mode) +
               "), and so hold it and block the device";
    }
    if (status.st_uid == 0 || status.st_uid == ::geteuid()) {
        return {};
    }
    // Another user's lock is shared through the device's group, and only by its members.
    const auto deviceGroup = groupId(group);
    if (!deviceGroup || status.st_gid != *deviceGroup) {
        return "it belongs to another user, " + userName(status.st_uid) + ", and to the group " +
               groupName(status.st_gid) + ", not to the device's group '" + group + "'";
    }
    if (!memberOf(status.st_uid, *deviceGroup)) {
        return "its owner " + userName(status.st_uid) + " is not a member of the group '" + group +
               "'";
    }
    return {};
}

std::unique_ptr<SystemLock> SystemLock::open(const std::string& name, int& systemError,
                                             const std::string& group) {
    if (!validName(name)) {
        systemError = EINVAL;
        return nullptr;
    }
    const std::string file = path(name);
    // What this call found unusable or untrusted and removed, for the user.
    std::string replaced;
    const auto withNotice = [&replaced](std::unique_ptr<SystemLock> lock) {
        if (lock) {
            lock->replacedNotice_ = replaced;
        }
        return lock;
    };
    // Another process may remove the name between our two attempts, or make the object again
    // after an unusable one was removed: try again a few times, then open theirs.
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        // Never through a symbolic link, and never blocking on a pipe planted at the name.
        int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        kOwnerAndGroup);
        if (fd >= 0) {
            return withNotice(createIn(fd, name, group, systemError));
        }
        if (errno != EEXIST) {
            systemError = errno;
            return nullptr;
        }

        fd = ::open(file.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            if (errno == ENOENT) {
                continue;
            }
            systemError = errno;
            return nullptr;
        }
        struct stat status {};
        if (::fstat(fd, &status) != 0) {
            systemError = errno;
            ::close(fd);
            return nullptr;
        }
        // An object somebody else may hold is never mapped, let alone waited on.
        std::string unusable = untrustedReason(status, group);
        const bool untrusted = !unusable.empty();
        if (!untrusted) {
            if (Section* section = mapExisting(fd, unusable, systemError)) {
                ::close(fd);
                return withNotice(std::unique_ptr<SystemLock>(new SystemLock(name, section)));
            }
            if (unusable.empty()) {
                ::close(fd);
                return nullptr;
            }
        }
        const Removal removal = removeUnusable(fd, file);
        ::close(fd);
        if (removal == Removal::Refused) {
            // Only its owner or root may remove it from a shared folder such as /dev/shm:
            // systemError says why it cannot be used, and openFailureHint how to remove it.
            if (untrusted) {
                systemError = EPERM;
            }
            return nullptr;
        }
        if (removal == Removal::Removed) {
            replaced = "mfp: the device lock " + file +
                       (untrusted ? " was not trusted (" : " was left unusable (") + unusable +
                       "); made a new one.\n";
        }
    }
    systemError = ENOENT;
    return nullptr;
}

std::string SystemLock::openFailureHint(const std::string& name, int systemError,
                                        const std::string& group) {
    const std::string file = path(name);
    struct stat status {};
    const bool known = ::lstat(file.c_str(), &status) == 0;
    const std::string owner = known ? userName(status.st_uid) : std::string();
    const std::string ownerGroup = known ? groupName(status.st_gid) : std::string();
    const std::string properties = known ? " (owner " + owner + ", group " + ownerGroup +
                                               ", mode " + modeText(status.st_mode) + ")"
                                         : std::string();
    const std::string reset = "end every program that uses the device and remove the lock (sudo rm " +
                              file + "); the next program makes it again";

    if (systemError == ENOENT && !known) {
        const std::string lockFolder = folder();
        struct stat folderStatus {};
        if (::stat(lockFolder.c_str(), &folderStatus) != 0) {
            std::string text = "mfp: cannot open the device lock " + file + ": its folder " +
                               lockFolder + " is missing.\n";
            if (*kTmpfilesFile != 0 && lockFolder == kBuiltInFolder) {
                return text +
                       "mfp: the folder is made at boot by systemd-tmpfiles: run sudo "
                       "systemd-tmpfiles --create " +
                       kTmpfilesFile + " (the group '" + group +
                       "' must exist), or reinstall the package.\n";
            }
            return text + "mfp: make it for the group '" + group +
                   "' (sudo install -d -m 2770 -g " + group + " " + lockFolder + "), or set " +
                   kFolderVariable + " to the folder that holds the lock.\n";
        }
    }
    if (systemError == EPERM && known) {
        const std::string reason = untrustedReason(status, group);
        std::string text = "mfp: the device lock " + file + properties + " is not trusted: " +
                           (reason.empty() ? "it changed while it was opened" : reason) +
                           "; it is not used.\n";
        text += "mfp: " + reset + " for the group '" + group + "'.\n";
        if (folder() == "/dev/shm") {
            text += "mfp: any user may make files in /dev/shm; a folder that only the group '" +
                    group +
                    "' may write to keeps the lock out of others' reach (the build "
                    "setting MFP_LOCK_DIR).\n";
        }
        return text;
    }

    std::string text = "mfp: cannot open the device lock " + file + properties + ": " +
                       std::string(std::strerror(systemError)) + ".\n";
    if (known && (systemError == EINVAL || systemError == ETIMEDOUT)) {
        // open() removes such an object itself where it may: here only its owner or root may.
        return text +
               "mfp: the lock was left unusable (its creator ended while setting it up, or "
               "another version made it), and only its owner " + owner +
               " or root may remove it: end every program that uses the device, then run rm " +
               file + " as " + owner + ", or sudo rm " + file + "; the next program makes it "
               "again.\n";
    }
    if (systemError != EACCES && systemError != EPERM) {
        return text + "mfp: " + reset + ".\n";
    }
    // No lock yet, and this user may not make one: the folder is the group's.
    if (!known || ownerGroup == group) {
        return text + "mfp: only members of the group '" + group +
               "' may use the device: add your user to it (sudo usermod -aG " + group +
               " $USER) and log in again.\n";
    }
    const bool groupExists = groupId(group).has_value();
    text += "mfp: the lock belongs to another user's group; the device's users share it through the "
            "group '" + group + "'.\n";
    text += "mfp: ";
    if (!groupExists) {
        text += "create the group (sudo groupadd --system " + group + "), ";
    }
    text += "add every user of the device to '" + group + "' (sudo usermod -aG " + group +
            " $USER, then log in again), " + reset + " for the group '" + group + "'.\n";
    return text;
}

bool SystemLock::remove(const std::string& name) {
    return validName(name) && ::unlink(path(name).c_str()) == 0;
}

SystemLock::SystemLock(std::string name, Section* section)
    : name_(std::move(name)), section_(section), holder_(std::make_unique<Holder>()) {}

SystemLock::~SystemLock() {
    // While a thread holds the mutex, the system's list of robust mutexes of that thread
    // points into this mapping; it must stay for the lock to be handed on when the thread ends.
    if (holder_->depth == 0) {
        ::munmap(section_, sizeof(Section));
    }
}

LockOutcome SystemLock::granted(int waitResult) {
    if (waitResult == EOWNERDEAD) {
        pthread_mutex_consistent(&section_->mutex);
        // The ended holder may have been a thread of this process: its holds are void.
        holder_->depth = 0;
    } else if (waitResult == ETIMEDOUT || waitResult == EBUSY) {
        return LockOutcome::TimedOut;
    } else if (waitResult != 0) {
        return LockOutcome::Failed;
    }
    if (holder_->depth++ == 0) {
        holder_->thread.store(pthread_self());
    }
    return waitResult == EOWNERDEAD ? LockOutcome::OwnerDied : LockOutcome::Granted;
}

namespace {

// Waits for the mutex until `deadline` (CLOCK_MONOTONIC).
#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer sees neither pthread_mutex_clocklock nor a holder's death reported by
// pthread_mutex_timedlock: it would take such holds for none and report their releases as
// releases of a free mutex (and the data the lock orders as races). Its builds poll with
// pthread_mutex_trylock, which it follows in every outcome.
int lockUntil(pthread_mutex_t* mutex, const timespec& deadline) {
    for (;;) {
        const int result = pthread_mutex_trylock(mutex);
        if (result != EBUSY) {
            return result;
        }
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (now.tv_sec > deadline.tv_sec ||
            (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec)) {
            return ETIMEDOUT;
        }
        const timespec pause{0, 1000000};
        nanosleep(&pause, nullptr);
    }
}
#else
int lockUntil(pthread_mutex_t* mutex, const timespec& deadline) {
    return pthread_mutex_clocklock(mutex, CLOCK_MONOTONIC, &deadline);
}
#endif

}  // namespace

LockOutcome SystemLock::wait(std::uint32_t timeoutMs) {
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += static_cast<time_t>(timeoutMs / 1000);
    deadline.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    return granted(lockUntil(&section_->mutex, deadline));
}

LockOutcome SystemLock::tryWait() {
    return granted(pthread_mutex_trylock(&section_->mutex));
}

bool SystemLock::heldByCallingThread() const {
    return holder_->depth > 0 && pthread_equal(holder_->thread.load(), pthread_self()) != 0;
}

bool SystemLock::release(int& systemError) {
    if (!heldByCallingThread()) {
        systemError = EPERM;
        return false;
    }
    // Bookkeeping first: once unlocked, another thread may take the lock at once.
    if (--holder_->depth == 0) {
        holder_->thread.store(pthread_t{});
    }
    const int result = pthread_mutex_unlock(&section_->mutex);
    if (result != 0) {
        if (holder_->depth++ == 0) {
            holder_->thread.store(pthread_self());
        }
        systemError = result;
        return false;
    }
    return true;
}

std::span<std::byte, SystemLock::kSharedDataSize> SystemLock::sharedData() {
    return std::span<std::byte, kSharedDataSize>(section_->shared);
}

}  // namespace mfp::platform
