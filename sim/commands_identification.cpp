// TEST UNIT READY, INQUIRY and REQUEST SENSE of the simulated device.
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

    device.onCommand(opcode::kRequestSense, [&device](const CommandBlock&) {
        const auto bytes = senseBytes(device.state().pendingSense);
        device.state().pendingSense = {};
        return Reply::good({bytes.begin(), bytes.end()});
    });
}

}  // namespace mfp::sim
