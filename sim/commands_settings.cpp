// The controller's settings channel of the simulated fax models: identity data, counters, the
// user settings record and the service values. A firmware install brings the user settings and
// the toner install mode back to their factory values.
#include <algorithm>

#include "sim/command_sets.h"
#include "sim/device_model.h"

namespace mfp::sim {

namespace {

// The first line of code in every file here has no number, so no file gets an overview; this
// constant is the first line that can take a comment.
constexpr std::uint8_t kReadSerialNumber = 0x50;
constexpr std::uint8_t kReadEngineVersion = 0x51;
constexpr std::uint8_t kReadPageCounter = 0x53;
constexpr std::uint8_t kReadTonerInstallMode = 0x54;
constexpr std::uint8_t kReadNvramImage = 0x55;
constexpr std::uint8_t kReadEngineParameters = 0x56;
constexpr std::uint8_t kReadUserSettings = 0x57;

constexpr std::uint8_t kSendNvramBlock = 0x51;
constexpr std::uint8_t kSendPtst = 0x52;
constexpr std::uint8_t kSendDnre = 0x53;
constexpr std::uint8_t kSendTnre = 0x54;
constexpr std::uint8_t kSendEgre = 0x55;
constexpr std::uint8_t kSendLfre = 0x56;
constexpr std::uint8_t kSendSerialNumber = 0x57;
constexpr std::uint8_t kSendEngineParameter = 0x58;
constexpr std::uint8_t kSendControllerReset = 0x59;
constexpr std::uint8_t kSendUserSettings = 0x5A;
constexpr std::uint8_t kSendReportPrint = 0x5B;
constexpr std::uint8_t kSendFaxServiceTest = 0x5C;

constexpr std::size_t kSerialNumberLength = 10;
constexpr std::size_t kEngineVersionLength = 16;

// Returns exactly `length` bytes: the text's first bytes, then zeros. A 4-character serial such as
// "ABCD" read through kSerialNumberLength comes back as those 4 bytes followed by 6 zero bytes,
// and a longer text is cut off at `length`.
std::vector<std::uint8_t> fixedText(const std::string& text, std::size_t length) {
    std::vector<std::uint8_t> bytes(length, 0);
    std::copy_n(text.begin(), std::min(text.size(), length), bytes.begin());
    return bytes;
}

// Assembles up to four bytes, least significant first, so {0x01, 0x02, 0x03, 0x04} gives
// 0x04030201. Missing bytes count as zero and bytes past the fourth are ignored.
std::uint32_t littleEndian32(std::span<const std::uint8_t> data) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4 && i < data.size(); ++i) {
        value |= static_cast<std::uint32_t>(data[i]) << (8 * i);
    }
    return value;
}

}  // namespace

