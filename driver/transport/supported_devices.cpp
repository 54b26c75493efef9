// Table of the supported vendor and product ids.
#include "driver/transport/supported_devices.h"

#include <algorithm>

#include "mfp/build_config.h"

namespace lumascan {

namespace {

using mfp::build::kVendorIdV1;
using mfp::build::kVendorIdV2;
using mfp::build::kVendorIdV3;
using mfp::build::kVendorIdV4;
using mfp::build::kVendorIdV5;

constexpr SupportedDevice kSupported[] = {
    {kVendorIdV1, 0x2034}, {kVendorIdV1, 0x2035},                        //
    {kVendorIdV2, 0x0B02}, {kVendorIdV2, 0x0A41}, {kVendorIdV2, 0x0A64},  //
    {kVendorIdV2, 0x0A69},                                               //
    {kVendorIdV3, 0x9010}, {kVendorIdV3, 0x9011}, {kVendorIdV3, 0x9012},  //
    {kVendorIdV4, 0x00D3}, {kVendorIdV4, 0x00D4},                        //
    {kVendorIdV5, 0x0336},
};

}  // namespace

std::span<const SupportedDevice> SupportedDevices() { return kSupported; }

bool IsSupportedDevice(std::uint16_t vendorId, std::uint16_t productId) {
    return std::any_of(std::begin(kSupported), std::end(kSupported),
                       [&](const SupportedDevice& device) {
                           return device.vendorId == vendorId && device.productId == productId;
                       });
}

}  // namespace lumascan
