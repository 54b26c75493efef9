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

// The controller's settings channel (models 0x0335 and 0x0336): READ 0x50-0x57 and SEND
// 0x51-0x5C; a firmware install brings the user settings back to their factory values.
void installSettingsCommands(DeviceModel& device);

// Non-volatile memory: SEND 0xD0 (address), SEND 0x85 (write), READ 0x69 (read).
void installNvramCommands(DeviceModel& device);

// Sensor calibration: the shading format and calibration lines (READ 0x60, 0x61, 0x62, 0x66),
// the background raster (READ 0x9B), and the tables received (SEND 0x81, 0x82, 0x88, 0x89, 0x93).
void installCalibrationCommands(DeviceModel& device);

}  // namespace mfp::sim
