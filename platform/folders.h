// Folders the system uses: the executable's own folder, the current and temporary folders, and
// the places that stand in for the Windows system folder, the Windows folder and the root of
// drive C. Each of the last three can be moved with an environment variable (read at each call).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mfp::platform {

// Records the path the program was started by; call once from main with argv[0]. A path with a
// "/" is taken relative to the current folder; a bare name is looked up in PATH as the shell
// does. A symbolic link is NOT followed: a program started through a link in a firmware package
// belongs to the package's folder. The folders above the program are resolved to their real
// path. When argv[0] names no existing file, /proc/self/exe is used.
void setExecutablePathFromArgv0(const char* argv0);

// Absolute path of the executable as recorded above (before any record: /proc/self/exe, the
// real file, which is what a library loaded into another program sees).
std::string executablePath();

// Folder of executablePath(), without a trailing "/" ("/" for the root folder).
std::string executableDirectory();

// The current folder; nothing when it cannot be determined (removed, or not reachable).
std::optional<std::string> currentDirectory();

// $TMPDIR when set and not empty, else "/tmp"; without a trailing "/".
std::string temporaryFolder();

// Where the driver looks for the "<model>.bin" firmware files (the Windows system folder):
// $MFP_SYSTEM_DIR, else "<install prefix>/lib/mfp/firmware" (/usr/local/lib/mfp/firmware for
// the default prefix).
std::string systemFolder();

// The folder that stands in for the root of drive C ("c:\"), which holds the NVRAM profile
// "NerioInitNVRam.ini" and receives the NVRAM dump files: $MFP_ROOT_DIR, else "/var/lib/mfp".
std::string rootFolder();

// The Windows folder (where the raw calibration file goes when no save path is configured):
// $MFP_WINDOWS_DIR, else rootFolder().
std::string windowsFolder();

// `directory` + "/" + `name`, without doubling a "/" that ends `directory`; `name` alone when
// `directory` is empty. Our code composes every path with this.
std::string joinPath(std::string_view directory, std::string_view name);

// Turns a path that the system composes in Windows form into a platform path: a leading drive
// ("c:\", any letter, either case, "\" or "/") becomes rootFolder(), and every "\" becomes "/".
// "c:\NerioInitNVRam.ini" -> "<root>/NerioInitNVRam.ini"; "\ombra\firmDebug.txt" ->
// "/ombra/firmDebug.txt". Use it only for paths built from the system's own Windows-form
// texts: a "\" in a Linux file name is an ordinary character.
std::string platformPath(std::string_view windowsPath);

}  // namespace mfp::platform
