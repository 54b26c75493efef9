// The settings library's single-exchange exports: versions, identity data, counters, engine
// parameters, non-volatile memory, service switches and the device's own reports.
#include <algorithm>
#include <array>
#include <cstring>

#include "common/byte_order.h"
#include "settings/orvella.h"
#include "settings/settings_channel.h"

namespace orvella {
namespace {

// Each export here is one exchange over the settings channel: reads ask for a record type and
// length and fill the caller's buffer, while sends carry a type, a 16-bit parameter and an
// optional payload. The read and send tables reuse values (0x51 reads the engine version but sends
// NVRAM) because ReadPort and WritePort mark the direction with their own first block byte.
// Results pass straight through, except where an export returns kSuccess regardless.
constexpr std::uint8_t kReadSerialNumber = 0x50;
constexpr std::uint8_t kReadEngineVersion = 0x51;
constexpr std::uint8_t kReadControllerVersion = 0x52;
constexpr std::uint8_t kReadPageCounter = 0x53;
constexpr std::uint8_t kReadTonerInstallMode = 0x54;
constexpr std::uint8_t kReadNvram = 0x55;
constexpr std::uint8_t kReadEngineParameters = 0x56;

constexpr std::uint8_t kSendNvram = 0x51;
constexpr std::uint8_t kSendPtst = 0x52;
constexpr std::uint8_t kSendDnre = 0x53;
constexpr std::uint8_t kSendTnre = 0x54;
constexpr std::uint8_t kSendEgre = 0x55;
constexpr std::uint8_t kSendLfre = 0x56;
constexpr std::uint8_t kSendSerialNumber = 0x57;
constexpr std::uint8_t kSendEngineParameter = 0x58;
constexpr std::uint8_t kSendControllerReset = 0x59;
constexpr std::uint8_t kSendReportPrint = 0x5B;
constexpr std::uint8_t kSendFaxServiceTest = 0x5C;

constexpr std::int32_t kSerialNumberLength = 10;
constexpr std::int32_t kEngineVersionLength = 16;
constexpr std::int32_t kControllerVersionLength = 256;
// The 256-byte controller version record holds four 64-byte text fields: 4 × 64 = 256.
constexpr std::size_t kVersionField = 64;
constexpr std::int32_t kNvramLength = 89;
constexpr std::int32_t kEngineParameterLength = 96;

// ReadPort takes the length by pointer, so the by-value parameter serves as its storage. No
// received count is asked for, so a short read still returns kSuccess; ReadRecord is the variant
// that catches that.
std::int32_t read(std::uint8_t type, std::int32_t length, void* buffer) {
    return ReadPort(type, &length, 0, static_cast<std::uint8_t*>(buffer));
}

// Values of 32 bits go out least significant byte first.
std::int32_t sendValue(std::uint8_t type, std::uint32_t value) {
    // For example, 0x01020304 goes out as 04 03 02 01.
    std::uint8_t bytes[4];
    mfp::writeLittleEndian32(bytes, value);
    return WritePort(type, 0, sizeof bytes, bytes);
}

}  // namespace
}  // namespace orvella

using namespace orvella;

