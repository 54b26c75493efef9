// Dynamic libraries: load by path or with the Windows search order, look up exports by name,
// unload. A failed load reports a system error code and the loader's own text.
#pragma once

#include <string>
#include <string_view>

namespace mfp::platform {

// Why a load failed. `systemError` is an errno value: the error of opening the file when that
// fails (ENOENT when it does not exist, EACCES when it may not be read, ...), ENOEXEC when the
// file is no loadable library of this machine, EINVAL for any other refusal of the loader (a
// missing dependency or an unresolved symbol; `loaderText` then tells which).
struct LoadFailure {
    int systemError = 0;
    std::string loaderText;
};

// The library file name on this platform for a library name of the system: "orvella.dll" ->
// "liborvella.so", "lumascan.dll" -> "liblumascan.so" (".dll" in any case). Other names are
// returned unchanged.
std::string platformLibraryFileName(std::string_view systemName);

// One loaded library; unloaded when destroyed. Symbols are resolved at load (RTLD_NOW) and kept
// private to the library (RTLD_LOCAL). Not copyable; movable.
class DynamicLibrary {
public:
    DynamicLibrary() = default;
    ~DynamicLibrary();
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;
    DynamicLibrary(DynamicLibrary&& other) noexcept;
    DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;

    // Loads the file at `path` (a name without "/" is taken in the current folder, never looked
    // up in the system's search path). Unloads what this object held first. False on failure;
    // failure() tells why.
    bool load(const std::string& path);

    // Loads a library of the program by file name: from the folder of the program's executable
    // as it was started (executableDirectory()), then through the system's search path (the
    // dynamic loader's own: LD_LIBRARY_PATH, its cache, the system library folders). Unlike
    // Windows, the current folder is never searched unless it is the program's folder: a
    // library planted in the folder a user works in is not loaded. `fileName` is mapped with
    // platformLibraryFileName() first. When the program's folder holds the file, that file
    // decides: when it cannot be loaded, the search stops with its failure.
    bool loadLikeWindows(std::string_view fileName);

    // Unloads the library; nothing happens when none is loaded.
    void unload();

    bool isLoaded() const { return handle_ != nullptr; }

    // Path of the loaded library as it was given to the loader (for messages).
    const std::string& loadedPath() const { return loadedPath_; }

    // Address of the export `name`; null when there is none or no library is loaded.
    void* symbol(const char* name) const;

    // symbol() as a function pointer of type `Function`.
    template <typename Function>
    Function function(const char* name) const {
        return reinterpret_cast<Function>(symbol(name));
    }

    // Why the last load failed (systemError 0 after a successful load).
    const LoadFailure& failure() const { return failure_; }

private:
    bool loadResolved(const std::string& pathForLoader, bool searched);

    void* handle_ = nullptr;
    std::string loadedPath_;
    LoadFailure failure_;
};

}  // namespace mfp::platform
