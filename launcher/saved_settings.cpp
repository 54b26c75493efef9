// Moving an earlier run's settings file aside, and the toner mode kept in the file.
#include "launcher/saved_settings.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

#include "platform/ini_file.h"
#include "platform/regular_file.h"

namespace fwlaunch {

namespace {

// A settings file is a few kilobytes; anything much larger is no settings file.
constexpr std::uint64_t kMaxSettingsFileSize = 1 << 20;

// Renames without ever replacing what stands at `to`.
bool renameWithoutReplacing(const std::string& from, const std::string& to) {
    // RENAME_NOREPLACE makes the kernel refuse with EEXIST when `to` exists, so no other process
    // can slip in between a check and the rename.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    // EINVAL and ENOSYS mean the kernel or file system lacks the flag; any other errno, EEXIST
    // included, is left for the caller to read.
    if (errno != EINVAL && errno != ENOSYS) {
        return false;
    }
    // A file system without the no-replace rename: a hard link fails when the name is taken.
    if (::link(from.c_str(), to.c_str()) != 0) {
        return false;
    }
    // The file now has both names; dropping the old one completes the move.
    return ::unlink(from.c_str()) == 0;
}

}  // namespace

std::string DatedSettingsPath(const std::string& settingsPath, std::time_t when) {
    std::tm local{};
    ::localtime_r(&when, &local);
    char stamp[32];
    // The stamp is 16 characters plus the terminator, well inside the 32 bytes for a four-digit
    // year.
    std::strftime(stamp, sizeof stamp, "-%Y%m%d-%H%M%S", &local);
    const auto slash = settingsPath.rfind('/');
    const auto dot = settingsPath.rfind('.');
    // A dot counts only after the last slash: "conf.d/settings" has no extension and becomes
    // "conf.d/settings-YYYYMMDD-HHMMSS".
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    if (!hasExtension) {
        return settingsPath + stamp;
    }
    return settingsPath.substr(0, dot) + stamp + settingsPath.substr(dot);
}

std::optional<std::string> MoveAsideSettingsFile(const std::string& settingsPath, std::time_t when,
                                                 bool& moved) {
    moved = true;
    struct stat status {};
    // lstat looks at the name itself, so a symbolic link, dangling or not, is moved rather than
    // followed; only ENOENT means there is nothing to move, and `moved` stays true then.
    if (::lstat(settingsPath.c_str(), &status) != 0) {
        if (errno == ENOENT) {
            return std::nullopt;
        }
        moved = false;
        return std::nullopt;
    }
    const std::string dated = DatedSettingsPath(settingsPath, when);
    const auto dot = dated.rfind('.');
    const auto slash = dated.rfind('/');
    // The stamp holds no dot or slash, so this gives the same answer as it did for the undated
    // path.
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    for (int attempt = 1; attempt <= 100; ++attempt) {
        std::string candidate = dated;
        if (attempt > 1) {
            const std::string suffix = "-" + std::to_string(attempt);
            // Attempt 2 turns "TalmorConfig-<stamp>.txt" into "TalmorConfig-<stamp>-2.txt".
            candidate = hasExtension ? dated.substr(0, dot) + suffix + dated.substr(dot)
                                     : dated + suffix;
        }
        if (renameWithoutReplacing(settingsPath, candidate)) {
            return candidate;
        }
        // Only a taken name is worth another suffix; any other failure, or all 100 names taken,
        // ends with `moved` false and errno from the last try.
        if (errno != EEXIST) {
            break;
        }
    }
    moved = false;
    return std::nullopt;
}

bool KeepTonerMode(const std::string& settingsPath, std::int32_t mode) {
    return mfp::platform::ini::writeString(settingsPath, kLauncherSection, kTonerModeKey,
                                           std::to_string(mode));
}

std::optional<std::int32_t> KeptTonerMode(const std::string& settingsPath) {
    const auto text = mfp::platform::readRegularFile(settingsPath, kMaxSettingsFileSize);
    if (!text) {
        return std::nullopt;
    }
    const auto value = mfp::platform::ini::Document(*text).value(kLauncherSection, kTonerModeKey);
    if (!value) {
        return std::nullopt;
    }
    std::int32_t mode = 0;
    // from_chars takes no leading whitespace or plus sign and fails on values outside int32, so "7
    // " or "99999999999" give nothing.
    const auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), mode);
    if (error != std::errc() || end != value->data() + value->size()) {
        return std::nullopt;
    }
    return mode;
}

}  // namespace fwlaunch
