// The simulated device's service commands: the colour matrix, the controller-chip registers,
// the application list, the firmware's debug log in flash region 8, and the second family's
// printable area.
#include <algorithm>
#include <string_view>

#include "mfp/build_config.h"
#include "sim/command_sets.h"
#include "sim/device_model.h"
#include "sim/model_table.h"

namespace mfp::sim {

namespace {

constexpr std::uint8_t kTypePrintableArea = 0x42;
constexpr std::uint8_t kTypeFlashInfo = 0x6A;
constexpr std::uint8_t kTypeRegionData = 0x6B;
constexpr std::uint8_t kTypeColorMatrix = 0x83;
constexpr std::uint8_t kTypeAsicRegister = 0xB0;
constexpr std::uint8_t kTypeListAndInformation = 0xC1;

// Nine 16-bit matrix entries, each sent high byte first, make the 18 bytes.
constexpr std::size_t kColorMatrixLength = 18;
constexpr std::size_t kAppListLength = 4;
constexpr std::uint16_t kAppListValue = 0;
constexpr std::uint16_t kAppListData = 1;
constexpr std::uint16_t kAppListKey = 2;
constexpr std::uint8_t kAppListCountQualifier = 0;
constexpr std::uint8_t kDebugLogRegion = 8;
constexpr std::uint8_t kDebugLogPresent = 0x08;
// The flash information reply must hold at least 18 bytes (offset 14 plus four) before the log's
// size is written into it.
constexpr std::size_t kDebugLogSizeOffset = 14;  // the size field of region 4
constexpr std::size_t kPrintableAreaLength = 12;
constexpr std::size_t kPrintableAreaAddress = 0x260;

constexpr Sense kInvalidParameterList{sense_key::kIllegalRequest, 0x26, 0x00};

// Reads a big-endian 16-bit value; the caller keeps at + 1 inside the span. For example, bytes
// 0x04 0x00 give 0x0400.
std::uint16_t word(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

}  // namespace

void installServiceCommands(DeviceModel& device) {
    // The defaults are set when the commands are installed, so they overwrite any matrix the
    // service state held before.
    ServiceState& defaults = device.state().service;
    // The identity matrix: 1.0 is 0x0400.
    defaults.colorMatrix = {0x0400, 0, 0, 0, 0x0400, 0, 0, 0, 0x0400};

    // The reply carries each of the matrix entries high byte first, so the identity matrix reads
    // 04 00 00 00 00 00 00 00 04 00 and so on.
    device.onRead(kTypeColorMatrix, [&device](const CommandBlock&) {
        std::vector<std::uint8_t> words;
        for (const std::uint16_t value : device.state().service.colorMatrix) {
            words.push_back(static_cast<std::uint8_t>(value >> 8));
            words.push_back(static_cast<std::uint8_t>(value));
        }
        return Reply::good(std::move(words));
    });

    device.onSend(kTypeColorMatrix,
                  [&device](const CommandBlock&, std::span<const std::uint8_t> data) {
                      // The length is checked before any entry is written, so a list of the wrong
                      // size leaves the whole matrix unchanged.
                      if (data.size() != kColorMatrixLength) {
                          return Reply::check(kInvalidParameterList);
                      }
                      auto& matrix = device.state().service.colorMatrix;
                      for (std::size_t i = 0; i < matrix.size(); ++i) {
                          matrix[i] = word(data, 2 * i);
                      }
                      return Reply::good();
                  });

    // Writes: address (most significant byte first) and value. Reads: the address in bytes 4
    // and 5 of the block, high byte first.
    device.onSend(kTypeAsicRegister,
                  [&device](const CommandBlock& block, std::span<const std::uint8_t> data) {
                      // A write needs the block's word at bytes 4 and 5 to be zero and exactly
                      // three data bytes. The first two bytes give the register address and the
                      // third gives the value.
                      if (block.word45() != 0 || data.size() != 3) {
                          return Reply::check(kInvalidParameterList);
                      }
                      device.state().service.asicRegisters[word(data, 0)] = data[2];
                      return Reply::good();
                  });
    device.onRead(kTypeAsicRegister, [&device](const CommandBlock& block) {
        return Reply::good({device.state().service.asicRegisters[block.word45()]});
    });

    device.onRead(kTypeListAndInformation, [&device](const CommandBlock& block) {
        // Only the count qualifier is answered; any other qualifier is refused as an invalid
        // field.
        if (block.bytes[3] != kAppListCountQualifier) {
            return Reply::check(Sense::invalidFieldInBlock());
        }
        // The count grows by one for each data block taken, and only its low 16 bits are sent,
        // followed by two zero bytes.
        const std::uint16_t count = device.state().service.appListCount;
        return Reply::good(
            {static_cast<std::uint8_t>(count >> 8), static_cast<std::uint8_t>(count), 0, 0});
    });

    // The list is taken after the key the firmware expects; each data block taken counts.
    device.onSend(kTypeListAndInformation, [&device](const CommandBlock& block,
                                                     std::span<const std::uint8_t> data) {
        ServiceState& service = device.state().service;
        switch (block.word45()) {
            case kAppListValue:
                if (data.size() != kAppListLength) {
                    return Reply::check(kInvalidParameterList);
                }
                // Only the most recent values are kept, up to the recorder's capacity; when it is
                // full, the oldest value is dropped first.
                if (service.appListValues.size() >= kRecorderCapacity) {
                    service.appListValues.erase(service.appListValues.begin());
                }
                service.appListValues.push_back(word(data, 0));
                return Reply::good();
            case kAppListData:
                // Each data block of any length replaces the previous one, and it is counted even
                // if no key was accepted before it.
                service.appListData.assign(data.begin(), data.end());
                ++service.appListCount;
                return Reply::good();
            case kAppListKey: {
                // The whole of the sent data is compared with the first four bytes of the build's
                // key, so data of any other length is always refused.
                const std::string_view expected(mfp::build::kAppListKey, kAppListLength);
                const std::string_view sent(reinterpret_cast<const char*>(data.data()),
                                            data.size());
                if (sent != expected) {
                    ++service.keysRefused;
                    return Reply::check(kInvalidParameterList);
                }
                ++service.keysAccepted;
                return Reply::good();
            }
            default:
                return Reply::check(Sense::invalidFieldInBlock());
        }
    });

    // The debug log: announced by bit 3 of the flash information's second byte and the size
    // field of region 4, read as flash region 8.
    auto flashInfo = device.readHandler(kTypeFlashInfo);
    // The new handler wraps whatever flash information handler was installed before. Without one,
    // it starts from 40 zero bytes.
    device.onRead(kTypeFlashInfo, [&device, flashInfo](const CommandBlock& block) {
        Reply reply = flashInfo ? flashInfo(block) : Reply::good(std::vector<std::uint8_t>(40, 0));
        const ServiceState& service = device.state().service;
        const auto& log = service.debugLog;
        // A check condition or an empty log leaves the earlier reply untouched.
        if (!reply.checkCondition && !log.empty() && reply.data.size() >= kDebugLogSizeOffset + 4) {
            reply.data[1] |= kDebugLogPresent;
            // A non-zero reported length takes the place of the log's true size. For example, a
            // 300-byte log with no reported length writes 00 00 01 2C at bytes 14 to 17.
            const auto size = service.debugLogReportedLength != 0
                                  ? service.debugLogReportedLength
                                  : static_cast<std::uint32_t>(log.size());
            for (std::size_t b = 0; b < 4; ++b) {
                reply.data[kDebugLogSizeOffset + b] =
                    static_cast<std::uint8_t>(size >> (24 - 8 * b));
            }
        }
        return reply;
    });
    auto regionRead = device.readHandler(kTypeRegionData);
    // Region 8 is served from the log only while the log has bytes. Every other read goes to the
    // earlier handler, or is refused when there was none.
    device.onRead(kTypeRegionData, [&device, regionRead](const CommandBlock& block) {
        const auto& log = device.state().service.debugLog;
        if (block.bytes[3] == kDebugLogRegion && !log.empty()) {
            return Reply::good(log);
        }
        return regionRead ? regionRead(block) : Reply::check(Sense::invalidFieldInBlock());
    });

    // Models that are not found, and models outside family B, return here, so the printable area
    // send is not installed for them.
    const ModelEntry* model = findModel(device.state().descriptor.productId);
    if (model == nullptr || model->family != ModelFamily::B) {
        return;
    }
    device.onSend(
        kTypePrintableArea, [&device](const CommandBlock&, std::span<const std::uint8_t> data) {
            if (data.size() != kPrintableAreaLength) {
                return Reply::check(kInvalidParameterList);
            }
            DeviceState& state = device.state();
            // All twelve bytes are kept in the service state, including the four that never reach
            // NVRAM.
            std::copy(data.begin(), data.end(), state.service.printableArea.begin());
            // The device keeps the four values in NVRAM with the middle two
            // exchanged; the four extra bytes are not kept.
            constexpr std::size_t kOrder[4] = {0, 2, 1, 3};
            // Words w0 w1 w2 w3 of the data are stored at 0x260 in the order w0 w2 w1 w3, each
            // high byte first.
            for (std::size_t i = 0; i < 4; ++i) {
                state.nvram.bytes[kPrintableAreaAddress + 2 * i] = data[2 * kOrder[i]];
                state.nvram.bytes[kPrintableAreaAddress + 2 * i + 1] = data[2 * kOrder[i] + 1];
            }
            return Reply::good();
        });
}

}  // namespace mfp::sim
