// A loadable module holding the USB device files, as the driver library holds them: the test
// loads it, lets it start libusb, and unloads it.
#include "platform/device_file_usb.h"

extern "C" __attribute__((visibility("default"))) int startUsbDeviceFiles() {
    // Asking for any device file starts libusb, found or not.
    return mfp::platform::UsbDeviceFiles().open(0) ? 1 : 0;
}
