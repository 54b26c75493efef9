// The settings file: the words and numbers it holds for each code, the import's defaults and
// rules, and the two exports against the simulated controller.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

#include "settings/orvella.h"
#include "settings/settings_channel.h"
#include "settings/settings_file.h"
#include "sim/fault_plan.h"
#include "sim/user_settings_layout.h"
#include "tests/support/files_without_settings.h"
#include "tests/support/scoped_locale.h"
#include "tests/support/simulated_device_test.h"

namespace orvella {
namespace {

namespace ini = mfp::platform::ini;

// Exports a record into a fresh document and returns its text. withFax chooses the model, and with
// it whether the fax sections are written.
std::string exported(const UserSettingsRecord& record, bool withFax) {
    ini::Document document;
    ExportSettings(record, withFax, document);
    return document.text();
}

// Imports from text as the fax model unless told otherwise.
UserSettingsRecord imported(const std::string& text, bool withFax = true) {
    return ImportSettings(ini::Document(text), withFax);
}

// Reads a key back through the ini parser, which removes the quotes. An absent key reads as
// "<missing>" so it can be told apart from an empty value.
std::string value(const std::string& text, const char* section, const char* key) {
    return ini::Document(text).value(section, key).value_or("<missing>");
}

TEST(SettingsFileTest, AnAllZeroRecordExportsTheFirstEntries) {
    // Every code 0 exports the first name or number of its table, for example PaperSize 0 as Legal
    // and Language 0 as English.
    const std::string text = exported({}, true);
    const struct {
        const char* section;
        const char* key;
        const char* value;
    } expected[] = {
        {"Common", "Language", "English"}, {"Common", "PaperSize", "Legal"},
        {"Common", "Sleep", "0"},          {"Common", "MediaType", "PLAIN"},
        {"Common", "DrumControl", "0"},    {"Copy", "CopyMode", "Text"},
        {"Copy", "Density", "1"},          {"Copy", "Zoom", "Original"},
        {"Fax", "Date", "   0/ 0/ 0"},     {"Fax", "Time", " 0: 0: 0"},
        {"Fax", "NoOfRing", "1"},          {"FaxService", "TxLevel", "0"},
        {"FaxService", "CountrySelect", "NorthAmerica"},
        {"FaxMaintenamce", "TxSpeed", "33.6"},
        {"Fax", "HeaderName", ""},
    };
    for (const auto& e : expected) {
        EXPECT_EQ(value(text, e.section, e.key), e.value) << e.section << "/" << e.key;
    }
    // The padding of the formats is kept in quotes, which the reader removes.
    EXPECT_NE(text.find("Date=\"   0/ 0/ 0\""), std::string::npos) << text;
}

TEST(SettingsFileTest, SectionsAndKeysComeInTheirOrder) {
    const std::string text = exported({}, true);
    const char* order[] = {"[Common]", "Language=", "PaperSize=", "Sleep=", "MediaType=",
                           "DrumControl=", "[Copy]", "CopyMode=", "Density=", "Zoom=",
                           "Collate=", "TonerSave=", "BgRemoveText=", "BgRemoveMixed=", "[Fax]",
                           "Date=", "Time=", "HeaderName=", "[FaxMaintenamce]", "ECM=",
                           "[PhoneBook]", "BlockBlank=", "[FaxService]", "CountrySelect=",
                           "Pulsetype="};
    // Each item is searched from the position of the one before it, so an item found only earlier
    // in the text counts as out of order.
    std::size_t at = 0;
    for (const char* item : order) {
        const std::size_t found = text.find(item, at);
        ASSERT_NE(found, std::string::npos) << item << " missing or out of order in\n" << text;
        at = found;
    }
}

TEST(SettingsFileTest, TheModelWithoutFaxHasOnlyCommonAndCopy) {
    const std::string text = exported({}, false);
    EXPECT_NE(text.find("[Copy]"), std::string::npos);
    EXPECT_EQ(text.find("[Fax"), std::string::npos) << text;
    EXPECT_EQ(text.find("[PhoneBook]"), std::string::npos);

    // Fax keys in the file are not read for that model.
    const auto record = imported("[Fax]\nNoOfRing=5\nHeaderName=Acme\n", false);
    EXPECT_EQ(record[84], 0);
    EXPECT_EQ(record[21], 0);
}

TEST(SettingsFileTest, LanguageCodesAndNames) {
    UserSettingsRecord record{};
    // Codes 19 and 128 both export as SimplifiedChinese; the import gives back only 128.
    record[0] = 19;
    EXPECT_EQ(value(exported(record, false), "Common", "Language"), "SimplifiedChinese");
    record[0] = 128;
    EXPECT_EQ(value(exported(record, false), "Common", "Language"), "SimplifiedChinese");
    record[0] = 18;
    EXPECT_EQ(value(exported(record, false), "Common", "Language"), "PortugueseBrazil");

    for (const char* spelling : {"SimplifiedChinese", "simplifiedchinese", "SIMPLIFIEDchinese"}) {
        EXPECT_EQ(imported(std::string("[Common]\nLanguage=") + spelling + "\n")[0], 128)
            << spelling;
    }
    EXPECT_EQ(imported("[Common]\nLanguage=greek\n")[0], 15);
    // An unknown name imports as 0, English.
    EXPECT_EQ(imported("[Common]\nLanguage=Klingon\n")[0], 0);
}

// Names match in any ASCII case whatever the process's locale: under a Turkish locale the C
// library's case mapping does not take "I" for the upper case of "i".
class SettingsFileLocaleTest : public ::testing::TestWithParam<const char*> {};

// Runs under each listed locale and skips it when the locale is not installed. Names must match in
// any case, and decimals such as 9.6 must parse the same.
TEST_P(SettingsFileLocaleTest, NamesMatchInAnyCaseAndNumbersReadTheSame) {
    mfp::testing::ScopedLocale locale(GetParam());
    MFP_SKIP_WITHOUT_LOCALE(locale, GetParam());
    const auto record = imported(
        "[Common]\nLanguage=SIMPLIFIEDCHINESE\nMediaType=PRINTED\nSleep=15\n"
        "[Copy]\nZoom=FITTOPAPER\nCollate=ON\n"
        "[FaxService]\nCountrySelect=PHILIPPINES\nTxLevel=-12\n"
        "[FaxMaintenamce]\nTxSpeed=9.6\nRxSpeed=2.4\n");
    EXPECT_EQ(record[0], 128);
    EXPECT_EQ(record[11], 0) << "no such media type";
    // Sleep 15 maps to code 2, Zoom FITTOPAPER to 1 and Collate ON to 1. The country PHILIPPINES
    // gives 14, TxLevel -12 gives 12, TxSpeed 9.6 gives 10 and RxSpeed 2.4 gives 11.
    EXPECT_EQ(record[2], 2);
    EXPECT_EQ(record[5], 1);
    EXPECT_EQ(record[7], 1);
    EXPECT_EQ(record[209], 14);
    EXPECT_EQ(record[210], 12);
    EXPECT_EQ(record[170], 10);
    EXPECT_EQ(record[171], 11);
    EXPECT_EQ(imported("[Common]\nLanguage=turkish\n")[0], 16);
    EXPECT_EQ(imported("[Common]\nLanguage=POLISH\n")[0], 9);
    EXPECT_EQ(imported("[Copy]\nZoom=150\n")[5], 150);
}

INSTANTIATE_TEST_SUITE_P(Locales, SettingsFileLocaleTest,
                         ::testing::ValuesIn(mfp::testing::kLocalesToCheck),
                         mfp::testing::LocaleTestName());

// The file holds one line per key: a device text with a line break is written up to it, as a
// text up to its terminator would be, instead of being left out (the import would then send
// the default).
TEST(SettingsFileTest, ADeviceTextWithALineBreakKeepsItsFirstLine) {
    // Fields are set through the simulator's field table, so they hold their values as the device
    // would hold them.
    UserSettingsRecord record{};
    const auto set = [&](const char* field, const char* value) {
        mfp::sim::writeField(record, *mfp::sim::findUserSettingField(field), value);
    };
    set("HeaderName", "Acme\nOffice");
    set("HeaderNumber", "0123\r\n456");
    set("ForwardTxNo", "\n789");
    const std::string text = exported(record, true);
    // Each text is cut at its first \r or \n: "0123\r\n456" becomes "0123". A leading break leaves
    // an empty value, which is still written.
    EXPECT_EQ(value(text, "Fax", "HeaderName"), "Acme");
    EXPECT_EQ(value(text, "Fax", "HeaderNumber"), "0123");
    EXPECT_EQ(value(text, "Fax", "ForwardTxNo"), "");
    const auto back = imported(text);
    // The first lines read back unchanged into offsets 21 and 42.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&back[21])), "Acme");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&back[42])), "0123");
}

TEST(SettingsFileTest, AByteOrderMarkDoesNotHideTheCommonSection) {
    // Despite the UTF-8 byte order mark and the CRLF line ends, Greek reads as 15 and A4 as 6.
    const auto record = imported("\xEF\xBB\xBF[Common]\r\nLanguage=Greek\r\nPaperSize=A4\r\n");
    EXPECT_EQ(record[0], 15);
    EXPECT_EQ(record[1], 6);
}

TEST(SettingsFileTest, JapanImportsAsTheFirstCountry) {
    // Japan imports as 0, the code that exports as NorthAmerica, so that name does not survive a
    // round trip. NewZealand is code 20.
    const auto record = imported("[FaxService]\nCountrySelect=Japan\n");
    EXPECT_EQ(record[209], 0);
    EXPECT_EQ(value(exported(record, true), "FaxService", "CountrySelect"), "NorthAmerica");
    EXPECT_EQ(imported("[FaxService]\nCountrySelect=NewZealand\n")[209], 20);
}

TEST(SettingsFileTest, ZoomKeepsPercentagesWithinTheirLimits) {
    const struct {
        const char* text;
        int zoom;
    } cases[] = {{"150", 150}, {"10", 25},   {"1000", 400}, {"-5", 400},     {"25", 25},
                 {"400", 400}, {"abc", 25},  {"A4toA5", 3}, {"a5toa4", 5},   {"Original", 0}};
    for (const auto& c : cases) {
        const auto record = imported(std::string("[Copy]\nZoom=") + c.text + "\n");
        // Zoom is 16 bits, with the low byte at offset 5 and the high byte at 6.
        EXPECT_EQ(record[5] | record[6] << 8, c.zoom) << c.text;
    }
    UserSettingsRecord record{};
    record[5] = 150;
    // Export writes a percentage as its number and a code such as 4 as its name.
    EXPECT_EQ(value(exported(record, false), "Copy", "Zoom"), "150");
    record[5] = 4;
    EXPECT_EQ(value(exported(record, false), "Copy", "Zoom"), "STMToLTR");
    EXPECT_EQ(imported("[Copy]\nZoom=\n")[5], 0) << "an empty text leaves 0";
}

TEST(SettingsFileTest, DateAndTimeNeedTheirExactLengths) {
    // The year is 16 bits at offsets 14 and 15, with the month at 16 and the day at 17.
    auto date = [](const char* text) {
        const auto r = imported(std::string("[Fax]\nDate=") + text + "\n");
        return std::vector<int>{r[14] | r[15] << 8, r[16], r[17]};
    };
    // A date must be exactly 10 characters long, and month and day may be padded with a space or a
    // zero. Both first texts give 2007, 5, 3.
    EXPECT_EQ(date("2007/ 5/ 3"), (std::vector<int>{2007, 5, 3}));
    EXPECT_EQ(date("2007/05/03"), (std::vector<int>{2007, 5, 3}));
    EXPECT_EQ(date("2007/5/03"), (std::vector<int>{0, 0, 0})) << "9 characters are ignored";
    EXPECT_EQ(date("2007//0503"), (std::vector<int>{0, 0, 0})) << "a missing day clears all";
    // "20070/5/03" is also 10 characters, so it reads as year 20070, which fits the 16 bits
    // unchanged.
    EXPECT_EQ(date("20070/5/03"), (std::vector<int>{20070 & 0xFFFF, 5, 3}));

    // The time is hours, minutes and seconds at offsets 18 to 20 and needs exactly 8 characters.
    // "12:34567" has 8 but no second separator, so all three are cleared.
    auto time = [](const char* text) {
        const auto r = imported(std::string("[Fax]\nTime=") + text + "\n");
        return std::vector<int>{r[18], r[19], r[20]};
    };
    EXPECT_EQ(time("12:34:56"), (std::vector<int>{12, 34, 56}));
    EXPECT_EQ(time("1:2:3"), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(time("12:34567"), (std::vector<int>{0, 0, 0}));
}

TEST(SettingsFileTest, MorningTimesAndPaddedTextsSurviveTheFile) {
    UserSettingsRecord record{};
    const auto set = [&](const char* field, const char* value) {
        mfp::sim::writeField(record, *mfp::sim::findUserSettingField(field), value);
    };
    set("Year", "2007");
    set("Month", "5");
    set("Day", "3");
    set("Hours", "9");
    set("Minutes", "5");
    set("HeaderName", " Acme ");
    set("HeaderNumber", "\"12\"");
    // A single-digit hour and minute are padded with spaces. The time then starts with a space and
    // is quoted, while the date, with no leading or trailing space, is not.
    const std::string text = exported(record, true);
    EXPECT_NE(text.find("Date=2007/ 5/ 3\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Time=\" 9: 5: 0\"\n"), std::string::npos) << text;
    // The spaces around " Acme " and the quotes in "\"12\"" come back intact, as does every other
    // byte.
    EXPECT_EQ(imported(text), record);
}

TEST(SettingsFileTest, MissingKeysTakeTheirDefaults) {
    // An empty file gives each key its default. Some defaults are names the key's table lacks, and
    // those leave 0.
    const auto record = imported("");
    EXPECT_EQ(record[0], 0);    // English
    EXPECT_EQ(record[1], 2);    // Letter
    EXPECT_EQ(record[11], 15);  // CUSTOM
    EXPECT_EQ((std::vector<int>{record[18], record[19], record[20]}), (std::vector<int>{17, 17, 17}));
    // Missing texts default to the literal text null, or to 0 at offset 42.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&record[21])), "null");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&record[42])), "0");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&record[95])), "null");
    EXPECT_EQ(record[83], 0) << "\"Normal\" is no tone/pulse name";
    EXPECT_EQ(record[88], 1) << "\"Normal\" is a brightness";
    EXPECT_EQ(record[209], 3);  // Taiwan
    EXPECT_EQ(record[213], 0) << "\"30sec\" is no equaliser mode";
    EXPECT_EQ(record[84], 0) << "number keys default to 0";
}

TEST(SettingsFileTest, NumberTablesMapNumbersToCodes) {
    // Numbers are looked up in a table for each key and replaced by their code. Sleep 30 gives 3,
    // DrumControl 155 gives 2, Density 7 gives 6, NoOfRing 10 gives 9, RedialCount 6 gives 6 and
    // TxLevel -15 gives 15.
    const auto record = imported(
        "[Common]\nSleep=30\nDrumControl=155\n[Copy]\nDensity=7\n[Fax]\nNoOfRing=10\n"
        "RedialCount=6\n[FaxService]\nTxLevel=-15\n");
    EXPECT_EQ(record[2], 3);
    EXPECT_EQ(record[12], 2);
    EXPECT_EQ(record[4], 6);
    EXPECT_EQ(record[84], 9);
    EXPECT_EQ(record[91], 6);
    EXPECT_EQ(record[210], 15);
    EXPECT_EQ(imported("[Common]\nSleep=7\n")[2], 0) << "a number not in the table";
}

TEST(SettingsFileTest, LongTextsAreCutToTheirFields) {
    // HeaderName keeps 20 characters and HeaderNumber 40, each followed by a terminator.
    const auto record = imported("[Fax]\nHeaderName=" + std::string(30, 'N') + "\nHeaderNumber=" +
                                 std::string(50, '5') + "\n");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&record[21])), std::string(20, 'N'));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&record[42])), std::string(40, '5'));
}

