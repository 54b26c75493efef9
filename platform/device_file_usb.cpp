// libusb implementation of the device files: descriptor from the device descriptor, transfers
// as bulk transfers on the interface that has a bulk IN and a bulk OUT endpoint.
#include "platform/device_file_usb.h"

#include <libusb.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace mfp::platform {

namespace {

unsigned transferTimeoutMs() {
    if (const char* text = std::getenv("MFP_USB_TIMEOUT_MS")) {
        const long value = std::strtol(text, nullptr, 10);
        if (value > 0) {
            return static_cast<unsigned>(value);
        }
    }
    return 30000;
}

libusb_context* usbContext() {
    static libusb_context* context = [] {
        libusb_context* created = nullptr;
        if (libusb_init(&created) != 0) {
            return static_cast<libusb_context*>(nullptr);
        }
        return created;
    }();
    return context;
}

int errnoFromUsb(int usbError) {
    switch (usbError) {
        case LIBUSB_ERROR_ACCESS: return EACCES;
        case LIBUSB_ERROR_NO_DEVICE: return ENODEV;
        case LIBUSB_ERROR_NOT_FOUND: return ENOENT;
        case LIBUSB_ERROR_BUSY: return EBUSY;
        case LIBUSB_ERROR_TIMEOUT: return ETIMEDOUT;
        case LIBUSB_ERROR_OVERFLOW: return EOVERFLOW;
        case LIBUSB_ERROR_PIPE: return EPIPE;
        case LIBUSB_ERROR_INTERRUPTED: return EINTR;
        case LIBUSB_ERROR_NO_MEM: return ENOMEM;
        case LIBUSB_ERROR_NOT_SUPPORTED: return ENOTSUP;
        default: return EIO;
    }
}

// A library must not show boxes, but a user who lacks the device permission needs to know
// what to do; the hint goes to the standard error stream once per process.
void reportPermissionProblem(libusb_device* device) {
    static std::once_flag once;
    std::call_once(once, [device] {
        libusb_device_descriptor descriptor{};
        libusb_get_device_descriptor(device, &descriptor);
        std::fprintf(stderr,
                     "mfp: permission denied on USB device %03u/%03u (%04x:%04x).\n"
                     "mfp: install the project's udev rule (cmake --install puts it in "
                     "/etc/udev/rules.d/60-mfp-device.rules), run 'sudo udevadm control "
                     "--reload && sudo udevadm trigger', add your user to the group "
                     "'scanner' (sudo usermod -aG scanner $USER) and log in again.\n",
                     libusb_get_bus_number(device), libusb_get_device_address(device),
                     descriptor.idVendor, descriptor.idProduct);
    });
}

struct BulkInterface {
    int number = -1;
    unsigned char endpointIn = 0;
    unsigned char endpointOut = 0;
};

BulkInterface findBulkInterface(libusb_device* device) {
    libusb_config_descriptor* config = nullptr;
    if (libusb_get_active_config_descriptor(device, &config) != 0) {
        if (libusb_get_config_descriptor(device, 0, &config) != 0) {
            return {};
        }
    }
    BulkInterface found;
    for (int i = 0; i < config->bNumInterfaces && found.number < 0; ++i) {
        const libusb_interface& interface = config->interface[i];
        for (int a = 0; a < interface.num_altsetting && found.number < 0; ++a) {
            const libusb_interface_descriptor& setting = interface.altsetting[a];
            unsigned char in = 0;
            unsigned char out = 0;
            for (int e = 0; e < setting.bNumEndpoints; ++e) {
                const libusb_endpoint_descriptor& endpoint = setting.endpoint[e];
                if ((endpoint.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK) !=
                    LIBUSB_TRANSFER_TYPE_BULK) {
                    continue;
                }
                if ((endpoint.bEndpointAddress & LIBUSB_ENDPOINT_DIR_MASK) == LIBUSB_ENDPOINT_IN) {
                    in = in ? in : endpoint.bEndpointAddress;
                } else {
                    out = out ? out : endpoint.bEndpointAddress;
                }
            }
            if (in != 0 && out != 0) {
                found = {setting.bInterfaceNumber, in, out};
            }
        }
    }
    libusb_free_config_descriptor(config);
    return found;
}

class UsbDeviceFile final : public DeviceFile {
public:
    explicit UsbDeviceFile(libusb_device* device) : device_(libusb_ref_device(device)) {}

