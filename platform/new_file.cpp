// Creating a file anew: written whole beside its place, then renamed (or linked) there.
#include "platform/new_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

namespace mfp::platform {

namespace {

// The folder part of `path` with its separator ("" for a name without folder) and the name.
std::pair<std::string, std::string> splitPath(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return {"", path};
    }
    return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

// Opens a new, hidden file beside `path` that nobody else can have opened; -1 with errno set.
int openBeside(const std::string& path, std::string& besidePath) {
    static std::atomic<unsigned> counter{0};
    const auto [folder, name] = splitPath(path);
    for (int attempt = 0; attempt < 100; ++attempt) {
        besidePath = folder + "." + name + "." + std::to_string(::getpid()) + "." +
                     std::to_string(counter.fetch_add(1)) + ".new";
        const int descriptor =
            ::open(besidePath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (descriptor >= 0 || errno != EEXIST) {
            return descriptor;
        }
    }
    errno = EEXIST;
    return -1;
}

bool writeAll(int descriptor, std::initializer_list<std::span<const std::uint8_t>> parts) {
    for (const auto& part : parts) {
        std::size_t done = 0;
        while (done < part.size()) {
            const ssize_t written = ::write(descriptor, part.data() + done, part.size() - done);
            if (written < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return false;
            }
            done += static_cast<std::size_t>(written);
        }
    }
    return true;
}

// What stands at `path` may be replaced only when it is a regular file (or nothing).
bool replaceable(const std::string& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        return errno == ENOENT;
    }
    if (S_ISREG(status.st_mode)) {
        return true;
    }
    errno = S_ISLNK(status.st_mode) ? ELOOP : S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
    return false;
}

// Puts the written file at `path` without replacing anything there: a rename that refuses an
// existing name, or on file systems without it a hard link (which refuses one too).
bool placeExclusive(const std::string& besidePath, const std::string& path) {
    if (::renameat2(AT_FDCWD, besidePath.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return false;
    }
    if (::link(besidePath.c_str(), path.c_str()) != 0) {
        return false;
    }
    ::unlink(besidePath.c_str());
    return true;
}

}  // namespace

bool writeNewFile(const std::string& path,
                  std::initializer_list<std::span<const std::uint8_t>> parts, NewFileMode mode) {
    // Refused before anything is written, so that nothing is left beside a path that cannot be.
    if (mode == NewFileMode::Replace && !replaceable(path)) {
        return false;
    }
    std::string besidePath;
    const int descriptor = openBeside(path, besidePath);
    if (descriptor < 0) {
        return false;
    }
    auto fail = [&besidePath](int error) {
        ::unlink(besidePath.c_str());
        errno = error;
        return false;
    };
    if (!writeAll(descriptor, parts) || ::fsync(descriptor) != 0) {
        const int error = errno;
        ::close(descriptor);
        return fail(error);
    }
    if (::close(descriptor) != 0) {
        return fail(errno);
    }
    if (mode == NewFileMode::Exclusive) {
        return placeExclusive(besidePath, path) || fail(errno);
    }
    // A link planted since the check is itself replaced by the rename, never followed; a folder
    // makes the rename fail.
    if (!replaceable(path) || ::rename(besidePath.c_str(), path.c_str()) != 0) {
        return fail(errno);
    }
    return true;
}

}  // namespace mfp::platform
