// The records of the flash operations: the region sizes and the firmware status.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lumascan {

#pragma pack(push, 1)

struct FLASH_INFO {
    std::uint8_t BytesPerUnit;
    std::uint8_t Ability1;           // bit 2 always set by the driver
    std::uint32_t FlashRamSize[8];   // region n at [n - 1], in bytes, host order
    std::uint8_t Reserved[6];
};

struct FIRMWARE_STATUS {
    std::uint8_t Value[3];  // a 24-bit value, least significant byte first once read
    std::uint8_t Rest[5];
};

#pragma pack(pop)

static_assert(sizeof(FLASH_INFO) == 40);
static_assert(offsetof(FLASH_INFO, Ability1) == 1);
static_assert(offsetof(FLASH_INFO, FlashRamSize) == 2);
static_assert(offsetof(FLASH_INFO, Reserved) == 34);
static_assert(sizeof(FIRMWARE_STATUS) == 8);
static_assert(offsetof(FIRMWARE_STATUS, Rest) == 3);

}  // namespace lumascan
