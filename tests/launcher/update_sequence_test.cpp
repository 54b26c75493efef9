// The launcher's sequence with stand-ins for the settings library and the tool: the order of
// the steps, the language correction, the report, and what happens to the settings file when a
// step fails.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include <filesystem>
#include <set>
#include <fstream>
#include <sstream>

#include "launcher/firmware_version.h"
#include "launcher/saved_settings.h"
#include "launcher/update_sequence.h"
#include "platform/ini_file.h"
#include "tests/support/files_without_settings.h"
#include "tests/support/recording_console.h"
#include "tests/support/recording_message_boxes.h"
#include "tests/support/scoped_locale.h"
#include "tests/support/simulated_device_test.h"
#include "tests/support/temporary_folder.h"

namespace fwlaunch {
namespace {

using mfp::platform::MessageBoxIcon;

// A settings library whose answers a test scripts, and which writes the settings file the way
// the real export does (here: a fixed text).
class ScriptedSettingsLibrary final : public SettingsLibrary {
public:
    // Each field is the answer of one export or a value it hands out. The defaults (every result
    // 1, version "1.50", a Greek text with a country section) give a run that succeeds, and each
    // test changes only what it looks at.
    struct Script {
        BindResult bind = BindResult::Bound;
        std::int32_t getConfigFile = 1;
        std::int32_t getTonerInstallMode = 1;
        std::int32_t getControllerVersion = 1;
        std::int32_t setConfigFile = 1;
        std::int32_t setTnre = 1;
        std::int32_t tonerMode = 1;
        std::string version = "1.50";
        std::string settingsText = "[Common]\nLanguage=Greek\n[FaxService]\nCountrySelect=Japan\n";
        // When set: once the export has written the file, no file may grow beyond this many
        // bytes (a disk that is full from then on).
        std::size_t fileSizeLimitAfterExport = 0;
    };

    // The script is copied into the library, while calls is held by reference, so every library
    // made during a test logs into the test's one vector.
    ScriptedSettingsLibrary(const Script& script, std::vector<std::string>& calls)
        : script_(script), calls_(calls) {}

    BindResult bind(SettingsFunctions& functions) override {
        calls_.push_back("bind");
        // Each export logs itself before doing anything else, so even a failing export shows in
        // calls. The order of the entries is the order in which the sequence called them.
        functions.GetConfigFile = [this](const char* path) {
            calls_.push_back(std::string("GetConfigFile ") + path);
            // The file is written before the result is returned, so even a failing export leaves a
            // file behind for the sequence to deal with.
            std::ofstream(path) << script_.settingsText;
            if (script_.fileSizeLimitAfterExport != 0) {
                // Ignoring SIGXFSZ makes an oversized write fail with EFBIG instead of ending the
                // test process. The limit is set only after the export's own write, so the
                // exported file is whole.
                std::signal(SIGXFSZ, SIG_IGN);  // a write beyond the limit fails with EFBIG
                const rlimit limit{script_.fileSizeLimitAfterExport, RLIM_INFINITY};
                ::setrlimit(RLIMIT_FSIZE, &limit);
            }
            return script_.getConfigFile;
        };
        functions.GetTonerInstallMode = [this](std::int32_t* mode) {
            calls_.push_back("GetTonerInstallMode");
            *mode = script_.tonerMode;
            return script_.getTonerInstallMode;
        };
        functions.GetControllerVersion = [this](char* a, char*, char*, char*) {
            calls_.push_back("GetControllerVersion");
            // Only the first of the four version texts is filled, cut at 64 bytes. The launcher
            // reads its number from that one.
            std::snprintf(a, 64, "%s", script_.version.c_str());
            return script_.getControllerVersion;
        };
        functions.SetConfigFile = [this](const char* path) {
            // Records the Language in the file at the moment of import, which shows whether the
            // sequence corrected it first. A missing key records an empty name.
            calls_.push_back("SetConfigFile " + mfp::platform::ini::readString(
                                                    path, "Common", "Language", "", 200));
            return script_.setConfigFile;
        };
        functions.SetTNRE = [this](std::uint32_t mode) {
            calls_.push_back("SetTNRE " + std::to_string(mode));
            return script_.setTnre;
        };
        return script_.bind;
    }

    void unload() override { calls_.push_back("unload"); }

private:
    Script script_;
    std::vector<std::string>& calls_;
};

class UpdateSequenceTest : public ::testing::Test {
protected:
    // The ini names the three image files by position and gives the report text for the third.
    // Tests that need another ini overwrite or remove this one.
    void SetUp() override {
        std::ofstream(folder.path() / "hx5500z.ini")
            << "[file]\n1=first.scc\n2=second.scc\n3=third.epf\n[report]\n3=Update done.\n";
    }

