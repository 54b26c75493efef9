// The fake USB bus: sysfs attributes and descriptors in a umockdev testbed, and the usbdevfs
// ioctls libusb issues answered as the kernel would, with the device's side taken by a model.
#include "tests/usb/fake_usb_device.h"

#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <umockdev.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace mfp::testing {

namespace {

// Device, configuration, interface and two endpoint descriptors, in that order: 18 + 9 + 9 + 7 + 7
// = 50 bytes. The configuration's total length of 0x20 counts its own 9 bytes, the interface's 9
// and the two endpoints' 7 each. Multi-byte fields are little-endian, so vendorId 0x1234 is
// written as 0x34, 0x12.
std::vector<std::uint8_t> descriptorsFor(const FakeUsbDeviceSetup& setup) {
    auto low = [](std::uint16_t value) { return static_cast<std::uint8_t>(value & 0xFF); };
    auto high = [](std::uint16_t value) { return static_cast<std::uint8_t>(value >> 8); };
    return {
        // Device: USB 2.0, class per interface, 64-byte control endpoint, no strings.
        0x12,
        0x01,
        0x00,
        0x02,
        0x00,
        0x00,
        0x00,
        0x40,  //
        low(setup.vendorId),
        high(setup.vendorId),
        low(setup.productId),
        high(setup.productId),
        low(setup.release),
        high(setup.release),
        0x00,
        0x00,
        0x00,
        0x01,
        // Configuration 1: one interface, 32 bytes in all, self-powered.
        0x09,
        0x02,
        0x20,
        0x00,
        0x01,
        0x01,
        0x00,
        0xC0,
        0x01,
        // Interface 0, setting 0: vendor specific, two endpoints.
        0x09,
        0x04,
        0x00,
        0x00,
        0x02,
        0xFF,
        0x00,
        0x00,
        0x00,
        // Bulk IN and bulk OUT, 512-byte packets.
        0x07,
        0x05,
        kFakeBulkIn,
        0x02,
        0x00,
        0x02,
        0x00,  //
        0x07,
        0x05,
        kFakeBulkOut,
        0x02,
        0x00,
        0x02,
        0x00,
    };
}

// Lower-case hex, zero-padded to digits, so hex(5, 3) gives "005". With digits 0 there is no
// padding, so hex(0x336, 0) gives "336".
std::string hex(unsigned value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*x", digits, value);
    return text;
}

// Resolves the pointer at the start of `argument` to `length` bytes of the host's memory.
UMockdevIoctlData* resolve(UMockdevIoctlData* argument, std::size_t length) {
    GError* error = nullptr;
    UMockdevIoctlData* data = umockdev_ioctl_data_resolve(argument, 0, length, &error);
    if (error != nullptr) {
        g_error_free(error);
        return nullptr;
    }
    return data;
}

// Names requests for Violation notes. Each request named here falls into onIoctl's default branch
// and is refused.
const char* requestName(unsigned long request) {
    switch (request) {
        case USBDEVFS_CONTROL:
            return "CONTROL";
        case USBDEVFS_BULK:
            return "BULK";
        case USBDEVFS_RESETEP:
            return "RESETEP";
        case USBDEVFS_SETINTERFACE:
            return "SETINTERFACE";
        case USBDEVFS_SETCONFIGURATION:
            return "SETCONFIGURATION";
        case USBDEVFS_REAPURB:
            return "REAPURB";
        case USBDEVFS_RESET:
            return "RESET";
        case USBDEVFS_GET_SPEED:
            return "GET_SPEED";
        default:
            return "unknown request";
    }
}

}  // namespace

// Text for each action kind, for messages. A value outside the enum gives "?".
const char* kindName(UsbHostAction::Kind kind) {
    using Kind = UsbHostAction::Kind;
    switch (kind) {
        case Kind::Opened:
            return "opened";
        case Kind::Closed:
            return "closed";
        case Kind::Claimed:
            return "claimed";
        case Kind::Released:
            return "released";
        case Kind::KernelDriverDetached:
            return "kernel driver detached";
        case Kind::KernelDriverAttached:
            return "kernel driver attached";
        case Kind::BulkOut:
            return "bulk out";
        case Kind::BulkIn:
            return "bulk in";
        case Kind::Discarded:
            return "discarded";
        case Kind::HaltCleared:
            return "halt cleared";
        case Kind::Violation:
            return "violation";
    }
    return "?";
}

