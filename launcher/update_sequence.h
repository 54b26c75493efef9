// The whole update: save the device's user settings, run the update tool for the firmware files
// of the update INI file, restore the settings (with the language correction for older
// controller firmware) and show the report.
#pragma once

#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "launcher/run_tool.h"
#include "launcher/settings_library.h"

namespace fwlaunch {

inline constexpr const char* kSettingsFileName = "TalmorConfig.txt";
inline constexpr const char* kUpdateIniName = "hx5500z.ini";
inline constexpr std::uint32_t kSettleBeforeImportMs = 5000;

// What the sequence needs from outside; tests replace them.
struct LauncherServices {
    std::function<std::unique_ptr<SettingsLibrary>()> settingsLibrary = LoadedSettingsLibrary;
    std::function<ToolOutcome(const std::string& dir, const std::string& file,
                              const std::string& boxNote)>
        runTool;
    std::function<std::optional<std::string>()> currentDirectory;
    // The time that names a settings file moved aside.
    std::function<std::time_t()> now;

    LauncherServices();
};

void RunUpdateSequence(const LauncherServices& services = LauncherServices());

// Puts the settings kept in `settingsPath` (by an earlier run, or moved aside by one) back on
// the device, with the toner mode when the file keeps it, and says how it went in the
// launcher's boxes. The file is never changed or removed.
void RestoreSettings(const std::string& settingsPath,
                     const LauncherServices& services = LauncherServices());

}  // namespace fwlaunch
