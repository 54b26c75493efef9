// Factory state of the controller of the models with a settings channel.
#pragma once

#include <cstdint>

#include "sim/device_state.h"

namespace mfp::sim {

// True for the products whose controller has a settings channel (0x0335 without fax, 0x0336
// with fax).
bool hasSettingsChannel(std::uint16_t productId);

// The controller as it leaves the factory: user settings at their factory values (the fax
// settings only on the fax model), identity data and counters.
ControllerState factoryController(std::uint16_t productId);

}  // namespace mfp::sim
