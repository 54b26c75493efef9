// The driver's result codes, each defined here once: the 8-bit result code (byErrorCode) that a
// transfer, an operation or the frame leaves for the status queries, the extended code
// (dwErrorCode) the driver reports with it, the SANE status the scanner backend makes of it and
// a text for people. The driver, the SANE backend and the programs use these names; the
// sense translation (transport/sense_translation.cpp) pairs them with the device's sense data.
// Header-only: the backend and the programs reach the driver through its exports, not its code.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace lumascan::result {

// Result codes (byErrorCode). The names of the codes that only the sense translation gives say
// which sense data name them: kSense8002 is ASC 0x80 with ASCQ 0x02, a condition of the device's
// own.
enum Code : std::uint8_t {
    kSuccess = 0,
    kMediumError = 103,  // sense key 3, and ASC 0x80/0x01: a paper feed failure
    kSense8002 = 104,
    kCoverOpen = 105,  // ASC 0x80/0x03
    kSense8006 = 108,
    kInternalTargetFailure = 109,       // ASC 0x44/0x00
    kMechanicalPositioningError = 114,  // ASC 0x15/0x01
    kHardwareError = 115,               // sense key 4
    kIllegalRequest = 116,              // sense key 5; ASC 0x20, an operation code it does not know
    // ASC 0x24; also the driver's own for an image mode without a window composition.
    kInvalidFieldInCommand = 117,
    kUnsupportedParameter = 118,  // ASC 0x25 and 0x26/0x01
    // ASC 0x26/0x00 and 0x26/0x02; also the driver's own for a scan geometry that its 16-bit
    // fields cannot hold.
    kInvalidParameterValue = 119,
    kCommandSequenceError = 120,  // ASC 0x2C
    kMessageError = 121,          // ASC 0x3D, 0x43, 0x49
    // A status byte neither GOOD nor CHECK CONDITION; also the sense translation's code for sense
    // data that name no known condition, and the driver's own for a lamp status that failed.
    kUnexpectedStatus = 123,
    kNoScratchBlock = 127,   // no memory for an operation's work block
    kNoDevice = 129,         // no supported device file could be found and opened
    kCommandsCleared = 130,  // ASC 0x2F
    // The frame refused a call (a scan job open in some process, or the lock not granted in
    // time): what GetScannerStatus reports for the frame's kExtendedDriverBusy.
    kDriverBusy = 150,
    // The request cannot be carried out as given: ASC 0x1A (parameter list length), a feeder
    // scan with no paper in the feeder, a text or buffer out of range, a refused colour matrix
    // or panel key request.
    kRequestRefused = 151,
    kNoMemory = 152,
    kAbilityAreaTooSmall = 154,  // the INQUIRY data give a flatbed smaller than the records allow
    kShortRead = 157,            // a read brought fewer bytes than asked
    kAbortedCommand = 159,       // sense key 11
    kNotReady = 162,             // sense keys 2 and 8
    // A write sent fewer bytes than asked; also ASC 0x00/0x06 (an I/O process the device ended),
    // and the driver's own for a controller-chip register write without register access.
    kShortWrite = 163,
    kLampNotReady = 164,  // the lamp is off (and switched on now) or still warming up
    kFirmwareFileUnusable = 166,
    kNoDownloadAccepted = 167,
    kParityError = 174,  // ASC 0x47
    kLampFailure = 178,  // ASC 0x60/0x00
    kSense1504 = 179,
    kSense8004 = 184,
    kSense8005 = 187,
    kPositioningErrorOnRead = 188,  // ASC 0x15/0x02
    kSense1503 = 189,
    kSense4401 = 190,
    kSense4402 = 191,
    kSense6001 = 192,
    kSense6002 = 193,
    // What GetScannerStatus reports for the frame's kExtendedLockUnavailable (its low byte).
    kLockUnavailable = 231,
    // The system refused a read or write on the device file; also the driver's own for a scan
    // thread that could not be started and a firmware file that could not be read.
    kTransferRefused = 250,
    kNoStatus = 255,  // nothing recorded since the last status query
};

