// The USB devices the driver accepts: five vendor ids of the device family and their products.
#pragma once

#include <cstdint>
#include <span>

namespace lumascan {

struct SupportedDevice {
    std::uint16_t vendorId;
    std::uint16_t productId;
};

std::span<const SupportedDevice> SupportedDevices();
bool IsSupportedDevice(std::uint16_t vendorId, std::uint16_t productId);

}  // namespace lumascan