TEST(SettingsFileTest, EveryFaxModelSettingSurvivesARoundTrip) {
    UserSettingsRecord record{};
    // The simulator's table of user setting fields; the values below must cover it one to one.
    const auto fields = mfp::sim::userSettingFields();
    // A record with a valid, non-zero value in every carried byte.
    const struct {
        const char* field;
        const char* value;
    } values[] = {{"Language", "17"},    {"PaperSize", "18"},      {"Sleep", "5"},
                  {"CopyMode", "2"},     {"Density", "6"},         {"Zoom", "333"},
                  {"Collate", "1"},      {"TonerSave", "1"},       {"BgRemoveText", "1"},
                  {"BgRemoveMixed", "1"}, {"MediaType", "14"},     {"DrumControl", "2"},
                  {"Year", "2031"},      {"Month", "12"},          {"Day", "31"},
                  {"Hours", "23"},       {"Minutes", "59"},        {"Seconds", "58"},
                  {"HeaderName", "Acme Office"}, {"HeaderNumber", "+44 20 7946 0000"},
                  {"TonePulse", "2"},    {"NoOfRing", "9"},        {"RxMode", "3"},
                  {"Header", "1"},       {"DefRes", "3"},          {"DefBright", "2"},
                  {"SPKRVolume", "3"},   {"TxReport", "2"},        {"RedialCount", "6"},
                  {"RedialInterval", "4"}, {"Footer", "1"},        {"ForwardTx", "1"},
                  {"ForwardTxNo", "0123456789"}, {"ForwardTxLocalPrint", "1"},
                  {"PSTN_PBX", "1"},     {"ECM", "1"},             {"TxSpeed", "13"},
                  {"RxSpeed", "11"},     {"SpeedDisplay", "1"},    {"CodecDisable", "2"},
                  {"ProtocolReport", "2"}, {"DRDPattern", "5"},    {"BlockBlank", "1"},
                  {"CountrySelect", "20"}, {"TxLevel", "15"},      {"DialToneDetect", "1"},
                  {"ConnectTime", "4"},  {"EQLMode", "3"},         {"Pulsetype", "2"}};
    // A field added to the table without a value here fails this check instead of going untested.
    ASSERT_EQ(std::size(values), fields.size()) << "every setting has a value here";
    for (const auto& v : values) {
        ASSERT_TRUE(mfp::sim::writeField(record, *mfp::sim::findUserSettingField(v.field), v.value))
            << v.field;
    }
    // The whole record, including bytes that were never set, must come back equal.
    EXPECT_EQ(imported(exported(record, true)), record);
}

