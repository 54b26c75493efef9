// The device sends and expects its numbers most significant byte first.
#pragma once

#include <cstdint>

namespace lumascan {

constexpr std::uint16_t Swap16(std::uint16_t value) {
    return static_cast<std::uint16_t>(((value & 0xFF) << 8) | (value >> 8));
}

constexpr std::uint32_t Swap32(std::uint32_t value) {
    return ((value & 0xFFu) << 24) | ((value & 0xFF00u) << 8) | ((value >> 8) & 0xFF00u) |
           (value >> 24);
}

}  // namespace lumascan
