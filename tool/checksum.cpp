// The firmware image's byte-sum checksum and its two forms.
#include "tool/checksum.h"

#include <cstdio>

#include "common/byte_order.h"

namespace mfp::tool {

// The sum wraps modulo 2^32 through unsigned overflow, and an empty range gives 0; the bytes 0xFF
// and 0x27, for example, sum to 0x126.
std::uint32_t firmwareChecksum(const std::uint8_t* data, std::size_t size) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < size; ++i) {
        sum += data[i];
    }
    return sum;
}

std::array<std::uint8_t, 4> checksumBytes(std::uint32_t checksum) {
    std::array<std::uint8_t, 4> bytes{};
    mfp::writeBigEndian32(bytes.data(), checksum);
    return bytes;
}

std::string checksumText(std::uint32_t checksum) {
    const auto bytes = checksumBytes(checksum);
    char text[16];
    // For 0x126 the bytes are 00 00 01 26, giving "00 00 01 26": 11 characters plus the
    // terminator, well within the 16-byte buffer.
    std::snprintf(text, sizeof text, "%02x %02x %02x %02x", bytes[0], bytes[1], bytes[2], bytes[3]);
    return text;
}

}  // namespace mfp::tool
