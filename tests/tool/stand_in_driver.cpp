// A stand-in for the driver library, built as liblumascan.so into a test folder: the seven
// functions the tool binds, answering from a script and recording every call. Built a second
// time without the flash-info and ability exports to test missing exports.
#include <algorithm>
#include <cstring>

#include "tests/tool/stand_in_driver.h"

// C linkage and default visibility, so the tool can look each function up by its plain name.
#define STAND_IN_EXPORT extern "C" __attribute__((visibility("default")))

using mfp::testing::StandInDriverState;
using mfp::testing::StandInFlashTransfer;

namespace {

// One shared state per loaded library, created on first use. Every export, and the tests, reach
// the same instance.
StandInDriverState& state() {
    static StandInDriverState instance;
    return instance;
}

// Counts one use of a limited answer; false once the limit is used up.
bool takeSuccess(bool succeeds, int& successesLeft) {
    // A negative count means no limit. Starting from 2, the answers are true, true, then false
    // forever. Starting from 0, the answer is false at once.
    if (!succeeds || successesLeft == 0) {
        return false;
    }
    if (successesLeft > 0) {
        --successesLeft;
    }
    return true;
}

}  // namespace

// Gives tests a pointer to the very state that the tool's calls change.
STAND_IN_EXPORT StandInDriverState* StandInDriver_State() {
    return &state();
}

STAND_IN_EXPORT std::uint8_t TerminateDriver() {
    state().calls.emplace_back("TerminateDriver");
    return 1;
}

STAND_IN_EXPORT std::uint8_t InitializeDriver() {
    state().calls.emplace_back("InitializeDriver");
    return state().initializeDriverSucceeds ? 1 : 0;
}

STAND_IN_EXPORT std::uint8_t InitializeScanner() {
    auto& driver = state();
    driver.calls.emplace_back("InitializeScanner");
    return takeSuccess(driver.initializeScannerSucceeds, driver.initializeScannerSuccessesLeft);
}

STAND_IN_EXPORT std::uint8_t ReadFlashRAMData(std::uint8_t* buffer, std::uint32_t size,
                                              std::uint8_t region) {
    auto& driver = state();
    driver.calls.emplace_back("ReadFlashRAMData");
    // The read is recorded before the failure check, so failed reads are counted too.
    driver.reads.push_back(StandInFlashTransfer{{}, size, region});
    if (!driver.readFlashDataSucceeds) {
        return 0;
    }
    // The caller's buffer must hold size bytes, since every one of them is overwritten.
    for (std::uint32_t i = 0; i < size; ++i) {
        buffer[i] = mfp::testing::standInFlashByte(i);
    }
    return 1;
}

STAND_IN_EXPORT std::uint8_t WriteFlashRAMData(std::uint8_t* buffer, std::uint32_t size,
                                               std::uint8_t region) {
    auto& driver = state();
    driver.calls.emplace_back("WriteFlashRAMData");
    // The hook runs before the write is recorded, so it sees only the writes that came earlier.
    if (driver.duringWrite != nullptr) {
        driver.duringWrite(driver.duringWriteContext);
    }
    driver.writes.push_back(StandInFlashTransfer{{buffer, buffer + size}, size, region});
    // Writes succeed until writeSuccessesLeft runs out.
    return takeSuccess(true, driver.writeSuccessesLeft);
}

#ifndef STAND_IN_WITHOUT_INFO_EXPORTS
STAND_IN_EXPORT std::uint8_t ReadFlashRAMInfo(void* flashInfo) {
    auto& driver = state();
    driver.calls.emplace_back("ReadFlashRAMInfo");
    if (!driver.readFlashInfoSucceeds) {
        return 0;
    }
    auto* record = static_cast<std::uint8_t*>(flashInfo);
    // The whole 40-byte record is zeroed, and the flash size is placed at offset 6.
    std::memset(record, 0, 40);
    std::memcpy(record + 6, &driver.firmwareFlashSize, sizeof driver.firmwareFlashSize);
    return 1;
}

STAND_IN_EXPORT std::uint8_t GetScannerAbilityEx(void* abilityEx) {
    auto& driver = state();
    driver.calls.emplace_back("GetScannerAbilityEx");
    auto* record = static_cast<std::uint8_t*>(abilityEx);
    // The four bytes at offset 12 are recorded before any answer, so tests can see what the caller
    // left in the model field.
    driver.abilityModelsOnEntry.emplace_back(reinterpret_cast<const char*>(record + 12), 4);
    if (!takeSuccess(driver.abilitySucceeds, driver.abilitySuccessesLeft)) {
        return 0;
    }
    // The record is cleared before the model is copied from offset 12, capped at 130 bytes. A
    // shorter model is therefore followed by zeros.
    std::memset(record, 0, 142);
    std::memcpy(record + 12, driver.model.data(),
                std::min<std::size_t>(driver.model.size(), 142 - 12));
    return 1;
}
#endif
