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

// The scanner: SET WINDOW, RESERVE UNIT, RELEASE UNIT, SCAN, image data (READ type 0) from
// the test chart, the lamp (READ and SEND 0xA0), the feeder status (opcode 0x08) and the
// accessory status (READ 0x64).
void installScanCommands(DeviceModel& device);

// The controller's settings channel (models 0x0335 and 0x0336): READ 0x50-0x57 and SEND
// 0x51-0x5C; a firmware install brings the user settings back to their factory values.
void installSettingsCommands(DeviceModel& device);

// The operator panel: power-save time (SEND 0xA2), paper feed (command 0x31), the panel
// parameters and LCD
// text in flash (SEND 0x86 region 0; the panel-area form of READ 0x6B), the LCD information
// (READ 0xC1 qualifier 1); for the second family the panel information (READ 0x6D), the LCD
// lines (READ 0x6E) and the button id and panel keys (SEND 0x6E). Installed after the flash and
// service sets, whose other forms of 0x6B, 0x86 and 0xC1 it passes on.
void installPanelCommands(DeviceModel& device);

// The service commands: colour matrix (READ and SEND 0x83), controller-chip registers (READ and
// SEND 0xB0), the application list (READ 0xC1 qualifier 0, SEND 0xC1), the firmware debug log
// (flash region 8, announced in the flash information); for the second family the printable
// area (SEND 0x42). Installed after the flash set.
void installServiceCommands(DeviceModel& device);

// Non-volatile memory: SEND 0xD0 (address), SEND 0x85 (write), READ 0x69 (read).
void installNvramCommands(DeviceModel& device);

// Sensor calibration: the shading format and calibration lines (READ 0x60, 0x61, 0x62, 0x66),
// the background raster (READ 0x9B), and the tables received (SEND 0x81, 0x82, 0x88, 0x89, 0x93).
void installCalibrationCommands(DeviceModel& device);

}  // namespace mfp::sim
