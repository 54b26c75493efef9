// The settings channel: finds the controller among the device files and runs one exchange
// (command block, data, status byte) per call, keeping nothing open between calls.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/device_file.h"

namespace orvella {

// Result codes shared by the whole library.
inline constexpr std::int32_t kSuccess = 1;
inline constexpr std::int32_t kNoDevice = -1;
inline constexpr std::int32_t kSendFailed = -2;
inline constexpr std::int32_t kReadFailed = -3;
inline constexpr std::int32_t kParameterOutOfRange = -11;
// The settings file could not be read or written (the file export and import only).
inline constexpr std::int32_t kSettingsFileFailed = -13;

inline constexpr std::uint16_t kProductWithoutFax = 0x0335;
inline constexpr std::uint16_t kProductWithFax = 0x0336;

// The product id of the device the last successful search found; 0 before any.
std::uint16_t FoundProductId();

using PortHandle = std::unique_ptr<mfp::platform::DeviceFile>;

// The first accepted device file (vendor V5, product 0x0335 or 0x0336), open; null when none.
PortHandle OpenPort();

// SEND: the block (parameter in bytes 4-5, most significant first), then `length` data bytes.
std::int32_t WritePort(std::uint8_t type, std::uint16_t parameter, std::int32_t length,
                       const std::uint8_t* data);
// READ: the block (parameter in byte 3), then one read of `*length` bytes into `buffer`.
std::int32_t ReadPort(std::uint8_t type, const std::int32_t* length, std::uint8_t parameter,
                      std::uint8_t* buffer);

}  // namespace orvella
