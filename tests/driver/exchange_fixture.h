// Test fixture for device operations called on a device object directly: one simulated device
// of the product given, and the exchanges it saw since a mark.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "sim/device_model.h"
#include "sim/fault_plan.h"
#include "tests/support/simulated_device_test.h"

namespace lumascan::testing {

using Block = std::array<std::uint8_t, 10>;
using Bytes = std::vector<std::uint8_t>;

class ExchangeFixture : public mfp::testing::SimulatedDeviceTest {
protected:
    void attachDevice(std::uint16_t productId) {
        device = attach(productId);
        ASSERT_NE(device, nullptr);
    }

    // Forgets the exchanges so far.
    void mark() { mark_ = device->exchanges().size(); }

    std::vector<mfp::sim::Exchange> exchanges() const {
        const auto all = device->exchanges();
        return {all.begin() + static_cast<std::ptrdiff_t>(mark_), all.end()};
    }

    std::vector<Block> blocks() const {
        std::vector<Block> result;
        for (const auto& exchange : exchanges()) {
            result.push_back(exchange.block.bytes);
        }
        return result;
    }

    // The data sent with each SEND since the mark, in order.
    std::vector<Bytes> sent() const {
        std::vector<Bytes> result;
        for (const auto& exchange : exchanges()) {
            if (exchange.block.isSend()) {
                result.push_back(exchange.dataOut);
            }
        }
        return result;
    }

    void arm(const char* text) {
        std::string error;
        const auto fault = mfp::sim::Fault::parse(text, error);
        ASSERT_TRUE(fault) << error;
        device->armFault(*fault);
    }

    template <typename Action>
    auto withState(Action&& action) {
        return device->withState(std::forward<Action>(action));
    }

    std::shared_ptr<mfp::sim::DeviceModel> device;

private:
    std::size_t mark_ = 0;
};

}  // namespace lumascan::testing