// The node follows the address: address 5 gives /dev/bus/usb/001/005. The kernel driver counts as
// bound from the start exactly when setup names one.
FakeUsbDevice::FakeUsbDevice(UMockdevTestbed* testbed, const FakeUsbDeviceSetup& setup)
    : setup_(setup),
      devnode_("/dev/bus/usb/001/" + hex(setup.address, 3)),
      testbed_(testbed),
      handler_(umockdev_ioctl_base_new()),
      driverBound_(!setup.kernelDriver.empty()) {
    // The device in umockdev's record format, as the kernel shows a USB device: its uevent
    // properties, its sysfs attributes (each ending in a newline, written "\n" here), the
    // descriptors as sysfs gives them, and its node under /dev.
    const std::string address = std::to_string(setup.address);
    // Strips "/dev/" for the record's N: line, for example "bus/usb/001/005".
    const std::string node = devnode_.substr(std::strlen("/dev/"));
    std::string hexDescriptors;
    for (const std::uint8_t byte : descriptorsFor(setup)) {
        hexDescriptors += hex(byte, 2);
    }
    std::string record;
    auto line = [&record](const std::string& text) { record += text + "\n"; };
    line("P: /devices/fake-usb/usb1/1-" + address);
    line("N: " + node);
    line("E: DEVNAME=" + devnode_);
    line("E: DEVTYPE=usb_device");
    line("E: SUBSYSTEM=usb");
    line("E: BUSNUM=001");
    line("E: DEVNUM=" + hex(setup.address, 3));
    line("E: PRODUCT=" + hex(setup.vendorId, 0) + "/" + hex(setup.productId, 0) + "/" +
         hex(setup.release, 0));
    line("A: busnum=1\\n");
    line("A: devnum=" + address + "\\n");
    line("A: speed=480\\n");
    line("A: bConfigurationValue=1\\n");
    line("A: bNumConfigurations=1\\n");
    line("A: idVendor=" + hex(setup.vendorId, 4) + "\\n");
    line("A: idProduct=" + hex(setup.productId, 4) + "\\n");
    // The descriptors as one run of two-digit hex bytes, as built by descriptorsFor.
    line("H: descriptors=" + hexDescriptors);
    GError* error = nullptr;
    // A failure is only printed and construction goes on. The device is then missing from the
    // testbed, and host calls on it fail rather than the test aborting here.
    if (!umockdev_testbed_add_from_string(testbed_, record.c_str(), &error)) {
        std::fprintf(stderr, "fake usb: cannot add %s: %s\n", devnode_.c_str(),
                     error != nullptr ? error->message : "?");
        g_clear_error(&error);
    }

    // Both handlers get this object as user data. The destructor disconnects them by that same
    // pointer.
    g_signal_connect(handler_, "client-connected", G_CALLBACK(&FakeUsbDevice::onConnected), this);
    g_signal_connect(handler_, "handle-ioctl", G_CALLBACK(&FakeUsbDevice::onIoctl), this);
    if (!umockdev_testbed_attach_ioctl(testbed_, devnode_.c_str(), handler_, &error)) {
        std::fprintf(stderr, "fake usb: cannot attach to %s: %s\n", devnode_.c_str(),
                     error != nullptr ? error->message : "?");
        g_clear_error(&error);
    }
}

// The ioctl handler is detached and its signals cut before the client state is freed, so no
// handler can run on a half-destroyed object. The references dropped here were taken in
// onConnected and submitUrb.
FakeUsbDevice::~FakeUsbDevice() {
    umockdev_testbed_detach_ioctl(testbed_, devnode_.c_str(), nullptr);
    g_signal_handlers_disconnect_by_data(handler_, this);
    std::lock_guard lock(mutex_);
    for (auto& [client, state] : clients_) {
        g_signal_handlers_disconnect_by_data(client, this);
        for (auto* urb : state.completed) {
            g_object_unref(urb);
        }
        for (auto* urb : state.pending) {
            g_object_unref(urb);
        }
        g_object_unref(client);
    }
    g_object_unref(handler_);
}

