// Search for the controller and the single exchanges of the settings channel.
#include "settings/settings_channel.h"

#include <algorithm>
#include <atomic>

#include "common/byte_order.h"
#include "common/model_table.h"

namespace orvella {

namespace {

constexpr std::size_t kBlockLength = 10;

std::atomic<std::uint16_t> foundProductId{0};

bool isAccepted(const mfp::platform::UsbDeviceDescriptor& descriptor) {
    const mfp::models::Model* model = mfp::models::findModel(descriptor.productId);
    return model != nullptr && model->vendorId == descriptor.vendorId &&
           model->settings != mfp::models::SettingsChannel::None;
}

// Only bits 0 to 23 of a length fit the block.
void putLength(std::uint8_t* block, std::int32_t length) {
    mfp::writeBigEndian24(block + 6, static_cast<std::uint32_t>(length));
}

bool writeWhole(mfp::platform::DeviceFile& port, const std::uint8_t* data, std::size_t length) {
    const auto written = port.write({data, length});
    return written.ok && written.count == length;
}

// Reads the status byte that ends every exchange. A status read that the system refuses leaves
// the outcome unconfirmed, which counts as a failure; an empty read leaves the status 0.
bool statusGood(mfp::platform::DeviceFile& port) {
    std::uint8_t status = 0;
    const auto got = port.read({&status, 1});
    return got.ok && status == 0;
}

}  // namespace

std::uint16_t FoundProductId() { return foundProductId.load(); }

bool FoundModelHasFax() {
    const mfp::models::Model* model = mfp::models::findModel(FoundProductId());
    return model != nullptr && model->settings == mfp::models::SettingsChannel::WithFax;
}

PortHandle OpenPort() {
    for (int index = 0; index < mfp::platform::kDeviceFileCount; ++index) {
        PortHandle port = mfp::platform::openDeviceFile(index);
        if (!port) {
            continue;
        }
        mfp::platform::UsbDeviceDescriptor descriptor;
        if (port->descriptor(descriptor) && isAccepted(descriptor)) {
            foundProductId = descriptor.productId;
            return port;
        }
    }
    return nullptr;
}

std::int32_t WritePort(std::uint8_t type, std::uint16_t parameter, std::int32_t length,
                       const std::uint8_t* data) {
    std::uint8_t block[kBlockLength] = {0x2A, 0, type, 0};
    mfp::writeBigEndian16(block + 4, parameter);
    putLength(block, length);
    PortHandle port = OpenPort();
    if (!port) {
        return kNoDevice;
    }
    std::int32_t result = kSendFailed;
    if (writeWhole(*port, block, kBlockLength)) {
        if (length <= 0 || writeWhole(*port, data, static_cast<std::size_t>(length))) {
            result = kSuccess;
        }
    }
    // The status byte is read whatever happened before, so the device ends its exchange.
    if (!statusGood(*port)) {
        result = kSendFailed;
    }
    return result;
}

std::int32_t ReadPort(std::uint8_t type, const std::int32_t* length, std::uint8_t parameter,
                      std::uint8_t* buffer, std::size_t* received) {
    std::uint8_t block[kBlockLength] = {0x28, 0, type, parameter, 0x0A, 0x0D};
    putLength(block, *length);
    PortHandle port = OpenPort();
    if (!port) {
        return kNoDevice;
    }
    std::int32_t result = kReadFailed;
    std::size_t count = 0;
    if (writeWhole(*port, block, kBlockLength)) {
        // A short read counts as success: what arrived is in the buffer.
        const auto got = port->read({buffer, static_cast<std::size_t>(std::max(*length, 0))});
        if (got.ok) {
            result = kSuccess;
            count = got.count;
        }
    }
    if (received != nullptr) {
        *received = count;
    }
    if (!statusGood(*port)) {
        result = kReadFailed;
    }
    return result;
}

std::int32_t ReadRecord(std::uint8_t type, std::int32_t length, std::uint8_t* buffer) {
    std::size_t received = 0;
    const std::int32_t result = ReadPort(type, &length, 0, buffer, &received);
    if (result == kSuccess && received < static_cast<std::size_t>(std::max(length, 0))) {
        return kReadDataAbnormal;
    }
    return result;
}

}  // namespace orvella