extern "C" {

int32_t Talmor_GetVersion(char* text) {
    // Five bytes: the four characters and their terminator.
    std::memcpy(text, "1.11", 5);
    return kSuccess;
}

int32_t Talmor_SetNVRAM(uint8_t parameter, const uint8_t* data, int32_t length) {
    return WritePort(kSendNvram, parameter, length, data);
}

int32_t Talmor_SetPTST() { return WritePort(kSendPtst, 0, 0, nullptr); }
int32_t Talmor_SetDNRE(uint32_t value) { return sendValue(kSendDnre, value); }
int32_t Talmor_SetTNRE(uint32_t value) { return sendValue(kSendTnre, value); }
int32_t Talmor_SetEGRE() { return WritePort(kSendEgre, 0, 0, nullptr); }
int32_t Talmor_SetLFRE(uint32_t value) { return sendValue(kSendLfre, value); }
int32_t Talmor_ResetController() { return WritePort(kSendControllerReset, 0, 0, nullptr); }

int32_t Talmor_SetSerialNumber(const char* text) {
    // The length comes from strlen, so the terminator is not sent.
    return WritePort(kSendSerialNumber, 0, static_cast<int32_t>(std::strlen(text)),
                     reinterpret_cast<const uint8_t*>(text));
}

int32_t Talmor_SetEngineParameter(uint8_t index, uint8_t value) {
    return WritePort(kSendEngineParameter, index, 1, &value);
}

int32_t Talmor_GetSerialNumber(char* text) {
    const int32_t result = read(kReadSerialNumber, kSerialNumberLength, text);
    // Written even when the read fails, so the caller's buffer needs 11 bytes.
    text[kSerialNumberLength] = 0;
    return result;
}

int32_t Talmor_GetEngineVersion(char* text) {
    const int32_t result = read(kReadEngineVersion, kEngineVersionLength, text);
    text[kEngineVersionLength] = 0;
    return result;
}

int32_t Talmor_GetControllerVersion(char* first, char* second, char* third, char* fourth) {
    std::array<std::uint8_t, kControllerVersionLength> block{};
    // On a failed read the four buffers stay untouched, and the result is still kSuccess.
    if (read(kReadControllerVersion, kControllerVersionLength, block.data()) == kSuccess) {
        char* texts[] = {first, second, third, fourth};
        for (std::size_t i = 0; i < 4; ++i) {
            // Each text stays within its 64-byte field, whatever the device sent.
            const char* field = reinterpret_cast<const char*>(block.data() + i * kVersionField);
            // Capping at 63 leaves room for the terminator, so a field without one from the device
            // still fits a 64-byte buffer.
            const std::size_t length = strnlen(field, kVersionField - 1);
            std::memcpy(texts[i], field, length);
            texts[i][length] = 0;
        }
    }
    return kSuccess;
}

int32_t Talmor_GetTotalPageCounter(uint32_t* counter) {
    std::uint8_t bytes[4] = {};
    // The result is ignored: a failed read leaves the zeroed bytes and stores 0. The counter
    // arrives most significant byte first, unlike the values sendValue writes.
    read(kReadPageCounter, sizeof bytes, bytes);
    *counter = mfp::readBigEndian32(bytes);
    return kSuccess;
}

int32_t Talmor_GetTonerInstallMode(int32_t* mode) {
    // The launcher writes this mode back after the update: a read that failed must say so, or
    // the 0 it leaves would replace the device's mode.
    std::uint8_t byte = 0;
    // ReadRecord turns a read where no byte arrived into kReadDataAbnormal, which is passed on.
    const int32_t result = ReadRecord(kReadTonerInstallMode, 1, &byte);
    *mode = result == kSuccess ? byte : 0;
    return result;
}

int32_t Talmor_GetNVRAM(uint8_t* buffer) {
    // Cleared first, so any bytes the device does not send read as 0.
    std::memset(buffer, 0, kNvramLength);
    return read(kReadNvram, kNvramLength, buffer);
}

int32_t Talmor_GetEngineParameter(uint8_t* buffer) {
    return read(kReadEngineParameters, kEngineParameterLength, buffer);
}

int32_t Talmor_ReportPrint(int32_t report) {
    // Reports 0 to 5 with a fax, 0 to 2 without; report 3 on a model without fax gives
    // kParameterOutOfRange and sends nothing.
    const int32_t last = FoundModelHasFax() ? 5 : 2;
    if (report < 0 || report > last) {
        return kParameterOutOfRange;
    }
    return sendValue(kSendReportPrint, static_cast<uint32_t>(report));
}

int32_t Talmor_FaxServiceTest(int32_t selector, int32_t number) {
    // Without a fax nothing is sent, yet the call reports success.
    if (!FoundModelHasFax()) {
        return kSuccess;
    }
    if (selector < 0 || selector > 1 || number < 0 || number > 18) {
        return kParameterOutOfRange;
    }
    std::uint8_t request[4];
    // Selector in bytes 0 to 1, number in bytes 2 to 3, each least significant byte first:
    // selector 1, number 18 gives 01 00 12 00.
    mfp::writeLittleEndian16(request, static_cast<std::uint16_t>(selector));
    mfp::writeLittleEndian16(request + 2, static_cast<std::uint16_t>(number));
    return WritePort(kSendFaxServiceTest, 0, sizeof request, request);
}

}  // extern "C"
