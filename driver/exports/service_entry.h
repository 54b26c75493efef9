// Entry points of the project's own service command (mfpservice) that the library does not
// export: it links the driver's core and reaches the device through the same frame (lock,
// device object) as the exports.
#pragma once

#include <cstdint>

namespace lumascan {

inline constexpr std::uint32_t kNvramImageLength = 2048;

// Writes a whole NVRAM image of kNvramImageLength bytes back, under the lock (lock-or-0).
// 0 without a linked device object, when the lock is refused or a write fails (the reason is
// read with GetScannerStatusEx as after an export).
std::uint8_t RestoreNVRAM(const std::uint8_t* image);

}  // namespace lumascan
