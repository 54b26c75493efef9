// The firmware image's checksum: the byte sum sent after the image and shown on the window.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace mfp::tool {

// Sum of the bytes as unsigned 8-bit values, wrapping in 32 bits.
std::uint32_t firmwareChecksum(const std::uint8_t* data, std::size_t size);

// The checksum as the device receives it: most significant byte first.
std::array<std::uint8_t, 4> checksumBytes(std::uint32_t checksum);

// The same four bytes as shown beside "CRC Check Sum :": "00 00 01 26".
std::string checksumText(std::uint32_t checksum);

}  // namespace mfp::tool
