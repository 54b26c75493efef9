// Files the driver creates anew (the NVRAM dumps, the raw calibration data): opened without
// following a symbolic link at the path and without blocking on a pipe, and written only when
// what stands there is a regular file.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>

namespace mfp::platform {

enum class NewFileMode {
    Replace,    // an existing regular file is emptied and written again
    Exclusive,  // fails when anything already exists at the path
};

// Creates the file at `path` (mode 0644 less the umask) and writes `parts` one after the other.
// False when the file cannot be created or written, with errno set: a symbolic link, a folder, a
// pipe or a device at `path` is refused (ELOOP, EISDIR, EINVAL), never written through.
bool writeNewFile(const std::string& path,
                  std::initializer_list<std::span<const std::uint8_t>> parts, NewFileMode mode);

}  // namespace mfp::platform
