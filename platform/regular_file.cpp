// Opening a user's file for reading and checking that it is a regular file of a sane size.
#include "platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace mfp::platform {

// Any value not listed gives "cannot be read".
const char* fileCheckText(FileCheck check) {
    switch (check) {
        case FileCheck::Accepted:
            return "accepted";
        case FileCheck::CannotOpen:
            return "cannot be opened";
        case FileCheck::Folder:
            return "is a folder";
        case FileCheck::NotRegular:
            return "is not a regular file";
        case FileCheck::Empty:
            return "is empty";
        case FileCheck::TooLarge:
            return "is too large";
    }
    return "cannot be read";
}

std::optional<RegularFile> RegularFile::open(const std::string& path, std::uint64_t maxSize,
                                             FileCheck* check, int* systemError, bool followLink) {
    // Writes the outcome only through the pointers that were given, then yields no file.
    auto refuse = [&](FileCheck why, int error) -> std::optional<RegularFile> {
        if (check != nullptr) {
            *check = why;
        }
        if (systemError != nullptr) {
            *systemError = error;
        }
        return std::nullopt;
    };
    // O_NONBLOCK: opening a pipe without a writer must not hang; it is refused below anyway.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY |
                                                    (followLink ? 0 : O_NOFOLLOW));
    if (descriptor < 0) {
        return refuse(FileCheck::CannotOpen, errno);
    }
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) {
        // errno is saved first because close() may overwrite it.
        const int error = errno;
        ::close(descriptor);
        return refuse(FileCheck::CannotOpen, error);
    }
    // Checked in this order. With maxSize 100, a 0-byte file is Empty, not TooLarge, and a
    // 101-byte file is TooLarge. These refusals report a system error of 0.
    FileCheck why = FileCheck::Accepted;
    if (S_ISDIR(status.st_mode)) {
        why = FileCheck::Folder;
    } else if (!S_ISREG(status.st_mode)) {
        why = FileCheck::NotRegular;
    } else if (status.st_size <= 0) {
        why = FileCheck::Empty;
    } else if (static_cast<std::uint64_t>(status.st_size) > maxSize) {
        why = FileCheck::TooLarge;
    }
    if (why != FileCheck::Accepted) {
        ::close(descriptor);
        return refuse(why, 0);
    }
    // Reads of a regular file block as usual.
    ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
    if (check != nullptr) {
        *check = FileCheck::Accepted;
    }
    // The size is recorded at open time and read() does not update it.
    return RegularFile(descriptor, static_cast<std::uint64_t>(status.st_size));
}

// The moved-from file is left holding -1, so its destructor closes nothing.
RegularFile::RegularFile(RegularFile&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)), size_(other.size_) {}

// The object's own descriptor is closed before it takes over the other's; moving a file onto
// itself changes nothing.
RegularFile& RegularFile::operator=(RegularFile&& other) noexcept {
    if (this != &other) {
        if (descriptor_ >= 0) {
            ::close(descriptor_);
        }
        descriptor_ = std::exchange(other.descriptor_, -1);
        size_ = other.size_;
    }
    return *this;
}

RegularFile::~RegularFile() {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
    }
}

// Reads until `count` bytes arrive or end of file. A true result with got below count means the
// file ended early; on false, got holds what was read before the error.
bool RegularFile::read(void* buffer, std::uint64_t count, std::uint64_t& got) {
    got = 0;
    auto* bytes = static_cast<char*>(buffer);
    while (got < count) {
        const auto result = ::read(descriptor_, bytes + got, count - got);
        if (result < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (result == 0) {
            break;
        }
        got += static_cast<std::uint64_t>(result);
    }
    return true;
}

// The caller now owns the descriptor; a second call returns -1.
int RegularFile::release() {
    return std::exchange(descriptor_, -1);
}

FileCheck checkRegularFile(const std::string& path, std::uint64_t maxSize) {
    FileCheck check = FileCheck::Accepted;
    // The file is opened and closed at once; only the check result is kept. Every path through
    // open overwrites the initial Accepted.
    RegularFile::open(path, maxSize, &check);
    return check;
}

std::optional<std::string> readRegularFile(const std::string& path, std::uint64_t maxSize,
                                           FileCheck* check) {
    auto file = RegularFile::open(path, maxSize, check);
    if (!file) {
        return std::nullopt;
    }
    // The size taken at open; a file that grows meanwhile is read up to that size only.
    std::string text(file->size(), '\0');
    std::uint64_t got = 0;
    if (!file->read(text.data(), text.size(), got)) {
        return std::nullopt;
    }
    // Shrinks the text if the file got shorter after open.
    text.resize(got);
    return text;
}

int createRegularFileForWriting(const std::string& path, int& systemError) {
    // O_TRUNC empties an existing file as it opens. O_NOFOLLOW refuses a symbolic link as the last
    // step, and 0666 is reduced by the umask.
    const int descriptor =
        ::open(path.c_str(),
               O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
    if (descriptor < 0) {
        systemError = errno;
        return -1;
    }
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        // If fstat fails, status stays zeroed, so the error reported is EINVAL.
        systemError = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
        ::close(descriptor);
        return -1;
    }
    ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
    // The caller owns and must close the returned descriptor.
    return descriptor;
}

}  // namespace mfp::platform
