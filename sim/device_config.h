// The configuration file that describes one simulated device (format: docs/simulated-device.md).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "sim/device_state.h"

namespace mfp::sim {

// The device state a configuration text describes: the built-in model of its product id, with
// the file's settings applied over it. Nullopt with `error` set (naming the line) when the text
// has a mistake. Files the text names are looked for relative to `baseFolder`.
std::optional<DeviceState> parseDeviceConfig(std::string_view text, std::string& error,
                                             const std::filesystem::path& baseFolder = {});
std::optional<DeviceState> loadDeviceConfig(const std::filesystem::path& path, std::string& error);

// The state of a built-in model at device file `index`; nullopt for an unknown product id.
std::optional<DeviceState> defaultDeviceState(std::uint16_t productId, int index = 0);

}  // namespace mfp::sim
