// Models of the device family and their INQUIRY images.
#include "sim/model_table.h"

#include <algorithm>

#include "mfp/build_config.h"

namespace mfp::sim {

namespace {

using build::kVendorIdV1;
using build::kVendorIdV2;
using build::kVendorIdV3;
using build::kVendorIdV4;
using build::kVendorIdV5;

// Thirteen entries, each with a distinct product id, so findModel's first match is the only one.
// Each entry gives a product id, a vendor id constant, a family, vendor, product and revision
// texts, a flag and three further texts. Only the last entry sets the flag and has a non-empty
// first text, and only 0x00D3 and 0x00D4 are family B. Every vendor, product and revision text
// fits its INQUIRY field of 8, 16 or 4 bytes, so none is cut.
constexpr ModelEntry kModels[] = {
    {0x2034,
     kVendorIdV1,
     ModelFamily::A,
     "FENNWICK",
     "MF2034 Scanner",
     "1.10",
     false,
     {"", "ENG 2.10", "BOOT 1.00"}},
    {0x2035,
     kVendorIdV1,
     ModelFamily::A,
     "FENNWICK",
     "MF2035 Scanner",
     "1.10",
     false,
     {"", "ENG 2.10", "BOOT 1.00"}},
    {0x0B02,
     kVendorIdV2,
     ModelFamily::A,
     "FENNWICK",
     "MF0B02 Scanner",
     "1.20",
     false,
     {"", "ENG 2.10", "BOOT 1.00"}},
    {0x0A41,
     kVendorIdV2,
     ModelFamily::A,
     "FENNWICK",
     "MF0A41 Scanner",
     "1.20",
     false,
     {"", "ENG 2.10", "BOOT 1.00"}},
    {0x0A64,
     kVendorIdV2,
     ModelFamily::A,
     "FENNWICK",
     "MF0A64 Scanner",
     "1.20",
     false,
     {"", "ENG 2.10", "BOOT 1.00"}},
    {0x0A69,
     kVendorIdV2,
     ModelFamily::A,
     "FENNWICK",
     "MF0A69 Scanner",
     "1.20",
     false,
     {"", "ENG 2.10", "BOOT 1.00"}},
    {0x9010,
     kVendorIdV3,
     ModelFamily::A,
     "FENNWICK",
     "MF9010 Scanner",
     "1.30",
     false,
     {"", "ENG 2.10", "BOOT 1.00"}},
    {0x9011,
     kVendorIdV3,
     ModelFamily::A,
     "FENNWICK",
     "MF9011 Scanner",
     "1.30",
     false,
     {"", "ENG 2.10", "BOOT 1.00"}},
    {0x9012,
     kVendorIdV3,
     ModelFamily::A,
     "FENNWICK",
     "MF9012 Scanner",
     "1.30",
     false,
     {"", "ENG 2.10", "BOOT 1.00"}},
    {0x00D3,
     kVendorIdV4,
     ModelFamily::B,
     "FENNWICK",
     "MF00D3 Scanner",
     "1.00",
     false,
     {"", "ENG 2.10", "BOOT 1.00"}},
    {0x00D4,
     kVendorIdV4,
     ModelFamily::B,
     "FENNWICK",
     "MF00D4 Scanner",
     "1.00",
     false,
     {"", "ENG 2.10", "BOOT 1.00"}},
    {0x0335,
     kVendorIdV5,
     ModelFamily::A,
     "FENNWICK",
     "HX5500",
     "1.50",
     false,
     {"", "ENG 2.10", "BOOT 1.00"}},
    {0x0336,
     kVendorIdV5,
     ModelFamily::A,
     "FENNWICK",
     "HX5500Z",
     "1.50",
     true,
     {"FAX 1.02", "ENG 2.10", "BOOT 1.00"}},
};

// Big-endian, high byte first: 4095 (0x0FFF) becomes 0x0F, 0xFF and 1200 (0x04B0) becomes 0x04,
// 0xB0. No bounds check is made, so offset + 1 must lie inside bytes.
void putWord(std::span<std::uint8_t> bytes, std::size_t offset, std::uint16_t value) {
    bytes[offset] = static_cast<std::uint8_t>(value >> 8);
    bytes[offset + 1] = static_cast<std::uint8_t>(value);
}

// The INQUIRY bytes beyond the identity texts, one set per family (docs/simulated-device.md
// lists what each byte makes of the ability records). Between them the two images set every
// capability bit the driver looks at at least once, and leave it clear at least once.
constexpr InquiryProfile kFamilyAProfile = {
    .dataWidth = 0x11,        // data-width kind 1; low bits 1
    .resolutionHundreds = 6,  // 600 dpi
    .resolutionFlags = 0x60,  // resolutions from the words; bit 6; transparency unit present
    .resolutions = {300, 300, 1200, 1200},
    .capabilities = {0x16, 0x0D, 0x23},                         // bytes 50-52
    .deviceBytes = {8, 8, 2, 1, 1, 8, 0x10, 0x20, 0x01, 2, 1},  // bytes 54-64; 62: flatbed
    .tag = "FWA-0001",
    .whiteLevel = 4095,
    .areas = {2400, 3000, 2550, 3508, 2550, 4200, 1200},  // 1/300 inch; optical 1200 dpi
    .byte92 = 3,
    .moreCapabilities = {0xA8, 0x61, 0x04},  // bytes 93-95
};

// Zero resolution words leave bytes 40 to 47 zero in family B images.
constexpr InquiryProfile kFamilyBProfile = {
    .dataWidth = 0x20,         // data-width kind 2; low bits 0
    .resolutionHundreds = 12,  // 1200 dpi
    .resolutionFlags = 0x80,   // resolutions from byte 38; no transparency unit
    .resolutions = {0, 0, 0, 0},
    .capabilities = {0xC9, 0xF0, 0xDC},
    .deviceBytes = {16, 16, 1, 1, 1, 16, 0x08, 0x40, 0x04, 4, 2},
    .tag = "FWB-0001",
    .whiteLevel = 1023,
    .areas = {0, 0, 2550, 3508, 2550, 0xFFFF, 9600},  // feeder length unlimited; optical 9600
    .byte92 = 5,
    .moreCapabilities = {0x51, 0x10, 0x20},
};

}  // namespace

std::span<const ModelEntry> modelTable() {
    // The span views the static table, so it stays valid for the whole run.
    return kModels;
}

const InquiryProfile& inquiryProfile(ModelFamily family) {
    // Any family other than B gets the family A profile.
    return family == ModelFamily::B ? kFamilyBProfile : kFamilyAProfile;
}

const ModelEntry* findModel(std::uint16_t productId) {
    // A linear search through the table; an unknown product id gives nullptr.
    const auto it =
        std::find_if(std::begin(kModels), std::end(kModels),
                     [productId](const ModelEntry& m) { return m.productId == productId; });
    return it == std::end(kModels) ? nullptr : &*it;
}

void putPaddedText(std::span<std::uint8_t> bytes, std::size_t offset, std::size_t width,
                   std::string_view text) {
    // Text longer than width is cut to width, and shorter text is padded with spaces rather than
    // NULs; inquiryModelText strips that padding again.
    for (std::size_t i = 0; i < width; ++i) {
        bytes[offset + i] = i < text.size() ? static_cast<std::uint8_t>(text[i]) : ' ';
    }
}

std::array<std::uint8_t, kInquiryLength> inquiryImage(const ModelEntry& model) {
    const InquiryProfile& profile = inquiryProfile(model.family);
    // Value-initialised, so every byte that no step below writes stays zero, bytes 1 and 5 to 7
    // among them.
    std::array<std::uint8_t, kInquiryLength> image{};
    image[0] = 0x06;  // scanner device
    image[2] = 0x02;  // SCSI-2
    image[3] = 0x02;  // response data format
    // Byte 4 holds how many bytes follow it, hence the total length less 5.
    image[4] = static_cast<std::uint8_t>(kInquiryLength - 5);
    putPaddedText(image, 8, 8, model.vendorText);
    putPaddedText(image, 16, 16, model.productText);
    putPaddedText(image, 32, 4, model.revision);
    image[36] = profile.dataWidth;
    image[38] = profile.resolutionHundreds;
    image[39] = profile.resolutionFlags;
    for (std::size_t i = 0; i < std::size(profile.resolutions); ++i) {
        // Each resolution is a big-endian word: word i goes to bytes 40 + 2i and 41 + 2i.
        putWord(image, 40 + 2 * i, profile.resolutions[i]);
    }
    std::copy(std::begin(profile.capabilities), std::end(profile.capabilities), image.begin() + 50);
    std::copy(std::begin(profile.deviceBytes), std::end(profile.deviceBytes), image.begin() + 54);
    putPaddedText(image, 65, 8, profile.tag);
    // For family A, the white level 4095 lands in bytes 75 and 76 as 0x0F, 0xFF.
    putWord(image, 75, profile.whiteLevel);
    for (std::size_t i = 0; i < std::size(profile.areas); ++i) {
        // Area words start at byte 77; the seven values given fill bytes 77 to 90, and byte 91
        // stays zero ahead of byte 92.
        putWord(image, 77 + 2 * i, profile.areas[i]);
    }
    image[92] = profile.byte92;
    // The last bytes written are 93 onward, so the array must hold at least 96 bytes.
    std::copy(std::begin(profile.moreCapabilities), std::end(profile.moreCapabilities),
              image.begin() + 93);
    return image;
}

}  // namespace mfp::sim
