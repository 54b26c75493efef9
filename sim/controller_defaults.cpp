// Factory values of the controller's user settings and identity data.
#include "sim/controller_defaults.h"

#include "sim/user_settings_layout.h"

namespace mfp::sim {

namespace {

// Pairs a setting name with the text that writeField parses into the record. Every name must be
// one findUserSettingField finds, because apply dereferences its result.
struct FactoryValue {
    const char* field;
    const char* value;
};

// Codes as the settings record holds them (indexes of the value lists).
constexpr FactoryValue kCommonValues[] = {
    {"Language", "0"},   {"PaperSize", "2"}, {"Sleep", "2"},         {"CopyMode", "2"},
    {"Density", "3"},    {"Zoom", "0"},      {"Collate", "0"},       {"TonerSave", "0"},
    {"BgRemoveText", "0"}, {"BgRemoveMixed", "0"}, {"MediaType", "0"}, {"DrumControl", "0"},
};

// Written only for product 0x0336 and after kCommonValues, so a name in both tables would end up
// with this table's value.
constexpr FactoryValue kFaxValues[] = {
    {"Year", "2007"},         {"Month", "1"},          {"Day", "1"},
    {"Hours", "0"},           {"Minutes", "0"},        {"Seconds", "0"},
    {"TonePulse", "0"},       {"NoOfRing", "3"},       {"RxMode", "0"},
    {"Header", "1"},          {"DefRes", "0"},         {"DefBright", "1"},
    {"SPKRVolume", "2"},      {"TxReport", "2"},       {"RedialCount", "3"},
    {"RedialInterval", "2"},  {"Footer", "0"},         {"ForwardTx", "0"},
    {"ForwardTxLocalPrint", "0"}, {"PSTN_PBX", "0"},   {"ECM", "1"},
    {"TxSpeed", "0"},         {"RxSpeed", "0"},        {"SpeedDisplay", "0"},
    {"CodecDisable", "0"},    {"ProtocolReport", "0"}, {"DRDPattern", "0"},
    {"BlockBlank", "0"},      {"CountrySelect", "0"},  {"TxLevel", "9"},
    {"DialToneDetect", "1"},  {"ConnectTime", "1"},    {"EQLMode", "0"},
    {"Pulsetype", "1"},
};

// Writes into factorySettings only; userSettings receives the result when factoryController copies
// it.
void apply(ControllerState& state, const FactoryValue& value) {
    writeField(state.factorySettings, *findUserSettingField(value.field), value.value);
}

}  // namespace

bool hasSettingsChannel(std::uint16_t productId) {
    return productId == 0x0335 || productId == 0x0336;
}

// A product without the channel gets the state returned as constructed, with present false and
// none of the values below.
ControllerState factoryController(std::uint16_t productId) {
    ControllerState state;
    state.present = hasSettingsChannel(productId);
    if (!state.present) {
        return state;
    }
    for (const FactoryValue& value : kCommonValues) {
        apply(state, value);
    }
    if (productId == 0x0336) {
        for (const FactoryValue& value : kFaxValues) {
            apply(state, value);
        }
    }
    // Copied after every factory value is written, so the live record starts equal to the factory
    // one, and a firmware install that resets it restores the same bytes.
    state.userSettings = state.factorySettings;
    state.engineVersion = "ENG 2.10";
    state.serialNumber = "HX55000001";
    state.pageCounter = 1250;
    // Each byte is 0xA0 plus its index, wrapping past 0xFF: index 0 holds 0xA0, index 0x5F holds
    // 0xFF and index 0x60 holds 0x00.
    for (std::size_t i = 0; i < state.nvramImage.size(); ++i) {
        state.nvramImage[i] = static_cast<std::uint8_t>(0xA0 + i);
    }
    // Each parameter is three times its index, modulo 256: index 10 holds 30, and index 86 holds
    // 258 - 256 = 2.
    for (std::size_t i = 0; i < state.engineParameters.size(); ++i) {
        state.engineParameters[i] = static_cast<std::uint8_t>(i * 3);
    }
    return state;
}

}  // namespace mfp::sim