// With no model set, submitUrb refuses every transfer as a violation.
void FakeUsbDevice::setModel(std::shared_ptr<sim::DeviceModel> model) {
    std::lock_guard lock(mutex_);
    model_ = std::move(model);
}

// Closed clients are swept first, so a connection that has ended shows up as a Closed action
// before the list is copied.
std::vector<UsbHostAction> FakeUsbDevice::actions() {
    std::lock_guard lock(mutex_);
    forgetClosedClients();
    return actions_;
}

std::vector<UsbHostAction> FakeUsbDevice::actions(UsbHostAction::Kind kind) {
    std::lock_guard lock(mutex_);
    forgetClosedClients();
    std::vector<UsbHostAction> selected;
    std::copy_if(actions_.begin(), actions_.end(), std::back_inserter(selected),
                 [kind](const UsbHostAction& action) { return action.kind == kind; });
    return selected;
}

void FakeUsbDevice::clearActions() {
    std::lock_guard lock(mutex_);
    actions_.clear();
}

std::set<unsigned> FakeUsbDevice::claimedInterfaces() {
    std::lock_guard lock(mutex_);
    forgetClosedClients();
    std::set<unsigned> claimed;
    for (const auto& [client, state] : clients_) {
        claimed.insert(state.claimed.begin(), state.claimed.end());
    }
    return claimed;
}

bool FakeUsbDevice::kernelDriverBound() const {
    std::lock_guard lock(mutex_);
    return driverBound_;
}

bool FakeUsbDevice::halted(std::uint8_t endpoint) const {
    std::lock_guard lock(mutex_);
    return halted_.count(endpoint) != 0;
}

