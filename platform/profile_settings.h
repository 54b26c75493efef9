// The machine's registry values and the user's profile values that the driver reads, kept in two
// INI files: the machine settings file stands in for the local machine's registry key
// "Software\Fennwick\TWAIN", the per-user profile for the user's win.ini.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mfp::platform {

// Section of the machine settings file that holds the values of the registry key.
inline constexpr std::string_view kTwainSettingsSection = "Software\\Fennwick\\TWAIN";

// $MFP_MACHINE_SETTINGS when set and not empty, else "/etc/mfp/machine.ini".
std::string machineSettingsFile();

// $MFP_USER_PROFILE when set and not empty, else "$XDG_CONFIG_HOME/mfp/profile.ini" when
// XDG_CONFIG_HOME is an absolute path, else "<home>/.config/mfp/profile.ini".
std::string userProfileFile();

// A text value of the registry key (section kTwainSettingsSection), capacity `capacity`
// characters with the terminating zero (see ini::readString); nothing when the file, the section
// or the value is missing.
std::optional<std::string> readMachineText(std::string_view valueName, std::size_t capacity = 260);

// A 32-bit number value of the registry key, read as an integer (see ini::readInt); nothing when
// the file, the section or the value is missing.
std::optional<std::uint32_t> readMachineNumber(std::string_view valueName);

// An integer of the user's profile, `defaultValue` when the file, section or key is missing.
std::int32_t readUserProfileInt(std::string_view section, std::string_view key,
                                std::int32_t defaultValue);

// "SAVEPATH": the folder for the raw calibration file; nothing when missing or empty (the
// caller then uses windowsFolder()). The value is a platform folder, taken as it stands.
std::optional<std::string> calibrationSavePath();

// "GETNVRAMDATA": non-zero asks for the NVRAM dump files; 0 when missing.
std::uint32_t nvramDumpRequested();

// CALI_INFO/CheckFirmVersion: non-zero downloads only a newer firmware; 1 when missing.
std::int32_t checkFirmVersion();

}  // namespace mfp::platform
