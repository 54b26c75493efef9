// The settings files the launcher keeps for the user: an earlier run's file moved aside under a
// dated name before anything is exported, and the toner mode kept inside the file so that the
// file alone brings every setting back.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

namespace fwlaunch {

// The section and key of the settings file that keep the toner mode beside the settings.
inline constexpr const char* kLauncherSection = "Launcher";
inline constexpr const char* kTonerModeKey = "TonerInstallMode";

// "TalmorConfig.txt" -> "TalmorConfig-20261214-091500.txt" in the same folder (local time).
std::string DatedSettingsPath(const std::string& settingsPath, std::time_t when);

// When something (a file, a link, anything) stands at `settingsPath`, renames it to the dated
// name, never over an existing file ("-2", "-3", ... added when that name is taken). Returns the
// new path; nothing when there was nothing to move. False in `moved` (errno set) when something
// is there and cannot be moved.
std::optional<std::string> MoveAsideSettingsFile(const std::string& settingsPath, std::time_t when,
                                                 bool& moved);

// Writes the toner mode into the settings file. False on failure.
bool KeepTonerMode(const std::string& settingsPath, std::int32_t mode);

// The toner mode kept in a settings file, when it holds one.
std::optional<std::int32_t> KeptTonerMode(const std::string& settingsPath);

}  // namespace fwlaunch