    ~UsbDeviceFile() override {
        if (handle_ != nullptr) {
            if (claimed_) {
                libusb_release_interface(handle_, bulk_.number);
            }
            libusb_close(handle_);
        }
        libusb_unref_device(device_);
    }

    UsbDeviceFile(const UsbDeviceFile&) = delete;
    UsbDeviceFile& operator=(const UsbDeviceFile&) = delete;

    bool descriptor(UsbDeviceDescriptor& out) override {
        libusb_device_descriptor descriptor{};
        if (libusb_get_device_descriptor(device_, &descriptor) != 0) {
            return false;
        }
        out.vendorId = descriptor.idVendor;
        out.productId = descriptor.idProduct;
        out.release = descriptor.bcdDevice;
        // The language id needs a string-descriptor request, which would disturb devices that
        // are not ours; nothing uses it.
        out.languageId = 0;
        return true;
    }

    TransferResult write(std::span<const std::uint8_t> data) override {
        if (const int error = claim(); error != 0) {
            return TransferResult::refused(error);
        }
        return bulk(bulk_.endpointOut, const_cast<std::uint8_t*>(data.data()), data.size());
    }

    TransferResult read(std::span<std::uint8_t> buffer) override {
        if (const int error = claim(); error != 0) {
            return TransferResult::refused(error);
        }
        return bulk(bulk_.endpointIn, buffer.data(), buffer.size());
    }

private:
    // Opens the device and claims its bulk interface on first use; 0 or an errno value.
    int claim() {
        if (claimed_) {
            return 0;
        }
        if (handle_ == nullptr) {
            const int opened = libusb_open(device_, &handle_);
            if (opened != 0) {
                handle_ = nullptr;
                if (opened == LIBUSB_ERROR_ACCESS) {
                    reportPermissionProblem(device_);
                }
                return errnoFromUsb(opened);
            }
        }
        bulk_ = findBulkInterface(device_);
        if (bulk_.number < 0) {
            return ENODEV;
        }
        // Detaches a kernel driver bound to the interface and gives it back on release.
        libusb_set_auto_detach_kernel_driver(handle_, 1);
        const int claimedResult = libusb_claim_interface(handle_, bulk_.number);
        if (claimedResult != 0) {
            if (claimedResult == LIBUSB_ERROR_ACCESS) {
                reportPermissionProblem(device_);
            }
            return errnoFromUsb(claimedResult);
        }
        claimed_ = true;
        return 0;
    }

    TransferResult bulk(unsigned char endpoint, std::uint8_t* data, std::size_t length) {
        int transferred = 0;
        const int result = libusb_bulk_transfer(handle_, endpoint, data, static_cast<int>(length),
                                                &transferred, transferTimeoutMs());
        if (result == 0 || (result == LIBUSB_ERROR_TIMEOUT && transferred > 0)) {
            return TransferResult::done(static_cast<std::size_t>(transferred));
        }
        return TransferResult::refused(errnoFromUsb(result));
    }

    libusb_device* device_;
    libusb_device_handle* handle_ = nullptr;
    BulkInterface bulk_;
    bool claimed_ = false;
};

// The system's USB devices in a stable order: by bus, then by address.
std::vector<libusb_device*> sortedDevices(libusb_device** list, ssize_t count) {
    std::vector<libusb_device*> devices(list, list + std::max<ssize_t>(count, 0));
    std::sort(devices.begin(), devices.end(), [](libusb_device* a, libusb_device* b) {
        const auto keyA = std::pair(libusb_get_bus_number(a), libusb_get_device_address(a));
        const auto keyB = std::pair(libusb_get_bus_number(b), libusb_get_device_address(b));
        return keyA < keyB;
    });
    return devices;
}

}  // namespace

std::unique_ptr<DeviceFile> UsbDeviceFiles::open(int index) {
    libusb_context* context = usbContext();
    if (context == nullptr || index < 0) {
        return nullptr;
    }
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(context, &list);
    std::unique_ptr<DeviceFile> file;
    const auto devices = sortedDevices(list, count);
    if (static_cast<std::size_t>(index) < devices.size()) {
        file = std::make_unique<UsbDeviceFile>(devices[static_cast<std::size_t>(index)]);
    }
    if (list != nullptr) {
        libusb_free_device_list(list, 1);
    }
    return file;
}

std::string UsbDeviceFiles::name(int index) const {
    return "usbscan" + std::to_string(index);
}

}  // namespace mfp::platform
