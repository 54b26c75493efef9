// The channel's search asks the model table which devices are its own.
#include "driver/transport/supported_devices.h"

#include "common/model_table.h"

namespace lumascan {

bool IsSupportedDevice(std::uint16_t vendorId, std::uint16_t productId) {
    const mfp::models::Model* model = mfp::models::findModel(productId);
    return model != nullptr && model->vendorId == vendorId && model->foundByDriver;
}

}  // namespace lumascan