// Extended codes (dwErrorCode).
enum ExtendedCode : std::uint32_t {
    kExtendedNone = 0,
    kExtendedHardwareErrorA001 = 115,  // ASC 0xA0/0x01
    kExtendedDriverBusy = 2000,        // the frame's refusal: driver busy
    kExtendedNotReady = 2001,
    kExtendedInvalidRequest = 2005,
    kExtendedNoMemory = 2006,
    kExtendedLampFailure = 2007,
    kExtendedHardwareError = 2008,
    kExtendedAborted = 2010,
    kExtendedMediumError = 2013,
    kExtendedSense8002 = 2014,
    kExtendedCoverOpen = 2015,
    kExtendedSense8006 = 2017,
    kExtendedCommandsCleared = 2018,
    kExtendedSense6200 = 2021,
    kExtendedSense8004 = 2022,
    // The frame's refusal when the lock could not be opened (the mutex handle is invalid); the
    // sense translation gives the same number for ASC 0x00/0x06.
    kExtendedLockUnavailable = 2023,
    kExtendedUnexpectedStatus = 2999,
    kExtendedSense1502 = 3001,
    kExtendedSense1503 = 3002,
    kExtendedSense4402 = 3003,
    kExtendedSense4403 = 3004,
    kExtendedSense6001 = 3005,
    kExtendedSense6002 = 3006,
    kExtendedSense8007 = 3007,
    kExtendedSense8005 = 3101,
    kExtendedNoStatus = 0xFFFF,  // nothing recorded since the last status query
};

// GetScannerStatus reports a refusal of the frame other than driver busy by its low byte.
static_assert((kExtendedLockUnavailable & 0xFF) == kLockUnavailable);

// The statuses of the SANE standard that the backend reports, with SANE's values (the backend
// checks that they agree with its SANE headers).
enum class SaneStatus {
    Good = 0,
    DeviceBusy = 3,
    Jammed = 6,
    NoDocuments = 7,
    CoverOpen = 8,
    IoError = 9,
    AccessDenied = 11,
};

struct ResultCodeInfo {
    Code code;
    // The extended code that stands for the same condition, where one does; each names one
    // row. kExtendedNone where the extended code that comes with the code is a general one (a
    // refused request 2005, no memory 2006, any other condition 2999) or none.
    ExtendedCode extendedCode;
    SaneStatus saneStatus;
    std::string_view text;
};