// Returns true as soon as no client is left, and false once the deadline passes. With a zero limit
// the state is checked once. record wakes the wait early, but closing itself wakes nothing, so the
// wait is cut to 2 ms.
bool FakeUsbDevice::waitUntilClosed(std::chrono::milliseconds limit) {
    // umockdev tells of a closed connection only through the client's state, so look again
    // now and then.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::unique_lock lock(mutex_);
    while (true) {
        forgetClosedClients();
        if (clients_.empty()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        changed_.wait_for(lock, std::chrono::milliseconds(2));
    }
}

// The caller must hold mutex_; each call shown here does. Waiters in waitUntilClosed are woken for
// every action.
void FakeUsbDevice::record(UsbHostAction action) {
    actions_.push_back(std::move(action));
    changed_.notify_all();
}

// Takes a reference on the client, which forgetClosedClients or the destructor drops. operator[]
// creates the client's empty state.
void FakeUsbDevice::onConnected(UMockdevIoctlBase*, UMockdevIoctlClient* client, void* self) {
    auto* device = static_cast<FakeUsbDevice*>(self);
    std::lock_guard lock(device->mutex_);
    device->forgetClosedClients();
    g_object_ref(client);
    device->clients_[client];
    device->record(UsbHostAction::of(UsbHostAction::Kind::Opened));
}

// For each client whose connection has ended, this records Closed, drops its queued URBs and its
// reference, and erases it. The erase returns the next iterator, so the loop does not skip an
// entry.
void FakeUsbDevice::forgetClosedClients() {
    for (auto it = clients_.begin(); it != clients_.end();) {
        if (umockdev_ioctl_client_get_connected(it->first)) {
            ++it;
            continue;
        }
        auto closed = UsbHostAction::of(UsbHostAction::Kind::Closed);
        if (!it->second.claimed.empty()) {
            // The kernel releases what a closing file still holds; a careful host releases
            // first.
            closed.note = "closed while the interface was still claimed";
            // Ownership of the interface is given up only if this client held a claim.
            interfaceOwner_ = nullptr;
        }
        for (auto* urb : it->second.completed) {
            g_object_unref(urb);
        }
        for (auto* urb : it->second.pending) {
            g_object_unref(urb);
        }
        g_object_unref(it->first);
        it = clients_.erase(it);
        record(std::move(closed));
    }
}

// Dispatches one usbdevfs request under the lock. Each failing branch leaves -1 in result and an
// errno value in error. The request is completed only after the lock is released, and TRUE tells
// umockdev that the call was handled.
int FakeUsbDevice::onIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, void* self) {
    auto* device = static_cast<FakeUsbDevice*>(self);
    const unsigned long request = umockdev_ioctl_client_get_request(client);
    UMockdevIoctlData* argument = umockdev_ioctl_client_get_arg(client);
    long result = 0;
    int error = 0;
    {
        std::lock_guard lock(device->mutex_);
        // operator[] creates state for a client that onConnected has not recorded, so every later
        // branch has state to work with.
        Client& state = device->clients_[client];
        auto fail = [&error, &result](int code) {
            error = code;
            result = -1;
        };
        switch (request) {
            case USBDEVFS_GET_CAPABILITIES: {
                UMockdevIoctlData* data = resolve(argument, sizeof(std::uint32_t));
                if (data == nullptr) {
                    fail(EFAULT);
                    break;
                }
                const std::uint32_t capabilities = kFakeCapabilities;
                std::memcpy(data->data, &capabilities, sizeof capabilities);
                break;
            }
            case USBDEVFS_CLAIMINTERFACE:
            case USBDEVFS_RELEASEINTERFACE: {
                UMockdevIoctlData* data = resolve(argument, sizeof(unsigned));
                if (data == nullptr) {
                    fail(EFAULT);
                    break;
                }
                unsigned interface = 0;
                std::memcpy(&interface, data->data, sizeof interface);
                // A plain CLAIMINTERFACE never detaches a bound kernel driver, so it fails with
                // EBUSY while one is bound.
                result = request == USBDEVFS_CLAIMINTERFACE
                             ? device->claim(client, interface, false, error)
                             : device->release(state, interface, error);
                break;
            }
            case USBDEVFS_DISCONNECT_CLAIM: {
                UMockdevIoctlData* data = resolve(argument, sizeof(usbdevfs_disconnect_claim));
                if (data == nullptr) {
                    fail(EFAULT);
                    break;
                }
                const auto* claim = reinterpret_cast<const usbdevfs_disconnect_claim*>(data->data);
                const std::string driver(claim->driver,
                                         strnlen(claim->driver, sizeof claim->driver));
                // The interface counts as held by "usbfs" while any client owns it. Otherwise it
                // is held by the kernel driver if that is bound, and by nothing if neither holds
                // it.
                const std::string bound = device->interfaceOwner_ != nullptr ? "usbfs"
                                          : device->driverBound_ ? device->setup_.kernelDriver
                                                                 : "";
                // With neither flag set, the claim always detaches. IF_DRIVER detaches only when
                // the bound name matches the one given; EXCEPT_DRIVER detaches only when it
                // differs. For example, with "usbfs" bound and EXCEPT_DRIVER naming it, nothing is
                // detached and claim then fails with EBUSY.
                bool detach = true;
                if ((claim->flags & USBDEVFS_DISCONNECT_CLAIM_IF_DRIVER) != 0) {
                    detach = bound == driver;
                } else if ((claim->flags & USBDEVFS_DISCONNECT_CLAIM_EXCEPT_DRIVER) != 0) {
                    detach = bound != driver;
                }
                result = device->claim(client, claim->interface, detach, error);
                break;
            }
            // Carries the driver connect and disconnect requests; driverControl answers them.
            case USBDEVFS_IOCTL:
                result = device->driverControl(argument, error);
                break;
            case USBDEVFS_GETDRIVER: {
                UMockdevIoctlData* data = resolve(argument, sizeof(usbdevfs_getdriver));
                if (data == nullptr) {
                    fail(EFAULT);
                    break;
                }
                auto* query = reinterpret_cast<usbdevfs_getdriver*>(data->data);
                const std::string bound = device->interfaceOwner_ != nullptr ? "usbfs"
                                          : device->driverBound_ ? device->setup_.kernelDriver
                                                                 : "";
                // ENODATA both for another interface and when nothing is bound, so the host sees
                // the same answer for "no such interface" and "no driver".
                if (query->interface != kFakeInterface || bound.empty()) {
                    fail(ENODATA);
                    break;
                }
                std::snprintf(query->driver, sizeof query->driver, "%s", bound.c_str());
                break;
            }
            case USBDEVFS_SUBMITURB:
                result = device->submitUrb(state, argument, error);
                break;
            case USBDEVFS_REAPURBNDELAY:
                result = device->reapUrb(state, argument, error);
                break;
            case USBDEVFS_DISCARDURB:
                result = device->discardUrb(state, argument, error);
                break;
            // Clearing a known endpoint always succeeds and is recorded, even if it was not
            // halted.
            case USBDEVFS_CLEAR_HALT: {
                UMockdevIoctlData* data = resolve(argument, sizeof(unsigned));
                if (data == nullptr) {
                    fail(EFAULT);
                    break;
                }
                unsigned endpoint = 0;
                std::memcpy(&endpoint, data->data, sizeof endpoint);
                if (endpoint != kFakeBulkIn && endpoint != kFakeBulkOut) {
                    fail(ENOENT);
                    break;
                }
                device->halted_.erase(static_cast<std::uint8_t>(endpoint));
                device->record(UsbHostAction::of(UsbHostAction::Kind::HaltCleared, endpoint));
                break;
            }
            // Any other request is recorded as a violation and refused with ENOTTY.
            default:
                device->record(UsbHostAction::of(UsbHostAction::Kind::Violation, 0,
                                                 std::string("ioctl ") + requestName(request)));
                fail(ENOTTY);
                break;
        }
    }
    umockdev_ioctl_client_complete(client, result, error);
    return TRUE;
}

