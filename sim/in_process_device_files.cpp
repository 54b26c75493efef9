// In-process device files over simulated devices, with counters for tests.
#include "sim/in_process_device_files.h"

#include <cerrno>

namespace mfp::sim {

// One open device file. It keeps its own reference to the device (or, for a foreign device, a copy
// of the descriptor), so detaching or replacing the slot leaves a file that is already open
// unchanged. It reports every operation back to the owning InProcessDeviceFiles, which must
// outlive it.
class InProcessDeviceFile final : public platform::DeviceFile {
public:
    InProcessDeviceFile(InProcessDeviceFiles& files, int index,
                        std::shared_ptr<DeviceModel> device,
                        std::optional<platform::UsbDeviceDescriptor> descriptor)
        : files_(files), index_(index), device_(std::move(device)), descriptor_(descriptor),
          connection_(device_ ? device_->openConnection() : 0) {}

    // Closing the device file ends an exchange it left unfinished.
    ~InProcessDeviceFile() override {
        if (device_) {
            device_->closeConnection(connection_);
        }
        // Closes are counted for foreign and silent files too, so opens and closes balance for
        // each index.
        files_.count(index_, &InProcessDeviceFiles::Counters::closes);
    }

    InProcessDeviceFile(const InProcessDeviceFile&) = delete;
    InProcessDeviceFile& operator=(const InProcessDeviceFile&) = delete;

    bool descriptor(platform::UsbDeviceDescriptor& out) override {
        files_.count(index_, &InProcessDeviceFiles::Counters::descriptorRequests);
        if (device_) {
            // A device that has become absent since the open answers no descriptor; a silent file
            // has neither device nor descriptor and fails at the end.
            if (!device_->present()) {
                return false;
            }
            out = device_->descriptor();
            return true;
        }
        if (descriptor_) {
            out = *descriptor_;
            return true;
        }
        return false;
    }

    platform::TransferResult write(std::span<const std::uint8_t> data) override {
        files_.count(index_, &InProcessDeviceFiles::Counters::transfers);
        // A pending cancel comes first and gives ECANCELED without touching the device; a file
        // with no device refuses with EIO.
        const auto result = cancelRequested() ? platform::TransferResult::refused(ECANCELED)
                            : device_         ? device_->hostWrite(data, connection_)
                                              : platform::TransferResult::refused(EIO);
        // Recorded after the transfer, successful or not, with both the size asked for and the
        // count that came out.
        files_.record({index_, true, data.size(), result.ok, result.count});
        return result;
    }

    platform::TransferResult read(std::span<std::uint8_t> buffer) override {
        files_.count(index_, &InProcessDeviceFiles::Counters::transfers);
        const auto result = cancelRequested() ? platform::TransferResult::refused(ECANCELED)
                            : device_         ? device_->hostRead(buffer, connection_, cancelFlag())
                                              : platform::TransferResult::refused(EIO);
        files_.record({index_, false, buffer.size(), result.ok, result.count});
        return result;
    }

private:
    InProcessDeviceFiles& files_;
    int index_;
    std::shared_ptr<DeviceModel> device_;
    std::optional<platform::UsbDeviceDescriptor> descriptor_;
    DeviceModel::Connection connection_;
};

void InProcessDeviceFiles::attach(int index, std::shared_ptr<DeviceModel> device) {
    platform::MutexLock lock(mutex_);
    // Files already open on the replaced device keep working, since each holds its own shared_ptr.
    slots_[index] = {std::move(device), std::nullopt};
}

void InProcessDeviceFiles::attachForeign(int index, platform::UsbDeviceDescriptor descriptor) {
    platform::MutexLock lock(mutex_);
    slots_[index] = {nullptr, descriptor};
}

void InProcessDeviceFiles::attachSilent(int index) {
    platform::MutexLock lock(mutex_);
    slots_[index] = {nullptr, std::nullopt};
}

void InProcessDeviceFiles::detach(int index) {
    platform::MutexLock lock(mutex_);
    // Only the slot goes; counters and logs stay until resetCounters, and files already open keep
    // their device.
    slots_.erase(index);
}

InProcessDeviceFiles::Counters InProcessDeviceFiles::counters(int index) const {
    platform::MutexLock lock(mutex_);
    const auto it = counters_.find(index);
    // An index that was never counted reads as all zeros and is not added to the map.
    return it == counters_.end() ? Counters{} : it->second;
}

std::vector<int> InProcessDeviceFiles::openOrder() const {
    platform::MutexLock lock(mutex_);
    return openOrder_;
}

std::vector<InProcessDeviceFiles::Transfer> InProcessDeviceFiles::transfers() const {
    platform::MutexLock lock(mutex_);
    return transfers_;
}

void InProcessDeviceFiles::resetCounters() {
    platform::MutexLock lock(mutex_);
    counters_.clear();
    openOrder_.clear();
    // Slots are left alone, so attached devices stay attached after a reset.
    transfers_.clear();
}

void InProcessDeviceFiles::record(const Transfer& transfer) {
    platform::MutexLock lock(mutex_);
    transfers_.push_back(transfer);
}

void InProcessDeviceFiles::count(int index, int Counters::*counter) {
    platform::MutexLock lock(mutex_);
    // operator[] creates a zeroed Counters the first time an index is counted.
    ++(counters_[index].*counter);
}

std::unique_ptr<platform::DeviceFile> InProcessDeviceFiles::open(int index) {
    platform::MutexLock lock(mutex_);
    // Pushed before the lookup, so failed opens of absent indexes also appear in openOrder.
    openOrder_.push_back(index);
    const auto it = slots_.find(index);
    // An attached device that reports itself absent fails to open, just like an empty slot;
    // present() is called with mutex_ held, in the lock order the header states.
    if (it == slots_.end() || (it->second.device && !it->second.device->present())) {
        return nullptr;
    }
    // Only successful opens are counted. The file is built while mutex_ is still held, so its
    // connection is opened under the same lock.
    ++counters_[index].opens;
    return std::make_unique<InProcessDeviceFile>(*this, index, it->second.device,
                                                 it->second.descriptor);
}

std::string InProcessDeviceFiles::name(int index) const {
    // The name depends on the index alone, whether or not anything is attached there.
    return "sim:usbscan" + std::to_string(index);
}

}  // namespace mfp::sim
