// The USB devices the driver's channel accepts: the models of the family's table that it looks
// for, each under its own vendor id.
#pragma once

#include <cstdint>

namespace lumascan {

bool IsSupportedDevice(std::uint16_t vendorId, std::uint16_t productId);

}  // namespace lumascan
