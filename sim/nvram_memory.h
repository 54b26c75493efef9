// The simulated device's non-volatile memory outside its commands: the contents a model leaves
// the factory with, and the file that keeps the memory between runs of the simulator.
#pragma once

#include <cstdint>
#include <string>

#include "sim/device_state.h"

namespace mfp::sim {

// The memory of a model as delivered: family A with its end marker DE AD BE EF at 0x7FC,
// family B with its product id, model name and printable area (docs/simulated-device.md).
NvramState factoryNvram(std::uint16_t productId, bool familyB);

// Reads exactly 2048 bytes from `path` into `nvram`; false with `error` set otherwise (the
// memory is then unchanged).
bool loadNvramFile(NvramState& nvram, const std::string& path, std::string& error);

// Writes the 2048 bytes to `path` through a temporary file renamed over it, so that a
// simulator stopped at any moment leaves the old memory or the new one.
bool saveNvramFile(const NvramState& nvram, const std::string& path);

}  // namespace mfp::sim
