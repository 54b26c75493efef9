// The product ids of the two model families.
#include "driver/device/device_selection.h"

#include <algorithm>
#include <iterator>

#include "driver/device/mfp_scanner2.h"

namespace lumascan {

namespace {

constexpr std::uint16_t kFamilyAProducts[] = {0x2034, 0x2035, 0x0B02, 0x9010, 0x9011, 0x9012,
                                              0x0A41, 0x0A64, 0x0A69, 0x0335, 0x0336};
constexpr std::uint16_t kFamilyBProducts[] = {0x00D3, 0x00D4};

bool listed(const auto& products, std::uint16_t productId) {
    return std::find(std::begin(products), std::end(products), productId) != std::end(products);
}

}  // namespace

DeviceFamily FamilyOfProduct(std::uint16_t productId) {
    if (listed(kFamilyAProducts, productId)) {
        return DeviceFamily::A;
    }
    if (listed(kFamilyBProducts, productId)) {
        return DeviceFamily::B;
    }
    return DeviceFamily::None;
}

std::unique_ptr<CScannerBase> CreateScannerForProduct(std::uint16_t productId) {
    switch (FamilyOfProduct(productId)) {
        case DeviceFamily::A:
            return std::make_unique<CMfpScanner>();
        case DeviceFamily::B:
            return std::make_unique<CMfpScanner2>();
        case DeviceFamily::None:
            break;
    }
    return nullptr;
}

std::unique_ptr<CScannerBase> CreateNullDevice() {
    auto device = std::make_unique<CScannerBase>();
    device->dwFrameErrorCode = kFrameNoDevice;
    return device;
}

bool IsNullDevice(const CScannerBase& scanner) {
    return dynamic_cast<const CMfpScanner*>(&scanner) == nullptr;
}

}  // namespace lumascan
