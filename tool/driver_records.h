// The parts of the driver's records that the tool reads, at their byte positions, and the
// sizes the tool reserves for them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace mfp::tool {

// FLASH_INFO is 40 bytes; the tool hands the driver a larger buffer.
inline constexpr std::size_t kFlashInfoBufferSize = 48;
// FlashRamSize[1], the size in bytes of flash region 2 (the firmware), in host byte order.
inline constexpr std::size_t kFirmwareFlashSizeOffset = 6;

// SCANNER_ABILITY_EX is 142 bytes; the tool hands the driver a larger buffer.
inline constexpr std::size_t kAbilityExBufferSize = 144;
// Model: bytes 12 to 31, not necessarily terminated within the field.
inline constexpr std::size_t kModelOffset = 12;
inline constexpr std::size_t kModelLength = 20;

// The flash region that holds the firmware; every flash call of the tool names it.
inline constexpr std::uint8_t kFirmwareRegion = 2;

// The read-out always asks for this many bytes, whatever the flash size.
inline constexpr std::int32_t kReadOutSize = 524288;

inline std::uint32_t firmwareFlashSize(const std::uint8_t (&flashInfo)[kFlashInfoBufferSize]) {
    std::uint32_t size = 0;
    std::memcpy(&size, flashInfo + kFirmwareFlashSizeOffset, sizeof size);
    return size;
}

// The model text: the field's bytes up to the first zero, at most the whole field.
inline std::string modelText(const std::uint8_t (&abilityEx)[kAbilityExBufferSize]) {
    const char* field = reinterpret_cast<const char*>(abilityEx + kModelOffset);
    return std::string(field, ::strnlen(field, kModelLength));
}

}  // namespace mfp::tool