// Checks run in order: missing interface (ENOENT), same owner again (success), another owner
// (EBUSY), then a bound driver (EBUSY unless detachDriver). A detach is recorded before the
// Claimed action.
long FakeUsbDevice::claim(UMockdevIoctlClient* owner, unsigned interface, bool detachDriver,
                          int& error) {
    if (interface != kFakeInterface) {
        record(UsbHostAction::of(UsbHostAction::Kind::Violation, interface,
                                 "claim of a missing interface"));
        error = ENOENT;
        return -1;
    }
    // A second claim by the owner succeeds and records nothing new.
    if (interfaceOwner_ == owner) {
        return 0;
    }
    if (interfaceOwner_ != nullptr) {
        error = EBUSY;
        return -1;
    }
    if (driverBound_) {
        if (!detachDriver) {
            error = EBUSY;
            return -1;
        }
        driverBound_ = false;
        record(UsbHostAction::of(UsbHostAction::Kind::KernelDriverDetached, interface));
    }
    interfaceOwner_ = owner;
    clients_[owner].claimed.insert(interface);
    record(UsbHostAction::of(UsbHostAction::Kind::Claimed, interface));
    return 0;
}

// Only the interfaces this client claimed can be released. Releasing one clears the owner, since
// there is a single interface.
long FakeUsbDevice::release(Client& client, unsigned interface, int& error) {
    if (client.claimed.erase(interface) == 0) {
        record(UsbHostAction::of(UsbHostAction::Kind::Violation, interface,
                                 "release of an unclaimed interface"));
        error = EINVAL;
        return -1;
    }
    interfaceOwner_ = nullptr;
    record(UsbHostAction::of(UsbHostAction::Kind::Released, interface));
    return 0;
}

// Reads the wrapped driver command. Only DISCONNECT and CONNECT on the fake interface are
// answered; any other code is a violation and gets ENOTTY.
long FakeUsbDevice::driverControl(UMockdevIoctlData* argument, int& error) {
    UMockdevIoctlData* data = resolve(argument, sizeof(usbdevfs_ioctl));
    if (data == nullptr) {
        error = EFAULT;
        return -1;
    }
    const auto* command = reinterpret_cast<const usbdevfs_ioctl*>(data->data);
    if (command->ifno != kFakeInterface) {
        error = EINVAL;
        return -1;
    }
    if (command->ioctl_code == static_cast<int>(USBDEVFS_DISCONNECT)) {
        // Fails with ENODATA while usbfs holds the interface or when no driver is bound.
        if (interfaceOwner_ != nullptr || !driverBound_) {
            error = ENODATA;
            return -1;
        }
        driverBound_ = false;
        record(UsbHostAction::of(UsbHostAction::Kind::KernelDriverDetached, kFakeInterface));
        return 0;
    }
    if (command->ioctl_code == static_cast<int>(USBDEVFS_CONNECT)) {
        if (interfaceOwner_ != nullptr) {
            error = EBUSY;
            return -1;
        }
        // The kernel probes the drivers again: ours binds if the device has one.
        if (setup_.kernelDriver.empty() || driverBound_) {
            return 0;
        }
        driverBound_ = true;
        record(UsbHostAction::of(UsbHostAction::Kind::KernelDriverAttached, kFakeInterface));
        return 1;
    }
    record(UsbHostAction::of(UsbHostAction::Kind::Violation, 0, "driver ioctl not answered"));
    error = ENOTTY;
    return -1;
}

