// The five functions of the settings library that the launcher binds by name.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace fwlaunch {

struct SettingsFunctions {
    std::function<std::int32_t(const char*)> GetConfigFile;
    std::function<std::int32_t(std::int32_t*)> GetTonerInstallMode;
    std::function<std::int32_t(const char*)> SetConfigFile;
    std::function<std::int32_t(std::uint32_t)> SetTNRE;
    std::function<std::int32_t(char*, char*, char*, char*)> GetControllerVersion;
};

enum class BindResult { Bound, LibraryMissing, FunctionMissing };

// The settings library as the launcher uses it: loaded by its file name from the program's
// folder, then the system's search path; never from the current folder.
class SettingsLibrary {
public:
    virtual ~SettingsLibrary() = default;
    virtual BindResult bind(SettingsFunctions& functions) = 0;
    virtual void unload() = 0;
};

std::unique_ptr<SettingsLibrary> LoadedSettingsLibrary();

}  // namespace fwlaunch