inline constexpr ResultCodeInfo kResultCodes[] = {
    {kSuccess, kExtendedNone, SaneStatus::Good, "success"},
    {kMediumError, kExtendedMediumError, SaneStatus::Jammed, "a document is jammed in the feeder"},
    {kSense8002, kExtendedSense8002, SaneStatus::IoError,
     "the device reported condition 0x80/0x02"},
    {kCoverOpen, kExtendedCoverOpen, SaneStatus::CoverOpen, "the cover is open"},
    {kSense8006, kExtendedSense8006, SaneStatus::IoError,
     "the device reported condition 0x80/0x06"},
    {kInternalTargetFailure, kExtendedNone, SaneStatus::IoError,
     "the device reported an internal failure"},
    {kMechanicalPositioningError, kExtendedNone, SaneStatus::IoError,
     "the device's mechanism could not reach its position"},
    {kHardwareError, kExtendedHardwareError, SaneStatus::IoError,
     "the device reported a hardware error"},
    {kIllegalRequest, kExtendedInvalidRequest, SaneStatus::IoError,
     "the device refused the request as invalid"},
    {kInvalidFieldInCommand, kExtendedNone, SaneStatus::IoError,
     "the device refused a field of the command"},
    {kUnsupportedParameter, kExtendedNone, SaneStatus::IoError,
     "the device does not support a parameter of the request"},
    {kInvalidParameterValue, kExtendedNone, SaneStatus::IoError,
     "the device refused a value of the request"},
    {kCommandSequenceError, kExtendedNone, SaneStatus::IoError,
     "the device did not expect the command at this point"},
    {kMessageError, kExtendedNone, SaneStatus::IoError,
     "the device reported a message error on the transfer"},
    {kUnexpectedStatus, kExtendedUnexpectedStatus, SaneStatus::IoError,
     "the device answered with an unexpected status"},
    {kNoScratchBlock, kExtendedNone, SaneStatus::IoError,
     "the driver could not get memory for a work block"},
    {kNoDevice, kExtendedNone, SaneStatus::IoError, "no supported device answers"},
    {kCommandsCleared, kExtendedCommandsCleared, SaneStatus::IoError,
     "the device cleared the command"},
    {kDriverBusy, kExtendedDriverBusy, SaneStatus::DeviceBusy,
     "the device is in use by another program"},
    {kRequestRefused, kExtendedNone, SaneStatus::NoDocuments,
     "the document feeder is empty, or a value of the request is out of range"},
    {kNoMemory, kExtendedNoMemory, SaneStatus::IoError, "the driver ran out of memory"},
    {kAbilityAreaTooSmall, kExtendedNone, SaneStatus::IoError,
     "the device reports a flatbed smaller than the driver supports"},
    {kShortRead, kExtendedNone, SaneStatus::IoError, "the device's answer arrived short"},
    {kAbortedCommand, kExtendedAborted, SaneStatus::IoError, "the device aborted the command"},
    {kNotReady, kExtendedNotReady, SaneStatus::DeviceBusy, "the device is not ready"},
    {kShortWrite, kExtendedNone, SaneStatus::IoError, "a transfer to the device was cut short"},
    {kLampNotReady, kExtendedNone, SaneStatus::DeviceBusy, "the lamp is still warming up"},
    {kFirmwareFileUnusable, kExtendedNone, SaneStatus::IoError, "the firmware file cannot be used"},
    {kNoDownloadAccepted, kExtendedNone, SaneStatus::IoError,
     "the device takes no firmware download now"},
    {kParityError, kExtendedNone, SaneStatus::IoError,
     "the device reported a parity error on the transfer"},
    {kLampFailure, kExtendedLampFailure, SaneStatus::IoError, "the lamp has failed"},
    {kSense1504, kExtendedNone, SaneStatus::IoError, "the device reported condition 0x15/0x04"},
    {kSense8004, kExtendedSense8004, SaneStatus::IoError,
     "the device reported condition 0x80/0x04"},
    {kSense8005, kExtendedSense8005, SaneStatus::IoError,
     "the device reported condition 0x80/0x05"},
    {kPositioningErrorOnRead, kExtendedSense1502, SaneStatus::IoError,
     "the device's mechanism lost its position"},
    {kSense1503, kExtendedSense1503, SaneStatus::IoError,
     "the device reported condition 0x15/0x03"},
    {kSense4401, kExtendedNone, SaneStatus::IoError, "the device reported condition 0x44/0x01"},
    {kSense4402, kExtendedSense4402, SaneStatus::IoError,
     "the device reported condition 0x44/0x02"},
    {kSense6001, kExtendedSense6001, SaneStatus::IoError,
     "the device reported condition 0x60/0x01"},
    {kSense6002, kExtendedSense6002, SaneStatus::IoError,
     "the device reported condition 0x60/0x02"},
    {kLockUnavailable, kExtendedLockUnavailable, SaneStatus::AccessDenied,
     "the device lock cannot be opened (permissions)"},
    {kTransferRefused, kExtendedNone, SaneStatus::IoError,
     "the system refused a transfer to the device (unplugged?)"},
    {kNoStatus, kExtendedNoStatus, SaneStatus::IoError, "no status was recorded"},
};

constexpr std::span<const ResultCodeInfo> resultCodeTable() {
    return kResultCodes;
}

// The row of a result code; null for a code the driver never gives.
constexpr const ResultCodeInfo* findResultCode(std::uint32_t code) {
    for (const ResultCodeInfo& info : kResultCodes) {
        if (info.code == code) {
            return &info;
        }
    }
    return nullptr;
}

// The row whose condition an extended code stands for; null when it stands for none.
constexpr const ResultCodeInfo* findExtendedCode(std::uint32_t extendedCode) {
    for (const ResultCodeInfo& info : kResultCodes) {
        if (info.extendedCode == extendedCode && extendedCode != kExtendedNone) {
            return &info;
        }
    }
    return nullptr;
}

// What GetScannerStatusEx reported, in words: a result code (the family operations copy it into
// the extended code), or an extended code (the frame's refusals, a request refused as invalid,
// no memory). Empty for a value that names no condition.
constexpr std::string_view describeStatus(std::uint32_t status) {
    const ResultCodeInfo* info = status <= 0xFF ? findResultCode(status) : findExtendedCode(status);
    return info != nullptr ? info->text : std::string_view{};
}

}  // namespace lumascan::result
