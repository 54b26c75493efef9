// The records of the non-volatile memory operations: what ReadNVMData fills, and the caller's
// record that InitializeNVM, SetRepairValueToNVRam and CheckNVMData read. Fixed byte positions.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lumascan {

#pragma pack(push, 1)

// Filled from the first 128 bytes the device sends.
struct NVM_DATA {
    std::uint32_t adwNvmValue[4];  // device bytes 0-15, most significant first there
    std::uint16_t awNvmValue[14];  // device bytes 16-43: edge pairs, date, words at 0x022
    std::uint8_t Reserved44[2];    // not written
    std::uint8_t abNvmText[24];    // device bytes 46-69 unchanged: the identity text
};

struct NVM_INIT_RECORD {
    std::uint32_t dwInitCode;  // 40 or 41; 40 first sets bProfileSelector to 0
    char szDeviceId[24];       // the identity text (family B: 17 characters)
    std::uint8_t Reserved28[16];
    std::uint8_t bProfileSelector;  // family A: NVRAM 0x104 on some products
    std::uint8_t Reserved45[3];
    std::uint8_t abModelData[6];  // family A: NVRAM 0x400 for the "HX7710" model
};

#pragma pack(pop)

static_assert(sizeof(NVM_DATA) == 70);
static_assert(offsetof(NVM_DATA, awNvmValue) == 16);
static_assert(offsetof(NVM_DATA, Reserved44) == 44);
static_assert(offsetof(NVM_DATA, abNvmText) == 46);

static_assert(sizeof(NVM_INIT_RECORD) == 54);
static_assert(offsetof(NVM_INIT_RECORD, szDeviceId) == 4);
static_assert(offsetof(NVM_INIT_RECORD, bProfileSelector) == 44);
static_assert(offsetof(NVM_INIT_RECORD, abModelData) == 48);

}  // namespace lumascan
