// The SET WINDOW data from named fields: each field at its bytes, most significant first, the
// two 24-bit numbers split, and nothing else set.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "driver/scan_window.h"

namespace lumascan {
namespace {

TEST(ScanWindowTest, EachFieldLandsOnItsBytes) {
    const ScanWindow window{
        .xResolution = 0x0102,
        .yResolution = 0x0304,
        .upperLeftX = 0x05060708,
        .upperLeftY = 0x090A0B0C,
        .width = 0x0D0E0F10,
        .length = 0x11121314,
        .brightness = 0x15,
        .threshold = 0x16,
        .contrast = 0x17,
        .imageComposition = 0x18,
        .bitsPerPixel = 0x19,
        .halftonePattern = 0x1A1B,
        .reverseAndPadding = 0x1C,
        .word34 = 0x2223,
        .deviceByte40 = 0x28,
        .deviceByte41 = 0x29,
        .scanOptions = 0x2A,
        .deviceByte43 = 0x2B,
        .deviceByte44 = 0x2C,
        .lineBytes = 0x3B2D2E,
        .lineCount = 0x3C2F30,
        .methodFlags = 0x31,
        .channelGain = {0x3334, 0x3536, 0x3738},
        .feederFlags = 0x39,
        .deviceByte61 = 0x3D,
    };
    std::array<std::uint8_t, kScanWindowDataLength> data;
    data.fill(0xEE);  // every byte is written, those no field names with 0
    EncodeScanWindow(window, data);

    const std::array<std::uint8_t, kScanWindowDataLength> expected = {
        0, 0, 0, 0, 0, 0, 0, 62,  // header: the descriptor's length
        // descriptor 0-29: identifier, reserved, resolutions, area, image settings
        0x00, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D,
        0x0E, 0x0F, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C,
        // 30-39: bit ordering and compression 0, the caller's word at 34
        0, 0, 0, 0, 0x22, 0x23, 0, 0, 0, 0,
        // 40-61: the device's own bytes
        0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F, 0x30, 0x31, 0x00, 0x33, 0x34, 0x35, 0x36,
        0x37, 0x38, 0x39, 0x00, 0x3B, 0x3C, 0x3D};
    EXPECT_EQ(data, expected);
}

}  // namespace
}  // namespace lumascan
