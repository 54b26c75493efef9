// Creating a file anew without following a planted link or hanging on a pipe.
#include "platform/new_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace mfp::platform {

bool writeNewFile(const std::string& path,
                  std::initializer_list<std::span<const std::uint8_t>> parts, NewFileMode mode) {
    // No O_TRUNC at open: a pipe or device that happens to stand at the path is refused below
    // before anything is done to it; a regular file is emptied once it is known to be one.
    int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    if (mode == NewFileMode::Exclusive) {
        flags |= O_EXCL;
    }
    const int descriptor = ::open(path.c_str(), flags, 0644);
    if (descriptor < 0) {
        return false;
    }
    auto fail = [descriptor](int error) {
        ::close(descriptor);
        errno = error;
        return false;
    };
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) {
        return fail(errno);
    }
    if (!S_ISREG(status.st_mode)) {
        return fail(S_ISDIR(status.st_mode) ? EISDIR : EINVAL);
    }
    if (::ftruncate(descriptor, 0) != 0) {
        return fail(errno);
    }
    for (const auto& part : parts) {
        std::size_t done = 0;
        while (done < part.size()) {
            const ssize_t written = ::write(descriptor, part.data() + done, part.size() - done);
            if (written < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return fail(errno);
            }
            done += static_cast<std::size_t>(written);
        }
    }
    if (::close(descriptor) != 0) {
        return false;
    }
    return true;
}

}  // namespace mfp::platform
