// The rows of sense data a device may send with CHECK CONDITION, for the fault tests of every
// path, and the fault texts that arm them on the simulated device.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "driver/transport/sense_data.h"

namespace mfp::testing {

// A row of sense data the device may send with CHECK CONDITION: every sense key, and every
// additional sense code the driver knows under a key that consults them, and codes it does not
// know.
struct SenseRow {
    std::uint8_t key;
    std::uint8_t asc;
    std::uint8_t ascq;
};

inline std::vector<SenseRow> senseRows() {
    std::vector<SenseRow> rows;
    for (std::uint8_t key : {0x0, 0x1, 0x2, 0x3, 0x4, 0x5, 0x6, 0x7, 0x8, 0x9, 0xA, 0xB, 0xE}) {
        rows.push_back({key, 0x00, 0x00});
        rows.push_back({key, 0x7F, 0x7F});  // no row of the driver's
    }
    const std::uint8_t additional[][2] = {
        {0x00, 0x06}, {0x15, 0x01}, {0x15, 0x02}, {0x15, 0x03}, {0x15, 0x04}, {0x1A, 0x00},
        {0x20, 0x00}, {0x24, 0x00}, {0x25, 0x00}, {0x26, 0x00}, {0x26, 0x01}, {0x26, 0x02},
        {0x29, 0x00}, {0x2C, 0x00}, {0x2F, 0x00}, {0x3D, 0x00}, {0x43, 0x00}, {0x44, 0x00},
        {0x44, 0x01}, {0x44, 0x02}, {0x44, 0x03}, {0x47, 0x00}, {0x49, 0x00}, {0x60, 0x00},
        {0x60, 0x01}, {0x60, 0x02}, {0x62, 0x00}, {0x80, 0x01}, {0x80, 0x02}, {0x80, 0x03},
        {0x80, 0x04}, {0x80, 0x05}, {0x80, 0x06}, {0x80, 0x07}, {0xA0, 0x01}};
    // Under no sense and unit attention (which the driver may take for success) and under a
    // hardware error (which it refines by every row).
    for (std::uint8_t key : {0x0, 0x4, 0x6}) {
        for (const auto& code : additional) {
            rows.push_back({key, code[0], code[1]});
        }
    }
    return rows;
}

// The driver takes some CHECK CONDITIONs for success: a unit attention (the device restarted,
// as after a firmware install) and sense data that name no failure. The device did not carry
// out such a command, so the driver may report a step that did not happen; what follows must
// still recover.
inline bool DriverTakesForSuccess(const SenseRow& row) {
    lumascan::KT_SenseData sense{};
    sense.ILI = row.key;
    sense.ASC = row.asc;
    sense.ASCQ = row.ascq;
    std::uint8_t code = 0xFF;
    std::uint32_t extendedCode = 0;
    lumascan::TranslateSense(sense, &code, &extendedCode);
    return code == 0;
}

inline std::string checkFault(const SenseRow& row, const std::string& trigger) {
    char text[96];
    std::snprintf(text, sizeof text, "check,%s,key=%u,asc=0x%02x,ascq=0x%02x", trigger.c_str(),
                  row.key, row.asc, row.ascq);
    return text;
}

inline std::string describe(const SenseRow& row) {
    char text[48];
    std::snprintf(text, sizeof text, "sense key %X, ASC %02X, ASCQ %02X", row.key, row.asc,
                  row.ascq);
    return text;
}

}  // namespace mfp::testing
