// Creation of a private file in a folder of the user's own, with every path step checked.
#include "platform/private_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace mfp::platform {

namespace {

// Rejects "", ".", "..", and any name with a slash, so "a/b" or ".." cannot reach outside the
// directory that the entry is opened in.
bool isPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// Closes on every early return. release() hands the number out and stores -1, so the destructor
// then closes nothing.
class Descriptor {
public:
    explicit Descriptor(int value) : value_(value) {}
    ~Descriptor() {
        if (value_ >= 0) {
            ::close(value_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return value_; }
    int release() {
        const int value = value_;
        value_ = -1;
        return value;
    }

private:
    int value_;
};

}  // namespace

std::unique_ptr<PrivateFile> PrivateFile::create(const std::string& parent,
                                                 const std::string& folder,
                                                 const std::string& name) {
    // The parent path itself is taken as it stands; only the folder and the file inside it are
    // checked.
    if (parent.empty() || !isPlainName(folder) || !isPlainName(name)) {
        return nullptr;
    }
    // Every later step is resolved relative to this descriptor, so renaming the parent path
    // afterwards cannot redirect those steps.
    const Descriptor parentDirectory(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parentDirectory.get() < 0) {
        return nullptr;
    }
    // EEXIST is accepted because an existing folder is allowed. Whatever exists in that place is
    // then checked by the open and fstat below.
    if (::mkdirat(parentDirectory.get(), folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return nullptr;
    }
    // O_NOFOLLOW with O_DIRECTORY refuses a symbolic link or a non-folder in the folder's place.
    const Descriptor directory(::openat(parentDirectory.get(), folder.c_str(),
                                        O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (directory.get() < 0) {
        return nullptr;
    }
    struct stat directoryStatus {};
    // The folder must belong to the effective user and must not be writable by group or others.
    // The 0700 from mkdirat is not required, so an existing 0755 folder of the user's passes.
    if (::fstat(directory.get(), &directoryStatus) != 0 || directoryStatus.st_uid != ::geteuid() ||
        (directoryStatus.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return nullptr;
    }
    // Opened without blocking so that a pipe in the file's place cannot stall the caller; only
    // a regular file is accepted, and it is emptied only once it is locked.
    Descriptor file(::openat(directory.get(), name.c_str(),
                             O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    // There is no O_EXCL, so an existing file is reused, but only after the checks below.
    if (file.get() < 0) {
        return nullptr;
    }
    // The check is made on the open descriptor, not on the path, so the entry cannot be swapped
    // between the check and its use.
    struct stat fileStatus {};
    if (::fstat(file.get(), &fileStatus) != 0 || !S_ISREG(fileStatus.st_mode) ||
        fileStatus.st_uid != ::geteuid()) {
        return nullptr;
    }
    // LOCK_NB makes a lock held elsewhere fail at once instead of waiting. Truncation comes after
    // the lock so that another holder's content is never cut.
    if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0 || ::ftruncate(file.get(), 0) != 0) {
        return nullptr;
    }
    const int flags = ::fcntl(file.get(), F_GETFL);
    // Clearing O_NONBLOCK makes later writes block normally.
    if (flags < 0 || ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
        return nullptr;
    }
    return std::unique_ptr<PrivateFile>(new PrivateFile(file.release()));
}

PrivateFile::~PrivateFile() {
    ::close(descriptor_);
}

bool PrivateFile::append(const void* data, std::size_t size) {
    // The file is not opened with O_APPEND, so each call seeks to the end first, wherever the
    // offset was left.
    if (::lseek(descriptor_, 0, SEEK_END) < 0) {
        return false;
    }
    const auto* bytes = static_cast<const char*>(data);
    // Partial writes loop and EINTR retries. A write of zero bytes counts as failure so the loop
    // cannot spin forever.
    while (size > 0) {
        const ssize_t written = ::write(descriptor_, bytes, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace mfp::platform
