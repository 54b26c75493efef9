// TEST UNIT READY, INQUIRY, REQUEST SENSE and the version texts of the simulated device.
#include <algorithm>

#include "sim/command_sets.h"
#include "sim/device_model.h"

namespace mfp::sim {

void installIdentificationCommands(DeviceModel& device) {
    device.onCommand(opcode::kTestUnitReady, [&device](const CommandBlock&) {
        if (!device.state().ready) {
            return Reply::check({sense_key::kNotReady, 0x04, 0x00});
        }
        return Reply::good();
    });

    device.onCommand(opcode::kInquiry, [&device](const CommandBlock&) {
        const auto& inquiry = device.state().inquiry;
        return Reply::good({inquiry.begin(), inquiry.end()});
    });

    // Four texts in 64-byte fields, each ending in at least one NUL.
    device.onRead(0x52, [&device](const CommandBlock&) {
        std::vector<std::uint8_t> reply(kVersionTextCount * kVersionFieldLength, 0);
        const auto& texts = device.state().versionTexts;
        for (std::size_t i = 0; i < kVersionTextCount; ++i) {
            const std::size_t length = std::min(texts[i].size(), kVersionFieldLength - 1);
            std::copy_n(texts[i].begin(), length, reply.begin() + i * kVersionFieldLength);
        }
        return Reply::good(std::move(reply));
    });

    device.onCommand(opcode::kRequestSense, [&device](const CommandBlock&) {
        const auto bytes = senseBytes(device.state().pendingSense);
        device.state().pendingSense = {};
        return Reply::good({bytes.begin(), bytes.end()});
    });
}

}  // namespace mfp::sim
