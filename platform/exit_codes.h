// The exit codes every program of the project ends with, one scheme for all (docs/exit-codes.md),
// so that a script can tell a device that failed from a command line that was wrong.
#pragma once

namespace mfp::exit_code {

// The command did what it was asked.
inline constexpr int kSuccess = 0;
// The device or the operation failed: no device, the device busy or refusing, an answer that
// did not arrive whole, a comparison that found differences, an update that did not take.
inline constexpr int kDeviceFailure = 1;
// The command line was not understood: an unknown option or command, a missing or malformed
// value, an argument the device would refuse (checked before the device is touched).
inline constexpr int kUsage = 2;
// A local file could not be read, created or written: nothing was sent to the device, or what
// the device sent was not kept.
inline constexpr int kLocalFile = 3;

}  // namespace mfp::exit_code