    void run() {
        LauncherServices services;
        // A new library is made for each run from the current script, so a test may change script
        // between runs.
        services.settingsLibrary = [this] {
            return std::make_unique<ScriptedSettingsLibrary>(script, calls);
        };
        services.runTool = [this](const std::string& dir, const std::string& file,
                                  const std::string& note) {
            EXPECT_EQ(dir, folder.path().string());
            calls.push_back("RunTool " + file);
            toolNotes.push_back(note);
            // A tool that cannot start is answered before the failing-file check, so toolStarts =
            // false outweighs failingFiles.
            if (!toolStarts) {
                return ToolOutcome::NotStarted;
            }
            // An empty string in failingFiles matches the empty name that each run gets when no
            // ini names the files.
            return failingFiles.count(file) != 0 ? ToolOutcome::Failed : ToolOutcome::Written;
        };
        services.currentDirectory = [this]() -> std::optional<std::string> {
            if (!directoryAvailable) {
                return std::nullopt;
            }
            return folder.path().string();
        };
        // A fixed time, so a test can compute the dated name of a moved settings file with
        // DatedSettingsPath and the same value.
        services.now = [] { return std::time_t{1765703700}; };  // 2025-12-14 09:15:00 UTC
        RunUpdateSequence(services);
    }

    // The sequence exports the device's settings to this file in the current directory.
    std::filesystem::path settingsFile() const { return folder.path() / "TalmorConfig.txt"; }

    std::vector<std::string> boxTexts() const { return boxes.boxes->texts(); }

    mfp::testing::TemporaryFolder folder;
    mfp::testing::InstalledMessageBoxes boxes;
    mfp::testing::InstalledConsole console;
    std::shared_ptr<mfp::testing::RecordingClock> clock =
        std::make_shared<mfp::testing::RecordingClock>();
    // Members are built in declaration order, so the recording clock exists before it is
    // installed. setClock hands back the clock it replaced, and TearDown puts that one back.
    std::shared_ptr<mfp::platform::Clock> previousClock = mfp::platform::setClock(clock);
    ScriptedSettingsLibrary::Script script;
    std::vector<std::string> calls;
    std::vector<std::string> toolNotes;
    bool toolStarts = true;
    std::set<std::string> failingFiles;
    bool directoryAvailable = true;

    void TearDown() override { mfp::platform::setClock(previousClock); }
};

TEST_F(UpdateSequenceTest, TheWholeRoad) {
    script.version = "1.99";  // newer: no correction
    run();
    const std::string path = settingsFile().string();
    // The toner mode and the version are read after the export and before any firmware. The import
    // and the toner mode are written after the first two images and before the third.
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "bind", "GetConfigFile " + path, "GetTonerInstallMode",
                         "GetControllerVersion", "RunTool first.scc", "RunTool second.scc",
                         "SetConfigFile Greek", "SetTNRE 1", "RunTool third.epf", "unload"}));
    ASSERT_EQ(boxes.boxes->shown.size(), 1u);
    const auto& report = boxes.boxes->shown[0];
    EXPECT_EQ(report.caption, "Talmor Firmware Update2");
    EXPECT_EQ(report.text, "Update done.");
    EXPECT_EQ(report.icon, MessageBoxIcon::None);
    // Once the settings are back on the device, the file is removed.
    EXPECT_FALSE(std::filesystem::exists(settingsFile()));

    // The wait before the import: the console shown near the middle, the text, five seconds.
    const std::string keepOn =
        "\nDo not switch the device off or unplug it until the update has finished.\n";
    // The console is shown and placed only for the "Please wait." text before the import, and is
    // hidden again before the third image.
    EXPECT_EQ(console.console->events,
              (std::vector<std::string>{"hide 7", "write Writing image 1 of 3: first.scc" + keepOn,
                                        "write Writing image 2 of 3: second.scc" + keepOn,
                                        "show 7", "place 7 362,334 300x100",
                                        "write Please wait.\n", "hide 7",
                                        "write Writing image 3 of 3: third.epf" + keepOn}));
    // Checks only that a 5000 ms sleep took place somewhere, not where it falls among the sleeps.
    EXPECT_NE(std::find(clock->sleeps.begin(), clock->sleeps.end(), 5000u), clock->sleeps.end());
}

