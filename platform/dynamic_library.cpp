// dlopen/dlsym behind the library interface, with errno-style reasons for failed loads.
#include "platform/dynamic_library.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/folders.h"

namespace mfp::platform {

namespace {

// ASCII only, so the result does not depend on the locale.
char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool endsWithIgnoringCase(std::string_view text, std::string_view suffix) {
    if (text.size() < suffix.size()) {
        return false;
    }
    const auto tail = text.substr(text.size() - suffix.size());
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        if (lowerAscii(tail[i]) != lowerAscii(suffix[i])) {
            return false;
        }
    }
    return true;
}

// The reason a file that the loader refused was refused: its own error when it cannot be opened
// or read, ENOEXEC when it is no ELF file or one for another machine, EINVAL otherwise.
int reasonForFile(const std::string& path, const std::string& loaderText) {
    // The loader's reason is not given as a number, so the file is opened again: if that fails,
    // its errno, such as ENOENT or EACCES, is the reason.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return errno;
    }
    char magic[4] = {};
    const auto count = ::read(descriptor, magic, sizeof magic);
    // Saved before close, which may change errno.
    const int readError = errno;
    ::close(descriptor);
    if (count < 0) {
        return readError;
    }
    // The first four bytes must be the ELF magic number.
    if (count < 4 || std::memcmp(magic,
                                 "\x7f"
                                 "ELF",
                                 4) != 0) {
        return ENOEXEC;
    }
    // A real ELF file that the loader still refuses with these words is taken as a wrong or
    // truncated binary.
    if (loaderText.find("ELF") != std::string::npos ||
        loaderText.find("file too short") != std::string::npos) {
        return ENOEXEC;
    }
    return EINVAL;
}

// The reason for a failed search by name, where no file can be examined.
int reasonForSearch(const std::string& loaderText) {
    // The reasons depend on the loader's message wording; anything else falls back to EINVAL.
    if (loaderText.find("No such file") != std::string::npos) {
        return ENOENT;
    }
    if (loaderText.find("ELF") != std::string::npos) {
        return ENOEXEC;
    }
    if (loaderText.find("Permission denied") != std::string::npos) {
        return EACCES;
    }
    return EINVAL;
}

bool fileExists(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0;
}

}  // namespace

std::string platformLibraryFileName(std::string_view systemName) {
    // "scan.DLL" becomes "libscan.so"; names without that suffix, or that are only the suffix,
    // come back unchanged.
    if (!endsWithIgnoringCase(systemName, ".dll") || systemName.size() == 4) {
        return std::string(systemName);
    }
    return "lib" + std::string(systemName.substr(0, systemName.size() - 4)) + ".so";
}

DynamicLibrary::~DynamicLibrary() {
    unload();
}

// The source is left with a null handle, so its destructor closes nothing.
DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)),
      loadedPath_(std::move(other.loadedPath_)),
      failure_(std::move(other.failure_)) {}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
    if (this != &other) {
        // The library held so far is closed before the other's handle is taken.
        unload();
        handle_ = std::exchange(other.handle_, nullptr);
        loadedPath_ = std::move(other.loadedPath_);
        failure_ = std::move(other.failure_);
    }
    return *this;
}

bool DynamicLibrary::loadResolved(const std::string& pathForLoader, bool searched) {
    unload();
    // Clearing the old failure and any pending dlerror makes the text read below belong to this
    // dlopen.
    failure_ = {};
    ::dlerror();
    // RTLD_NOW makes missing symbols fail the load here rather than at a first call; RTLD_LOCAL
    // keeps this library's symbols from resolving later loads.
    handle_ = ::dlopen(pathForLoader.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char* text = ::dlerror();
        failure_.loaderText = text ? text : "";
        // A searched name has no file to examine, so only the loader text is used.
        failure_.systemError = searched ? reasonForSearch(failure_.loaderText)
                                        : reasonForFile(pathForLoader, failure_.loaderText);
        return false;
    }
    loadedPath_ = pathForLoader;
    return true;
}

bool DynamicLibrary::load(const std::string& path) {
    // A name without "/" would make the loader search; this function loads one file only.
    return loadResolved(path.find('/') == std::string::npos ? "./" + path : path, false);
}

// Order: an explicit path, then a file beside the executable, then the loader's own search.
bool DynamicLibrary::loadLikeWindows(std::string_view fileName) {
    const std::string name = platformLibraryFileName(fileName);
    if (name.find('/') != std::string::npos) {
        return load(name);
    }
    const std::string besideExecutable = joinPath(executableDirectory(), name);
    if (fileExists(besideExecutable)) {
        return load(besideExecutable);
    }
    return loadResolved(name, true);
}

void DynamicLibrary::unload() {
    if (handle_ != nullptr) {
        ::dlclose(handle_);
        handle_ = nullptr;
        // The last failure is kept, so it can still be read after unloading.
        loadedPath_.clear();
    }
}

// Null when nothing is loaded, or when dlsym finds no such symbol.
void* DynamicLibrary::symbol(const char* name) const {
    if (handle_ == nullptr || name == nullptr) {
        return nullptr;
    }
    return ::dlsym(handle_, name);
}

}  // namespace mfp::platform
