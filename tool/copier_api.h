// CCopierAPI: the tool's access to the driver library, loaded from the tool's own folder and
// bound by name. The binding is process-wide and shared by every instance.
#pragma once

#include <cstdint>
#include <utility>

namespace mfp::tool {

// The process keeps one instance for its whole life (constructed in main before the window);
// operations on the device construct short-lived instances on the stack, or call LoadDriver
// themselves, and end with UnloadDriver so the device is free between two operations.
//
// The instance count is no reference count of the library: a constructor that finds it above
// zero only raises it (it does not load), a destructor that finds it above zero only lowers it,
// and any operation may unload the library while it is above zero.
class CCopierAPI {
public:
    // Raises the instance count when it is above zero; otherwise loads the driver and sets the
    // count to 1 when that succeeds.
    CCopierAPI();
    // Unloads the driver when the count is zero; otherwise lowers the count.
    virtual ~CCopierAPI();
    CCopierAPI(const CCopierAPI&) = delete;
    CCopierAPI& operator=(const CCopierAPI&) = delete;

    // Loads the library from the executable's folder, binds the seven functions and links the
    // device (InitializeDriver, then InitializeScanner). True at once when already loaded. A
    // library that cannot be loaded is reported in an "Error" box with the system's error code;
    // a failed initialisation is left to the caller to report. False leaves nothing loaded.
    bool LoadDriver();
    // TerminateDriver and unload, when the library is loaded.
    void UnloadDriver();

    // Thin wrappers: the bound function's result, false when the library lacks the export.
    bool ReadFlashRAMInfo(void* flashInfo);
    bool ReadFlashRAMData(std::uint8_t* buffer, std::int32_t size, std::uint8_t region);
    bool WriteFlashRAMData(std::uint8_t* buffer, std::int32_t size, std::uint8_t region);
    bool GetScannerAbilityEx(void* abilityEx);
    // Asks the device again whether it is ready (InitializeScanner once more).
    bool TestUnitReady();

    // The process-wide state, for diagnostics and tests.
    static std::int32_t InstanceCount();
    static bool DriverLoaded();
};

// Unloads the driver (UnloadDriver: TerminateDriver, then the library freed) when the scope of
// an operation that loaded it ends, on every path out of it. A path that must free the device
// at a given step (before a box that waits for the user, before the status line tells the
// outcome) calls Unload() there; the end of the scope then does nothing more.
class ScopedDriverUnload {
public:
    explicit ScopedDriverUnload(CCopierAPI& copierApi) : copierApi_(&copierApi) {}
    ~ScopedDriverUnload() { Unload(); }
    ScopedDriverUnload(const ScopedDriverUnload&) = delete;
    ScopedDriverUnload& operator=(const ScopedDriverUnload&) = delete;

    void Unload() {
        if (copierApi_ != nullptr) {
            std::exchange(copierApi_, nullptr)->UnloadDriver();
        }
    }

private:
    CCopierAPI* copierApi_;
};

}  // namespace mfp::tool
