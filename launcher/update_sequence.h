// The whole update: save the device's user settings, run the update tool for the firmware files
// of the update INI file, restore the settings (with the language correction for older
// controller firmware) and show the report.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "launcher/settings_library.h"

namespace fwlaunch {

inline constexpr const char* kSettingsFileName = "TalmorConfig.txt";
inline constexpr const char* kUpdateIniName = "hx5500z.ini";
inline constexpr std::uint32_t kSettleBeforeImportMs = 5000;

// What the sequence needs from outside; tests replace them.
struct LauncherServices {
    std::function<std::unique_ptr<SettingsLibrary>()> settingsLibrary = LoadedSettingsLibrary;
    std::function<bool(const std::string& dir, const std::string& file, const std::string& boxNote)>
        runTool;
    std::function<std::optional<std::string>()> currentDirectory;

    LauncherServices();
};

void RunUpdateSequence(const LauncherServices& services = LauncherServices());

}  // namespace fwlaunch
