// The records that the identification exports fill in the caller's memory: the short and the
// extended ability record and the firmware version texts. Fixed byte positions, no gaps.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lumascan {

#pragma pack(push, 1)

// Short ability record of 44 bytes; the static_asserts below pin its size and every member's
// offset, so any reordered or resized member stops the build instead of shifting the bytes the
// caller reads.
struct SCANNER_ABILITY {
    char Model[8];
    char FirmwareVersion[4];
    std::uint16_t OpticalRes;
    std::uint16_t MaxXRes;
    std::uint16_t MaxYRes;
    std::uint8_t DataWidth;
    std::uint8_t HasExtendAbility;
    std::uint8_t ImageType;
    std::uint8_t ScanMethod;
    std::uint16_t FlatbedMaxWidth;
    std::uint16_t FlatbedMaxLength;
    std::uint16_t ADFMaxWidth;
    std::uint16_t ADFMaxLength;
    // Reserved2 fills byte 30, so HalftoneNum lands at 31 and the four single-byte fields end at
    // 33, leaving TransparencyMaxWidth at 34.
    std::uint8_t Reserved2;
    std::uint8_t HalftoneNum;
    std::uint8_t HighShadow;
    std::uint8_t Invert;
    std::uint16_t TransparencyMaxWidth;
    std::uint16_t TransparencyMaxLength;
    std::uint8_t ButtonNumber;
    // Reserved3 pads from byte 39 to the record's full size: 39 + 5 = 44.
    std::uint8_t Reserved3[5];
};

// Extended ability record of 142 bytes. Packing to one byte matters here: AbilityFlags3 sits at
// 114, which is not a multiple of 4, so natural alignment would move it to 116 and the offset
// assert would fail.
struct SCANNER_ABILITY_EX {
    char Vendor[12];
    char Model[20];
    char FirmwareVersion[8];
    char Connection[12];
    char ConnectionSub[8];
    std::uint8_t InquiryTag[8];
    std::uint32_t AbilityFlags;
    std::uint32_t AbilityFlags2;
    // Reserved76 covers bytes 76 to 79, between the end of AbilityFlags2 (72 + 4) and
    // FlatbedMaxWidth at 80.
    std::uint8_t Reserved76[4];
    std::uint16_t FlatbedMaxWidth;
    std::uint16_t FlatbedMaxLength;
    std::uint16_t ADFMaxWidth;
    std::uint16_t ADFMaxLength;
    std::uint16_t OpticalRes;
    std::uint16_t AltXRes;
    std::uint16_t AltYRes;
    std::uint16_t MaxXRes;
    std::uint16_t MaxYRes;
    std::uint16_t DataWidthBits;
    std::uint16_t ScanMethod;
    // Bytes 102 and 103 follow ScanMethod at 100, so DeviceBytes starts at 104 and its ten bytes
    // end at 114, where AbilityFlags3 begins.
    std::uint8_t Reserved102[2];
    std::uint8_t DeviceBytes[10];
    std::uint32_t AbilityFlags3;
    std::uint32_t AbilityFlags4;
    std::uint16_t TransparencyMaxWidth;
    std::uint16_t TransparencyMaxLength;
    std::uint16_t InqWord75;
    // InitialButton fills this record through GetScannerAbilityEx and copies this byte into the
    // button record's wButtonByte.
    std::uint8_t InqByte92;
    // Pads from byte 129 to the record's full size: 129 + 13 = 142.
    std::uint8_t Reserved129[13];
};

// Four NUL-terminated texts at offsets 32, 64, 96 and 128; every other byte 0.
struct FIRMWARE_VERSION {
    // Plain bytes, not named fields: the four texts are reached only by their offsets into this
    // array.
    std::uint8_t bytes[512];
};

#pragma pack(pop)

