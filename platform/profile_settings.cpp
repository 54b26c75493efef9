// Machine settings and user profile values, read through the INI module.
#include "platform/profile_settings.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/folders.h"
#include "platform/ini_file.h"

namespace mfp::platform {

namespace {

// An empty value counts as unset, so callers never get "".
std::optional<std::string> environmentValue(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        return std::nullopt;
    }
    return std::string(value);
}

// Tried in order: HOME, then the password database entry, then "/". A 16384-byte buffer too small
// for the entry makes getpwuid_r fail, which falls back to "/".
std::string homeFolder() {
    if (auto home = environmentValue("HOME")) {
        return *home;
    }
    struct passwd entry {};
    struct passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir) {
        return found->pw_dir;
    }
    return "/";
}

// The machine settings, or nothing when the file cannot be read or lacks the value.
std::optional<ini::Document> machineSettingsWith(std::string_view valueName) {
    // The file is loaded again on every call. It is returned only when the value exists, so
    // callers can tell a missing value from an empty or zero one.
    auto document = ini::loadDocument(machineSettingsFile());
    if (!document || !document->value(kTwainSettingsSection, valueName)) {
        return std::nullopt;
    }
    return document;
}

}  // namespace

std::string machineSettingsFile() {
    return environmentValue("MFP_MACHINE_SETTINGS").value_or("/etc/mfp/machine.ini");
}

std::string userProfileFile() {
    if (auto path = environmentValue("MFP_USER_PROFILE")) {
        return *path;
    }
    // A relative XDG_CONFIG_HOME is ignored. front() is safe because environmentValue never yields
    // an empty string.
    if (auto configHome = environmentValue("XDG_CONFIG_HOME");
        configHome && configHome->front() == '/') {
        return joinPath(*configHome, "mfp/profile.ini");
    }
    return joinPath(homeFolder(), ".config/mfp/profile.ini");
}

std::optional<std::string> readMachineText(std::string_view valueName, std::size_t capacity) {
    const auto document = machineSettingsWith(valueName);
    if (!document) {
        return std::nullopt;
    }
    return document->readString(kTwainSettingsSection, valueName, "", capacity);
}

std::optional<std::uint32_t> readMachineNumber(std::string_view valueName) {
    const auto document = machineSettingsWith(valueName);
    if (!document) {
        return std::nullopt;
    }
    // Negative integers wrap, so -1 becomes 4294967295.
    return static_cast<std::uint32_t>(document->readInt(kTwainSettingsSection, valueName, 0));
}

std::int32_t readUserProfileInt(std::string_view section, std::string_view key,
                                std::int32_t defaultValue) {
    return ini::readInt(userProfileFile(), section, key, defaultValue);
}

std::optional<std::string> calibrationSavePath() {
    auto path = readMachineText("SAVEPATH");
    // A value that is present but empty is treated as missing.
    if (path && path->empty()) {
        return std::nullopt;
    }
    return path;
}

std::uint32_t nvramDumpRequested() {
    return readMachineNumber("GETNVRAMDATA").value_or(0);
}

std::int32_t checkFirmVersion() {
    return readUserProfileInt("CALI_INFO", "CheckFirmVersion", 1);
}

}  // namespace mfp::platform
