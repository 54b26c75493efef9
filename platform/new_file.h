// Files the driver and the service command create anew (the NVRAM dumps and backups, the raw
// calibration data): written whole beside their place first and then put there in one step, so
// that the path never shows a partly written file, and never written through a symbolic link,
// into a pipe or over a folder that stands at the path.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>

namespace mfp::platform {

enum class NewFileMode {
    Replace,    // an existing regular file is replaced; anything else at the path is refused
    Exclusive,  // fails when anything already exists at the path (EEXIST)
};

// Writes `parts` one after the other into a new file (mode 0644 less the umask) beside `path`,
// flushes it to the disk and then puts it at `path`. False when that cannot be done, with errno
// set: a symbolic link, a folder, a pipe or a device at `path` is refused (ELOOP, EISDIR,
// EINVAL), never written through, and what stood at `path` is left as it was. On failure no
// file is left behind, neither at `path` nor beside it.
bool writeNewFile(const std::string& path,
                  std::initializer_list<std::span<const std::uint8_t>> parts, NewFileMode mode);

}  // namespace mfp::platform
