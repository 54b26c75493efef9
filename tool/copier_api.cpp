// The process-wide binding of the driver library and the wrappers around its seven functions.
#include "tool/copier_api.h"

#include <string>

#include "platform/dynamic_library.h"
#include "platform/folders.h"
#include "platform/message_box.h"

namespace mfp::tool {

namespace {

// The driver's functions as the tool binds them: C linkage, byte results (0 = failure).
extern "C" {
using TerminateDriverFunction = std::uint8_t (*)();
using InitializeDriverFunction = std::uint8_t (*)();
using InitializeScannerFunction = std::uint8_t (*)();
using ReadFlashRAMInfoFunction = std::uint8_t (*)(void* flashInfo);
using ReadFlashRAMDataFunction = std::uint8_t (*)(std::uint8_t* buffer, std::uint32_t size,
                                                  std::uint8_t region);
using WriteFlashRAMDataFunction = std::uint8_t (*)(std::uint8_t* buffer, std::uint32_t size,
                                                   std::uint8_t region);
using GetScannerAbilityExFunction = std::uint8_t (*)(void* abilityEx);
}

// Shared by every instance. The entry points are cleared on unload, so that a wrapper called
// while the library is not loaded answers false instead of jumping into freed code.
struct DriverBinding {
    platform::DynamicLibrary library;
    TerminateDriverFunction terminateDriver = nullptr;
    InitializeDriverFunction initializeDriver = nullptr;
    InitializeScannerFunction initializeScanner = nullptr;
    ReadFlashRAMInfoFunction readFlashRAMInfo = nullptr;
    ReadFlashRAMDataFunction readFlashRAMData = nullptr;
    WriteFlashRAMDataFunction writeFlashRAMData = nullptr;
    GetScannerAbilityExFunction getScannerAbilityEx = nullptr;
    std::int32_t instanceCount = 0;

    void clearEntryPoints() {
        terminateDriver = nullptr;
        initializeDriver = nullptr;
        initializeScanner = nullptr;
        readFlashRAMInfo = nullptr;
        readFlashRAMData = nullptr;
        writeFlashRAMData = nullptr;
        getScannerAbilityEx = nullptr;
    }

    void unload() {
        library.unload();
        clearEntryPoints();
    }
};

DriverBinding& binding() {
    // Never destroyed: the process-wide instance may be destroyed during static destruction.
    static auto* state = new DriverBinding;
    return *state;
}

}  // namespace

CCopierAPI::CCopierAPI() {
    auto& state = binding();
    if (state.instanceCount > 0) {
        ++state.instanceCount;
    } else if (LoadDriver()) {
        state.instanceCount = 1;
    }
}

CCopierAPI::~CCopierAPI() {
    auto& state = binding();
    if (state.instanceCount == 0) {
        UnloadDriver();
    } else if (state.instanceCount > 0) {
        --state.instanceCount;
    }
}

bool CCopierAPI::LoadDriver() {
    auto& state = binding();
    if (state.library.isLoaded()) {
        return true;
    }
    // Beside the tool's executable as it was started, then the system's search path; never the
    // current folder.
    if (!state.library.loadLikeWindows("lumascan.dll")) {
        const int systemError = state.library.failure().systemError;
        platform::showMessageBox("Error",
                                 "Load driver failed\nError Code = " + std::to_string(systemError),
                                 platform::MessageBoxButtons::Ok, platform::MessageBoxIcon::Error);
        return false;
    }
    const auto& library = state.library;
    state.terminateDriver = library.function<TerminateDriverFunction>("TerminateDriver");
    state.initializeDriver = library.function<InitializeDriverFunction>("InitializeDriver");
    state.initializeScanner = library.function<InitializeScannerFunction>("InitializeScanner");
    state.readFlashRAMInfo = library.function<ReadFlashRAMInfoFunction>("ReadFlashRAMInfo");
    state.readFlashRAMData = library.function<ReadFlashRAMDataFunction>("ReadFlashRAMData");
    state.writeFlashRAMData = library.function<WriteFlashRAMDataFunction>("WriteFlashRAMData");
    state.getScannerAbilityEx =
        library.function<GetScannerAbilityExFunction>("GetScannerAbilityEx");

    // A library without the functions that link the device cannot link it; it is treated as a
    // driver that found no device.
    if (state.initializeDriver == nullptr || state.initializeDriver() == 0) {
        state.unload();
        return false;
    }
    if (state.initializeScanner == nullptr || state.initializeScanner() == 0) {
        UnloadDriver();
        return false;
    }
    return true;
}

void CCopierAPI::UnloadDriver() {
    auto& state = binding();
    if (!state.library.isLoaded()) {
        return;
    }
    if (state.terminateDriver != nullptr) {
        state.terminateDriver();
    }
    state.unload();
}

bool CCopierAPI::ReadFlashRAMInfo(void* flashInfo) {
    const auto function = binding().readFlashRAMInfo;
    return function != nullptr && function(flashInfo) != 0;
}

bool CCopierAPI::ReadFlashRAMData(std::uint8_t* buffer, std::int32_t size, std::uint8_t region) {
    const auto function = binding().readFlashRAMData;
    return function != nullptr && function(buffer, static_cast<std::uint32_t>(size), region) != 0;
}

bool CCopierAPI::WriteFlashRAMData(std::uint8_t* buffer, std::int32_t size, std::uint8_t region) {
    const auto function = binding().writeFlashRAMData;
    return function != nullptr && function(buffer, static_cast<std::uint32_t>(size), region) != 0;
}

bool CCopierAPI::GetScannerAbilityEx(void* abilityEx) {
    const auto function = binding().getScannerAbilityEx;
    return function != nullptr && function(abilityEx) != 0;
}

bool CCopierAPI::TestUnitReady() {
    const auto function = binding().initializeScanner;
    return function != nullptr && function() != 0;
}

std::int32_t CCopierAPI::InstanceCount() {
    return binding().instanceCount;
}

bool CCopierAPI::DriverLoaded() {
    return binding().library.isLoaded();
}

}  // namespace mfp::tool
