// Simulator back end of the device files: device file n is the Unix socket "usbscan<n>" in a
// folder served by mfpsim. An absent socket is an absent device file.
#pragma once

#include <filesystem>

#include "platform/device_file.h"

namespace mfp::platform {

class SimulatorDeviceFiles final : public DeviceFileProvider {
public:
    explicit SimulatorDeviceFiles(std::filesystem::path folder);

    std::unique_ptr<DeviceFile> open(int index) override;
    std::string name(int index) const override;

    const std::filesystem::path& folder() const { return folder_; }

private:
    std::filesystem::path folder_;
};

}  // namespace mfp::platform
