// libusb implementation of the device files: descriptor from the device descriptor, transfers
// as bulk transfers on the interface that has a bulk IN and a bulk OUT endpoint.
#include "platform/device_file_usb.h"

#include <libusb.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "mfp/build_config.h"

#ifndef MFP_UDEV_RULES_DIR
#define MFP_UDEV_RULES_DIR "/etc/udev/rules.d"
#endif

namespace mfp::platform {

std::string usbPermissionHint(unsigned bus, unsigned address, std::uint16_t vendorId,
                              std::uint16_t productId) {
    char device[64];
    std::snprintf(device, sizeof device, "%03u/%03u (%04x:%04x)", bus, address, vendorId,
                  productId);
    return std::string("permission denied on USB device ") + device +
           ". Install the udev rule 60-mfp-device.rules (cmake --install puts it in "
           MFP_UDEV_RULES_DIR "), run 'sudo udevadm control --reload && sudo udevadm trigger', "
           "then use the device as the user logged in at the computer's screen (the rule gives "
           "it to that user), or add your user to the group 'scanner' (sudo usermod -aG scanner "
           "$USER) and log in again.";
}

namespace {

constexpr unsigned kDefaultTimeoutMs = 30000;

// Bulk transfers longer than this go in several pieces: usbfs copies each transfer into
// kernel memory, which is limited (16 MiB by default, for all programs together) and may not
// have a large contiguous block. A multiple of every bulk packet size, so the packets on the
// wire are the same as for one transfer.
constexpr std::size_t kBulkPiece = 0x40000;

// The process's libusb context. libusb runs a thread that watches for hot-plug events; the
// context ends when this code is unloaded (the update tool unloads the driver library after each
// operation, and libusb's code with it), so that the thread never outlives libusb.
class UsbContext {
public:
    UsbContext() {
        if (libusb_init(&context_) != 0) {
            context_ = nullptr;
        }
    }
    ~UsbContext() {
        if (context_ != nullptr) {
            libusb_exit(context_);
        }
    }
    UsbContext(const UsbContext&) = delete;
    UsbContext& operator=(const UsbContext&) = delete;

    libusb_context* get() const { return context_; }

private:
    libusb_context* context_ = nullptr;
};

libusb_context* usbContext() {
    static UsbContext context;
    return context.get();
}

int errnoFromUsb(int usbError) {
    switch (usbError) {
        case LIBUSB_ERROR_INVALID_PARAM:
            return EINVAL;
        case LIBUSB_ERROR_ACCESS:
            return EACCES;
        case LIBUSB_ERROR_NO_DEVICE:
            return ENODEV;
        case LIBUSB_ERROR_NOT_FOUND:
            return ENOENT;
        case LIBUSB_ERROR_BUSY:
            return EBUSY;
        case LIBUSB_ERROR_TIMEOUT:
            return ETIMEDOUT;
        case LIBUSB_ERROR_OVERFLOW:
            return EOVERFLOW;
        case LIBUSB_ERROR_PIPE:
            return EPIPE;
        case LIBUSB_ERROR_INTERRUPTED:
            return EINTR;
        case LIBUSB_ERROR_NO_MEM:
            return ENOMEM;
        case LIBUSB_ERROR_NOT_SUPPORTED:
            return ENOTSUP;
        default:
            return EIO;
    }
}

// A library must not show boxes, but a user who lacks the device permission needs to know
// what to do; the hint goes to the standard error stream once per process.
void reportPermissionProblem(libusb_device* device) {
    static std::once_flag once;
    std::call_once(once, [device] {
        libusb_device_descriptor descriptor{};
        libusb_get_device_descriptor(device, &descriptor);
        std::string text = usbPermissionHint(libusb_get_bus_number(device),
                                             libusb_get_device_address(device),
                                             descriptor.idVendor, descriptor.idProduct);
        // One "mfp: " line per sentence.
        text.insert(0, "mfp: ");
        if (const auto split = text.find(". "); split != std::string::npos) {
            text.replace(split, 2, ".\nmfp: ");
        }
        std::fprintf(stderr, "%s\n", text.c_str());
    });
}

bool isOurVendor(std::uint16_t vendorId) {
    for (const std::uint16_t ours : {mfp::build::kVendorIdV1, mfp::build::kVendorIdV2,
                                     mfp::build::kVendorIdV3, mfp::build::kVendorIdV4,
                                     mfp::build::kVendorIdV5}) {
        if (vendorId == ours) {
            return true;
        }
    }
    return false;
}

struct BulkInterface {
    int number = -1;
    int alternateSetting = 0;
    unsigned char endpointIn = 0;
    unsigned char endpointOut = 0;
};

// A multi-function device may offer several interfaces with a bulk pair (a printer interface
// beside the scanner's): the scanner's, of the vendor-specific or the still-image class, is
// preferred over any other.
BulkInterface findBulkInterface(libusb_device* device) {
    libusb_config_descriptor* config = nullptr;
    if (libusb_get_active_config_descriptor(device, &config) != 0) {
        if (libusb_get_config_descriptor(device, 0, &config) != 0) {
            return {};
        }
    }
    BulkInterface preferred;
    BulkInterface first;
    for (int i = 0; i < config->bNumInterfaces && preferred.number < 0; ++i) {
        const libusb_interface& interface = config->interface[i];
        for (int a = 0; a < interface.num_altsetting && preferred.number < 0; ++a) {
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
            if (in == 0 || out == 0) {
                continue;
            }
            const BulkInterface candidate{setting.bInterfaceNumber, setting.bAlternateSetting, in,
                                          out};
            if (setting.bInterfaceClass == LIBUSB_CLASS_VENDOR_SPEC ||
                setting.bInterfaceClass == LIBUSB_CLASS_IMAGE) {
                preferred = candidate;
            } else if (first.number < 0) {
                first = candidate;
            }
        }
    }
    libusb_free_config_descriptor(config);
    return preferred.number >= 0 ? preferred : first;
}

class UsbDeviceFile final : public DeviceFile {
public:
    explicit UsbDeviceFile(libusb_device* device) : device_(libusb_ref_device(device)) {}

