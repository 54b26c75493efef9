// Loading the settings library and binding its functions by name.
#include "launcher/settings_library.h"

#include "platform/dynamic_library.h"
#include "settings/orvella.h"

namespace fwlaunch {

namespace {

class DynamicSettingsLibrary final : public SettingsLibrary {
public:
    // All five names are looked up before any is judged, so one missing function gives
    // FunctionMissing and leaves `functions` untouched; it is filled only on Bound.
    BindResult bind(SettingsFunctions& functions) override {
        if (!library_.loadLikeWindows(mfp::platform::platformLibraryFileName("orvella.dll"))) {
            return BindResult::LibraryMissing;
        }
        // decltype of the prototypes declared in orvella.h gives each lookup its exact pointer
        // type, which the std::function members then wrap.
        auto getConfigFile = library_.function<decltype(&Talmor_GetConfigFile)>("Talmor_GetConfigFile");
        auto getTonerInstallMode =
            library_.function<decltype(&Talmor_GetTonerInstallMode)>("Talmor_GetTonerInstallMode");
        auto setConfigFile = library_.function<decltype(&Talmor_SetConfigFile)>("Talmor_SetConfigFile");
        auto setTnre = library_.function<decltype(&Talmor_SetTNRE)>("Talmor_SetTNRE");
        auto getControllerVersion =
            library_.function<decltype(&Talmor_GetControllerVersion)>("Talmor_GetControllerVersion");
        if (!getConfigFile || !getTonerInstallMode || !setConfigFile || !setTnre ||
            !getControllerVersion) {
            return BindResult::FunctionMissing;
        }
        functions = {getConfigFile, getTonerInstallMode, setConfigFile, setTnre,
                     getControllerVersion};
        return BindResult::Bound;
    }

    // Releases the library; functions bound from it must not be called afterwards.
    void unload() override { library_.unload(); }

private:
    mfp::platform::DynamicLibrary library_;
};

}  // namespace

// Nothing is loaded here; loading happens in the first call to bind.
std::unique_ptr<SettingsLibrary> LoadedSettingsLibrary() {
    return std::make_unique<DynamicSettingsLibrary>();
}

}  // namespace fwlaunch
