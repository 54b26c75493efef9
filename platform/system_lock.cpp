// The system-wide lock on POSIX shared memory: creation, the hand-shake with a process that is
// still creating it, the replacement of an object left unusable, and waits on the robust mutex
// inside it.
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
#include <cstring>
#include <ctime>
#include <optional>
#include <vector>

#include "platform/clock.h"

namespace mfp::platform {

namespace {

// Written last by the creating process, once the mutex inside is ready for use.
constexpr std::uint32_t kReadyMagic = 0x4B4C5331;  // "KLS1"
// How long an opening process waits for the creating one to finish.
constexpr std::uint32_t kCreationWaitMs = 2000;
// Attempts to create or open the object, when other processes remove or make it meanwhile.
constexpr int kOpenAttempts = 4;
constexpr mode_t kOwnerAndGroup = 0660;

std::string objectPath(const std::string& name) {
    return "/" + name;
}

// Where the system shows the shared-memory objects as files (Linux).
std::string objectFile(const std::string& name) {
    return "/dev/shm/" + name;
}

std::optional<gid_t> groupId(const std::string& group) {
    std::vector<char> buffer(16384);
    struct group entry {};
    struct group* found = nullptr;
    if (::getgrnam_r(group.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr) {
        return std::nullopt;
    }
    return found->gr_gid;
}

std::string groupName(gid_t id) {
    std::vector<char> buffer(16384);
    struct group entry {};
    struct group* found = nullptr;
    if (::getgrgid_r(id, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
        return std::to_string(id);
    }
    return found->gr_name;
}

std::string userName(uid_t id) {
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(id, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
        return std::to_string(id);
    }
    return found->pw_name;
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

// Removes the unusable object that `fd` is open on, if the name still means that object. One
// process at a time (an exclusive flock on the unusable object), so that a process that found
// it unusable too does not remove the new lock another one has made meanwhile.
Removal removeUnusable(int fd, const std::string& path) {
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            return Removal::Refused;
        }
    }
    const int current = ::shm_open(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (current < 0) {
        return Removal::AlreadyGone;
    }
    struct stat ours {};
    struct stat named {};
    const bool same = ::fstat(fd, &ours) == 0 && ::fstat(current, &named) == 0 &&
                      ours.st_dev == named.st_dev && ours.st_ino == named.st_ino;
    ::close(current);
    if (!same) {
        return Removal::AlreadyGone;
    }
    if (::shm_unlink(path.c_str()) != 0) {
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
    const std::string path = objectPath(name);
    // The umask must not take the group's access away.
    giveDeviceGroup(fd, group);
    if (::fchmod(fd, kOwnerAndGroup) != 0 || ::ftruncate(fd, sizeof(Section)) != 0) {
        systemError = errno;
        ::close(fd);
        ::shm_unlink(path.c_str());
        return nullptr;
    }
    void* memory = ::mmap(nullptr, sizeof(Section), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    systemError = errno;
    ::close(fd);
    if (memory == MAP_FAILED) {
        ::shm_unlink(path.c_str());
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
        ::shm_unlink(path.c_str());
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

std::unique_ptr<SystemLock> SystemLock::open(const std::string& name, int& systemError,
                                             const std::string& group) {
    const std::string path = objectPath(name);
    // What this call found unusable and removed, for the user.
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
        int fd = ::shm_open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, kOwnerAndGroup);
        if (fd >= 0) {
            return withNotice(createIn(fd, name, group, systemError));
        }
        if (errno != EEXIST) {
            systemError = errno;
            return nullptr;
        }

        fd = ::shm_open(path.c_str(), O_RDWR | O_CLOEXEC, 0);
        if (fd < 0) {
            if (errno == ENOENT) {
                continue;
            }
            systemError = errno;
            return nullptr;
        }
        std::string unusable;
        if (Section* section = mapExisting(fd, unusable, systemError)) {
            ::close(fd);
            return withNotice(std::unique_ptr<SystemLock>(new SystemLock(name, section)));
        }
        if (unusable.empty()) {
            ::close(fd);
            return nullptr;
        }
        const Removal removal = removeUnusable(fd, path);
        ::close(fd);
        if (removal == Removal::Refused) {
            // Only its owner or root may remove it (sticky /dev/shm): systemError stays the
            // reason it is unusable, and openFailureHint says how to remove it.
            return nullptr;
        }
        if (removal == Removal::Removed) {
            replaced = "mfp: the device lock " + objectFile(name) + " was left unusable (" +
                       unusable + "); made a new one.\n";
        }
    }
    systemError = ENOENT;
    return nullptr;
}

std::string SystemLock::openFailureHint(const std::string& name, int systemError,
                                        const std::string& group) {
    const std::string file = objectFile(name);
    struct stat status {};
    const bool known = ::stat(file.c_str(), &status) == 0;
    char mode[8] = {};
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
    const std::string owner = known ? userName(status.st_uid) : std::string();
    const std::string ownerGroup = known ? groupName(status.st_gid) : std::string();
    const std::string reset = "end every program that uses the device and remove the lock (sudo rm " +
                              file + "); the next program makes it again";

    std::string text = "mfp: cannot open the device lock " + file;
    if (known) {
        text += " (owner " + owner + ", group " + ownerGroup + ", mode " + mode + ")";
    }
    text += ": " + std::string(std::strerror(systemError)) + ".\n";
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
    if (known && ownerGroup == group) {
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
    return ::shm_unlink(objectPath(name).c_str()) == 0;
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

LockOutcome SystemLock::wait(std::uint32_t timeoutMs) {
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += static_cast<time_t>(timeoutMs / 1000);
    deadline.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    return granted(pthread_mutex_clocklock(&section_->mutex, CLOCK_MONOTONIC, &deadline));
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
