// gDeviceExtension: the scan, image and calibration state of a device object. Zero at
// construction except the scan method; each field belongs to the operations that set it.
#pragma once

#include <cstdint>

#include "driver/records/scan_records.h"

namespace lumascan {

inline constexpr std::uint16_t kDefaultScanMethod = 2;

struct DEVICE_EXTENSION {
    // Scan parameters (scan_parameters.cpp). The copy of the last record passed in, and the
    // pointer to it that the later stages read.
    SCAN_PARAMETER CurrentParameters{};
    SCAN_PARAMETER* pCurrentParameters = nullptr;
    std::uint16_t wImageMode = 0;            // ImageType, raised to 2 for bilevel output
    std::uint8_t byDeviceBitsPerPixel = 0;   // BitsPerPixel, or 8 for bilevel output
    // The scan method of the window in force; 2 at construction and after every scan job.
    std::uint16_t wScanMethod = 0;
    std::uint16_t wScanResolution = 0;       // hardware resolution: 150, 200, 300 or 600
    std::uint16_t wDevicePixels = 0;         // device pixels per line, with the alignment fill
    std::uint16_t wDeviceLines = 0;          // device lines of the image
    std::uint32_t dwPadPixels = 0;           // fill pixels the alignment added
    std::uint32_t dwUserLineBytes = 0;       // the caller's bytes per line
    std::uint32_t dwScaledLineBytes = 0;     // bytes per line after resampling, before packing
    std::uint32_t dwDeviceLineBytes = 0;     // bytes per line as the device sends them
    std::uint8_t blHighSpeed = 0;            // speed flag of the scan command (SetSpeedMode)
    std::uint8_t blColorMatrixSet = 0;       // set by SetColorMatrix, cleared by SetScanParameter
    std::uint32_t blForceFilterZero = 0;     // service flag: SetScanParameter clears ColorFilter

    // Calibration (calibration.cpp): the head position sent last by ShadingCalibration.
    std::uint32_t dwLastHeadPosition = 0;

    // Fields of the scan job and image path are added here by the sources that own them; each
    // starts at zero.
};

}  // namespace lumascan
