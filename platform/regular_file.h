// Files read from a path a user gave: opened without blocking on a pipe, and accepted only when
// they are regular files of a sane size, checked on the open file so that nothing can be swapped
// in between the check and the read.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace mfp::platform {

// Why a file was refused (or `Accepted`).
enum class FileCheck {
    Accepted,
    CannotOpen,  // missing, not permitted, ... (`systemError` tells)
    Folder,      // a folder, which is opened by nobody for reading
    NotRegular,  // a pipe, a device (/dev/zero), a socket
    Empty,       // no bytes, or a size the system cannot tell (files of /proc)
    TooLarge,    // more bytes than the caller accepts
};

// Short English text for a refusal, for messages ("is not a regular file", ...).
const char* fileCheckText(FileCheck check);

// A regular file opened for reading; closed when destroyed. Movable, not copyable.
class RegularFile {
public:
    static constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();

    // Opens `path` for reading (a symbolic link is followed) and checks the open file: a regular
    // file of 1 to `maxSize` bytes. `check` (when given) receives the reason of a refusal and
    // `systemError` the errno value of a failed open.
    // With `followLink` false a symbolic link at `path` is not opened (CannotOpen, ELOOP).
    static std::optional<RegularFile> open(const std::string& path, std::uint64_t maxSize,
                                           FileCheck* check = nullptr, int* systemError = nullptr,
                                           bool followLink = true);

    RegularFile(RegularFile&& other) noexcept;
    RegularFile& operator=(RegularFile&& other) noexcept;
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;
    ~RegularFile();

    int descriptor() const { return descriptor_; }
    // The size found when the file was opened.
    std::uint64_t size() const { return size_; }

    // Reads up to `count` bytes from the current position; fewer only at the end of the file
    // or on a read error (then false).
    bool read(void* buffer, std::uint64_t count, std::uint64_t& got);

    // Hands the descriptor over to the caller, who closes it from then on.
    int release();

private:
    RegularFile(int descriptor, std::uint64_t size) : descriptor_(descriptor), size_(size) {}

    int descriptor_ = -1;
    std::uint64_t size_ = 0;
};

// Checks `path` as RegularFile::open() does and closes it again.
FileCheck checkRegularFile(const std::string& path, std::uint64_t maxSize);

// Reads the whole of a regular file of at most `maxSize` bytes; nothing when it is refused or
// cannot be read (`check` tells why a file was refused).
std::optional<std::string> readRegularFile(const std::string& path, std::uint64_t maxSize,
                                           FileCheck* check = nullptr);

// Creates (or truncates) `path` for writing the system's own output: a symbolic link standing
// there is not followed (ELOOP), a pipe or a device is refused without blocking (EINVAL), and a
// new file gets 0666 less the umask. Returns the descriptor, or -1 with `systemError` set.
int createRegularFileForWriting(const std::string& path, int& systemError);

}  // namespace mfp::platform