// Each case holds the version text the device reports, whether the settings carry a country
// section, the exported language, the language the import must receive, and whether the report
// gets the LCD note.
struct CorrectionCase {
    const char* version;
    bool country;
    const char* language;
    const char* restored;  // the language the import reads
    bool appendix;
};

class LanguageCorrectionTest : public UpdateSequenceTest,
                               public ::testing::WithParamInterface<CorrectionCase> {};

TEST_P(LanguageCorrectionTest, OlderFirmwareGetsTheNamesItKnows) {
    const CorrectionCase& c = GetParam();
    script.version = c.version;
    script.settingsText = std::string("[Common]\nLanguage=") + c.language + "\n" +
                          (c.country ? "[FaxService]\nCountrySelect=Europe\n" : "");
    run();
    EXPECT_NE(std::find(calls.begin(), calls.end(), std::string("SetConfigFile ") + c.restored),
              calls.end());
    ASSERT_EQ(boxTexts().size(), 1u);
    EXPECT_EQ(boxTexts()[0], std::string("Update done.") +
                                 (c.appendix ? "\n(The message for reboot on LCD may be wrong.)" : ""));
}

// Without a country section, 1.63 counts as older and 1.64 does not; with one, 1.98 is older and
// 1.99 is not. Older firmware gets Greek as PortugueseBrazil and Lithuanian as Portuguese, with
// the note. Turkish becomes SimplifiedChinese without the note. "V1.2" starts with no number, so
// it counts as 0 and older. Lower-case "greek" and English pass unchanged.
INSTANTIATE_TEST_SUITE_P(
    Thresholds, LanguageCorrectionTest,
    ::testing::Values(CorrectionCase{"1.63", false, "Greek", "PortugueseBrazil", true},
                      CorrectionCase{"1.64", false, "Greek", "Greek", false},
                      CorrectionCase{"1.98", true, "Lithuanian", "Portuguese", true},
                      CorrectionCase{"1.99", true, "Lithuanian", "Lithuanian", false},
                      CorrectionCase{"1.70", true, "Turkish", "SimplifiedChinese", false},
                      CorrectionCase{"V1.2", true, "Greek", "PortugueseBrazil", true},
                      CorrectionCase{"1.00", true, "greek", "greek", false},
                      CorrectionCase{"1.00", true, "English", "English", false}));

// The thresholds hold in every locale: with a decimal comma the C library would read "1.99" as
// 1 and take new firmware for old.
class ThresholdLocaleTest : public UpdateSequenceTest,
                            public ::testing::WithParamInterface<const char*> {};

TEST_P(ThresholdLocaleTest, ThresholdsHoldWhateverTheLocale) {
    // The locale is set before the checks. Where the system lacks it, the test is skipped.
    mfp::testing::ScopedLocale locale(GetParam());
    MFP_SKIP_WITHOUT_LOCALE(locale, GetParam());
    const struct {
        const char* version;
        bool country;
        bool older;
    } cases[] = {{"1.63", false, true},  {"1.64", false, false}, {"1.98", true, true},
                 {"1.99", true, false},  {" 1.98abc", true, true}, {"+2.5", true, false},
                 {"V1.2", true, true},   {"", false, true},        {"1,99", true, true}};
    for (const auto& c : cases) {
        EXPECT_EQ(IsOlderFirmware(ControllerVersionNumber(c.version), c.country), c.older)
            << c.version;
    }
    // The whole sequence: a Greek user on newer firmware keeps the language.
    script.version = "1.99";
    script.settingsText = "[Common]\nLanguage=Greek\n[FaxService]\nCountrySelect=Europe\n";
    // Beyond the number reading, a whole run under this locale must keep the Greek language.
    run();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "SetConfigFile Greek"), calls.end());
}

INSTANTIATE_TEST_SUITE_P(Locales, ThresholdLocaleTest,
                         ::testing::ValuesIn(mfp::testing::kLocalesToCheck),
                         mfp::testing::LocaleTestName());

TEST_F(UpdateSequenceTest, WithoutTheUpdateIniTheToolRunsThreeTimesWithTheFolder) {
    // Without the ini, each of the three runs gets an empty name, which RunTool turns into the
    // folder. The report is then the empty text.
    std::filesystem::remove(folder.path() / "hx5500z.ini");
    script.settingsText = "[Common]\nLanguage=English\n";
    run();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "RunTool "), 3);
    EXPECT_EQ(boxTexts(), (std::vector<std::string>{""}));
}

