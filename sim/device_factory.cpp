// Assembly of a simulated device from its state and its model's command sets.
#include "sim/device_factory.h"

#include "sim/command_sets.h"
#include "sim/device_config.h"

namespace mfp::sim {

std::shared_ptr<DeviceModel> makeDevice(DeviceState state) {
    // This is read before `state` is moved into the model, because afterwards the moved-from copy
    // can no longer be relied on.
    const bool settingsChannel = state.controller.present;
    auto device = std::make_shared<DeviceModel>(std::move(state));
    installIdentificationCommands(*device);
    installFlashCommands(*device);
    installScanCommands(*device);
    installServiceCommands(*device);
    installPanelCommands(*device);
    installNvramCommands(*device);
    installCalibrationCommands(*device);
    // The settings commands are installed only for models whose controller is present, so other
    // models answer them as unknown.
    if (settingsChannel) {
        installSettingsCommands(*device);
    }
    return device;
}

// An unknown product gives a null pointer instead of a device.
std::shared_ptr<DeviceModel> makeDevice(std::uint16_t productId, int index) {
    auto state = defaultDeviceState(productId, index);
    return state ? makeDevice(std::move(*state)) : nullptr;
}

}  // namespace mfp::sim
