// The delivered configuration of the family-B NVRAM build: eleven model variants and the keys
// of the NVRAM profile file.
#include "driver/nvram_tables.h"

#include <algorithm>
#include <array>

#include "common/model_table.h"

namespace lumascan {

namespace {

using mfp::models::kB220;
using mfp::models::kB222n;

// Machine-type codes carry 'D' as their third character: the identity text's fifth character,
// which the identity check requires to be 'd'. Every row of one product id names the same model;
// the value sets (flag 1, flag 2, byte 1, byte 2) are those of the delivered device variants.
constexpr std::array kModels{
    NvramModel{"B2D0100", kB220.productId, 0, 0, 0xF0, 4, kB220.name},
    NvramModel{"B2D0101", kB220.productId, 0, 0, 0xF0, 4, kB220.name},
    NvramModel{"B2D0110", kB220.productId, 1, 0, 0xF0, 4, kB220.name},
    NvramModel{"B2D0111", kB220.productId, 1, 0, 0xF0, 4, kB220.name},
    NvramModel{"B2D0120", kB220.productId, 0, 1, 0xF0, 8, kB220.name},
    NvramModel{"B2D0121", kB220.productId, 0, 1, 0xF0, 8, kB220.name},
    NvramModel{"B2D0130", kB220.productId, 1, 0, 0xF0, 4, kB220.name},
    NvramModel{"B2D2200", kB222n.productId, 0, 1, 0x7C, 0x10, kB222n.name},
    NvramModel{"B2D2201", kB222n.productId, 0, 1, 0x7C, 0x10, kB222n.name},
    NvramModel{"B2D2210", kB222n.productId, 1, 1, 0x7C, 0x10, kB222n.name},
    NvramModel{"B2D2211", kB222n.productId, 1, 1, 0x7C, 0x10, kB222n.name},
};

// kDefault and kDelay only shorten the rows of kProfileKeys. Every row but Delay_Hour and
// Delay_min is read from the default section. applyProfile reads from an empty document when the
// file cannot be loaded, so a missing file, section or key gives the row's default.
constexpr std::string_view kDefault = kProfileDefaultSection;
constexpr std::string_view kDelay = kProfileDelaySection;
// applyProfile passes the width, cast to a number, as the count of bytes written at the row's
// address, most significant first. The rows bear this out: byte keys sit one address apart (0x4C0,
// 0x4C1), word keys two apart (0x4B4 to 0x4BE) and double-word keys four apart (0x500 to 0x62C).
constexpr ProfileWidth kByte = ProfileWidth::Byte;
// A repair clears 0x430 to 0x4FE of the device's bytes, and applyProfile runs after that. So in
// both modes the word and byte keys at 0x4B4 to 0x4C1 end up with the profile's values or the
// defaults.
constexpr ProfileWidth kWord = ProfileWidth::Word;
// readInt's result is cast to a 32-bit unsigned value before it is written, so a negative default
// goes in as two's complement. RANSMIT_LEVEL's -11 becomes FF FF FF F5 at 0x500 to 0x503, and
// ADJUST_POWER_FSK's -150 becomes FF FF FF 6A at 0x614.
constexpr ProfileWidth kDouble = ProfileWidth::DoubleWord;

// The names are spelled as the profile files in the field spell them ("RANSMIT_LEVEL",
// "PROGRESS_THRESHU" and "xxx_empty" included). Key 0 goes to 0x400, keys 1 to 64 to 0x500 on,
// keys 65 to 76 to 0x600 on, four bytes each.
constexpr std::array kProfileKeys{
    NvramProfileKey{kDefault, "Entries_wroted", 0x4B4, kWord, 0},
    NvramProfileKey{kDefault, "Entries_used", 0x4B6, kWord, 0},
    NvramProfileKey{kDefault, "FAX_PHBK_OFFSET_ADDR", 0x4B8, kWord, 0},
    NvramProfileKey{kDefault, "ONETOUCH_OFFSET_ADDR", 0x4BA, kWord, 0},
    NvramProfileKey{kDefault, "GROUP_DIAL_OFFSET_ADDR", 0x4BC, kWord, 0},
    NvramProfileKey{kDefault, "BLOCK_FAX_OFFSET_ADDR", 0x4BE, kWord, 0},
    NvramProfileKey{kDelay, "Delay_Hour", 0x4C0, kByte, 0},
    NvramProfileKey{kDelay, "Delay_min", 0x4C1, kByte, 0},
    NvramProfileKey{kDefault, "FAX_LOG_JOBS", 0x400, kDouble, 0},               // 0
    NvramProfileKey{kDefault, "RANSMIT_LEVEL", 0x500, kDouble, -11},            // 1
    NvramProfileKey{kDefault, "ENABLE_CEQ", 0x504, kDouble, 0},                 // 2
    NvramProfileKey{kDefault, "DISABLE_V17TX_FILTER", 0x508, kDouble, 0},       // 3
    NvramProfileKey{kDefault, "IMPEDANCE", 0x50C, kDouble, 0},                  // 4
    NvramProfileKey{kDefault, "DIAL_TIMEOUT", 0x510, kDouble, 59},              // 5
    NvramProfileKey{kDefault, "RECEIVE_THRESHOLD", 0x514, kDouble, -43},        // 6
    NvramProfileKey{kDefault, "DTMF_LOW_POWER_LEVEL", 0x518, kDouble, -7},      // 7
    NvramProfileKey{kDefault, "DTMF_HIGH_POWER_LEVEL", 0x51C, kDouble, -4},     // 8
    NvramProfileKey{kDefault, "POSITIVE_TWIST_CONTROL", 0x520, kDouble, 0},     // 9
    NvramProfileKey{kDefault, "NEGATIVE_TWIST_CONTROL", 0x524, kDouble, 0},     // 10
    NvramProfileKey{kDefault, "ARA_EQM_BIAS", 0x528, kDouble, -1},              // 11
    NvramProfileKey{kDefault, "V34_PREEMPHASIS_FILTER", 0x52C, kDouble, 15},    // 12
    NvramProfileKey{kDefault, "DIALTONE_TIMEOUT", 0x530, kDouble, 1000},        // 13
    NvramProfileKey{kDefault, "MAX_BUSY_CHECK", 0x534, kDouble, 1500},          // 14
    NvramProfileKey{kDefault, "FLAG_DT_ON_LINE", 0x538, kDouble, 250},          // 15
    NvramProfileKey{kDefault, "ATV25_ON_LINE", 0x53C, kDouble, 400},            // 16
    NvramProfileKey{kDefault, "PULSE_MAKE_TIME", 0x540, kDouble, 40},           // 17
    NvramProfileKey{kDefault, "PULSE_BREAK_TIME", 0x544, kDouble, 60},          // 18
    NvramProfileKey{kDefault, "PULSE_DIAL_TYPE", 0x548, kDouble, 0},            // 19
    NvramProfileKey{kDefault, "PULSE_INTERDIGIT_DELAY", 0x54C, kDouble, 850},   // 20
    NvramProfileKey{kDefault, "DIAL_WAIT_TIME", 0x550, kDouble, 1},             // 21
    NvramProfileKey{kDefault, "PAUSE_TIMEOUT", 0x554, kDouble, 2},              // 22
    NvramProfileKey{kDefault, "DIGITAL_AGC_REFERENCE", 0x558, kDouble, 65280},  // 23
    NvramProfileKey{kDefault, "xxx_empty", 0x55C, kDouble, 0},                  // 24
    NvramProfileKey{kDefault, "PROGRESS_THRESHOLD", 0x560, kDouble, 0},         // 25
    NvramProfileKey{kDefault, "PROGRESS_THRESHU", 0x564, kDouble, 512},         // 26
    NvramProfileKey{kDefault, "DIALTONE_THRESHOLD", 0x568, kDouble, 0},         // 27
    NvramProfileKey{kDefault, "ENABLE_DIAL_MODE", 0x56C, kDouble, 0},           // 28
    NvramProfileKey{kDefault, "BIQUAD1_A3", 0x570, kDouble, 2242},              // 29
    NvramProfileKey{kDefault, "BIQUAD1_A2", 0x574, kDouble, 61052},             // 30
    NvramProfileKey{kDefault, "BIQUAD1_A1", 0x578, kDouble, 2242},              // 31
    NvramProfileKey{kDefault, "BIQUAD1_B2", 0x57C, kDouble, 51060},             // 32
    NvramProfileKey{kDefault, "BIQUAD1_B1", 0x580, kDouble, 29950},             // 33
    NvramProfileKey{kDefault, "BIQUAD2_A3", 0x584, kDouble, 2242},              // 34
    NvramProfileKey{kDefault, "BIQUAD2_A2", 0x588, kDouble, 4484},              // 35
    NvramProfileKey{kDefault, "BIQUAD2_A1", 0x58C, kDouble, 2242},              // 36
    NvramProfileKey{kDefault, "BIQUAD2_B2", 0x590, kDouble, 52559},             // 37
    NvramProfileKey{kDefault, "BIQUAD2_B1", 0x594, kDouble, 25749},             // 38
    NvramProfileKey{kDefault, "LPFBK", 0x598, kDouble, 32560},                  // 39
    NvramProfileKey{kDefault, "LPGAIN", 0x59C, kDouble, 207},                   // 40
    NvramProfileKey{kDefault, "THRESHU", 0x5A0, kDouble, 2176},                 // 41
    NvramProfileKey{kDefault, "THRESHL", 0x5A4, kDouble, 1408},                 // 42
    NvramProfileKey{kDefault, "DCCHARACTERISTIC", 0x5A8, kDouble, 2},           // 43
    NvramProfileKey{kDefault, "BT_CYCLES", 0x5AC, kDouble, 3},                  // 44
    NvramProfileKey{kDefault, "BT_MIN_ON_TIME", 0x5B0, kDouble, 45},            // 45
    NvramProfileKey{kDefault, "BT_MAX_ON_TIME", 0x5B4, kDouble, 55},            // 46
    NvramProfileKey{kDefault, "BT_MIN_OFF_TIME", 0x5B8, kDouble, 45},           // 47
    NvramProfileKey{kDefault, "BT_MAX_OFF_TIME", 0x5BC, kDouble, 55},           // 48
    NvramProfileKey{kDefault, "CT_CYCLES", 0x5C0, kDouble, 4},                  // 49
    NvramProfileKey{kDefault, "CT_MIN_ON_TIME", 0x5C4, kDouble, 19},            // 50
    NvramProfileKey{kDefault, "CT_MAX_ON_TIME", 0x5C8, kDouble, 31},            // 51
    NvramProfileKey{kDefault, "CT_MIN_OFF_TIME", 0x5CC, kDouble, 19},           // 52
    NvramProfileKey{kDefault, "CT_MAX_OFF_TIME", 0x5D0, kDouble, 31},           // 53
    NvramProfileKey{kDefault, "FAX_OLD_COUNTRY", 0x5D4, kDouble, 89},           // 54
    NvramProfileKey{kDefault, "FAX_CALLER_ID_PATTERN", 0x5D8, kDouble, 5},      // 55
    NvramProfileKey{kDefault, "FAX_MODEM_TYPE", 0x5DC, kDouble, 0},             // 56
    NvramProfileKey{kDefault, "FAX_DISABLE_2ND_JACK", 0x5E0, kDouble, 1},       // 57
    NvramProfileKey{kDefault, "FAX_AUTO_PRINT_T30_LOGS", 0x5E4, kDouble, 0},    // 58
    NvramProfileKey{kDefault, "FAX_DETECT_EOLS", 0x5E8, kDouble, 3},            // 59
    NvramProfileKey{kDefault, "FAX_SEND_MAXSPEED", 0x5EC, kDouble, 0},          // 60
    NvramProfileKey{kDefault, "FAX_SEND_ALLOW_V34", 0x5F0, kDouble, 1},         // 61
    NvramProfileKey{kDefault, "FAX_SEND_ALLOW_V17", 0x5F4, kDouble, 1},         // 62
    NvramProfileKey{kDefault, "FAX_SEND_ALLOW_V27", 0x5F8, kDouble, 1},         // 63
    NvramProfileKey{kDefault, "FAX_SEND_ALLOW_V29", 0x5FC, kDouble, 1},         // 64
    NvramProfileKey{kDefault, "FAX_RECEIVE_MAXSPEED", 0x600, kDouble, 0},       // 65
    NvramProfileKey{kDefault, "FAX_RECEIVE_ALLOW_V34", 0x604, kDouble, 1},      // 66
    NvramProfileKey{kDefault, "FAX_RECEIVE_ALLOW_V17", 0x608, kDouble, 1},      // 67
    NvramProfileKey{kDefault, "FAX_RECEIVE_ALLOW_V27", 0x60C, kDouble, 1},      // 68
    NvramProfileKey{kDefault, "FAX_RECEIVE_ALLOW_V29", 0x610, kDouble, 1},      // 69
    NvramProfileKey{kDefault, "ADJUST_POWER_FSK", 0x614, kDouble, -150},        // 70
    NvramProfileKey{kDefault, "FAX_REPORT_BACKUP", 0x618, kDouble, 0},          // 71
    NvramProfileKey{kDefault, "FAX_FAXQUEUE_BACKUP", 0x61C, kDouble, 0},        // 72
    NvramProfileKey{kDefault, "FAX_STATION_ID", 0x620, kDouble, 0},             // 73
    NvramProfileKey{kDefault, "FAX_SEND_BEHIND_PABX", 0x624, kDouble, 0},       // 74
    NvramProfileKey{kDefault, "FAX_DEBUG_LEVEL", 0x628, kDouble, 0},            // 75
    NvramProfileKey{kDefault, "FAX_DEBUG_MASK", 0x62C, kDouble, 1431655765},    // 76
    NvramProfileKey{kDefault, "NerioUse_0x25C", 0x25C, kByte, 0},
};

}  // namespace

// Returns a view of the static kModels array, valid for the whole run, with the rows in the order
// written above; each row's machine-type code differs from every other row's.
std::span<const NvramModel> nvramModelTable() {
    return kModels;
}

// Takes the code as MachineTypeCode gives it. The identity text "06b2d0100a68bcdfg" passes
// IdentityTextProblem, and its characters 2 to 8 upper-case to "B2D0100", which finds the first
// row. Character 4 of the text is the code's third character, which is why every code has 'D'
// there. The row then supplies buildNvramImage's product id at 0x136 (repair only), the four
// value-set bytes at 0x259, 0x11F, 0x25D and 0x25E, and the model name, length-prefixed from
// 0x138.
const NvramModel* findNvramModel(std::string_view upperCaseCode) {
    const auto row = std::find_if(kModels.begin(), kModels.end(), [&](const NvramModel& model) {
        // The comparison is exact and case-sensitive, so "b2d0100" finds no row; callers must
        // upper-case the code first, as buildNvramImage does through MachineTypeCode.
        return model.machineTypeCode == upperCaseCode;
    });
    // Returns nullptr when no row matches, including the empty code of a text shorter than nine
    // characters. In a repair the lookup comes before the device is read and before the identity
    // check, so an unknown code returns 0 there with dwErrorCode untouched. A found row is a
    // pointer into the static array and stays valid.
    return row == kModels.end() ? nullptr : &*row;
}

// Returns the rows in the order applyProfile writes them. Two rows meet other steps of the build.
// NerioUse_0x25C is written after 0x200 to 0x25F was filled with 0xFF, so with its default that
// one byte becomes 0. A repair zeroes 0x5D4 to 0x5D7 after applyProfile, so FAX_OLD_COUNTRY's
// value, 89 by default, never reaches the device in a repair.
std::span<const NvramProfileKey> nvramProfileKeys() {
    return kProfileKeys;
}

}  // namespace lumascan
