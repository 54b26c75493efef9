// The firmware image's byte-sum checksum and its two forms.
#include "tool/checksum.h"

#include <cstdio>

namespace mfp::tool {

std::uint32_t firmwareChecksum(const std::uint8_t* data, std::size_t size) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < size; ++i) {
        sum += data[i];
    }
    return sum;
}

std::array<std::uint8_t, 4> checksumBytes(std::uint32_t checksum) {
    return {static_cast<std::uint8_t>(checksum >> 24), static_cast<std::uint8_t>(checksum >> 16),
            static_cast<std::uint8_t>(checksum >> 8), static_cast<std::uint8_t>(checksum)};
}

std::string checksumText(std::uint32_t checksum) {
    const auto bytes = checksumBytes(checksum);
    char text[16];
    std::snprintf(text, sizeof text, "%02x %02x %02x %02x", bytes[0], bytes[1], bytes[2], bytes[3]);
    return text;
}

}  // namespace mfp::tool
