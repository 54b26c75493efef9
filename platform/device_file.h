// Device files: the numbered USB device nodes through which the libraries reach the device.
// Device file n (0 to 126) is either a USB device of the system's list (libusb back end) or,
// when MFP_DEVICE_DIR is set, the socket "usbscan<n>" in that folder served by the simulator.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace mfp::platform {

inline constexpr int kDeviceFileCount = 127;

struct UsbDeviceDescriptor {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint16_t release = 0;
    std::uint16_t languageId = 0;
};

// Outcome of one write or read. `ok` false means the system refused the transfer
// (`systemError` then holds an errno value); otherwise `count` bytes moved.
struct TransferResult {
    bool ok = false;
    std::size_t count = 0;
    int systemError = 0;

    static TransferResult done(std::size_t count) { return {true, count, 0}; }
    static TransferResult refused(int error) { return {false, 0, error}; }
};

// A flag that ends transfers early: another thread sets it (one atomic store, so a signal
// handler may set it too) and the transfers that watch it stop waiting for the device.
using CancelFlag = std::atomic<std::uint32_t>;
// How long a watched transfer may go on after its flag was set, at most (plus the system's
// time to give the transfer back).
inline constexpr unsigned kCancelCheckMs = 20;

// One open device file. Closing is destruction.
class DeviceFile {
public:
    virtual ~DeviceFile() = default;
    // False when the device cannot tell its descriptor (counts as "not our device").
    virtual bool descriptor(UsbDeviceDescriptor& out) = 0;
    virtual TransferResult write(std::span<const std::uint8_t> data) = 0;
    virtual TransferResult read(std::span<std::uint8_t> buffer) = 0;

    // The writes and reads from now on end, refused with ECANCELED, as soon as `*flag` is
    // non-zero: one asked while it is set moves nothing, and one waiting for the device stops
    // within kCancelCheckMs (a USB transfer is cancelled, a simulated one leaves the device its
    // answer and the connection ends with the file). Null: transfers run to their end.
    void watchCancel(const CancelFlag* flag) { cancel_ = flag; }

protected:
    const CancelFlag* cancelFlag() const { return cancel_; }
    bool cancelRequested() const {
        return cancel_ != nullptr && cancel_->load(std::memory_order_acquire) != 0;
    }

private:
    const CancelFlag* cancel_ = nullptr;
};

// Where device files come from. The default provider is chosen from the environment;
// tests install their own.
class DeviceFileProvider {
public:
    virtual ~DeviceFileProvider() = default;
    // Null when device file `index` does not exist or cannot be opened.
    virtual std::unique_ptr<DeviceFile> open(int index) = 0;
    // The name under which device file `index` is known (for traces and messages).
    virtual std::string name(int index) const = 0;
    // When a device of the family is there but this user may not use it: what is wrong and
    // how to fix it, for the user (a program shows it where no device was found). Else empty.
    virtual std::string accessProblem() const { return {}; }
};

std::unique_ptr<DeviceFile> openDeviceFile(int index);
std::string deviceFileName(int index);
// The provider's accessProblem().
std::string deviceAccessProblem();

// Replaces the provider for the whole process; null restores the one chosen from the
// environment. Returns the provider that was in place.
std::shared_ptr<DeviceFileProvider> setDeviceFileProvider(
    std::shared_ptr<DeviceFileProvider> provider);

// The provider that the environment selects: the simulator sockets when MFP_DEVICE_DIR is set,
// else the USB back end.
std::shared_ptr<DeviceFileProvider> environmentDeviceFileProvider();

}  // namespace mfp::platform