void installSettingsCommands(DeviceModel& device) {
    // Marks the model as having a settings channel; the control commands refuse to show or change
    // settings while this flag is false.
    device.withState([](DeviceState& state) { state.controller.present = true; });
    // Looks the controller state up again on each call instead of holding a reference to it. It
    // captures `device` by reference, so the DeviceModel must outlive every handler installed
    // below.
    auto controller = [&device]() -> ControllerState& { return device.state().controller; };

    // Only userSettings and tonerInstallMode are reset. The serial number, page counter, NVRAM
    // image, engine parameters and send log keep their values through any install.
    device.onFirmwareInstalled([controller](const FirmwareInstall& install) {
        if (install.keepsUserSettings) {
            return;
        }
        ControllerState& state = controller();
        state.userSettings = state.factorySettings;
        state.tonerInstallMode = state.factoryTonerInstallMode;
    });

    device.onRead(kReadSerialNumber, [controller](const CommandBlock&) {
        return Reply::good(fixedText(controller().serialNumber, kSerialNumberLength));
    });
    device.onRead(kReadEngineVersion, [controller](const CommandBlock&) {
        return Reply::good(fixedText(controller().engineVersion, kEngineVersionLength));
    });
    device.onRead(kReadPageCounter, [controller](const CommandBlock&) {
        const std::uint32_t counter = controller().pageCounter;
        // Sent most significant byte first, so the factory count 1250 (0x04E2) reads back as 00 00
        // 04 E2.
        return Reply::good({std::uint8_t(counter >> 24), std::uint8_t(counter >> 16),
                            std::uint8_t(counter >> 8), std::uint8_t(counter)});
    });
    device.onRead(kReadTonerInstallMode, [controller](const CommandBlock&) {
        // The reply is a single byte, although kSendTnre receives the mode as four bytes.
        return Reply::good({controller().tonerInstallMode});
    });
    // The NVRAM image, engine parameters and user settings are copied out whole, so each reply is
    // as long as the stored array.
    device.onRead(kReadNvramImage, [controller](const CommandBlock&) {
        const auto& image = controller().nvramImage;
        return Reply::good({image.begin(), image.end()});
    });
    device.onRead(kReadEngineParameters, [controller](const CommandBlock&) {
        const auto& parameters = controller().engineParameters;
        return Reply::good({parameters.begin(), parameters.end()});
    });
    device.onRead(kReadUserSettings, [controller](const CommandBlock&) {
        const auto& record = controller().userSettings;
        return Reply::good({record.begin(), record.end()});
    });

    // Every send is recorded; some also change what the controller reports.
    auto onSend = [&device, controller](std::uint8_t code, auto effect) {
        // The log entry is made before `effect` runs, so a send that the effect rejects with a
        // check condition still shows in the log.
        device.onSend(code, [controller, code, effect](const CommandBlock& block,
                                                       std::span<const std::uint8_t> data) {
            ControllerState& state = controller();
            // The newest sends, each with its first bytes: a long-running simulator stays
            // the size it was.
            if (state.sends.size() >= ControllerState::kSendsKept) {
                // Dropping the front entry keeps the log in arrival order, oldest first, and never
                // longer than kSendsKept.
                state.sends.erase(state.sends.begin());
            }
            // Only the logged copy is cut to kSendBytesKept; `effect` still receives the whole
            // data.
            const auto kept = data.first(std::min(data.size(), ControllerState::kSendBytesKept));
            // The command block's word45 is kept as the send's parameter, which the `controller`
            // control command prints.
            state.sends.push_back({code, block.word45(), {kept.begin(), kept.end()}});
            return effect(state, block, data);
        });
    };
    auto recordOnly = [](ControllerState&, const CommandBlock&, std::span<const std::uint8_t>) {
        return Reply::good();
    };
    // Checks only the length; the four bytes themselves are kept nowhere except in the send log.
    auto fourBytes = [](ControllerState&, const CommandBlock&, std::span<const std::uint8_t> data) {
        return data.size() == 4 ? Reply::good() : Reply::check(Sense::parameterListLengthError());
    };

    // The send codes reuse the values of the read codes (0x51 to 0x57 appear in both sets), and
    // each set is registered through its own call.
    onSend(kSendNvramBlock, recordOnly);
    onSend(kSendPtst, recordOnly);
    onSend(kSendDnre, fourBytes);
    onSend(kSendEgre, recordOnly);
    onSend(kSendLfre, fourBytes);
    onSend(kSendControllerReset, recordOnly);
    onSend(kSendReportPrint, fourBytes);
    onSend(kSendFaxServiceTest, fourBytes);
    onSend(kSendTnre, [](ControllerState& state, const CommandBlock&,
                         std::span<const std::uint8_t> data) {
        if (data.size() != 4) {
            return Reply::check(Sense::parameterListLengthError());
        }
        // Only the lowest byte of the little-endian value is kept, so data 02 01 00 00 gives
        // 0x0102 and sets mode 0x02.
        state.tonerInstallMode = static_cast<std::uint8_t>(littleEndian32(data));
        return Reply::good();
    });
    onSend(kSendSerialNumber, [](ControllerState& state, const CommandBlock&,
                                 std::span<const std::uint8_t> data) {
        // Accepts anything from zero bytes up to kSerialNumberLength bytes; a shorter serial is
        // padded with zeros when it is read back.
        if (data.size() > kSerialNumberLength) {
            return Reply::check(Sense::parameterListLengthError());
        }
        state.serialNumber.assign(data.begin(), data.end());
        return Reply::good();
    });
    onSend(kSendEngineParameter, [](ControllerState& state, const CommandBlock& block,
                                    std::span<const std::uint8_t> data) {
        // word45 selects the parameter to change, and the data is its single new byte. An index at
        // or past kEngineParameterLength is refused before it is used to index the array.
        if (data.size() != 1 || block.word45() >= kEngineParameterLength) {
            return Reply::check(Sense::invalidFieldInBlock());
        }
        state.engineParameters[block.word45()] = data[0];
        return Reply::good();
    });
    onSend(kSendUserSettings, [](ControllerState& state, const CommandBlock&,
                                 std::span<const std::uint8_t> data) {
        // The record is replaced only as a whole; data of any other length is refused and nothing
        // is copied.
        if (data.size() != kUserSettingsRecordLength) {
            return Reply::check(Sense::parameterListLengthError());
        }
        std::copy(data.begin(), data.end(), state.userSettings.begin());
        return Reply::good();
    });
}

}  // namespace mfp::sim