TEST_F(UpdateSequenceTest, AnUpdateIniWithAByteOrderMarkNamesItsFiles) {
    // A UTF-8 byte order mark and CRLF line ends must neither hide the first section name nor
    // leave a carriage return on the values.
    std::ofstream(folder.path() / "hx5500z.ini")
        << "\xEF\xBB\xBF[file]\r\n1=first.scc\r\n2=second.scc\r\n3=third.epf\r\n"
           "[report]\r\n3=Update done.\r\n";
    script.version = "1.99";
    run();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "RunTool first.scc"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "RunTool third.epf"), 1);
    EXPECT_EQ(boxTexts(), (std::vector<std::string>{"Update done."}));
}

TEST_F(UpdateSequenceTest, AMissingLibraryEndsAtOnce) {
    // Nothing was loaded, so nothing is unloaded, and bind is the only call.
    script.bind = BindResult::LibraryMissing;
    run();
    EXPECT_EQ(calls, (std::vector<std::string>{"bind"}));
    EXPECT_EQ(boxTexts(), (std::vector<std::string>{"orvella.dll not found."}));
    EXPECT_EQ(boxes.boxes->shown[0].icon, MessageBoxIcon::Warning);
}

TEST_F(UpdateSequenceTest, AMissingFunctionUnloadsTheLibrary) {
    // The library loaded but lacked an export, so it is unloaded before the box is shown.
    script.bind = BindResult::FunctionMissing;
    run();
    EXPECT_EQ(calls, (std::vector<std::string>{"bind", "unload"}));
    EXPECT_EQ(boxTexts(), (std::vector<std::string>{"Load failed(dll function)"}));
}

TEST_F(UpdateSequenceTest, NoCurrentDirectory) {
    // Without a current directory there is nowhere for the settings file. The box shows the same
    // text as a missing library.
    directoryAvailable = false;
    run();
    EXPECT_EQ(calls, (std::vector<std::string>{"bind", "unload"}));
    EXPECT_EQ(boxTexts(), (std::vector<std::string>{"orvella.dll not found."}));
}

TEST_F(UpdateSequenceTest, AFailedExportStopsEverythingAndLeavesNoFile) {
    // The box shows the text of code -1, and the file the export wrote before failing is removed.
    script.getConfigFile = -1;
    run();
    EXPECT_EQ(calls, (std::vector<std::string>{"bind", "GetConfigFile " + settingsFile().string(),
                                               "unload"}));
    EXPECT_EQ(boxTexts(), (std::vector<std::string>{"Port not open"}));
    EXPECT_FALSE(std::filesystem::exists(settingsFile()));
}

// name gives the test instance its name, arrange sets up the failure, and thirdToolRun says
// whether the sequence reached the third image.
struct KeptCase {
    const char* name;
    void (*arrange)(ScriptedSettingsLibrary::Script&, bool& toolStarts);
    const char* boxText;  // before the note; empty when the tool's own box reports it
    bool thirdToolRun;
};

class SettingsKeptTest : public UpdateSequenceTest,
                         public ::testing::WithParamInterface<KeptCase> {};

TEST_P(SettingsKeptTest, TheSettingsFileStaysUntilTheSettingsAreBack) {
    const KeptCase& c = GetParam();
    c.arrange(script, toolStarts);
    run();
    EXPECT_TRUE(std::filesystem::exists(settingsFile())) << "the user's settings were lost";
    const std::string note = "\nThe saved settings are kept in " + settingsFile().string() + ".";
    // An empty boxText means the tool's own box reports the failure. The sequence then shows no
    // box of its own and passes the note to the tool.
    if (*c.boxText != 0) {
        EXPECT_EQ(boxTexts(), (std::vector<std::string>{c.boxText + note}));
    } else {
        EXPECT_TRUE(boxTexts().empty());
        // The note of the last run, the one that could not start.
        EXPECT_EQ(toolNotes.back(), note) << "the tool's box tells where the settings are";
    }
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "RunTool third.epf"), c.thirdToolRun ? 1 : 0);
    // Every one of these failures still ends by unloading the library.
    EXPECT_EQ(calls.back(), "unload");
}

