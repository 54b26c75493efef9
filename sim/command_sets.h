// The simulated device's command sets. Each installs its handlers on a device model; a device
// is built with every set its model has (see device_factory.h).
#pragma once

namespace mfp::sim {

class DeviceModel;

// TEST UNIT READY, INQUIRY, REQUEST SENSE, and the version texts (READ type 0x52).
void installIdentificationCommands(DeviceModel& device);

// Flash regions (READ 0x6A, 0x6B, 0x70, 0x71; SEND 0x86), firmware status and download
// (READ and SEND 0x90), and the firmware install.
void installFlashCommands(DeviceModel& device);

}  // namespace mfp::sim