// Runs the exports against a simulated device with product 0x0336. The file goes into a temp
// folder named after the process id, which is removed afterwards.
class SettingsFileExportsTest : public mfp::testing::SimulatedDeviceTest {
protected:
    void SetUp() override {
        SimulatedDeviceTest::SetUp();
        device = attach(0x0336);
        folder = std::filesystem::temp_directory_path() /
                 ("mfp-settings-file-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        path = (folder / "TalmorConfig.txt").string();
    }
    void TearDown() override {
        std::filesystem::remove_all(folder);
        SimulatedDeviceTest::TearDown();
    }

    std::string fileText() const {
        std::ifstream file(path);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    mfp::sim::ControllerState controller() {
        // Returns a copy of the controller state taken through withState.
        return device->withState([](mfp::sim::DeviceState& s) { return s.controller; });
    }

    std::shared_ptr<mfp::sim::DeviceModel> device;
    std::filesystem::path folder;
    std::string path;
};

TEST_F(SettingsFileExportsTest, ExportThenImportSendsBackTheSameRecord) {
    device->withState([](mfp::sim::DeviceState& s) {
        auto& record = s.controller.userSettings;
        mfp::sim::writeField(record, *mfp::sim::findUserSettingField("Language"), "15");
        mfp::sim::writeField(record, *mfp::sim::findUserSettingField("HeaderName"), "Acme");
    });
    // A snapshot taken before the export; the controller is then cleared, so the import must
    // restore what the file carries.
    const auto before = controller().userSettings;
    ASSERT_EQ(Talmor_GetConfigFile(path.c_str()), 1);
    EXPECT_NE(fileText().find("Language=Greek"), std::string::npos) << fileText();
    EXPECT_NE(fileText().find("HeaderName=Acme"), std::string::npos);

    device->withState([](mfp::sim::DeviceState& s) { s.controller.userSettings = {}; });
    ASSERT_EQ(Talmor_SetConfigFile(path.c_str()), 1);
    const auto after = controller().userSettings;
    // The bytes the file carries come back; the others are sent as zeros.
    for (std::size_t offset = 0; offset < after.size(); ++offset) {
        // The carried bytes are offsets 0 to 137 except 13, then 169 to 175 and 208 to 214; every
        // other byte must arrive as 0.
        const bool carried = offset <= 137 ? offset != 13 : (offset >= 169 && offset <= 175) ||
                                                                (offset >= 208 && offset <= 214);
        EXPECT_EQ(after[offset], carried ? before[offset] : 0) << "byte " << offset;
    }
}

TEST_F(SettingsFileExportsTest, ExportKeepsTheFilesOtherContent) {
    // A comment, a key the export does not know and a foreign section, plus an unknown Language
    // that the export must replace.
    std::ofstream(path) << "; kept\n[Common]\nLanguage=Klingon\nOwnKey=7\n[Mine]\nA=1\n";
    ASSERT_EQ(Talmor_GetConfigFile(path.c_str()), 1);
    const std::string text = fileText();
    // rfind at 0 checks that the text starts with these lines, with Language rewritten in place
    // and OwnKey kept after it.
    EXPECT_EQ(text.rfind("; kept\n[Common]\nLanguage=English\nOwnKey=7\n", 0), 0u) << text;
    EXPECT_NE(text.find("[Mine]\nA=1\n"), std::string::npos) << text;
}

TEST_F(SettingsFileExportsTest, AFailedReadStillWritesAFileOfZeroCodes) {
    // With the only device gone the read fails, but the file is still written from an all-zero
    // record, hence PaperSize Legal.
    files->detach(0);
    EXPECT_EQ(Talmor_GetConfigFile(path.c_str()), kNoDevice);
    EXPECT_NE(fileText().find("PaperSize=Legal"), std::string::npos) << fileText();
}

// A record that arrives short is a failed read: exported as a success it would carry zeros in
// place of the settings that did not come, and the import after the update would send them.
TEST_F(SettingsFileExportsTest, ARecordThatArrivesShortIsAFailedRead) {
    // Each length short of the 277-byte record, zero included, fails the export with
    // kReadDataAbnormal. The fault is armed again for each call.
    for (const std::size_t length : {0u, 20u, 276u}) {
        std::string error;
        const auto fault = mfp::sim::Fault::parse(
            "short-read,op=0x28,type=0x57,length=" + std::to_string(length), error);
        ASSERT_TRUE(fault) << error;
        device->armFault(*fault);
        EXPECT_EQ(Talmor_GetConfigFile(path.c_str()), kReadDataAbnormal) << length << " bytes";
    }
    // The whole record is a success again.
    EXPECT_EQ(Talmor_GetConfigFile(path.c_str()), 1);
}

TEST_F(SettingsFileExportsTest, AnUnwritableFileIsReportedNotHidden) {
    // Missing folders are not created, and the failure is returned as kSettingsFileFailed.
    const std::string inMissingFolder = (folder / "no" / "such" / "TalmorConfig.txt").string();
    EXPECT_EQ(Talmor_GetConfigFile(inMissingFolder.c_str()), kSettingsFileFailed);
}

TEST_F(SettingsFileExportsTest, ImportWithoutItsFileSendsNothing) {
    ASSERT_EQ(Talmor_GetConfigFile(path.c_str()), 1);  // finds the fax model
    const auto sendsBefore = controller().sends.size();
    // A missing file fails before anything reaches the controller.
    EXPECT_EQ(Talmor_SetConfigFile((folder / "missing.txt").c_str()), kSettingsFileFailed);
    EXPECT_EQ(controller().sends.size(), sendsBefore);
}

// Only a regular settings file with something in it is imported: a pipe would block for ever,
// a link to /dev/zero be read without end, an empty file send every setting at its default.
TEST_F(SettingsFileExportsTest, ImportOfAnythingButARegularFileSendsNothing) {
    ASSERT_EQ(Talmor_GetConfigFile(path.c_str()), 1);  // finds the fax model
    const auto sendsBefore = controller().sends.size();
    const std::string pipe = (folder / "pipe.txt").string();
    // A fifo, a link to /dev/zero, an empty file and the folder itself each fail without sending.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const std::string zero = (folder / "zero.txt").string();
    std::filesystem::create_symlink("/dev/zero", zero);
    const std::string empty = (folder / "empty.txt").string();
    std::ofstream{empty};
    for (const std::string& file : {pipe, zero, empty, folder.string()}) {
        EXPECT_EQ(Talmor_SetConfigFile(file.c_str()), kSettingsFileFailed) << file;
    }
    EXPECT_EQ(controller().sends.size(), sendsBefore);
}

// A file that holds none of the settings the import reads would put every setting back to its
// default: it is refused and nothing is sent. One that holds some is imported.
TEST_F(SettingsFileExportsTest, ImportOfAFileWithoutSettingsSendsNothing) {
    device->withState([](mfp::sim::DeviceState& s) {
        mfp::sim::writeField(s.controller.userSettings, *mfp::sim::findUserSettingField("Language"),
                             "15");
    });
    ASSERT_EQ(Talmor_GetConfigFile(path.c_str()), 1);  // finds the fax model
    const auto before = controller();
    // Each content from the shared list is refused with kSettingsFileWithoutSettings and leaves
    // both the sends and the settings unchanged.
    for (const std::string& content : mfp::testing::filesWithoutSettings()) {
        std::ofstream(path, std::ios::trunc | std::ios::binary) << content;
        EXPECT_EQ(Talmor_SetConfigFile(path.c_str()), kSettingsFileWithoutSettings) << content;
    }
    EXPECT_EQ(controller().sends.size(), before.sends.size());
    EXPECT_EQ(controller().userSettings, before.userSettings);

    // One key of a section read is a settings file: the rest take their defaults.
    std::ofstream(path, std::ios::trunc) << "stray line\n[copy]\nzoom=150\n";
    EXPECT_EQ(Talmor_SetConfigFile(path.c_str()), 1);
    const auto record = controller().userSettings;
    EXPECT_EQ(record[5] | record[6] << 8, 150);
    EXPECT_EQ(record[0], 0) << "Language took its default";
}

// Which sections count is the device's to say: the fax sections only on the fax model.
TEST_F(SettingsFileExportsTest, FaxSectionsAloneAreSettingsOnlyForTheFaxModel) {
    // A file with only a fax section; on the fax model Europe imports as code 4.
    std::ofstream(path) << "[FaxService]\nCountrySelect=Europe\n";
    // Exporting to a separate file only runs the device search and records the model, leaving
    // path's content as written.
    ASSERT_EQ(Talmor_GetConfigFile((folder / "found.txt").c_str()), 1);  // finds the fax model
    EXPECT_EQ(Talmor_SetConfigFile(path.c_str()), 1);
    EXPECT_EQ(controller().userSettings[209], 4);

    files->detach(0);
    // The model without fax now sits on file 0. For it the same file holds no settings, and
    // nothing is sent.
    auto withoutFax = attach(0x0335);
    ASSERT_EQ(Talmor_GetConfigFile((folder / "found.txt").c_str()),
              1);  // finds the model without fax
    const auto sends = withoutFax->withState([](auto& s) { return s.controller.sends.size(); });
    EXPECT_EQ(Talmor_SetConfigFile(path.c_str()), kSettingsFileWithoutSettings);
    EXPECT_EQ(withoutFax->withState([](auto& s) { return s.controller.sends.size(); }), sends);
}

// A link planted at the settings file's name: the export neither reads its target nor writes
// into it; the link is replaced by the settings file.
TEST_F(SettingsFileExportsTest, ExportNeverFollowsALink) {
    const std::string victim = (folder / "victim.txt").string();
    std::ofstream(victim) << "secret=1\n";
    // path is made a link to victim before the export runs.
    std::filesystem::create_symlink(victim, path);
    ASSERT_EQ(Talmor_GetConfigFile(path.c_str()), 1);
    // The link itself is replaced by a regular file, and victim keeps its content.
    EXPECT_FALSE(std::filesystem::is_symlink(path));
    EXPECT_EQ(fileText().find("secret"), std::string::npos) << "the target's content was copied";
    std::ifstream kept(victim);
    std::stringstream text;
    text << kept.rdbuf();
    EXPECT_EQ(text.str(), "secret=1\n");
}

TEST_F(SettingsFileExportsTest, ImportReturnsTheSendsCode) {
    ASSERT_EQ(Talmor_GetConfigFile(path.c_str()), 1);
    std::string error;
    // A check condition on the send makes the import return kSendFailed. With no device left it
    // returns kNoDevice.
    device->armFault(*mfp::sim::Fault::parse("check,op=0x2a,type=0x5a", error));
    EXPECT_EQ(Talmor_SetConfigFile(path.c_str()), kSendFailed);
    files->detach(0);
    EXPECT_EQ(Talmor_SetConfigFile(path.c_str()), kNoDevice);
}

}  // namespace
}  // namespace orvella
