// A USB bus inside the test process for the libusb back end: a umockdev testbed whose device
// nodes answer the usbdevfs ioctls here, strictly, and pass bulk transfers to a simulated device.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "sim/device_model.h"

// The umockdev and GLib types stay out of the tests' sight.
struct _UMockdevTestbed;
struct _UMockdevIoctlBase;
struct _UMockdevIoctlClient;
struct _UMockdevIoctlData;
struct usbdevfs_urb;

namespace mfp::testing {

inline constexpr std::uint8_t kFakeBulkIn = 0x81;
inline constexpr std::uint8_t kFakeBulkOut = 0x02;
inline constexpr int kFakeInterface = 0;
// The capabilities the fake reports: zero packets, bulk continuation, no packet size limit and
// scatter-gather, so that libusb sends every transfer as one URB.
inline constexpr std::uint32_t kFakeCapabilities = 0x0F;

// One thing the host did to a device node, as the device saw it.
struct UsbHostAction {
    enum class Kind {
        Opened,
        Closed,
        Claimed,
        Released,
        KernelDriverDetached,
        KernelDriverAttached,
        BulkOut,      // value: endpoint, length: URB buffer, actual: bytes taken
        BulkIn,       // value: endpoint, length: URB buffer, actual: bytes given
        Discarded,    // a pending URB cancelled by the host (its time-out)
        HaltCleared,  // value: endpoint
        Violation,    // something a strict device refuses; `note` says what
    };

    Kind kind = Kind::Violation;
    unsigned value = 0;
    std::size_t length = 0;
    std::size_t actual = 0;
    int status = 0;  // URB status given back (0, -EPIPE, ...)
    std::string note;

    static UsbHostAction of(Kind kind, unsigned value = 0, std::string note = {}) {
        UsbHostAction action;
        action.kind = kind;
        action.value = value;
        action.note = std::move(note);
        return action;
    }
};

const char* kindName(UsbHostAction::Kind kind);

struct FakeUsbDeviceSetup {
    std::uint8_t address = 2;  // on bus 1
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint16_t release = 0x0100;
    // A kernel driver bound to the bulk interface, as a printer class driver would be.
    std::string kernelDriver;
};

// One USB device of the bus: a device descriptor and one configuration with one interface
// holding a bulk IN and a bulk OUT endpoint. With a model, each bulk OUT URB is one
// `hostWrite` and each bulk IN URB one `hostRead` of the URB's length; without one, every
// transfer is a violation.
class FakeUsbDevice {
public:
    FakeUsbDevice(_UMockdevTestbed* testbed, const FakeUsbDeviceSetup& setup);
    ~FakeUsbDevice();
    FakeUsbDevice(const FakeUsbDevice&) = delete;
    FakeUsbDevice& operator=(const FakeUsbDevice&) = delete;

    const std::string& devnode() const { return devnode_; }
    const FakeUsbDeviceSetup& setup() const { return setup_; }

    void setModel(std::shared_ptr<sim::DeviceModel> model);

    std::vector<UsbHostAction> actions();
    std::vector<UsbHostAction> actions(UsbHostAction::Kind kind);
    void clearActions();
    std::set<unsigned> claimedInterfaces();
    bool kernelDriverBound() const;
    bool halted(std::uint8_t endpoint) const;
    // Waits (up to `limit`) until every connection to the node is closed; the fake learns of a
    // close a moment after the host's close() returns.
    bool waitUntilClosed(std::chrono::milliseconds limit = std::chrono::seconds(5));

private:
    struct Client {
        std::set<unsigned> claimed;
        std::deque<_UMockdevIoctlData*> completed;  // reaped in order, oldest first
        std::vector<_UMockdevIoctlData*> pending;   // waiting for the device (time-out)
    };

    static void onConnected(_UMockdevIoctlBase* handler, _UMockdevIoctlClient* client, void* self);
    static int onIoctl(_UMockdevIoctlBase* handler, _UMockdevIoctlClient* client, void* self);

    // Each answers one ioctl; they return the ioctl's result and set `error` (an errno).
    long submitUrb(Client& client, _UMockdevIoctlData* argument, int& error);
    long reapUrb(Client& client, _UMockdevIoctlData* argument, int& error);
    long discardUrb(Client& client, _UMockdevIoctlData* argument, int& error);
    long claim(_UMockdevIoctlClient* owner, unsigned interface, bool detachDriver, int& error);
    long release(Client& client, unsigned interface, int& error);
    long driverControl(_UMockdevIoctlData* argument, int& error);
    void transfer(::usbdevfs_urb& urb, std::uint8_t* buffer, bool& pending);
    void record(UsbHostAction action);
    // Drops the connections the host has closed (under the lock).
    void forgetClosedClients();

    FakeUsbDeviceSetup setup_;
    std::string devnode_;
    _UMockdevTestbed* testbed_;
    _UMockdevIoctlBase* handler_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::shared_ptr<sim::DeviceModel> model_;
    std::map<_UMockdevIoctlClient*, Client> clients_;
    _UMockdevIoctlClient* interfaceOwner_ = nullptr;
    bool driverBound_ = false;
    bool driverDetachedByHost_ = false;
    std::set<std::uint8_t> halted_;
    std::vector<UsbHostAction> actions_;
};

// The bus. It must exist before libusb first looks at the system's devices (libusb reads the
// device list once and then follows hot-plug events), so a test program creates it once.
class FakeUsbBus {
public:
    // Empty when the fake can run here; else why not (the process must run under
    // umockdev-wrapper, which preloads umockdev's redirection of /sys and /dev).
    static std::string unavailableReason();

    FakeUsbBus();
    ~FakeUsbBus();
    FakeUsbBus(const FakeUsbBus&) = delete;
    FakeUsbBus& operator=(const FakeUsbBus&) = delete;

    FakeUsbDevice& addDevice(const FakeUsbDeviceSetup& setup);
    // Empty when the testbed took over /sys and /dev; else what went wrong.
    std::string redirectionProblem() const;

private:
    _UMockdevTestbed* testbed_;
    std::vector<std::unique_ptr<FakeUsbDevice>> devices_;
};

}  // namespace mfp::testing
