// What the simulated device knows and remembers: its identity and, as the command sets grow,
// its flash, memory and settings. Command sets read and change it under the device's lock.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/device_file.h"
#include "sim/sense.h"

namespace mfp::sim {

inline constexpr std::size_t kInquiryLength = 96;
inline constexpr std::size_t kVersionTextCount = 4;
inline constexpr std::size_t kVersionFieldLength = 64;

struct DeviceState {
    int index = 0;  // device file number
    platform::UsbDeviceDescriptor descriptor;
    std::array<std::uint8_t, kInquiryLength> inquiry{};
    // The controller's version texts (READ type 0x52): the first is the controller firmware
    // version, a decimal number such as "1.50".
    std::array<std::string, kVersionTextCount> versionTexts;
    Sense pendingSense;  // reported by the next REQUEST SENSE, then cleared
    bool ready = true;   // TEST UNIT READY answers GOOD
};

}  // namespace mfp::sim