// Failures from the toner mode read up to the toner mode write. In each case the device does not
// yet have the settings back, so the file must stay. Code -13 gets the file-access text.
INSTANTIATE_TEST_SUITE_P(
    Failures, SettingsKeptTest,
    ::testing::Values(
        KeptCase{"TonerModeRead", [](auto& s, bool&) { s.getTonerInstallMode = -3; },
                 "Port reading failure", false},
        KeptCase{"VersionRead", [](auto& s, bool&) { s.getControllerVersion = -1; },
                 "Port not open", false},
        KeptCase{"ToolNotStarted", [](auto&, bool& starts) { starts = false; }, "", false},
        KeptCase{"Import", [](auto& s, bool&) { s.setConfigFile = -2; }, "Port writting failure",
                 false},
        KeptCase{"TonerModeWrite", [](auto& s, bool&) { s.setTnre = -2; },
                 "Port writting failure", false},
        KeptCase{"ImportFileMissing", [](auto& s, bool&) { s.setConfigFile = -13; },
                 "Settings file not readable or writable", false}),
    [](const auto& info) { return std::string(info.param.name); });

// Uses its own services, without the fixed time and the failing files of run().
TEST_F(UpdateSequenceTest, AFailedThirdToolRunStillRemovesTheRestoredSettingsFile) {
    // The settings are back on the device once the import and the toner mode are written.
    std::vector<std::string> notes;
    LauncherServices services;
    services.settingsLibrary = [this] {
        return std::make_unique<ScriptedSettingsLibrary>(script, calls);
    };
    services.runTool = [&](const std::string&, const std::string&, const std::string& note) {
        notes.push_back(note);
        // The first two runs write, and the third cannot start.
        return notes.size() < 3 ? ToolOutcome::Written : ToolOutcome::NotStarted;
    };
    services.currentDirectory = [this] { return std::optional(folder.path().string()); };
    RunUpdateSequence(services);
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_NE(notes[1], "") << "before the import the box tells where the settings are";
    // The note goes to a run only while the file holds settings that are not yet back on the
    // device.
    EXPECT_EQ(notes[2], "") << "no note once the settings are restored";
    EXPECT_FALSE(std::filesystem::exists(settingsFile()));
    EXPECT_TRUE(boxTexts().empty()) << "no report after a failed third run";
}

// --- A failed tool run: the sequence goes on, and the last box tells the truth

TEST_F(UpdateSequenceTest, AFailedToolRunEndsWithAWarningInsteadOfTheReport) {
    // Only the second image fails. The sequence still goes on to the import and the third image.
    failingFiles = {"second.scc"};
    run();
    const std::string path = settingsFile().string();
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "bind", "GetConfigFile " + path, "GetTonerInstallMode",
                         "GetControllerVersion", "RunTool first.scc", "RunTool second.scc",
                         "SetConfigFile PortugueseBrazil", "SetTNRE 1", "RunTool third.epf",
                         "unload"}))
        << "the settings still go back";
    ASSERT_EQ(boxes.boxes->shown.size(), 1u);
    const auto& box = boxes.boxes->shown[0];
    EXPECT_EQ(box.icon, MessageBoxIcon::Warning);
    EXPECT_EQ(box.text, "The firmware update failed.\nNot written:\nsecond.scc");
    EXPECT_FALSE(std::filesystem::exists(settingsFile())) << "the settings are back";
}

TEST_F(UpdateSequenceTest, EveryRunFailingNamesEveryFile) {
    std::filesystem::remove(folder.path() / "hx5500z.ini");
    // The empty name fails all three runs. Each file is then listed by the placeholder for an
    // unnamed file.
    failingFiles = {""};
    run();
    ASSERT_EQ(boxTexts().size(), 1u);
    EXPECT_EQ(boxTexts()[0],
              "The firmware update failed.\nNot written:\n(no file named in hx5500z.ini)\n"
              "(no file named in hx5500z.ini)\n(no file named in hx5500z.ini)");
    EXPECT_EQ(boxes.boxes->shown[0].icon, MessageBoxIcon::Warning);
}

TEST_F(UpdateSequenceTest, ALaterFailureBoxAlsoNamesTheFilesNotWritten) {
    failingFiles = {"first.scc"};
    // The import's result text comes first, then the list of files not written. rfind(..., 0)
    // checks only this prefix, because the note follows it.
    script.setConfigFile = -2;
    run();
    ASSERT_EQ(boxTexts().size(), 1u);
    EXPECT_EQ(boxTexts()[0].rfind("Port writting failure\nThe firmware update failed.\n"
                                  "Not written:\nfirst.scc\n",
                                  0),
              0u)
        << boxTexts()[0];
}

// --- Settings of an earlier run

