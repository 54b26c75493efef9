// The device class of a product, as the model table gives it.
#include "driver/device/device_selection.h"

#include "common/model_table.h"
#include "driver/device/mfp_scanner2.h"
#include "driver/result_codes.h"

namespace lumascan {

// A product missing from the model table has no family; any listed model whose family is not B is
// treated as family A.
DeviceFamily FamilyOfProduct(std::uint16_t productId) {
    const mfp::models::Model* model = mfp::models::findModel(productId);
    if (model == nullptr) {
        return DeviceFamily::None;
    }
    return model->family == mfp::models::Family::B ? DeviceFamily::B : DeviceFamily::A;
}

std::unique_ptr<CScannerBase> CreateScannerForProduct(std::uint16_t productId) {
    switch (FamilyOfProduct(productId)) {
        case DeviceFamily::A:
            return std::make_unique<CMfpScanner>();
        case DeviceFamily::B:
            return std::make_unique<CMfpScanner2>();
        // An unknown product falls out of the switch and gets a null pointer, not a null device.
        case DeviceFamily::None:
            break;
    }
    return nullptr;
}

// A plain base object whose frame error code carries kNoDevice, so callers can still report why.
std::unique_ptr<CScannerBase> CreateNullDevice() {
    auto device = std::make_unique<CScannerBase>();
    device->dwFrameErrorCode = result::kNoDevice;
    return device;
}

bool IsNullDevice(const CScannerBase& scanner) {
    // True for any object that is not a CMfpScanner or derived from one, not only those made by
    // CreateNullDevice.
    return dynamic_cast<const CMfpScanner*>(&scanner) == nullptr;
}

}  // namespace lumascan