    ~UsbDeviceFile() override {
        if (handle_ != nullptr) {
            if (claimed_) {
                // Gives the interface back, and with it any kernel driver detached for it.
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
        // Nothing to move: a zero-length packet would reach the device as a transfer of its own.
        if (data.empty()) {
            return TransferResult::done(0);
        }
        if (const int error = claim(); error != 0) {
            return TransferResult::refused(error);
        }
        // libusb takes a non-const buffer for both directions; an OUT transfer only reads it.
        return transfer(bulk_.endpointOut, const_cast<std::uint8_t*>(data.data()), data.size());
    }

    TransferResult read(std::span<std::uint8_t> buffer) override {
        // A zero-length bulk read would take the device's next packet (the status byte) into
        // no room and lose it.
        if (buffer.empty()) {
            return TransferResult::done(0);
        }
        if (const int error = claim(); error != 0) {
            return TransferResult::refused(error);
        }
        return transfer(bulk_.endpointIn, buffer.data(), buffer.size());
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
            // Detaches a kernel driver bound to the interface and gives it back on release.
            libusb_set_auto_detach_kernel_driver(handle_, 1);
        }
        bulk_ = findBulkInterface(device_);
        if (bulk_.number < 0) {
            return ENODEV;
        }
        const int claimedResult = libusb_claim_interface(handle_, bulk_.number);
        if (claimedResult != 0) {
            if (claimedResult == LIBUSB_ERROR_ACCESS) {
                reportPermissionProblem(device_);
            }
            return errnoFromUsb(claimedResult);
        }
        if (bulk_.alternateSetting != 0) {
            const int selected =
                libusb_set_interface_alt_setting(handle_, bulk_.number, bulk_.alternateSetting);
            if (selected != 0) {
                libusb_release_interface(handle_, bulk_.number);
                return errnoFromUsb(selected);
            }
        }
        claimed_ = true;
        return 0;
    }

    // One write or read, in pieces when it is long. A piece that comes back short ends it, as
    // a short packet ends a single transfer.
    TransferResult transfer(unsigned char endpoint, std::uint8_t* data, std::size_t length) {
        std::size_t moved = 0;
        while (moved < length) {
            const std::size_t piece = std::min(length - moved, kBulkPiece);
            int transferred = 0;
            const int result =
                bulkTransfer(endpoint, data + moved, static_cast<int>(piece), transferred);
            moved += static_cast<std::size_t>(std::max(transferred, 0));
            if (result == LIBUSB_ERROR_PIPE) {
                // A stalled endpoint stays halted until the host clears it; without this every
                // later exchange with the device would fail the same way.
                libusb_clear_halt(handle_, endpoint);
            }
            if (result == kCancelled) {
                return TransferResult::refused(ECANCELED);
            }
            if (result != 0) {
                // What moved before a time-out counts: the caller sees a short transfer.
                if (result == LIBUSB_ERROR_TIMEOUT && moved > 0) {
                    break;
                }
                return TransferResult::refused(errnoFromUsb(result));
            }
            if (static_cast<std::size_t>(transferred) < piece) {
                break;
            }
        }
        return TransferResult::done(moved);
    }

    // One bulk transfer, submitted asynchronously so that a watched transfer can be cancelled:
    // the waiting thread handles libusb's events in short turns and looks at the flag between
    // them. 0, a libusb error code, or kCancelled.
    static constexpr int kCancelled = 1;

    int bulkTransfer(unsigned char endpoint, std::uint8_t* data, int length, int& transferred) {
        transferred = 0;
        if (cancelRequested()) {
            return kCancelled;
        }
        libusb_transfer* transfer = libusb_alloc_transfer(0);
        if (transfer == nullptr) {
            return LIBUSB_ERROR_NO_MEM;
        }
        int completed = 0;
        libusb_fill_bulk_transfer(
            transfer, handle_, endpoint, data, length,
            [](libusb_transfer* done) { *static_cast<int*>(done->user_data) = 1; }, &completed,
            usbTransferTimeoutMs());
        if (const int submitted = libusb_submit_transfer(transfer); submitted != 0) {
            libusb_free_transfer(transfer);
            return submitted;
        }
        bool cancelAsked = false;
        libusb_context* context = usbContext();
        while (completed == 0) {
            timeval turn{0, static_cast<suseconds_t>(kCancelCheckMs) * 1000};
            const int handled = libusb_handle_events_timeout_completed(context, &turn, &completed);
            if (!cancelAsked &&
                (cancelRequested() || (handled != 0 && handled != LIBUSB_ERROR_INTERRUPTED))) {
                // Cancelled, or libusb can no longer wait for it: the transfer is given back.
                cancelAsked = true;
                libusb_cancel_transfer(transfer);
            }
        }
        transferred = transfer->actual_length;
        int result = 0;
        switch (transfer->status) {
            case LIBUSB_TRANSFER_COMPLETED:
                result = 0;
                break;
            case LIBUSB_TRANSFER_TIMED_OUT:
                result = LIBUSB_ERROR_TIMEOUT;
                break;
            case LIBUSB_TRANSFER_STALL:
                result = LIBUSB_ERROR_PIPE;
                break;
            case LIBUSB_TRANSFER_NO_DEVICE:
                result = LIBUSB_ERROR_NO_DEVICE;
                break;
            case LIBUSB_TRANSFER_OVERFLOW:
                result = LIBUSB_ERROR_OVERFLOW;
                break;
            case LIBUSB_TRANSFER_CANCELLED:
                result = cancelAsked ? kCancelled : LIBUSB_ERROR_IO;
                break;
            default:
                result = LIBUSB_ERROR_IO;
                break;
        }
        libusb_free_transfer(transfer);
        return result;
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

unsigned usbTransferTimeoutMs() {
    const char* text = std::getenv("MFP_USB_TIMEOUT_MS");
    if (text == nullptr) {
        return kDefaultTimeoutMs;
    }
    const char* end = text + std::strlen(text);
    unsigned long long value = 0;
    const auto [stop, error] = std::from_chars(text, end, value);
    if (error != std::errc{} || stop != end || value == 0) {
        // 0 would mean "wait for ever" to libusb: a device that never answers would hang us.
        return kDefaultTimeoutMs;
    }
    return static_cast<unsigned>(std::min<unsigned long long>(value, UINT_MAX));
}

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
        // The file keeps its own reference; the list's go with the list.
        file = std::make_unique<UsbDeviceFile>(devices[static_cast<std::size_t>(index)]);
    }
    if (count >= 0) {
        libusb_free_device_list(list, 1);
    }
    return file;
}

std::string UsbDeviceFiles::accessProblem() const {
    libusb_context* context = usbContext();
    if (context == nullptr) {
        return {};
    }
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(context, &list);
    std::string hint;
    for (libusb_device* device : sortedDevices(list, count)) {
        libusb_device_descriptor descriptor{};
        if (libusb_get_device_descriptor(device, &descriptor) != 0 ||
            !isOurVendor(descriptor.idVendor)) {
            continue;
        }
        // Opening the node sends nothing to the device; it only asks the system for access.
        libusb_device_handle* handle = nullptr;
        const int result = libusb_open(device, &handle);
        if (result == 0) {
            libusb_close(handle);
        } else if (result == LIBUSB_ERROR_ACCESS) {
            hint = usbPermissionHint(libusb_get_bus_number(device),
                                     libusb_get_device_address(device), descriptor.idVendor,
                                     descriptor.idProduct);
            break;
        }
    }
    if (count >= 0) {
        libusb_free_device_list(list, 1);
    }
    return hint;
}

std::string UsbDeviceFiles::name(int index) const {
    return "usbscan" + std::to_string(index);
}

}  // namespace mfp::platform
