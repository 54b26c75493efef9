// The settings channel: finds the controller among the device files and runs one exchange
// (command block, data, status byte) per call, keeping nothing open between calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/device_file.h"

namespace orvella {

// Result codes shared by the whole library.
inline constexpr std::int32_t kSuccess = 1;
inline constexpr std::int32_t kNoDevice = -1;
inline constexpr std::int32_t kSendFailed = -2;
inline constexpr std::int32_t kReadFailed = -3;
// A record arrived shorter than its length: what came is not the record ("Read data abnormal").
inline constexpr std::int32_t kReadDataAbnormal = -4;
inline constexpr std::int32_t kParameterOutOfRange = -11;
// The settings file could not be read or written (the file export and import only).
inline constexpr std::int32_t kSettingsFileFailed = -13;
// The settings file holds none of the settings the import reads for this device; nothing is
// sent (the file export and import only).
inline constexpr std::int32_t kSettingsFileWithoutSettings = -14;

// The product id of the device the last successful search found; 0 before any.
std::uint16_t FoundProductId();
// Whether that device is the model with fax, whose fax settings, reports and tests the library
// offers too.
bool FoundModelHasFax();

using PortHandle = std::unique_ptr<mfp::platform::DeviceFile>;

// The first accepted device file (a model of the family's table with the settings channel,
// under its vendor id), open; null when none.
PortHandle OpenPort();

// SEND: the block (parameter in bytes 4-5, most significant first), then `length` data bytes.
std::int32_t WritePort(std::uint8_t type, std::uint16_t parameter, std::int32_t length,
                       const std::uint8_t* data);
// READ: the block (parameter in byte 3), then one read of `*length` bytes into `buffer`. A short
// read counts as success; `received` (when given) tells how many bytes arrived.
std::int32_t ReadPort(std::uint8_t type, const std::int32_t* length, std::uint8_t parameter,
                      std::uint8_t* buffer, std::size_t* received = nullptr);

// A read of a record that is only good whole (the user settings, the toner install mode): as
// ReadPort, and kReadDataAbnormal when the exchange succeeded but fewer than `length` bytes came.
std::int32_t ReadRecord(std::uint8_t type, std::int32_t length, std::uint8_t* buffer);

}  // namespace orvella
