// The data of the SET WINDOW command as named fields: an 8-byte header and one 62-byte window
// descriptor in the layout of the SCSI-2 scanner window, whose bytes from 40 on are the
// device's own. Numbers go out most significant byte first; lengths and positions are in
// 1/1200 inch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace lumascan {

inline constexpr std::size_t kScanWindowHeaderLength = 8;
inline constexpr std::size_t kScanWindowDescriptorLength = 62;
inline constexpr std::size_t kScanWindowDataLength =
    kScanWindowHeaderLength + kScanWindowDescriptorLength;

struct ScanWindow {
    std::uint16_t xResolution = 0;       // descriptor bytes 2-3, dots per inch
    std::uint16_t yResolution = 0;       // 4-5
    std::uint32_t upperLeftX = 0;        // 6-9
    std::uint32_t upperLeftY = 0;        // 10-13
    std::uint32_t width = 0;             // 14-17
    std::uint32_t length = 0;            // 18-21
    std::uint8_t brightness = 0;         // 22, 128 neutral
    std::uint8_t threshold = 0;          // 23
    std::uint8_t contrast = 0;           // 24, 128 neutral
    std::uint8_t imageComposition = 0;   // 25: 0 and 1 bilevel, 2 gray, 5 colour
    std::uint8_t bitsPerPixel = 0;       // 26
    std::uint16_t halftonePattern = 0;   // 27-28
    std::uint8_t reverseAndPadding = 0;  // 29: bit 7 reverse image, low bits the padding type
    std::uint16_t word34 = 0;            // 34-35, the caller's word
    std::uint8_t deviceByte40 = 0;       // 40
    std::uint8_t deviceByte41 = 0;       // 41
    std::uint8_t scanOptions = 0;        // 42: feeder, colour channel and the caller's options
    std::uint8_t deviceByte43 = 0;       // 43
    std::uint8_t deviceByte44 = 0;       // 44
    std::uint32_t lineBytes = 0;         // 24 bits: bits 0-15 at 45-46, bits 16-23 at 59
    std::uint32_t lineCount = 0;         // 24 bits: bits 0-15 at 47-48, bits 16-23 at 60
    std::uint8_t methodFlags = 0;        // 49: the flatbed scan method, the caller's flag
    std::uint16_t channelGain[3] = {};   // 51-52, 53-54, 55-56
    std::uint8_t feederFlags = 0;        // 57: the two feeder methods
    std::uint8_t deviceByte61 = 0;       // 61
};

// The 70 bytes of the command's data: the header (descriptor length 62) and the descriptor;
// every byte that no field names is 0.
void EncodeScanWindow(const ScanWindow& window, std::span<std::uint8_t, kScanWindowDataLength> out);

}  // namespace lumascan