// Checks the URB in order: bulk type to a known endpoint, claimed interface, non-negative length,
// then a model to answer. Each refusal is recorded as a violation and gets EINVAL. A valid URB is
// run at once and queued as completed, or as pending when the model has no answer.
long FakeUsbDevice::submitUrb(Client& client, UMockdevIoctlData* argument, int& error) {
    UMockdevIoctlData* urbData = resolve(argument, sizeof(usbdevfs_urb));
    if (urbData == nullptr) {
        error = EFAULT;
        return -1;
    }
    auto& urb = *reinterpret_cast<usbdevfs_urb*>(urbData->data);
    const bool known = urb.endpoint == kFakeBulkIn || urb.endpoint == kFakeBulkOut;
    std::string refusal;
    if (urb.type != USBDEVFS_URB_TYPE_BULK || !known) {
        refusal =
            "URB of type " + std::to_string(urb.type) + " to endpoint " + hex(urb.endpoint, 2);
    } else if (client.claimed.count(kFakeInterface) == 0) {
        refusal = "transfer on an interface the host has not claimed";
    } else if (urb.buffer_length < 0) {
        refusal = "negative buffer length";
    } else if (!model_) {
        refusal = "transfer to a device that must not be disturbed";
    }
    if (!refusal.empty()) {
        record(UsbHostAction::of(UsbHostAction::Kind::Violation, urb.endpoint, refusal));
        error = EINVAL;
        return -1;
    }

    std::uint8_t* buffer = nullptr;
    if (urb.buffer_length > 0) {
        // The data buffer is the host memory that the URB's buffer pointer names, resolved through
        // the URB itself. A zero-length URB passes a null buffer to the model.
        GError* resolveError = nullptr;
        UMockdevIoctlData* bufferData =
            umockdev_ioctl_data_resolve(urbData, offsetof(usbdevfs_urb, buffer),
                                        static_cast<gsize>(urb.buffer_length), &resolveError);
        if (bufferData == nullptr) {
            g_clear_error(&resolveError);
            error = EFAULT;
            return -1;
        }
        buffer = bufferData->data;
    }
    bool pending = false;
    transfer(urb, buffer, pending);
    // The extra reference keeps the resolved URB alive while it is queued. reapUrb drops it, as
    // does forgetClosedClients or the destructor for URBs never reaped.
    g_object_ref(urbData);
    if (pending) {
        client.pending.push_back(urbData);
    } else {
        client.completed.push_back(urbData);
    }
    return 0;
}

// Direction comes from bit 7 of the endpoint address. A halted endpoint fails with -EPIPE without
// reaching the model. Otherwise the model's result picks success, pending, -ESHUTDOWN or a stall
// that halts the endpoint.
void FakeUsbDevice::transfer(usbdevfs_urb& urb, std::uint8_t* buffer, bool& pending) {
    const bool in = (urb.endpoint & 0x80) != 0;
    const auto length = static_cast<std::size_t>(urb.buffer_length);
    auto action = UsbHostAction::of(in ? UsbHostAction::Kind::BulkIn : UsbHostAction::Kind::BulkOut,
                                    urb.endpoint);
    action.length = length;
    urb.actual_length = 0;
    urb.status = 0;
    if (halted_.count(urb.endpoint) != 0) {
        urb.status = -EPIPE;
        action.note = "endpoint halted";
    } else {
        const auto result =
            in ? model_->hostRead({buffer, length}) : model_->hostWrite({buffer, length});
        if (result.ok) {
            urb.actual_length = static_cast<int>(result.count);
            // A short read is an error only when the host set SHORT_NOT_OK. For example, 512 asked
            // with 13 returned gives actual_length 13 and status -EREMOTEIO; without the flag the
            // status stays 0.
            if (in && result.count < length && (urb.flags & USBDEVFS_URB_SHORT_NOT_OK) != 0) {
                urb.status = -EREMOTEIO;
            }
        } else if (result.systemError == ETIMEDOUT) {
            // The device has nothing to say: the URB waits until the host gives up.
            pending = true;
            action.note = "no answer";
        } else if (result.systemError == ENODEV) {
            urb.status = -ESHUTDOWN;
            action.note = "device gone";
        } else {
            // A refusal is a stall; the endpoint stays halted until the host clears it.
            urb.status = -EPIPE;
            halted_.insert(urb.endpoint);
            action.note = "stall";
        }
    }
    // Copied after every branch, so the recorded action shows what the host will see when it
    // reaps.
    action.actual = static_cast<std::size_t>(urb.actual_length);
    action.status = urb.status;
    record(std::move(action));
}

