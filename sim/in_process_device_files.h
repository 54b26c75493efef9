// Device files served by simulated devices inside the test process. Besides our devices it can
// hold other USB devices (which only answer their descriptor) and devices whose descriptor
// request fails, and it counts what the host did with each device file.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "platform/device_file.h"
#include "platform/thread_annotations.h"
#include "sim/device_model.h"

namespace mfp::sim {

class InProcessDeviceFiles final : public platform::DeviceFileProvider {
public:
    struct Counters {
        int opens = 0;
        int closes = 0;
        int descriptorRequests = 0;
        int transfers = 0;  // writes and reads
    };

    // One write or read as the host asked for it and as it came out.
    struct Transfer {
        int index;
        bool isWrite;
        std::size_t requested;
        bool ok;
        std::size_t count;
    };

    void attach(int index, std::shared_ptr<DeviceModel> device);
    // Another maker's device: answers its descriptor, refuses transfers.
    void attachForeign(int index, platform::UsbDeviceDescriptor descriptor);
    // A device file that opens but whose descriptor request fails.
    void attachSilent(int index);
    void detach(int index);

    Counters counters(int index) const;
    // Device file numbers in the order they were opened (absent ones included).
    std::vector<int> openOrder() const;
    std::vector<Transfer> transfers() const;
    void resetCounters();

    std::unique_ptr<platform::DeviceFile> open(int index) override;
    std::string name(int index) const override;

private:
    friend class InProcessDeviceFile;

    struct Slot {
        std::shared_ptr<DeviceModel> device;  // null for a foreign or silent device
        std::optional<platform::UsbDeviceDescriptor> descriptor;
    };

    void count(int index, int Counters::*counter) EXCLUDES(mutex_);
    void record(const Transfer& transfer) EXCLUDES(mutex_);

    // Taken before a device's own lock (open() asks the device whether it is present).
    mutable platform::Mutex mutex_;
    std::map<int, Slot> slots_ GUARDED_BY(mutex_);
    std::map<int, Counters> counters_ GUARDED_BY(mutex_);
    std::vector<int> openOrder_ GUARDED_BY(mutex_);
    std::vector<Transfer> transfers_ GUARDED_BY(mutex_);
};

}  // namespace mfp::sim
