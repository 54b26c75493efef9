// gDeviceExtension: the scan, image and calibration state of a device object. Zero at
// construction except the scan method; each field belongs to the operations that set it.
#pragma once

#include <cstdint>

namespace lumascan {

inline constexpr std::uint16_t kDefaultScanMethod = 2;

struct DEVICE_EXTENSION {
    // Scan parameters (scan_parameters.cpp): the scan method of the window in force; 2 at
    // construction and after every scan job.
    std::uint16_t wScanMethod = 0;

    // Fields of the scan parameters, the scan job and image path, and calibration are added
    // here by the sources that own them; each starts at zero.
};

}  // namespace lumascan
