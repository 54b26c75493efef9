// The executable's folder as the program was started, and the folders that stand in for the
// Windows system, Windows and drive-C folders.
#include "platform/folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdlib>

#include "platform/thread_annotations.h"

#ifndef MFP_INSTALL_PREFIX
// Fallback install prefix when the build defines none; systemFolder() appends "/lib/mfp/firmware"
// to it.
#define MFP_INSTALL_PREFIX "/usr/local"
#endif

namespace mfp::platform {

namespace {

// Guards recordedExecutable, which setExecutablePathFromArgv0 writes and executablePath reads,
// possibly from different threads.
Mutex executableMutex;
// Stays empty until setExecutablePathFromArgv0 runs; while it is empty, executablePath asks
// /proc/self/exe at each call.
std::optional<std::string> recordedExecutable GUARDED_BY(executableMutex);

// An unset variable and one set to "" both give the fallback, so an empty setting never yields an
// empty folder, which joinPath would turn into a bare relative name.
std::string environmentOr(const char* name, std::string_view fallback) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') {
        return value;
    }
    return std::string(fallback);
}

std::string withoutTrailingSlashes(std::string path) {
    // The size check keeps "/" itself: "///" becomes "/", "/tmp//" becomes "/tmp".
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

bool isRunnableFile(const std::string& path) {
    struct stat status {};
    // A folder, or a file not executable for this process, is skipped and the search goes on.
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

// The shell's lookup of a bare program name: each PATH entry in turn, an empty one meaning the
// current folder.
std::optional<std::string> searchPath(std::string_view name) {
    const char* pathVariable = std::getenv("PATH");
    // With PATH unset, a fixed default list is searched.
    const std::string_view entries = pathVariable ? pathVariable : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    for (;;) {
        const auto colon = entries.find(':', start);
        // For the last entry colon is npos, so the entry runs to the end: "/bin::/usr/bin" yields
        // "/bin", "" (searched as ".") and "/usr/bin".
        const auto entry =
            entries.substr(start, colon == entries.npos ? entries.npos : colon - start);
        const std::string candidate = joinPath(entry.empty() ? "." : entry, name);
        if (isRunnableFile(candidate)) {
            return candidate;
        }
        if (colon == entries.npos) {
            return std::nullopt;
        }
        start = colon + 1;
    }
}

// Absolute form of the start path: its folder resolved to the real folder, its last component
// (which may be a symbolic link) kept as it is.
std::optional<std::string> resolveStartPath(std::string_view argv0) {
    if (argv0.empty()) {
        return std::nullopt;
    }
    std::string path;
    // A name holding "/" is used as given, relative to the current folder; only a bare name goes
    // through PATH.
    if (argv0.find('/') != argv0.npos) {
        path = std::string(argv0);
    } else if (const auto found = searchPath(argv0)) {
        path = *found;
    } else {
        return std::nullopt;
    }
    struct stat status {};
    // A vanished file or a folder gives nothing, so the caller falls back to /proc/self/exe.
    if (::stat(path.c_str(), &status) != 0 || S_ISDIR(status.st_mode)) {
        return std::nullopt;
    }
    const auto slash = path.rfind('/');
    // "bin/tool" splits into "bin" and "tool"; "/tool" gives an empty folder, which realpath
    // receives as "/".
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // Only the folder is resolved, so a last component that is a symbolic link stays as typed;
    // realpath allocates the result, freed once it is joined.
    char* resolved = ::realpath(folder.empty() ? "/" : folder.c_str(), nullptr);
    if (resolved == nullptr) {
        return std::nullopt;
    }
    std::string result = joinPath(resolved, name);
    std::free(resolved);
    return result;
}

std::string processImagePath() {
    char buffer[PATH_MAX];
    // readlink adds no terminator, so the returned length alone bounds the string; a failure gives
    // an empty path.
    const auto length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0) {
        return {};
    }
    return std::string(buffer, static_cast<std::size_t>(length));
}

}  // namespace

void setExecutablePathFromArgv0(const char* argv0) {
    // Resolution runs outside the lock; only the store is guarded, and a later call replaces an
    // earlier record.
    auto resolved = resolveStartPath(argv0 ? argv0 : "");
    MutexLock lock(executableMutex);
    recordedExecutable = resolved ? std::move(*resolved) : processImagePath();
}

std::string executablePath() {
    {
        MutexLock lock(executableMutex);
        if (recordedExecutable) {
            return *recordedExecutable;
        }
    }
    // The fallback is read after the lock is released, since it touches no shared state.
    return processImagePath();
}

std::string executableDirectory() {
    const std::string path = executablePath();
    const auto slash = path.rfind('/');
    // Only an empty path, when /proc/self/exe could not be read, has no "/"; it gives ".".
    if (slash == std::string::npos) {
        return ".";
    }
    // "/tool" gives "/", "/opt/x/tool" gives "/opt/x".
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::optional<std::string> currentDirectory() {
    char buffer[PATH_MAX];
    if (::getcwd(buffer, sizeof buffer) == nullptr) {
        return std::nullopt;
    }
    return std::string(buffer);
}

std::string temporaryFolder() {
    return withoutTrailingSlashes(environmentOr("TMPDIR", "/tmp"));
}

std::string systemFolder() {
    return withoutTrailingSlashes(
        environmentOr("MFP_SYSTEM_DIR", MFP_INSTALL_PREFIX "/lib/mfp/firmware"));
}

std::string rootFolder() {
    return withoutTrailingSlashes(environmentOr("MFP_ROOT_DIR", "/var/lib/mfp"));
}

std::string windowsFolder() {
    // The fallback already lacks trailing slashes; the outer call trims a value taken from
    // MFP_WINDOWS_DIR.
    return withoutTrailingSlashes(environmentOr("MFP_WINDOWS_DIR", rootFolder()));
}

std::string joinPath(std::string_view directory, std::string_view name) {
    if (directory.empty()) {
        return std::string(name);
    }
    std::string result(directory);
    if (result.back() != '/') {
        result += '/';
    }
    result += name;
    return result;
}

std::string platformPath(std::string_view windowsPath) {
    std::string prefix;
    if (windowsPath.size() >= 2 && std::isalpha(static_cast<unsigned char>(windowsPath[0])) &&
        windowsPath[1] == ':') {
        // "C:\dir\f.ini" takes rootFolder() as prefix and continues with "dir\f.ini".
        prefix = rootFolder();
        windowsPath.remove_prefix(2);
        // Every separator after the drive is dropped, so "c:\\x", "c:/x" and "c:x" all map to
        // "<root>/x".
        while (!windowsPath.empty() &&
               (windowsPath.front() == '\\' || windowsPath.front() == '/')) {
            windowsPath.remove_prefix(1);
        }
    }
    std::string rest(windowsPath);
    for (auto& c : rest) {
        if (c == '\\') {
            c = '/';
        }
    }
    if (prefix.empty()) {
        return rest;
    }
    // A bare drive such as "c:\" becomes the root folder itself.
    return rest.empty() ? prefix : joinPath(prefix, rest);
}

}  // namespace mfp::platform
