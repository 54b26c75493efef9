// The launcher's update sequence.
#include "launcher/update_sequence.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "launcher/console_window.h"
#include "launcher/firmware_version.h"
#include "launcher/launcher_boxes.h"
#include "launcher/result_text.h"
#include "launcher/run_tool.h"
#include "launcher/saved_settings.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/folders.h"
#include "platform/ini_file.h"
#include "platform/regular_file.h"
#include "settings/settings_file_format.h"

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

        // A settings file left by an earlier run may hold the only copy of the user's settings
        // (its import failed, and the device now has other ones): it is moved aside, never
        // exported over, and never removed.
        bool moved = true;
        earlierSettingsPath_ = MoveAsideSettingsFile(settingsPath_, services_.now(), moved);
        if (!moved) {
            ShowWarning("The settings file " + settingsPath_ +
                        " of an earlier run cannot be moved aside; nothing was changed.");
            return;
        }
        settingsFileIsOurs_ = true;

        if (!succeeded(functions_.GetConfigFile(settingsPath_.c_str()))) {
            return;
        }
        exported_ = true;

        std::int32_t tonerMode = 0;
        if (!succeeded(functions_.GetTonerInstallMode(&tonerMode))) {
            return;
        }
        // Kept with the settings, so that the file alone brings everything back. A file that
        // cannot take it (a full disk) would not: nothing is written to the device then.
        if (!KeepTonerMode(settingsPath_, tonerMode)) {
            notWritable(errno);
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
                if (!ini::writeString(settingsPath_, "Common", "Language", correctedLanguage)) {
                    notWritable(errno);
                    return;
                }
            }
        }

        if (!runTool(files[0], 1) || !runTool(files[1], 2)) {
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

        if (!runTool(files[2], 3)) {
            return;
        }

        // The package's report tells of a successful update; after a failed tool run the
        // last box says which firmware files were not written instead.
        if (!failedFiles_.empty()) {
            ShowWarning(notWrittenText() + notes(false));
            return;
        }
        std::string report = ini::readString(iniPath, "report", "3", "", kIniValueCapacity);
        if (NeedsReportAppendix(older, correctedLanguage)) {
            report += kReportAppendix;
        }
        ShowReport(report + notes(false));
    }

    // Runs the tool; false only when it could not be started. A run that failed is remembered
    // and the sequence goes on.
    bool runTool(const std::string& file, int number) {
        // The write takes a while and shows nothing of its own on a terminal: say which image
        // is written, and that the device must stay on.
        console_->write("Writing image " + std::to_string(number) + " of 3: " + shownName(file) +
                        "\nDo not switch the device off or unplug it until the update has "
                        "finished.\n");
        const ToolOutcome outcome = services_.runTool(directory_, file, notes(true));
        if (outcome == ToolOutcome::Failed) {
            failedFiles_.push_back(file);
        }
        return outcome != ToolOutcome::NotStarted;
    }

    // The settings file took the export but not a change the launcher makes to it (the toner
    // mode, the corrected language): a full disk, most likely. The file as exported stays.
    void notWritable(int error) {
        ShowWarning("The settings file " + settingsPath_ + " cannot be written (" +
                    std::strerror(error) + "); no firmware was written." + notes(true));
    }

    // Shows the failure box of a library call unless it succeeded.
    bool succeeded(std::int32_t code) {
        std::string text;
        if (ResultText(code, text)) {
            return true;
        }
        ShowWarning(FailureText(code) + notes(true));
        return false;
    }

    static std::string shownName(const std::string& file) {
        return file.empty() ? std::string("(no file named in ") + kUpdateIniName + ")" : file;
    }

    std::string notWrittenText() const {
        std::string text = "The firmware update failed.\nNot written:";
        for (const std::string& file : failedFiles_) {
            text += "\n" + shownName(file);
        }
        return text;
    }

    // What every box adds: firmware files not written (`withFailures`), where the saved
    // settings are, and where an earlier run's settings were moved.
    std::string notes(bool withFailures) const {
        std::string text;
        if (withFailures && !failedFiles_.empty()) {
            text += "\n" + notWrittenText();
        }
        text += keptSettingsNote();
        if (earlierSettingsPath_) {
            text += "\nSettings saved by an earlier run are kept in " + *earlierSettingsPath_ +
                    "; \"fwlaunch --restore " + *earlierSettingsPath_ +
                    "\" puts them back on the device.";
        }
        return text;
    }

    // Once the settings are exported and until they are back on the device, a failure leaves
    // the settings file in place and says where it is.
    bool keepsSettingsFile() const { return exported_ && !restored_; }

    std::string keptSettingsNote() const {
        return keepsSettingsFile() ? "\nThe saved settings are kept in " + settingsPath_ + "."
                                   : std::string();
    }

    void cleanUp() {
        if (settingsFileIsOurs_ && !keepsSettingsFile()) {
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
    std::optional<std::string> earlierSettingsPath_;
    std::vector<std::string> failedFiles_;
    bool settingsFileIsOurs_ = false;
    bool exported_ = false;
    bool restored_ = false;
};

// Largest settings file taken for one: a real one has a few kilobytes.
constexpr std::uint64_t kMaxSettingsFileSize = 1 << 20;

void restore(const std::string& settingsPath, const LauncherServices& services) {
    auto library = services.settingsLibrary();
    SettingsFunctions functions;
    const BindResult bound = library->bind(functions);
    if (bound == BindResult::LibraryMissing) {
        ShowWarning("orvella.dll not found.");
        return;
    }
    auto succeeded = [&](std::int32_t code) {
        std::string text;
        if (ResultText(code, text)) {
            return true;
        }
        ShowWarning(FailureText(code) + "\nThe settings in " + settingsPath +
                    " were not put back on the device; the file is unchanged.");
        return false;
    };
    [&] {
        if (bound == BindResult::FunctionMissing) {
            ShowWarning("Load failed(dll function)");
            return;
        }
        mfp::platform::FileCheck check = mfp::platform::FileCheck::Accepted;
        const auto text =
            mfp::platform::readRegularFile(settingsPath, kMaxSettingsFileSize, &check);
        if (!text) {
            const bool opened = check == mfp::platform::FileCheck::Accepted;
            ShowWarning("The settings file " + settingsPath + " " +
                        (opened ? "cannot be read" : mfp::platform::fileCheckText(check)) +
                        "; nothing was sent.");
            return;
        }
        // A file without any of the settings (a stray text, another program's INI file) is
        // refused like an empty one: its import would put every setting back to its default.
        // Whether the fax sections count is the device's to say; the import checks that too.
        if (!orvella::HoldsSettings(mfp::platform::ini::Document(*text), true)) {
            ShowWarning("The settings file " + settingsPath +
                        " holds none of the device's settings; nothing was sent.");
            return;
        }
        // The import sends the fax settings when an earlier exchange of this process found the
        // fax model: the version read is that exchange.
        std::array<std::array<char, kVersionTextCapacity>, 4> versions{};
        if (!succeeded(functions.GetControllerVersion(versions[0].data(), versions[1].data(),
                                                      versions[2].data(), versions[3].data())) ||
            !succeeded(functions.SetConfigFile(settingsPath.c_str()))) {
            return;
        }
        if (const auto mode = KeptTonerMode(settingsPath)) {
            if (!succeeded(functions.SetTNRE(static_cast<std::uint32_t>(*mode)))) {
                return;
            }
        }
        std::string success;
        ResultText(1, success);
        ShowReport(success + "\nThe settings in " + settingsPath + " are back on the device.");
    }();
    library->unload();
}

}  // namespace

LauncherServices::LauncherServices()
    : runTool(RunTool),
      currentDirectory(mfp::platform::currentDirectory),
      now([] { return std::time(nullptr); }) {}

void RunUpdateSequence(const LauncherServices& services) { UpdateSequence(services).run(); }

void RestoreSettings(const std::string& settingsPath, const LauncherServices& services) {
    restore(settingsPath, services);
}

}  // namespace fwlaunch
