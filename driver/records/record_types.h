// The records that cross the export boundary, by name. Each is defined beside the operations
// that fill or read it; naming them here gives the operation table and the exports their final
// form before every family is built.
#pragma once

namespace lumascan {

// Identification (driver/records/identification_records.h).
struct SCANNER_ABILITY;
struct SCANNER_ABILITY_EX;
struct FIRMWARE_VERSION;

// Flash memory and firmware (driver/records/flash_records.h).
struct FLASH_INFO;
struct FIRMWARE_STATUS;
// Scan parameters (driver/records/scan_records.h).
struct SCAN_PARAMETER;
// Calibration (RAW_DATA_CONTROL: 33 bytes).
struct RAW_DATA_CONTROL;
struct RAW_DATA_INFO;
// Non-volatile memory.
struct NVM_DATA;
struct NVM_INIT_RECORD;
// Operator panel.
struct BUTTON_INFO;
struct LCD_INFO;
struct PANEL_KEY_REQUEST;
// Second family.
struct PRINTABLE_AREA;
// Service.
struct EDGE_DATA;
struct COLOR_MATRIX;

}  // namespace lumascan
