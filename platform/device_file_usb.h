// USB back end of the device files (libusb-1.0). Device file n is the n-th USB device of the
// system's list, ordered by bus and address. Opening one only takes a reference: the device
// is opened and its bulk interface claimed at the first transfer, so a device whose
// descriptor does not match is never claimed or disturbed.
#pragma once

#include <cstdint>
#include <string>

#include "platform/device_file.h"

namespace mfp::platform {

class UsbDeviceFiles final : public DeviceFileProvider {
public:
    std::unique_ptr<DeviceFile> open(int index) override;
    std::string name(int index) const override;
    // Looks for a device of the family's vendor ids that this user may not open.
    std::string accessProblem() const override;
};

// What a user who lacks the permission on a device is told (one paragraph, two sentences):
// the device, and how to get the permission (the udev rule, the seat or the group scanner).
std::string usbPermissionHint(unsigned bus, unsigned address, std::uint16_t vendorId,
                              std::uint16_t productId);

// How long one bulk transfer may wait for the device, in milliseconds: MFP_USB_TIMEOUT_MS when
// it holds a whole positive number, else 30000.
unsigned usbTransferTimeoutMs();

}  // namespace mfp::platform
