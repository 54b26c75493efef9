// Sections, keys, value lists and number tables of the settings file.
#include "settings/settings_file_format.h"

#include <array>

#include "platform/ini_file.h"

namespace orvella {

namespace {

using Names = std::string_view;

// 20 entries: the last position repeats "SimplifiedChinese", whose import code is 128.
constexpr Names kLanguages[] = {
    "English", "German",  "French",    "Italian",   "Spanish",    "Dutch",      "Danish",
    "Swedish", "Norwegian", "Polish",  "Czech",     "Hungarian",  "Finnish",    "Russian",
    "Lithuanian", "Greek", "Turkish",  "Portuguese", "PortugueseBrazil", "SimplifiedChinese"};
// Each list maps a record code to the word at that position: export writes the word for the code,
// and import finds the word ignoring ASCII case and stores its position, so "A4" is code 6 and a
// word not in the list is code 0.
constexpr Names kPaperSizes[] = {"Legal", "OfficioII", "Letter",  "Executive", "Statement",
                                 "Folio", "A4",        "B5JIS",   "A5",        "B6",
                                 "A6",    "B5ISO",     "C5",      "Com10",     "DL",
                                 "Com9",  "Monarch",   "Com6",    "16K"};
constexpr Names kMediaTypes[] = {"PLAIN",    "TRANSP", "PREPRINT", "LABELS",   "BOND",
                                 "RECYCLED", "VELLUM", "ROUGH",    "LETTERHD", "COLOR",
                                 "PREPUNCH", "ENVELOPE", "CARDSTOCK", "THICK", "HIGHQLT",
                                 "CUSTOM"};
constexpr Names kCopyModes[] = {"Text", "Photo", "Mixed"};
// Zoom values below 25 name an entry here; anything else is a percentage, and import clamps it to
// 25-400.
constexpr Names kZoomNames[] = {"Original", "FitToPaper", "LTRToSTM", "A4toA5", "STMToLTR",
                                "A5ToA4"};
constexpr Names kOffOn[] = {"Off", "On"};
constexpr Names kTonePulse[] = {"Tone", "10PPS", "20PPS"};
constexpr Names kRxModes[] = {"Auto", "Fax", "DRD", "Manual"};
constexpr Names kResolutions[] = {"STD", "FINE", "S-FINE", "Photo"};
constexpr Names kBrightness[] = {"Dark", "Normal", "Light"};
constexpr Names kVolumes[] = {"Off", "Low", "Mid", "High"};
constexpr Names kOffOnError[] = {"Off", "On", "Error"};
constexpr Names kRedialIntervals[] = {"10s", "30s", "1min", "2min", "3min"};
constexpr Names kLines[] = {"PSTN", "PBX"};
// Transmit and receive speeds differ in length (14 against 12), so one word has different codes:
// "9.6" is code 10 here and 9 in kRxSpeeds.
constexpr Names kTxSpeeds[] = {"33.6", "31.2", "28.8", "26.4", "24.0", "21.6", "19.2",
                               "16.8", "14.4", "12",   "9.6",  "7.2",  "4.8",  "2.4"};
constexpr Names kRxSpeeds[] = {"33.6", "31.2", "28.8", "26.4", "24.0", "21.6",
                               "19.2", "16.8", "14.4", "9.6",  "4.8",  "2.4"};
constexpr Names kCodecs[] = {"Off", "MMR", "MR"};
constexpr Names kRingPatterns[] = {"Off", "NormalRing", "DoubleRing", "S-S-L", "S-L-S", "NZ"};
// Export writes code 1 as "Japan", but import turns "Japan" into 0, the code of "NorthAmerica".
constexpr Names kCountries[] = {
    "NorthAmerica", "Japan",      "China",     "Taiwan",   "Europe",      "Korea",
    "SouthAmerica", "SouthAfrica", "SaudiArabia", "MiddleEast", "Peru",   "Malaysia",
    "Singapore",    "Thailand",   "Philippines", "Australia", "Turkey",   "HongKong",
    "Indonesia",    "CountryA",   "NewZealand"};
constexpr Names kConnectTimes[] = {"30sec", "60sec", "70sec", "80sec", "90sec"};
constexpr Names kEqualizer[] = {"0", "1.8", "3.6", "7.2"};
constexpr Names kPulseTypes[] = {"Off", "33/67", "40/60"};

// Number tables store a position rather than the number: Sleep 30 is code 3 and Density 5 is code
// 4. A number not in the table, or 0, imports as code 0.
constexpr std::int32_t kSleepMinutes[] = {0, 5, 15, 30, 60, 120};
constexpr std::int32_t kDrumControl[] = {0, 90, 155};
constexpr std::int32_t kDensities[] = {1, 2, 3, 4, 5, 6, 7};
constexpr std::int32_t kRings[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
constexpr std::int32_t kRedialCounts[] = {0, 1, 2, 3, 4, 5, 6};
// The file holds the signed level, so "-3" imports as code 3 and code 3 exports as -3.
constexpr std::int32_t kTxLevels[] = {0,  -1, -2,  -3,  -4,  -5,  -6,  -7,
                                      -8, -9, -10, -11, -12, -13, -14, -15};

// A list key has no number table and no text length; `kind` tells the Language, Country and Zoom
// lists apart from plain ones.
constexpr SettingsKey list(Names section, Names key, std::size_t offset,
                           std::span<const Names> values, Names importDefault,
                           KeyKind kind = KeyKind::List) {
    return {section, key, kind, offset, values, {}, importDefault, 0};
}

// Import reads Number keys with readInt and its own default of 0, so this "0" only mirrors that
// default.
constexpr SettingsKey number(Names section, Names key, std::size_t offset,
                             std::span<const std::int32_t> numbers) {
    return {section, key, KeyKind::Number, offset, {}, numbers, "0", 0};
}

// The key takes `length` bytes from `offset`. Each text here leaves a byte before the next key:
// HeaderName spans 21-40 with byte 41 free, HeaderNumber 42-81, and ForwardTxNo 95-134.
constexpr SettingsKey text(Names section, Names key, std::size_t offset, std::size_t length,
                           Names importDefault) {
    return {section, key, KeyKind::Text, offset, {}, {}, importDefault, length};
}

// The table is not in offset order. Zoom is 16 bits at 5-6, so these keys fill bytes 0-12 without
// overlap, and the order of import does not change the record.
const SettingsKey kCommonKeys[] = {
    list("Common", "Language", 0, kLanguages, "English", KeyKind::Language),
    list("Common", "PaperSize", 1, kPaperSizes, "Letter"),
    number("Common", "Sleep", 2, kSleepMinutes),
    list("Common", "MediaType", 11, kMediaTypes, "CUSTOM"),
    number("Common", "DrumControl", 12, kDrumControl),
    list("Copy", "CopyMode", 3, kCopyModes, "Text"),
    number("Copy", "Density", 4, kDensities),
    list("Copy", "Zoom", 5, kZoomNames, "Original", KeyKind::Zoom),
    list("Copy", "Collate", 7, kOffOn, "Off"),
    list("Copy", "TonerSave", 8, kOffOn, "Off"),
    list("Copy", "BgRemoveText", 9, kOffOn, "Off"),
    list("Copy", "BgRemoveMixed", 10, kOffOn, "Off"),
};

// Some import defaults name no entry of their list ("Normal", "30sec" for EQLMode); a missing
// key then gives code 0 like any value that matches nothing.
const SettingsKey kFaxKeys[] = {
    {"Fax", "Date", KeyKind::Date, 14, {}, {}, "0000/00/00", 0},
    {"Fax", "Time", KeyKind::Time, 18, {}, {}, "17:17:17", 0},
    text("Fax", "HeaderName", 21, 20, "null"),
    text("Fax", "HeaderNumber", 42, 40, "0"),
    list("Fax", "TonePulse", 83, kTonePulse, "Normal"),
    number("Fax", "NoOfRing", 84, kRings),
    list("Fax", "RxMode", 85, kRxModes, "Normal"),
    list("Fax", "Header", 86, kOffOn, "Normal"),
    list("Fax", "DefRes", 87, kResolutions, "Normal"),
    list("Fax", "DefBright", 88, kBrightness, "Normal"),
    list("Fax", "SPKRVolume", 89, kVolumes, "Off"),
    list("Fax", "TxReport", 90, kOffOnError, "Off"),
    number("Fax", "RedialCount", 91, kRedialCounts),
    list("Fax", "RedialInterval", 92, kRedialIntervals, "10s"),
    list("Fax", "Footer", 93, kOffOn, "Off"),
    list("Fax", "ForwardTx", 94, kOffOn, "Off"),
    text("Fax", "ForwardTxNo", 95, 40, "null"),
    list("Fax", "ForwardTxLocalPrint", 136, kOffOn, "Off"),
    list("Fax", "PSTN_PBX", 137, kLines, "PSTN"),
    list("FaxMaintenamce", "ECM", 169, kOffOn, "Off"),
    list("FaxMaintenamce", "TxSpeed", 170, kTxSpeeds, "33.6"),
    list("FaxMaintenamce", "RxSpeed", 171, kRxSpeeds, "33.6"),
    list("FaxMaintenamce", "SpeedDisplay", 172, kOffOn, "Off"),
    list("FaxMaintenamce", "CodecDisable", 173, kCodecs, "Off"),
    list("FaxMaintenamce", "ProtocolReport", 174, kOffOnError, "Off"),
    list("FaxMaintenamce", "DRDPattern", 175, kRingPatterns, "Off"),
    list("PhoneBook", "BlockBlank", 208, kOffOn, "Off"),
    list("FaxService", "CountrySelect", 209, kCountries, "Taiwan", KeyKind::Country),
    number("FaxService", "TxLevel", 210, kTxLevels),
    list("FaxService", "DialToneDetect", 211, kOffOn, "Off"),
    list("FaxService", "ConnectTime", 212, kConnectTimes, "30sec"),
    list("FaxService", "EQLMode", 213, kEqualizer, "30sec"),
    list("FaxService", "Pulsetype", 214, kPulseTypes, "Off"),
};

}  // namespace

// The spans refer to the static tables, so they stay valid for the whole program; export and
// import walk them in table order.
std::span<const SettingsKey> commonKeys() { return kCommonKeys; }
std::span<const SettingsKey> faxKeys() { return kFaxKeys; }

// Only whether each section and key is found counts, not whether its value matches a list.
bool HoldsSettings(const mfp::platform::ini::Document& document, bool withFax) {
    const auto holdsOne = [&](std::span<const SettingsKey> keys) {
        for (const SettingsKey& key : keys) {
            if (document.value(key.section, key.key)) {
                return true;
            }
        }
        return false;
    };
    // The fax keys are only searched with `withFax`, so a file that holds only fax keys fails the
    // check for a model without fax.
    return holdsOne(commonKeys()) || (withFax && holdsOne(faxKeys()));
}

}  // namespace orvella