// Non-blocking: EAGAIN while nothing has completed. Pending URBs never come out here until
// discardUrb moves them to the completed queue. URBs are reaped in the order they completed.
long FakeUsbDevice::reapUrb(Client& client, UMockdevIoctlData* argument, int& error) {
    if (client.completed.empty()) {
        error = EAGAIN;
        return -1;
    }
    UMockdevIoctlData* slot = resolve(argument, sizeof(void*));
    if (slot == nullptr) {
        error = EFAULT;
        return -1;
    }
    UMockdevIoctlData* urbData = client.completed.front();
    client.completed.pop_front();
    // The host learns which of its URBs finished through the pointer it passed.
    umockdev_ioctl_data_set_ptr(slot, 0, urbData);
    // Drops the reference taken in submitUrb; the URB is no longer queued.
    g_object_unref(urbData);
    return 0;
}

// The argument carries the host's own address of the URB, which is matched against each pending
// URB's client address. A match is moved to the completed queue with -ENOENT and no data, so the
// next reap returns it.
long FakeUsbDevice::discardUrb(Client& client, UMockdevIoctlData* argument, int& error) {
    gulong address = 0;
    std::memcpy(&address, argument->data, sizeof address);
    const auto it =
        std::find_if(client.pending.begin(), client.pending.end(),
                     [address](UMockdevIoctlData* urb) { return urb->client_addr == address; });
    if (it == client.pending.end()) {
        // Already finished (or never submitted): the kernel does not find it either.
        error = EINVAL;
        return -1;
    }
    UMockdevIoctlData* urbData = *it;
    client.pending.erase(it);
    auto& urb = *reinterpret_cast<usbdevfs_urb*>(urbData->data);
    urb.status = -ENOENT;
    urb.actual_length = 0;
    client.completed.push_back(urbData);
    auto discarded = UsbHostAction::of(UsbHostAction::Kind::Discarded, urb.endpoint);
    discarded.length = static_cast<std::size_t>(urb.buffer_length);
    discarded.status = -ENOENT;
    record(std::move(discarded));
    return 0;
}

// An empty string means the bus can be used. Otherwise the text says why the test cannot run. Only
// LD_PRELOAD is checked here.
std::string FakeUsbBus::unavailableReason() {
    const char* preload = std::getenv("LD_PRELOAD");
    if (preload == nullptr || std::strstr(preload, "libumockdev-preload") == nullptr) {
        return "the fake USB bus needs umockdev's preload: run this test program under "
               "umockdev-wrapper (CTest does)";
    }
    return {};
}

std::string FakeUsbBus::redirectionProblem() const {
    // Asked only once the testbed exists: umockdev remembers its first answer.
    if (!umockdev_in_mock_environment()) {
        return "umockdev is preloaded but does not redirect /sys to the testbed";
    }
    return {};
}

FakeUsbBus::FakeUsbBus() : testbed_(umockdev_testbed_new()) {}

// Devices are destroyed first because each one detaches itself from testbed_ in its destructor,
// which needs the testbed still alive.
FakeUsbBus::~FakeUsbBus() {
    devices_.clear();
    g_object_unref(testbed_);
}

// The bus owns the device. The returned reference stays valid until the bus is destroyed, since
// later additions move only the unique_ptr and not the device.
FakeUsbDevice& FakeUsbBus::addDevice(const FakeUsbDeviceSetup& setup) {
    devices_.push_back(std::make_unique<FakeUsbDevice>(testbed_, setup));
    return *devices_.back();
}

}  // namespace mfp::testing