TEST_F(UpdateSequenceTest, AnEarlierRunsSettingsFileIsMovedAsideAndNamedInTheLastBox) {
    std::ofstream(settingsFile()) << "[Common]\nLanguage=Danish\n";
    script.version = "1.99";  // newer: no correction, no appendix
    run();
    // The earlier file must be under the dated name computed from the fixed time, byte for byte as
    // it was.
    const std::string dated = DatedSettingsPath(settingsFile().string(), 1765703700);
    EXPECT_NE(dated, settingsFile().string());
    std::ifstream kept(dated);
    std::stringstream text;
    text << kept.rdbuf();
    EXPECT_EQ(text.str(), "[Common]\nLanguage=Danish\n") << "the earlier settings were touched";
    EXPECT_EQ(calls[1], "GetConfigFile " + settingsFile().string());
    EXPECT_FALSE(std::filesystem::exists(settingsFile())) << "this run's own file is removed";
    ASSERT_EQ(boxTexts().size(), 1u);
    EXPECT_EQ(boxTexts()[0], "Update done.\nSettings saved by an earlier run are kept in " + dated +
                                 "; \"fwlaunch --restore " + dated +
                                 "\" puts them back on the device.");
}

TEST_F(UpdateSequenceTest, ARerunNeverOverwritesSettingsKeptEarlier) {
    // The first run's import fails: its file stays. The second run and a third run in the same
    // second each move what they find aside under a name of its own.
    script.setConfigFile = -2;
    // The first run fails at the import, so its file stays under the plain name.
    script.settingsText = "[Common]\nLanguage=Greek\n; first run\n";
    run();
    ASSERT_TRUE(std::filesystem::exists(settingsFile()));
    script.settingsText = "[Common]\nLanguage=English\n; second run\n";
    // The second run moves the first run's file to the dated name. Its own import fails too, so
    // the third run, at the same fixed time, must move that file to the "-2" name.
    run();
    run();
    const std::string dated = DatedSettingsPath(settingsFile().string(), 1765703700);
    // The number goes before the four-character extension: "x.txt" becomes "x-2.txt".
    const std::string second =
        dated.substr(0, dated.size() - 4) + "-2" + dated.substr(dated.size() - 4);
    std::stringstream first, later;
    first << std::ifstream(dated).rdbuf();
    later << std::ifstream(second).rdbuf();
    EXPECT_NE(first.str().find("; first run"), std::string::npos) << first.str();
    EXPECT_NE(later.str().find("; second run"), std::string::npos) << later.str();
}

TEST_F(UpdateSequenceTest, TheTonerModeIsKeptInTheSettingsFile) {
    // With the import failing, the file stays. It must carry the toner mode read from the device,
    // so that a later restore can write it back.
    script.tonerMode = 3;
    script.setConfigFile = -2;
    run();
    EXPECT_EQ(KeptTonerMode(settingsFile().string()), 3);
}

TEST_F(UpdateSequenceTest, SettingsThatCannotBeMovedAsideStopBeforeTheExport) {
    // Every dated name is taken: nothing may be replaced, so nothing is moved.
    std::ofstream(settingsFile()) << "[Common]\nLanguage=Danish\n";
    const std::string dated = DatedSettingsPath(settingsFile().string(), 1765703700);
    std::ofstream(dated) << "older";
    // Besides the dated name, the numbered names from 2 to 100 are taken too. The test expects the
    // sequence to find no free name among them.
    for (int n = 2; n <= 100; ++n) {
        std::ofstream(dated.substr(0, dated.size() - 4) + "-" + std::to_string(n) + ".txt")
            << "older";
    }
    run();
    // Stopping here means nothing is exported, so the earlier file stays unchanged.
    EXPECT_EQ(calls, (std::vector<std::string>{"bind", "unload"}));
    ASSERT_EQ(boxTexts().size(), 1u);
    EXPECT_EQ(boxTexts()[0], "The settings file " + settingsFile().string() +
                                 " of an earlier run cannot be moved aside; nothing was changed.");
    EXPECT_EQ(folder.read("TalmorConfig.txt"), "[Common]\nLanguage=Danish\n");
}