// A failing assert here means the packing or the width of some member changed; the record no
// longer matches its fixed byte positions.
static_assert(sizeof(SCANNER_ABILITY) == 44);
static_assert(offsetof(SCANNER_ABILITY, Model) == 0);
static_assert(offsetof(SCANNER_ABILITY, FirmwareVersion) == 8);
static_assert(offsetof(SCANNER_ABILITY, OpticalRes) == 12);
static_assert(offsetof(SCANNER_ABILITY, MaxXRes) == 14);
static_assert(offsetof(SCANNER_ABILITY, MaxYRes) == 16);
static_assert(offsetof(SCANNER_ABILITY, DataWidth) == 18);
static_assert(offsetof(SCANNER_ABILITY, HasExtendAbility) == 19);
static_assert(offsetof(SCANNER_ABILITY, ImageType) == 20);
static_assert(offsetof(SCANNER_ABILITY, ScanMethod) == 21);
static_assert(offsetof(SCANNER_ABILITY, FlatbedMaxWidth) == 22);
static_assert(offsetof(SCANNER_ABILITY, FlatbedMaxLength) == 24);
static_assert(offsetof(SCANNER_ABILITY, ADFMaxWidth) == 26);
static_assert(offsetof(SCANNER_ABILITY, ADFMaxLength) == 28);
static_assert(offsetof(SCANNER_ABILITY, Reserved2) == 30);
static_assert(offsetof(SCANNER_ABILITY, HalftoneNum) == 31);
static_assert(offsetof(SCANNER_ABILITY, HighShadow) == 32);
static_assert(offsetof(SCANNER_ABILITY, Invert) == 33);
static_assert(offsetof(SCANNER_ABILITY, TransparencyMaxWidth) == 34);
static_assert(offsetof(SCANNER_ABILITY, TransparencyMaxLength) == 36);
static_assert(offsetof(SCANNER_ABILITY, ButtonNumber) == 38);
static_assert(offsetof(SCANNER_ABILITY, Reserved3) == 39);

static_assert(sizeof(SCANNER_ABILITY_EX) == 142);
static_assert(offsetof(SCANNER_ABILITY_EX, Vendor) == 0);
static_assert(offsetof(SCANNER_ABILITY_EX, Model) == 12);
static_assert(offsetof(SCANNER_ABILITY_EX, FirmwareVersion) == 32);
static_assert(offsetof(SCANNER_ABILITY_EX, Connection) == 40);
static_assert(offsetof(SCANNER_ABILITY_EX, ConnectionSub) == 52);
static_assert(offsetof(SCANNER_ABILITY_EX, InquiryTag) == 60);
static_assert(offsetof(SCANNER_ABILITY_EX, AbilityFlags) == 68);
static_assert(offsetof(SCANNER_ABILITY_EX, AbilityFlags2) == 72);
static_assert(offsetof(SCANNER_ABILITY_EX, FlatbedMaxWidth) == 80);
static_assert(offsetof(SCANNER_ABILITY_EX, FlatbedMaxLength) == 82);
static_assert(offsetof(SCANNER_ABILITY_EX, ADFMaxWidth) == 84);
static_assert(offsetof(SCANNER_ABILITY_EX, ADFMaxLength) == 86);
static_assert(offsetof(SCANNER_ABILITY_EX, OpticalRes) == 88);
static_assert(offsetof(SCANNER_ABILITY_EX, AltXRes) == 90);
static_assert(offsetof(SCANNER_ABILITY_EX, AltYRes) == 92);
static_assert(offsetof(SCANNER_ABILITY_EX, MaxXRes) == 94);
static_assert(offsetof(SCANNER_ABILITY_EX, MaxYRes) == 96);
static_assert(offsetof(SCANNER_ABILITY_EX, DataWidthBits) == 98);
static_assert(offsetof(SCANNER_ABILITY_EX, ScanMethod) == 100);
static_assert(offsetof(SCANNER_ABILITY_EX, DeviceBytes) == 104);
static_assert(offsetof(SCANNER_ABILITY_EX, AbilityFlags3) == 114);
static_assert(offsetof(SCANNER_ABILITY_EX, AbilityFlags4) == 118);
static_assert(offsetof(SCANNER_ABILITY_EX, TransparencyMaxWidth) == 122);
static_assert(offsetof(SCANNER_ABILITY_EX, TransparencyMaxLength) == 124);
static_assert(offsetof(SCANNER_ABILITY_EX, InqWord75) == 126);
static_assert(offsetof(SCANNER_ABILITY_EX, InqByte92) == 128);
static_assert(offsetof(SCANNER_ABILITY_EX, Reserved129) == 129);

// Only the size is checked, because the record's single member starts at offset 0.
static_assert(sizeof(FIRMWARE_VERSION) == 512);

}  // namespace lumascan
