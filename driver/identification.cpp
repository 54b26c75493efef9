// Identification, abilities and status: linking to the device (TEST UNIT READY and INQUIRY),
// the two ability records derived from the INQUIRY data, the firmware version texts, and the
// status queries that report the last exchange once.
#include <algorithm>
#include <cstring>

#include "driver/device/mfp_scanner2.h"
#include "driver/records/inquiry.h"
#include "driver/result_codes.h"
#include "driver/transport/debug_trace.h"

namespace lumascan {

namespace {

// The data type that ReadData receives for the firmware version reply. The 256-byte reply is then
// split into four fields of 64 bytes.
constexpr std::uint8_t kFirmwareVersionType = 0x52;
constexpr std::uint32_t kFirmwareVersionReplyLength = 256;
constexpr std::size_t kFirmwareVersionFieldLength = 64;
// Used as both the flatbed width and the ADF width in the short record, in place of the INQUIRY
// words. A width of 2550 always passes that record's width limit of 1900.
constexpr std::uint16_t kFixedAbilityWidth = 2550;
// In the second family's extended record, all four resolutions take this value instead of the
// INQUIRY resolutions.
constexpr std::uint16_t kSecondFamilyResolution = 9600;
// The bits that every AbilityFlags2 starts with before the INQUIRY bits are ORed in.
constexpr std::uint32_t kAbilityFlags2Start = 0x2412BD7;

// One capability bit: set in the target when INQUIRY byte `offset` has bit `bit` set.
struct InquiryBit {
    std::uint8_t offset;
    std::uint8_t bit;
    std::uint32_t value;
};

// ORs together the value of each entry whose bit is set, and an empty list gives 0. Entries may
// share a value, so either of two bits can set it. Example: byte 51 bit 2 set and byte 50 bit 4
// clear give scanCaps 0x1 but not 0x2.
std::uint32_t collectBits(const InquiryData& inquiry, std::initializer_list<InquiryBit> bits) {
    std::uint32_t value = 0;
    for (const InquiryBit& entry : bits) {
        if (inquiry.bit(entry.offset, entry.bit)) {
            value |= entry.value;
        }
    }
    return value;
}

// dwScanCaps bits that both ability operations OR in.
std::uint32_t scanCaps(const InquiryData& inquiry) {
    // Only sets bits. Callers OR the result into dwScanCaps, so a bit that an earlier ability call
    // set stays set.
    return collectBits(inquiry, {{51, 2, 0x1},
                                 {50, 4, 0x2},
                                 {51, 0, 0x8},
                                 {93, 7, 0x20},
                                 {52, 1, 0x40},
                                 {52, 0, 0x80},
                                 {93, 5, 0x100},
                                 {94, 6, 0x1000000}});
}

// The extended record's bits on top: three more, and bit 11, which follows byte 36.
void updateScanCapsEx(std::uint32_t& caps, const InquiryData& inquiry) {
    caps |= scanCaps(inquiry) |
            collectBits(inquiry, {{93, 6, 0x400}, {93, 0, 0x1000}, {94, 4, 0x2000000}});
    constexpr std::uint32_t kCapsBit11 = 0x800;
    // Bit 11 is the one caps bit here that is also cleared, so it follows the current byte 36.
    // Example: 0x21 has low bits 1 and sets bit 11; 0x23 has low bits 3 and clears it.
    if ((inquiry.byte(36) & 0x07) == 1) {
        caps |= kCapsBit11;
    } else {
        caps &= ~kCapsBit11;
    }
}

std::uint32_t abilityFlags(const InquiryData& inquiry) {
    // The code takes a clear byte 39 bit 7 to mean a transparency unit. That adds 0x1 and 0x4
    // here, and in the extended record it lets the transparency sizes be filled.
    const bool transparencyUnit = !inquiry.bit(39, 7);
    // These two bits are set whatever the INQUIRY data hold.
    std::uint32_t flags = 0x10000 | 0x200000;
    flags |= collectBits(inquiry, {{51, 7, 0x2},
                                   {51, 3, 0x8},
                                   {52, 7, 0x10},
                                   {52, 2, 0x20},
                                   {52, 6, 0x80},
                                   {52, 5, 0x80},
                                   {51, 5, 0x100},
                                   {51, 6, 0x200},
                                   {52, 4, 0x1000},
                                   {52, 3, 0x2000},
                                   {52, 1, 0x4000},
                                   {94, 0, 0x8000},
                                   {39, 6, 0x100000},
                                   {50, 6, 0x800000},
                                   {50, 2, 0x1000000},
                                   {50, 1, 0x2000000},
                                   {50, 0, 0x4000000},
                                   {50, 7, 0x10000000},
                                   {51, 4, 0x20000000}});
    // Byte 51 bit 3 gives 0x8 in the list above and also gives 0x1 here.
    if (transparencyUnit || inquiry.bit(51, 3)) {
        flags |= 0x1;
    }
    if (transparencyUnit) {
        flags |= 0x4;
    }
    // Word 87 also fills ADFMaxLength. Its all-ones value sets 0x400.
    if (inquiry.word(87) == 0xFFFF) {
        flags |= 0x400;
    }
    // The three bits are set when byte 50 bit 3 is clear. The short record derives HighShadow and
    // Invert from the same bit.
    if (!inquiry.bit(50, 3)) {
        flags |= 0x40000 | 0x80000 | 0x400000;
    }
    return flags;
}

std::uint32_t abilityFlags2(const InquiryData& inquiry) {
    std::uint32_t flags = kAbilityFlags2Start;
    flags |=
        collectBits(inquiry, {{50, 4, 0x2000},
                              {50, 7, 0x100000 | 0x200000},
                              {50, 6, 0x4000000 | 0x8000000 | 0x10000000 | 0x20000000 | 0x40000000},
                              {52, 1, 0x80000000}});
    // Any of bits 2, 4, 5 or 6 of byte 62 sets 0x8. Example: 0x04 sets it and 0x03 does not. Byte
    // 62 is also the base of ScanMethod.
    if ((inquiry.byte(62) & 0x74) != 0) {
        flags |= 0x8;
    }
    // The same transparency-unit test as in abilityFlags, here setting 0x1000000.
    if (!inquiry.bit(39, 7)) {
        flags |= 0x1000000;
    }
    return flags;
}

std::uint32_t abilityFlags3(const InquiryData& inquiry) {
    return collectBits(inquiry, {{95, 5, 0x20000}, {95, 2, 0x40000}});
}

// Byte 93 bit 4 sets three bits at once.
std::uint32_t abilityFlags4(const InquiryData& inquiry) {
    return collectBits(inquiry, {{52, 4, 0x1},
                                 {52, 0, 0x4},
                                 {93, 7, 0x8},
                                 {93, 3, 0x40},
                                 {93, 4, 0x10 | 0x20 | 0x80},
                                 {94, 0, 0x8000}});
}

// Resolution from the word at `offset` when byte 39 bit 5 says so, else byte 38 in hundreds.
std::uint16_t resolution(const InquiryData& inquiry, std::size_t offset) {
    // Example: with byte 39 bit 5 clear and byte 38 = 48, the result is 4800. The largest product,
    // 255 * 100 = 25500, fits in 16 bits.
    return inquiry.bit(39, 5) ? inquiry.word(offset)
                              : static_cast<std::uint16_t>(inquiry.byte(38) * 100);
}

// Copies exactly `length` raw bytes and adds no terminator. A NUL ends up in the field only if it
// is among the bytes copied or was already there; the callers zero their records first.
void copyText(char* field, const InquiryData& inquiry, std::size_t offset, std::size_t length) {
    std::memcpy(field, inquiry.at(offset), length);
}

// Texts of the extended record, first family: a text that runs on into the next field is ended
// one byte before the field's end, then copied whole.
void fillTextsFirstFamily(SCANNER_ABILITY_EX& ability, InquiryData& inquiry) {
    // Each length is measured once to decide the cut and measured again after it, so the copy uses
    // the shortened length.
    if (inquiry.textLength(kInquiryVendorText) > 8) {
        inquiry.terminateAt(15);
    }
    copyText(ability.Vendor, inquiry, kInquiryVendorText, inquiry.textLength(kInquiryVendorText));
    if (inquiry.textLength(kInquiryProductText) > 16) {
        inquiry.terminateAt(31);
    }
    copyText(ability.Model, inquiry, kInquiryProductText, inquiry.textLength(kInquiryProductText));
    if (inquiry.textLength(kInquiryRevisionText) > 4) {
        inquiry.terminateAt(35);
    }
    copyText(ability.FirmwareVersion, inquiry, kInquiryRevisionText,
             inquiry.textLength(kInquiryRevisionText));
}

// From the end of the field backwards: NULs are passed over and spaces become NULs, until
// another character is met.
void removeTrailingSpaces(char* field, std::size_t length) {
    // `i-- > 0` visits length - 1 down to 0 and does nothing when length is 0. Example: "AB  "
    // followed by two NULs becomes "AB" followed by four NULs, while "A B" keeps its inner space.
    for (std::size_t i = length; i-- > 0;) {
        if (field[i] == ' ') {
            field[i] = 0;
        } else if (field[i] != 0) {
            break;
        }
    }
}

// Texts of the extended record, second family: fixed-width copies without trailing spaces;
// the device copy carries "0" after the four revision characters.
void fillTextsSecondFamily(SCANNER_ABILITY_EX& ability, InquiryData& inquiry) {
    // Both ends are set whatever the text lengths, unlike the first family, which cuts only texts
    // that are too long.
    inquiry.terminateAt(15);
    inquiry.terminateAt(31);
    copyText(ability.Vendor, inquiry, kInquiryVendorText, 8);
    removeTrailingSpaces(ability.Vendor, sizeof ability.Vendor);
    copyText(ability.Model, inquiry, kInquiryProductText, 16);
    removeTrailingSpaces(ability.Model, sizeof ability.Model);
    copyText(ability.FirmwareVersion, inquiry, kInquiryRevisionText, 4);
    // Writes '0' and its NUL into bytes 4 and 5. Bytes 6 and 7 stay 0 from the zeroed record.
    std::memcpy(ability.FirmwareVersion + 4, "0", 2);
}

// A number outside the six-entry table leaves Connection as it was, which is all zero in the
// callers' zeroed record. ConnectionSub is set only for USB and network.
void fillConnection(SCANNER_ABILITY_EX& ability, std::uint32_t connection) {
    static constexpr const char* kConnectionTexts[] = {"",     "USB",  "1394",
                                                       "ASPI", "SCSI", "Network"};
    if (connection < std::size(kConnectionTexts)) {
        std::strcpy(ability.Connection, kConnectionTexts[connection]);
    }
    if (connection == kConnectionUsb || connection == kConnectionNetwork) {
        std::strcpy(ability.ConnectionSub, "None");
    }
}

// Chooses the text and resolution rules. Every other field of the extended record is filled the
// same way for both families.
enum class TextRules { FirstFamily, SecondFamily };

// Fills a zeroed local record, stores it as AbilityExCopy, then gives the caller a copy with some
// fields changed. It also updates dwScanCaps and dwAbilityFlags on the scanner. When the area is
// too small it returns 0, but both copies are still written.
std::uint8_t fillAbilityEx(CMfpScanner& scanner, SCANNER_ABILITY_EX* ability, TextRules rules) {
    if (ability == nullptr || !scanner.pInquiry) {
        return 0;  // not linked yet (InitializeScanner), or no record to fill
    }
    InquiryData inquiry(scanner.pInquiry.get());
    SCANNER_ABILITY_EX record{};

    // Merges into the scanner's caps, so bits set by GetScannerAbility stay, apart from bit 11.
    updateScanCapsEx(scanner.dwScanCaps, inquiry);

    if (rules == TextRules::FirstFamily) {
        fillTextsFirstFamily(record, inquiry);
    } else {
        fillTextsSecondFamily(record, inquiry);
    }
    fillConnection(record, scanner.ConnectionType());
    // Eight raw bytes from INQUIRY offset 65, copied without any text handling.
    std::memcpy(record.InquiryTag, inquiry.at(65), sizeof record.InquiryTag);

    record.AbilityFlags = abilityFlags(inquiry);
    record.AbilityFlags2 = abilityFlags2(inquiry);
    record.AbilityFlags3 = abilityFlags3(inquiry);
    record.AbilityFlags4 = abilityFlags4(inquiry);
    // AbilityFlags is the only flag word kept on the scanner; the other three exist only in the
    // records.
    scanner.dwAbilityFlags = record.AbilityFlags;

    record.FlatbedMaxWidth = inquiry.word(81);
    record.FlatbedMaxLength = inquiry.word(83);
    record.ADFMaxWidth = inquiry.word(85);
    record.ADFMaxLength = inquiry.word(87);
    record.OpticalRes = inquiry.word(89);
    if (rules == TextRules::FirstFamily) {
        record.AltXRes = resolution(inquiry, 40);
        record.AltYRes = resolution(inquiry, 42);
        record.MaxXRes = resolution(inquiry, 44);
        record.MaxYRes = resolution(inquiry, 46);
    } else {
        record.AltXRes = record.AltYRes = kSecondFamilyResolution;
        record.MaxXRes = record.MaxYRes = kSecondFamilyResolution;
    }

    // Example: byte 36 = 0x12 gives kind 0x10 and 0xC0, and 0x25 or 0x55 gives 0xA0. Any other
    // kind leaves 0x80.
    const std::uint8_t dataWidthKind = inquiry.byte(36) & 0x70;
    record.DataWidthBits = 0x80;
    if (dataWidthKind == 0x10) {
        record.DataWidthBits |= 0x40;
    } else if (dataWidthKind == 0x20 || dataWidthKind == 0x50) {
        record.DataWidthBits |= 0x20;
    }
    // Byte 62, plus 4 when byte 94 bit 5 is set, so 2 becomes 6. The largest sum, 259, fits the
    // 16-bit field.
    record.ScanMethod = static_cast<std::uint16_t>(inquiry.byte(62) + (inquiry.bit(94, 5) ? 4 : 0));
    // DeviceBytes[i] takes INQUIRY byte kDeviceByteSources[i], for example [0] from 60 and [9]
    // from 56. Only AbilityExCopy keeps entries 4 to 9 as read.
    constexpr std::uint8_t kDeviceByteSources[] = {60, 61, 63, 64, 57, 55, 54, 58, 59, 56};
    for (std::size_t i = 0; i < std::size(kDeviceByteSources); ++i) {
        record.DeviceBytes[i] = inquiry.byte(kDeviceByteSources[i]);
    }
    // Without a transparency unit both sizes stay 0.
    if (!inquiry.bit(39, 7)) {
        record.TransparencyMaxWidth = inquiry.word(77);
        record.TransparencyMaxLength = inquiry.word(79);
    }
    record.InqWord75 = inquiry.word(75);
    record.InqByte92 = inquiry.byte(92);

    std::uint8_t result = 1;
    // The same limits as GetScannerAbility's `<= 1900` and `<= 2550`. A width of 1901 with a
    // length of 2551 passes; a width of 1900 fails.
    if (record.FlatbedMaxWidth < 1901 || record.FlatbedMaxLength < 2551) {
        scanner.byErrorCode = result::kAbilityAreaTooSmall;
        result = 0;
    }
    // Stored after the check, so a call that returns 0 still updates the scanner's copy.
    scanner.AbilityExCopy = record;

    // What the caller sees differs from the device copy in a few places.
    record.AbilityFlags &= ~0x10u;
    // Entries 4 to 9 of the caller's DeviceBytes take these fixed values instead of INQUIRY bytes
    // 57, 55, 54, 58, 59 and 56.
    constexpr std::uint8_t kReportedDeviceBytes[] = {8, 1, 1, 8, 8, 2};
    std::memcpy(record.DeviceBytes + 4, kReportedDeviceBytes, sizeof kReportedDeviceBytes);
    if (rules == TextRules::SecondFamily) {
        // The caller sees the four revision characters followed by "-14" with no NUL, and byte 7
        // is still 0.
        std::memcpy(record.FirmwareVersion + 4, "-14", 3);
    }
    *ability = record;
    return result;
}

// Only some fields are traced. The precisions keep the 8-byte Model and 4-byte FirmwareVersion
// from being read past their ends when they hold no NUL.
void traceAbility(const CMfpScanner& scanner, const SCANNER_ABILITY& ability) {
    DebugTrace(&scanner, "pAbility->Model                 = %.8s\n", ability.Model);
    DebugTrace(&scanner, "pAbility->FirmwareVersion       = %.4s\n", ability.FirmwareVersion);
    DebugTrace(&scanner, "pAbility->OpticalRes            = %d\n", ability.OpticalRes);
    DebugTrace(&scanner, "pAbility->MaxXRes               = %d\n", ability.MaxXRes);
    DebugTrace(&scanner, "pAbility->MaxYRes               = %d\n", ability.MaxYRes);
    DebugTrace(&scanner, "pAbility->ScanMethod            = %d\n", ability.ScanMethod);
    DebugTrace(&scanner, "pAbility->FlatbedMaxWidth       = %d\n", ability.FlatbedMaxWidth);
    DebugTrace(&scanner, "pAbility->FlatbedMaxLength      = %d\n", ability.FlatbedMaxLength);
    DebugTrace(&scanner, "pAbility->ADFMaxWidth           = %d\n", ability.ADFMaxWidth);
    DebugTrace(&scanner, "pAbility->ADFMaxLength          = %d\n", ability.ADFMaxLength);
    DebugTrace(&scanner, "pAbility->HalftoneNum           = %d\n", ability.HalftoneNum);
    DebugTrace(&scanner, "pAbility->HighShadow            = %d\n", ability.HighShadow);
    DebugTrace(&scanner, "pAbility->TransparencyMaxWidth  = %d\n", ability.TransparencyMaxWidth);
    DebugTrace(&scanner, "pAbility->TransparencyMaxLength = %d\n", ability.TransparencyMaxLength);
}

}  // namespace

// Sends TEST UNIT READY on every call. INQUIRY is sent only while no INQUIRY record is stored, so
// the ability records always come from the first successful INQUIRY. For a network connection,
// NetConnect runs first.
std::uint8_t CMfpScanner::InitializeScanner() {
    ResultTrace trace(*this, __func__);
    if (ConnectionType() == kConnectionNetwork) {
        NetConnect();
    }
    // Opcode 0x00 with no data. Any result other than success makes the call return 0 before
    // INQUIRY is tried.
    const std::uint8_t testUnitReady[6] = {0x00, 0, 0, 0, 0, 0};
    if (KeepTransferResult(OutWithoutIntermediateData(testUnitReady, sizeof testUnitReady)) !=
        result::kSuccess) {
        return 0;
    }
    // The INQUIRY data are fetched once per object; a failed INQUIRY leaves none behind.
    if (!pInquiry) {
        // The reply is read into a local buffer and moved into pInquiry only on success, so the
        // next call tries INQUIRY again.
        auto inquiry = std::make_unique<std::uint8_t[]>(kInquiryRecordLength);
        // Opcode 0x12 with the allocation length in byte 4. The braced byte array only compiles
        // when kInquiryRecordLength fits in one byte.
        const std::uint8_t inquiryBlock[6] = {0x12, 0, 0, 0, kInquiryRecordLength, 0};
        if (KeepTransferResult(InWithIntermediateDataChunked(
                inquiryBlock, sizeof inquiryBlock, inquiry.get(), kInquiryRecordLength)) !=
            result::kSuccess) {
            return 0;
        }
        pInquiry = std::move(inquiry);
    }
    return 1;
}

// Shares the caps merge and the text cuts with the extended record but reports fixed widths. It
// leaves dwAbilityFlags unchanged.
std::uint8_t CMfpScanner::GetScannerAbility(SCANNER_ABILITY* ability) {
    if (ability == nullptr || !pInquiry) {
        return 0;  // not linked yet (InitializeScanner), or no record to fill
    }
    InquiryData inquiry(pInquiry.get());
    SCANNER_ABILITY record{};

    dwScanCaps |= scanCaps(inquiry);

    // Model: a product text that runs on is ended at byte 31; one longer than the field keeps
    // its first 7 characters and a NUL, one that fits is copied whole (8 fill the field).
    if (inquiry.textLength(kInquiryProductText) > 16) {
        inquiry.terminateAt(31);
    }
    const std::size_t modelLength = inquiry.textLength(kInquiryProductText);
    if (modelLength > sizeof record.Model) {
        copyText(record.Model, inquiry, kInquiryProductText, sizeof record.Model - 1);
    } else {
        copyText(record.Model, inquiry, kInquiryProductText, modelLength);
    }
    if (inquiry.textLength(kInquiryRevisionText) > 4) {
        inquiry.terminateAt(35);
    }
    copyText(record.FirmwareVersion, inquiry, kInquiryRevisionText,
             inquiry.textLength(kInquiryRevisionText));

    record.OpticalRes = inquiry.word(89);
    record.MaxXRes = resolution(inquiry, 44);
    record.MaxYRes = resolution(inquiry, 46);
    // DataWidth, HasExtendAbility and ImageType are fixed values, not read from INQUIRY.
    record.DataWidth = 0x89;
    record.HasExtendAbility = 1;
    record.ImageType = 0xA0;
    record.ScanMethod = inquiry.byte(62);
    record.FlatbedMaxWidth = kFixedAbilityWidth;
    record.FlatbedMaxLength = inquiry.word(83);
    record.ADFMaxWidth = kFixedAbilityWidth;
    record.ADFMaxLength = inquiry.word(87);
    // The sum of bytes 63 and 64, kept to 8 bits: 200 + 100 gives 44.
    record.HalftoneNum = static_cast<std::uint8_t>(inquiry.byte(63) + inquiry.byte(64));
    // HighShadow and Invert are both 1 exactly when byte 50 bit 3 is clear.
    record.HighShadow = inquiry.bit(50, 3) ? 0 : 1;
    record.Invert = record.HighShadow;
    record.TransparencyMaxWidth = inquiry.word(77);
    record.TransparencyMaxLength = inquiry.word(79);

    std::uint8_t result = 1;
    // The width is fixed at 2550, so only the length can fail this check.
    if (record.FlatbedMaxWidth <= 1900 || record.FlatbedMaxLength <= 2550) {
        byErrorCode = result::kAbilityAreaTooSmall;
        result = 0;
    }
    *ability = record;
    // The record is written and traced even when the result is 0.
    traceAbility(*this, record);
    return result;
}

std::uint8_t CMfpScanner::GetScannerAbilityEx(SCANNER_ABILITY_EX* ability) {
    return fillAbilityEx(*this, ability, TextRules::FirstFamily);
}

// The second family's class uses the second family's text rules and fixed resolutions; everything
// else is shared with GetScannerAbilityEx.
std::uint8_t CMfpScanner2::GetScannerAbilityEx(SCANNER_ABILITY_EX* ability) {
    return fillAbilityEx(*this, ability, TextRules::SecondFamily);
}

// The reply holds four 64-byte text fields; each is copied up to its NUL, at most 64 bytes, in
// this order, so a text of more than 31 characters runs on into the next slot and the later
// copy overwrites it there.
std::uint8_t CMfpScanner::GetFirmwareVersion(FIRMWARE_VERSION* version) {
    ResultTrace trace(*this, __func__);
    if (version == nullptr) {
        return 0;
    }
    *version = FIRMWARE_VERSION{};
    // Zeroed, so bytes the device does not send read as NULs and strnlen stops inside each field.
    std::uint8_t reply[kFirmwareVersionReplyLength] = {};
    const std::uint32_t length = sizeof reply;
    if (KeepTransferResult(ReadData(kFirmwareVersionType, &length, 0, reply)) != result::kSuccess) {
        return 0;
    }
    struct Copy {
        std::size_t from;
        std::size_t to;
    };
    // Example: a 40-character text at reply offset 0 is copied with its NUL to bytes 32 to 72 of
    // the record.
    constexpr Copy kCopies[] = {{192, 128}, {128, 96}, {64, 64}, {0, 32}};
    for (const Copy& copy : kCopies) {
        const auto* text = reinterpret_cast<const char*>(reply + copy.from);
        const std::size_t textLength = strnlen(text, kFirmwareVersionFieldLength);
        // At most 64 bytes, so a text with no NUL inside its field is copied without one.
        const std::size_t withNul = std::min(textLength + 1, kFirmwareVersionFieldLength);
        std::memcpy(version->bytes + copy.to, text, withNul);
    }
    return 1;
}

// Both queries report the last exchange once: the status pair is reset to "nothing recorded".
std::uint8_t CMfpScanner::GetScannerStatus(std::uint8_t* s1, std::uint8_t* s2, std::uint8_t* s3,
                                           std::uint8_t* status) {
    // The three sense outputs are always set to 0, and any of them may be null.
    for (std::uint8_t* sense : {s1, s2, s3}) {
        if (sense != nullptr) {
            *sense = 0;
        }
    }
    std::uint8_t code = byErrorCode;
    // An extended code other than 0 or kExtendedNoStatus, with no byte code beside it, is reported
    // as kUnexpectedStatus. Otherwise the byte code is reported as it is.
    if (dwErrorCode != 0 && dwErrorCode != result::kExtendedNoStatus && code == 0) {
        code = result::kUnexpectedStatus;
    }
    if (status != nullptr) {
        *status = code;
    }
    dwErrorCode = result::kExtendedNoStatus;
    byErrorCode = result::kNoStatus;
    return 1;
}

std::uint8_t CMfpScanner::GetScannerStatusEx(std::uint8_t* s1, std::uint8_t* s2, std::uint8_t* s3,
                                             std::uint32_t* status) {
    for (std::uint8_t* sense : {s1, s2, s3}) {
        if (sense != nullptr) {
            *sense = 0;
        }
    }
    // The extended code is reported whenever it is non-zero, which includes kExtendedNoStatus left
    // by an earlier reset. The byte code is reported only when the extended code is 0.
    if (status != nullptr) {
        *status = dwErrorCode != 0 ? dwErrorCode : byErrorCode;
    }
    dwErrorCode = result::kExtendedNoStatus;
    byErrorCode = result::kNoStatus;
    return 1;
}

}  // namespace lumascan