// A disk that fills up after the export: the file cannot take the toner mode (or the corrected
// language), so it would not bring every setting back. Nothing is written to the device; the
// box says why, and no partial or temporary file is left.
TEST_F(UpdateSequenceTest, ASettingsFileThatCannotBeCompletedStopsBeforeAnyFirmwareIsWritten) {
    struct Case {
        const char* what;
        std::size_t extra;  // bytes the file may grow by after the export
        std::vector<std::string> calls;
    };
    const std::string exported = script.settingsText;
    // The exported text plus the toner section the launcher appends. Its length sizes the second
    // case's limit.
    const std::string withToner = exported + "[Launcher]\nTonerInstallMode=1\n";
    const std::string path = folder.file("TalmorConfig.txt");
    // In the first case, 8 extra bytes cannot hold the toner section, so the run stops after the
    // toner mode read. In the second, the toner section fits with 4 bytes to spare, too few for
    // Greek to grow to PortugueseBrazil (version 1.50), so the run stops after the version read.
    const Case cases[] = {
        {"the toner mode", 8, {"bind", "GetConfigFile " + path, "GetTonerInstallMode", "unload"}},
        {"the corrected language",
         withToner.size() - exported.size() + 4,
         {"bind", "GetConfigFile " + path, "GetTonerInstallMode", "GetControllerVersion",
          "unload"}},
    };
    // The file size limit belongs to the whole process, so it is saved here and restored after
    // each run. Otherwise later writes in the test would fail.
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    for (const Case& example : cases) {
        SCOPED_TRACE(example.what);
        calls.clear();
        boxes.boxes->shown.clear();
        // The previous case's file is removed so that each export starts fresh.
        std::filesystem::remove(path);
        script.fileSizeLimitAfterExport = exported.size() + example.extra;
        run();
        ::setrlimit(RLIMIT_FSIZE, &before);
        EXPECT_EQ(calls, example.calls);
        EXPECT_EQ(boxTexts(),
                  (std::vector<std::string>{"The settings file " + path +
                                            " cannot be written (File too large); no firmware was "
                                            "written.\nThe saved settings are kept in " +
                                            path + "."}));
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
            names.insert(entry.path().filename().string());
        }
        EXPECT_EQ(names, (std::set<std::string>{"TalmorConfig.txt", "hx5500z.ini"}))
            << "no temporary file is left";
        // The exported text must still be whole: the failed completion may not cut it short.
        EXPECT_GE(std::filesystem::file_size(path), exported.size()) << "the export is kept whole";
    }
    // SIGXFSZ gets its default action back once every case has run.
    std::signal(SIGXFSZ, SIG_DFL);
}

// --- fwlaunch --restore FILE

class RestoreSettingsTest : public UpdateSequenceTest {
protected:
    // A restore gets only the settings library, without the tool, directory or time services.
    void restore(const std::string& path) {
        LauncherServices services;
        services.settingsLibrary = [this] {
            return std::make_unique<ScriptedSettingsLibrary>(script, calls);
        };
        RestoreSettings(path, services);
    }
};

TEST_F(RestoreSettingsTest, PutsTheSettingsAndTheTonerModeBackAndKeepsTheFile) {
    const std::string content = "[Common]\nLanguage=Danish\n[Launcher]\nTonerInstallMode=2\n";
    const std::string path = folder.write("TalmorConfig-20261214-091500.txt", content);
    restore(path);
    // The version is read before the import. Danish is sent as it stands, followed by the toner
    // mode from the file.
    EXPECT_EQ(calls, (std::vector<std::string>{"bind", "GetControllerVersion",
                                               "SetConfigFile Danish", "SetTNRE 2", "unload"}));
    ASSERT_EQ(boxes.boxes->shown.size(), 1u);
    EXPECT_EQ(boxes.boxes->shown[0].text,
              "Success\nThe settings in " + path + " are back on the device.");
    EXPECT_EQ(boxes.boxes->shown[0].icon, MessageBoxIcon::None);
    // A successful restore leaves the file as it was.
    EXPECT_EQ(folder.read("TalmorConfig-20261214-091500.txt"), content);
}

TEST_F(RestoreSettingsTest, AFileWithoutTheTonerModeSendsOnlyTheSettings) {
    restore(folder.write("saved.txt", "[Common]\nLanguage=Danish\n"));
    EXPECT_EQ(calls, (std::vector<std::string>{"bind", "GetControllerVersion",
                                               "SetConfigFile Danish", "unload"}));
}

TEST_F(RestoreSettingsTest, AFailedImportIsReportedWithItsResultText) {
    script.setConfigFile = -2;
    const std::string path = folder.write("saved.txt", "[Common]\nLanguage=Danish\n");
    restore(path);
    ASSERT_EQ(boxes.boxes->shown.size(), 1u);
    EXPECT_EQ(boxes.boxes->shown[0].text, "Port writting failure\nThe settings in " + path +
                                              " were not put back on the device; the file is "
                                              "unchanged.");
    EXPECT_EQ(boxes.boxes->shown[0].icon, MessageBoxIcon::Warning);
    EXPECT_TRUE(std::filesystem::exists(path));
}

