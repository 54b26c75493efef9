// The launcher's update sequence.
#include "launcher/update_sequence.h"

#include <array>
#include <cstdio>
#include <filesystem>

#include "launcher/console_window.h"
#include "launcher/firmware_version.h"
#include "launcher/launcher_boxes.h"
#include "launcher/result_text.h"
#include "launcher/run_tool.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/folders.h"
#include "platform/ini_file.h"

namespace fwlaunch {

namespace {

namespace ini = mfp::platform::ini;

constexpr std::size_t kIniValueCapacity = 260;
constexpr std::size_t kVersionTextCapacity = 260;
constexpr int kWaitWindowWidth = 300;
constexpr int kWaitWindowHeight = 100;

class UpdateSequence {
public:
    explicit UpdateSequence(const LauncherServices& services) : services_(services) {}

    void run() {
        const auto consoleWindow = FindConsoleWindow();
        console_->hide(consoleWindow);

        library_ = services_.settingsLibrary();
        const BindResult bound = library_->bind(functions_);
        if (bound == BindResult::LibraryMissing) {
            ShowWarning("orvella.dll not found.");
            return;  // nothing to clean up
        }
        if (bound == BindResult::FunctionMissing) {
            ShowWarning("Load failed(dll function)");
        } else {
            steps(consoleWindow);
        }
        cleanUp();
    }

private:
    // Steps 4 to 19; a failure shows its box and ends them.
    void steps(mfp::platform::ConsoleWindow consoleWindow) {
        const auto directory = services_.currentDirectory();
        if (!directory) {
            ShowWarning("orvella.dll not found.");
            return;
        }
        directory_ = *directory;
        settingsPath_ = mfp::platform::joinPath(directory_, kSettingsFileName);

        if (!succeeded(functions_.GetConfigFile(settingsPath_.c_str()))) {
            return;
        }
        exported_ = true;

        std::int32_t tonerMode = 0;
        if (!succeeded(functions_.GetTonerInstallMode(&tonerMode))) {
            return;
        }

        const std::string iniPath = mfp::platform::joinPath(directory_, kUpdateIniName);
        const std::string files[3] = {
            ini::readString(iniPath, "file", "1", "", kIniValueCapacity),
            ini::readString(iniPath, "file", "2", "", kIniValueCapacity),
            ini::readString(iniPath, "file", "3", "", kIniValueCapacity)};

        std::array<std::array<char, kVersionTextCapacity>, 4> versions{};
        if (!succeeded(functions_.GetControllerVersion(versions[0].data(), versions[1].data(),
                                                       versions[2].data(),
                                                       versions[3].data()))) {
            return;
        }

        const std::string country =
            ini::readString(settingsPath_, "FaxService", "CountrySelect", "", kIniValueCapacity);
        const std::string language =
            ini::readString(settingsPath_, "Common", "Language", "", kIniValueCapacity);
        const bool older =
            IsOlderFirmware(ControllerVersionNumber(versions[0].data()), !country.empty());
        std::string correctedLanguage;
        if (older) {
            if (const auto corrected = CorrectedLanguage(language)) {
                correctedLanguage = *corrected;
                ini::writeString(settingsPath_, "Common", "Language", correctedLanguage);
            }
        }

        if (!runTool(files[0]) || !runTool(files[1])) {
            return;
        }

        console_->show(consoleWindow);
        const auto screen = console_->screenSize();
        console_->place(consoleWindow, screen.width / 2 - kWaitWindowWidth / 2,
                        screen.height / 2 - kWaitWindowHeight / 2, kWaitWindowWidth,
                        kWaitWindowHeight);
        console_->write("Please wait.\n");
        mfp::platform::sleepMs(kSettleBeforeImportMs);
        console_->hide(consoleWindow);

        if (!succeeded(functions_.SetConfigFile(settingsPath_.c_str())) ||
            !succeeded(functions_.SetTNRE(static_cast<std::uint32_t>(tonerMode)))) {
            return;
        }
        restored_ = true;

        if (!runTool(files[2])) {
            return;
        }

        std::string report = ini::readString(iniPath, "report", "3", "", kIniValueCapacity);
        if (NeedsReportAppendix(older, correctedLanguage)) {
            report += kReportAppendix;
        }
        ShowReport(report);
    }

    bool runTool(const std::string& file) {
        return services_.runTool(directory_, file, keptSettingsNote());
    }

    // Shows the failure box of a library call unless it succeeded.
    bool succeeded(std::int32_t code) {
        std::string text;
        if (ResultText(code, text)) {
            return true;
        }
        ShowWarning(FailureText(code) + keptSettingsNote());
        return false;
    }

    // Once the settings are exported and until they are back on the device, a failure leaves
    // the settings file in place and says where it is.
    bool keepsSettingsFile() const { return exported_ && !restored_; }

    std::string keptSettingsNote() const {
        return keepsSettingsFile() ? "\nThe saved settings are kept in " + settingsPath_ + "."
                                   : std::string();
    }

    void cleanUp() {
        if (!settingsPath_.empty() && !keepsSettingsFile()) {
            std::error_code ignored;
            std::filesystem::remove(settingsPath_, ignored);
        }
        library_->unload();
    }

    const LauncherServices& services_;
    std::shared_ptr<mfp::platform::Console> console_ = mfp::platform::console();
    std::unique_ptr<SettingsLibrary> library_;
    SettingsFunctions functions_;
    std::string directory_;
    std::string settingsPath_;
    bool exported_ = false;
    bool restored_ = false;
};

}  // namespace

LauncherServices::LauncherServices()
    : runTool(RunTool), currentDirectory(mfp::platform::currentDirectory) {}

void RunUpdateSequence(const LauncherServices& services) { UpdateSequence(services).run(); }

}  // namespace fwlaunch
