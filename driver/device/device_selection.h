// Which device class serves a USB product id: family A, family B, or none (the null device).
#pragma once

#include <cstdint>
#include <memory>

#include "driver/device/scanner_base.h"

namespace lumascan {

enum class DeviceFamily { None, A, B };

DeviceFamily FamilyOfProduct(std::uint16_t productId);

// The device object for a product; null when the product has no family.
std::unique_ptr<CScannerBase> CreateScannerForProduct(std::uint16_t productId);

// The null device: every operation refuses, the frame error code says why (129).
std::unique_ptr<CScannerBase> CreateNullDevice();
bool IsNullDevice(const CScannerBase& scanner);

}  // namespace lumascan
