// Builds simulated devices: a device model with the state of a configuration and every
// command set of its model.
#pragma once

#include <cstdint>
#include <memory>

#include "sim/device_model.h"

namespace mfp::sim {

std::shared_ptr<DeviceModel> makeDevice(DeviceState state);
// A built-in model at device file `index`; null for a product id the family does not have.
std::shared_ptr<DeviceModel> makeDevice(std::uint16_t productId, int index = 0);

}  // namespace mfp::sim
