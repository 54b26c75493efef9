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

void putWord(std::span<std::uint8_t> bytes, std::size_t offset, std::uint16_t value) {
    bytes[offset] = static_cast<std::uint8_t>(value >> 8);
    bytes[offset + 1] = static_cast<std::uint8_t>(value);
}

}  // namespace

std::span<const ModelEntry> modelTable() {
    return kModels;
}

const ModelEntry* findModel(std::uint16_t productId) {
    const auto it =
        std::find_if(std::begin(kModels), std::end(kModels),
                     [productId](const ModelEntry& m) { return m.productId == productId; });
    return it == std::end(kModels) ? nullptr : &*it;
}

void putPaddedText(std::span<std::uint8_t> bytes, std::size_t offset, std::size_t width,
                   std::string_view text) {
    for (std::size_t i = 0; i < width; ++i) {
        bytes[offset + i] = i < text.size() ? static_cast<std::uint8_t>(text[i]) : ' ';
    }
}

std::array<std::uint8_t, kInquiryLength> inquiryImage(const ModelEntry& model) {
    std::array<std::uint8_t, kInquiryLength> image{};
    image[0] = 0x06;  // scanner device
    image[2] = 0x02;  // SCSI-2
    image[3] = 0x02;  // response data format
    image[4] = static_cast<std::uint8_t>(kInquiryLength - 5);
    putPaddedText(image, 8, 8, model.vendorText);
    putPaddedText(image, 16, 16, model.productText);
    putPaddedText(image, 32, 4, model.revision);
    image[36] = 0x10;  // data-width kind 1
    image[38] = 6;     // 600 dpi
    image[39] = 0x20;  // resolutions from the words at 40-46; transparency unit present
    putWord(image, 40, 300);
    putWord(image, 42, 300);
    putWord(image, 44, 1200);
    putWord(image, 46, 1200);
    image[62] = 0x01;  // flatbed scan method
    image[63] = 2;     // halftone patterns
    image[64] = 1;
    putWord(image, 77, 2400);  // transparency area, 1/300 inch
    putWord(image, 79, 3000);
    putWord(image, 81, 2550);  // flatbed: 8.5 x 11.7 inch
    putWord(image, 83, 3508);
    putWord(image, 85, 2550);  // feeder: 8.5 x 14 inch
    putWord(image, 87, 4200);
    putWord(image, 89, model.family == ModelFamily::B ? 9600 : 1200);
    return image;
}

}  // namespace mfp::sim
