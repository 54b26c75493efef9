// Selection of the device-file provider for the process.
#include "platform/device_file.h"

#include <cstdlib>

#include "platform/device_file_sim.h"
#include "platform/device_file_usb.h"
#include "platform/thread_annotations.h"

namespace mfp::platform {

namespace {

Mutex providerMutex;
std::shared_ptr<DeviceFileProvider> installedProvider GUARDED_BY(providerMutex);

// The environment's provider is made on first use, under the lock, so two threads cannot install
// two providers. The caller gets its own shared copy, so a provider replaced meanwhile lives until
// the caller's call ends.
std::shared_ptr<DeviceFileProvider> currentProvider() {
    MutexLock lock(providerMutex);
    if (!installedProvider) {
        installedProvider = environmentDeviceFileProvider();
    }
    return installedProvider;
}

}  // namespace

std::shared_ptr<DeviceFileProvider> environmentDeviceFileProvider() {
    if (const char* folder = std::getenv("MFP_DEVICE_DIR"); folder != nullptr && *folder != 0) {
        return std::make_shared<SimulatorDeviceFiles>(folder);
    }
    return std::make_shared<UsbDeviceFiles>();
}

std::shared_ptr<DeviceFileProvider> setDeviceFileProvider(
    std::shared_ptr<DeviceFileProvider> provider) {
    MutexLock lock(providerMutex);
    auto previous = std::move(installedProvider);
    // Installing null leaves the slot empty, so the next currentProvider call reads MFP_DEVICE_DIR
    // again.
    installedProvider = std::move(provider);
    return previous;
}

std::unique_ptr<DeviceFile> openDeviceFile(int index) {
    // The range is checked here too, so an out-of-range index never reaches the provider.
    // deviceFileName, by contrast, passes any index through.
    if (index < 0 || index >= kDeviceFileCount) {
        return nullptr;
    }
    return currentProvider()->open(index);
}

std::string deviceFileName(int index) { return currentProvider()->name(index); }

std::string deviceAccessProblem() { return currentProvider()->accessProblem(); }

}  // namespace mfp::platform
