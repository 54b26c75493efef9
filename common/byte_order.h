// Numbers in byte buffers: read and written most significant byte first (as the device sends
// and expects them) or least significant byte first (Windows records and files), and the two
// swaps of the driver's channel. The one place for byte order in the deliverables; the
// simulator keeps its own (it shares no code with what it tests).
#pragma once

#include <cstddef>
#include <cstdint>

namespace mfp {

// `width` bytes (1 to 4) at `bytes`, most significant first.
constexpr std::uint32_t readBigEndian(const std::uint8_t* bytes, std::size_t width) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        value = value << 8 | bytes[i];
    }
    return value;
}

// The low `width` bytes (1 to 4) of `value` at `bytes`, most significant first.
constexpr void writeBigEndian(std::uint8_t* bytes, std::uint32_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) {
        bytes[i] = static_cast<std::uint8_t>(value >> (8 * (width - 1 - i)));
    }
}

// `width` bytes (1 to 4) at `bytes`, least significant first.
constexpr std::uint32_t readLittleEndian(const std::uint8_t* bytes, std::size_t width) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        value |= static_cast<std::uint32_t>(bytes[i]) << (8 * i);
    }
    return value;
}

// The low `width` bytes (1 to 4) of `value` at `bytes`, least significant first.
constexpr void writeLittleEndian(std::uint8_t* bytes, std::uint32_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) {
        bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

constexpr std::uint16_t readBigEndian16(const std::uint8_t* bytes) {
    return static_cast<std::uint16_t>(readBigEndian(bytes, 2));
}
constexpr std::uint32_t readBigEndian24(const std::uint8_t* bytes) {
    return readBigEndian(bytes, 3);
}
constexpr std::uint32_t readBigEndian32(const std::uint8_t* bytes) {
    return readBigEndian(bytes, 4);
}
constexpr void writeBigEndian16(std::uint8_t* bytes, std::uint16_t value) {
    writeBigEndian(bytes, value, 2);
}
constexpr void writeBigEndian24(std::uint8_t* bytes, std::uint32_t value) {
    writeBigEndian(bytes, value, 3);
}
constexpr void writeBigEndian32(std::uint8_t* bytes, std::uint32_t value) {
    writeBigEndian(bytes, value, 4);
}

constexpr std::uint16_t readLittleEndian16(const std::uint8_t* bytes) {
    return static_cast<std::uint16_t>(readLittleEndian(bytes, 2));
}
constexpr std::uint32_t readLittleEndian32(const std::uint8_t* bytes) {
    return readLittleEndian(bytes, 4);
}
constexpr void writeLittleEndian16(std::uint8_t* bytes, std::uint16_t value) {
    writeLittleEndian(bytes, value, 2);
}
constexpr void writeLittleEndian32(std::uint8_t* bytes, std::uint32_t value) {
    writeLittleEndian(bytes, value, 4);
}

// The channel's swaps: a number read in host order from the device's most-significant-first
// bytes, and back.
constexpr std::uint16_t Swap16(std::uint16_t value) {
    return static_cast<std::uint16_t>(((value & 0xFF) << 8) | (value >> 8));
}

constexpr std::uint32_t Swap32(std::uint32_t value) {
    return ((value & 0xFFu) << 24) | ((value & 0xFF00u) << 8) | ((value >> 8) & 0xFF00u) |
           (value >> 24);
}

}  // namespace mfp
