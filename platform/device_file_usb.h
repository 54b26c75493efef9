// USB back end of the device files (libusb-1.0). Device file n is the n-th USB device of the
// system's list, ordered by bus and address. Opening one only takes a reference: the device
// is opened and its bulk interface claimed at the first transfer, so a device whose
// descriptor does not match is never claimed or disturbed.
#pragma once

#include "platform/device_file.h"

namespace mfp::platform {

class UsbDeviceFiles final : public DeviceFileProvider {
public:
    std::unique_ptr<DeviceFile> open(int index) override;
    std::string name(int index) const override;
};

// How long one bulk transfer may wait for the device, in milliseconds: MFP_USB_TIMEOUT_MS when
// it holds a whole positive number, else 30000.
unsigned usbTransferTimeoutMs();

}  // namespace mfp::platform