TEST_F(RestoreSettingsTest, OnlyARegularSettingsFileIsSent) {
    const std::string empty = folder.write("empty.txt", "");
    // A missing file, an empty file, a folder and a device file are each refused after bind,
    // before any export is called.
    for (const std::string& path : {folder.file("absent.txt"), empty, folder.path().string(),
                                    std::string("/dev/zero")}) {
        calls.clear();
        boxes.boxes->shown.clear();
        restore(path);
        EXPECT_EQ(calls, (std::vector<std::string>{"bind", "unload"})) << path;
        ASSERT_EQ(boxes.boxes->shown.size(), 1u) << path;
        EXPECT_NE(boxes.boxes->shown[0].text.find("nothing was sent"), std::string::npos);
    }
}

// A file that holds none of the settings file's sections is refused like an empty one, before
// anything is sent: its import would put every setting back to its default and report success.
TEST_F(RestoreSettingsTest, AFileHoldingNoSettingsIsRefusedLikeAnEmptyOne) {
    for (const std::string& content : mfp::testing::filesWithoutSettings()) {
        calls.clear();
        boxes.boxes->shown.clear();
        const std::string path = folder.write("saved.txt", content);
        restore(path);
        EXPECT_EQ(calls, (std::vector<std::string>{"bind", "unload"})) << content;
        EXPECT_EQ(
            boxTexts(),
            (std::vector<std::string>{"The settings file " + path +
                                      " holds none of the device's settings; nothing was sent."}));
        ASSERT_EQ(boxes.boxes->shown.size(), 1u);
        EXPECT_EQ(boxes.boxes->shown[0].icon, MessageBoxIcon::Warning);
        EXPECT_EQ(folder.read("saved.txt"), content) << "the file is left as it was";
    }
    // The empty file's box, for comparison: the same form.
    calls.clear();
    boxes.boxes->shown.clear();
    const std::string empty = folder.write("empty.txt", "");
    restore(empty);
    EXPECT_EQ(boxTexts(), (std::vector<std::string>{"The settings file " + empty +
                                                    " is empty; nothing was sent."}));
}

TEST_F(RestoreSettingsTest, AFileHoldingSomeOfTheSettingsIsImported) {
    // Stray lines or other sections around a single settings section still count as settings.
    for (const std::string content :
         {"stray line\n[copy]\nzoom=150\n", "[FaxService]\nCountrySelect=Japan\n",
          "[Other]\nx=1\n[Common]\nLanguage=Danish\n"}) {
        calls.clear();
        restore(folder.write("saved.txt", content));
        // The calls are bind, GetControllerVersion, SetConfigFile and unload. There is no SetTNRE,
        // because these files hold no toner mode.
        ASSERT_EQ(calls.size(), 4u) << content;
        EXPECT_EQ(calls[2].rfind("SetConfigFile", 0), 0u) << content;
    }
}

// The library refuses a file that holds none of this device's settings (the fax sections alone,
// on the model without fax): the box says so.
TEST_F(RestoreSettingsTest, AFileWithoutThisDevicesSettingsIsReportedAsSuch) {
    // Code -14 from the import gets its own text, ahead of the usual restore failure text.
    script.setConfigFile = -14;
    const std::string path = folder.write("saved.txt", "[FaxService]\nCountrySelect=Japan\n");
    restore(path);
    EXPECT_EQ(boxTexts(), (std::vector<std::string>{
                              "The settings file holds none of this device's settings\nThe "
                              "settings in " +
                              path + " were not put back on the device; the file is unchanged."}));
}

TEST_F(RestoreSettingsTest, WithoutTheLibraryNothingHappens) {
    script.bind = BindResult::LibraryMissing;
    restore(folder.write("saved.txt", "[Common]\nLanguage=Danish\n"));
    EXPECT_EQ(calls, (std::vector<std::string>{"bind"}));
    EXPECT_EQ(boxTexts(), (std::vector<std::string>{"orvella.dll not found."}));
}

TEST_F(UpdateSequenceTest, TheConsoleWindowIsFoundByAUniqueTitle) {
    // The first title written holds a "/", and the second restores the title the console had
    // before.
    console.console->currentTitle = "my terminal";
    run();
    ASSERT_GE(console.console->titles.size(), 2u);
    EXPECT_NE(console.console->titles[0].find('/'), std::string::npos) << "tick/pid";
    EXPECT_EQ(console.console->titles[1], "my terminal");
    EXPECT_EQ(clock->sleeps.front(), 40u);
}

}  // namespace
}  // namespace fwlaunch
