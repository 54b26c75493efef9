// The simulated device's operator panel: power-save time and paper feed; the panel parameters
// and the LCD text kept in flash; the LCD information; and for the second family the panel
// information, the two LCD lines and a recorder of the button ids and panel keys it receives.
// The lamp, the accessories and the feeder status belong to the scanner (commands_scan.cpp).
#include <algorithm>

#include "sim/command_sets.h"
#include "sim/device_model.h"
#include "sim/model_table.h"

namespace mfp::sim {

namespace {

constexpr std::uint8_t kTypeRegionData = 0x6B;
constexpr std::uint8_t kTypePanelInformation = 0x6D;
constexpr std::uint8_t kTypePanelText = 0x6E;
constexpr std::uint8_t kTypeFlashWrite = 0x86;
constexpr std::uint8_t kTypePowerSave = 0xA2;
constexpr std::uint8_t kTypeListAndInformation = 0xC1;

constexpr std::uint8_t kPanelAreaRegion = 2;
constexpr std::uint16_t kPanelWriteRegion = 0;
constexpr std::uint8_t kLcdInformationQualifier = 1;
constexpr std::uint8_t kPanelTextQualifier = 1;
constexpr std::uint8_t kButtonIdQualifier = 3;   // byte 3
constexpr std::uint16_t kPanelKeyQualifier = 3;  // bytes 4-5
constexpr std::size_t kMaximumLcdText = 80;
constexpr std::uint8_t kKeepParameter = 0xFF;
constexpr std::size_t kSecondLineOffset = 17;
constexpr std::size_t kLcdTextLengthValue = 1;

// Parameter lists the device does not take: a wrong length or a text longer than it holds.
constexpr Sense kInvalidParameterList{sense_key::kIllegalRequest, 0x26, 0x00};

template <typename Value>
void record(std::vector<Value>& recorder, Value value) {
    if (recorder.size() >= kRecorderCapacity) {
        recorder.erase(recorder.begin());
    }
    recorder.push_back(value);
}

std::uint16_t panelValue(const PanelState& panel, std::size_t n) {
    return static_cast<std::uint16_t>(panel.panelInformation[2 + 2 * n] << 8 |
                                      panel.panelInformation[3 + 2 * n]);
}

void setPanelValue(PanelState& panel, std::size_t n, std::uint16_t value) {
    panel.panelInformation[2 + 2 * n] = static_cast<std::uint8_t>(value >> 8);
    panel.panelInformation[3 + 2 * n] = static_cast<std::uint8_t>(value);
}

// The area the panel read takes in one piece: region 1's size of parameter bytes (parameters 2,
// 1 and 0 first), then region 2's size of text bytes (the LCD text, zero-filled).
std::vector<std::uint8_t> panelArea(const DeviceState& state) {
    const std::size_t parameterBytes = state.flash.reportedSizes[0];
    const std::size_t textBytes = state.flash.reportedSizes[1];
    std::vector<std::uint8_t> area(parameterBytes + textBytes, 0);
    const auto& parameters = state.panel.parameters;
    const std::uint8_t inOrder[3] = {parameters[2], parameters[1], parameters[0]};
    std::copy_n(inOrder, std::min<std::size_t>(3, parameterBytes), area.begin());
    const auto& text = state.panel.lcdText;
    std::copy_n(text.begin(), std::min(text.size(), textBytes),
                area.begin() + static_cast<std::ptrdiff_t>(parameterBytes));
    return area;
}

// Bytes 0-2: parameters 2, 1 and 0, 0xFF leaving one as it is; then optionally the text length
// and the text.
Reply panelWrite(PanelState& panel, std::span<const std::uint8_t> data) {
    if (data.size() < 3) {
        return Reply::check(kInvalidParameterList);
    }
    if (data.size() > 3) {
        const std::size_t length = data[3];
        if (length > kMaximumLcdText || data.size() != 4 + length) {
            return Reply::check(kInvalidParameterList);
        }
    }
    for (std::size_t byte = 0; byte < 3; ++byte) {
        if (data[byte] != kKeepParameter) {
            panel.parameters[2 - byte] = data[byte];
        }
    }
    if (data.size() > 3) {
        panel.lcdText.assign(data.begin() + 4, data.end());
    }
    return Reply::good();
}

std::vector<std::uint8_t> lcdLinesText(const PanelState& panel) {
    std::vector<std::uint8_t> text(panelValue(panel, kLcdTextLengthValue), 0);
    for (std::size_t line = 0; line < panel.lcdLines.size(); ++line) {
        const std::size_t at = line * kSecondLineOffset;
        const std::string& characters = panel.lcdLines[line];
        for (std::size_t i = 0; i < std::min(characters.size(), kLcdLineLength); ++i) {
            if (at + i < text.size()) {
                text[at + i] = static_cast<std::uint8_t>(characters[i]);
            }
        }
    }
    return text;
}

void setDefaults(DeviceState& state, bool secondFamily) {
    PanelState& panel = state.panel;
    // Two lines of 16 characters, 128 x 32 dots, backlight on.
    panel.lcdInformation = {2, 16, 0x00, 0x80, 0x00, 0x20, 1, 0};
    if (secondFamily) {
        setPanelValue(panel, 0, 2);                                        // lines
        setPanelValue(panel, kLcdTextLengthValue, 2 * kSecondLineOffset);  // text length
        setPanelValue(panel, 2, kLcdLineLength);                           // characters per line
        panel.lcdLines = {"Ready", "Copies: 1"};
    }
}

}  // namespace

void installPanelCommands(DeviceModel& device) {
    const ModelEntry* model = findModel(device.state().descriptor.productId);
    const bool secondFamily = model != nullptr && model->family == ModelFamily::B;
    setDefaults(device.state(), secondFamily);

    device.onSend(
        kTypePowerSave, [&device](const CommandBlock&, std::span<const std::uint8_t> data) {
            if (data.size() != 2) {
                return Reply::check(kInvalidParameterList);
            }
            device.state().panel.powerSaveTime = static_cast<std::uint16_t>(data[0] << 8 | data[1]);
            return Reply::good();
        });

    device.onCommand(opcode::kPaperFeed, [&device](const CommandBlock&) {
        ++device.state().panel.paperFeeds;
        return Reply::good();
    });

    // The panel write is the flash write to region 0; every other region is the flash set's.
    auto flashWrite = device.sendHandler(kTypeFlashWrite);
    device.onSend(kTypeFlashWrite, [&device, flashWrite](const CommandBlock& block,
                                                         std::span<const std::uint8_t> data) {
        if (block.word45() == kPanelWriteRegion) {
            return panelWrite(device.state().panel, data);
        }
        return flashWrite ? flashWrite(block, data) : Reply::check(Sense::invalidFieldInBlock());
    });

    // The panel read asks region 2 for the sizes of regions 1 and 2 together.
    auto regionRead = device.readHandler(kTypeRegionData);
    device.onRead(kTypeRegionData, [&device, regionRead](const CommandBlock& block) {
        const DeviceState& state = device.state();
        const std::uint64_t areaLength =
            std::uint64_t{state.flash.reportedSizes[0]} + state.flash.reportedSizes[1];
        if (block.bytes[3] == kPanelAreaRegion && block.length24() == areaLength) {
            return Reply::good(panelArea(state));
        }
        return regionRead ? regionRead(block) : Reply::check(Sense::invalidFieldInBlock());
    });

    auto listRead = device.readHandler(kTypeListAndInformation);
    device.onRead(kTypeListAndInformation, [&device, listRead](const CommandBlock& block) {
        if (block.bytes[3] == kLcdInformationQualifier) {
            const auto& information = device.state().panel.lcdInformation;
            return Reply::good({information.begin(), information.end()});
        }
        return listRead ? listRead(block) : Reply::check(Sense::invalidFieldInBlock());
    });

    if (!secondFamily) {
        return;
    }

    device.onRead(kTypePanelInformation, [&device](const CommandBlock&) {
        PanelState& panel = device.state().panel;
        ++panel.panelInformationReads;
        return Reply::good({panel.panelInformation.begin(), panel.panelInformation.end()});
    });

    device.onRead(kTypePanelText, [&device](const CommandBlock& block) {
        if (block.bytes[3] != kPanelTextQualifier) {
            return Reply::check(Sense::invalidFieldInBlock());
        }
        return Reply::good(lcdLinesText(device.state().panel));
    });

    device.onSend(kTypePanelText,
                  [&device](const CommandBlock& block, std::span<const std::uint8_t> data) {
                      if (data.size() != 2) {
                          return Reply::check(kInvalidParameterList);
                      }
                      const auto value = static_cast<std::uint16_t>(data[0] << 8 | data[1]);
                      PanelState& panel = device.state().panel;
                      if (block.bytes[3] == kButtonIdQualifier && block.word45() == 0) {
                          record(panel.buttonIds, value);
                          return Reply::good();
                      }
                      if (block.bytes[3] == 0 && block.word45() == kPanelKeyQualifier) {
                          record(panel.keys, value);
                          return Reply::good();
                      }
                      return Reply::check(Sense::invalidFieldInBlock());
                  });
}

}  // namespace mfp::sim
