// Translation of sense data into the library's result code and extended code.
#include <optional>

#include "driver/result_codes.h"
#include "driver/transport/sense_data.h"

namespace lumascan {

namespace {

using namespace result;

// One row of the first step, looked up by the sense key, which is the low four bits of the ILI
// byte.
struct KeyRow {
    std::uint8_t senseKey;
    std::uint8_t code;
    std::uint32_t extendedCode;
    bool refine;  // whether the (ASC, ASCQ) table is consulted next
};

// Keys 0x1, 0x7, 0x9, 0xA and 0xC to 0xF have no row and take kOtherKey. The rows with refine
// false (not ready, blank check, aborted command) keep their codes whatever ASC and ASCQ hold.
constexpr KeyRow kByKey[] = {
    {0x0, kSuccess, kExtendedNone, true},                   // no sense
    {0x2, kNotReady, kExtendedNotReady, false},             // not ready
    {0x3, kMediumError, kExtendedMediumError, true},        // medium error
    {0x4, kHardwareError, kExtendedHardwareError, true},    // hardware error
    {0x5, kIllegalRequest, kExtendedInvalidRequest, true},  // illegal request
    {0x6, kSuccess, kExtendedNone, true},                   // unit attention
    {0x8, kNotReady, kExtendedNotReady, false},             // blank check
    {0xB, kAbortedCommand, kExtendedAborted, false},        // aborted command
};
// The key 0xFF can never match a key masked to 0..15, so this row serves only as the default. Its
// refine is true: key 0x9 with ASC/ASCQ 0x80/0x03, for example, ends as kCoverOpen.
constexpr KeyRow kOtherKey = {0xFF, kUnexpectedStatus, kExtendedUnexpectedStatus, true};

// A row replaces only the codes it names; an absent value keeps the code of the first step.
struct AdditionalRow {
    // Both bytes must match exactly; no row stands for a whole ASC.
    std::uint8_t asc;
    std::uint8_t ascq;
    std::optional<std::uint8_t> code;
    std::optional<std::uint32_t> extendedCode;
};

// An alias of std::nullopt, so that the table's rows read as "keep the first step's code".
constexpr std::nullopt_t keep = std::nullopt;

// kExtendedLockUnavailable is the number the device family gives ASC 0x00/0x06 too.
constexpr AdditionalRow kByAdditionalSense[] = {
    {0x00, 0x00, kUnexpectedStatus, kExtendedUnexpectedStatus},
    {0x00, 0x06, kShortWrite, kExtendedLockUnavailable},
    {0x15, 0x01, kMechanicalPositioningError, kExtendedUnexpectedStatus},
    {0x15, 0x02, kPositioningErrorOnRead, kExtendedSense1502},
    {0x15, 0x03, kSense1503, kExtendedSense1503},
    {0x15, 0x04, kSense1504, keep},
    {0x1A, 0x00, kRequestRefused, kExtendedInvalidRequest},
    {0x20, 0x00, kIllegalRequest, kExtendedInvalidRequest},
    {0x24, 0x00, kInvalidFieldInCommand, kExtendedInvalidRequest},
    {0x25, 0x00, kUnsupportedParameter, kExtendedInvalidRequest},
    {0x26, 0x00, kInvalidParameterValue, kExtendedInvalidRequest},
    {0x26, 0x01, kUnsupportedParameter, kExtendedInvalidRequest},
    {0x26, 0x02, kInvalidParameterValue, kExtendedInvalidRequest},
    {0x29, 0x00, kSuccess, kExtendedNone},  // power on or reset
    {0x2C, 0x00, kCommandSequenceError, kExtendedInvalidRequest},
    {0x2F, 0x00, kCommandsCleared, kExtendedCommandsCleared},
    {0x3D, 0x00, kMessageError, kExtendedUnexpectedStatus},
    {0x43, 0x00, kMessageError, kExtendedUnexpectedStatus},
    {0x44, 0x00, kInternalTargetFailure, kExtendedUnexpectedStatus},
    {0x44, 0x01, kSense4401, keep},
    {0x44, 0x02, kSense4402, kExtendedSense4402},
    {0x44, 0x03, keep, kExtendedSense4403},
    {0x47, 0x00, kParityError, kExtendedUnexpectedStatus},
    {0x49, 0x00, kMessageError, kExtendedUnexpectedStatus},
    {0x60, 0x00, kLampFailure, kExtendedLampFailure},
    {0x60, 0x01, kSense6001, kExtendedSense6001},
    {0x60, 0x02, kSense6002, kExtendedSense6002},
    {0x62, 0x00, kHardwareError, kExtendedSense6200},
    {0x80, 0x01, kMediumError, kExtendedMediumError},  // a paper feed failure
    {0x80, 0x02, kSense8002, kExtendedSense8002},
    {0x80, 0x03, kCoverOpen, kExtendedCoverOpen},
    {0x80, 0x04, kSense8004, kExtendedSense8004},
    {0x80, 0x05, kSense8005, kExtendedSense8005},
    {0x80, 0x06, kSense8006, kExtendedSense8006},
    {0x80, 0x07, keep, kExtendedSense8007},
    {0xA0, 0x01, kHardwareError, kExtendedHardwareErrorA001},
};

}  // namespace

// Example: key 0x4 with ASC 0x15 and ASCQ 0x04 gives kSense1504, and the extended code stays
// kExtendedHardwareError. Key 0x2 with ASC 0x80 and ASCQ 0x03 stays kNotReady, because that key
// does not refine.
void TranslateSense(KT_SenseData sense, std::uint8_t* code, std::uint32_t* extendedCode) {
    // The upper four bits of this byte are dropped and play no part in the translation.
    const std::uint8_t senseKey = sense.ILI & 0x0F;
    KeyRow first = kOtherKey;
    // No break is needed: the keys in kByKey are distinct, so at most one row matches.
    for (const KeyRow& row : kByKey) {
        if (row.senseKey == senseKey) {
            first = row;
        }
    }
    std::uint8_t resultCode = first.code;
    std::uint32_t resultExtended = first.extendedCode;
    // Keys 0x0 and 0x6 refine too. No sense with 0x00/0x00 becomes kUnexpectedStatus. A unit
    // attention with 0x29/0x00, or with any pair the table lacks, stays kSuccess.
    if (first.refine) {
        // Each (ASC, ASCQ) pair appears once, so the break only ends the search early. An
        // unmatched pair leaves the first step's codes.
        for (const AdditionalRow& row : kByAdditionalSense) {
            if (row.asc == sense.ASC && row.ascq == sense.ASCQ) {
                resultCode = row.code.value_or(resultCode);
                resultExtended = row.extendedCode.value_or(resultExtended);
                break;
            }
        }
    }
    // Either out-pointer may be null, and each one is written on its own.
    if (code != nullptr) {
        *code = resultCode;
    }
    if (extendedCode != nullptr) {
        *extendedCode = resultExtended;
    }
}

}  // namespace lumascan
