// The state of the stand-in driver library that the tool's tests load in place of the real
// driver: scripted answers for its seven functions, and a record of every call.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mfp::testing {

struct StandInFlashTransfer {
    std::vector<std::uint8_t> bytes;  // written bytes (writes); empty for reads
    std::uint32_t size = 0;
    std::uint8_t region = 0;
};

struct StandInDriverState {
    // Scripted answers: true makes the function succeed.
    bool initializeDriverSucceeds = true;
    bool initializeScannerSucceeds = true;
    // InitializeScanner succeeds this many times, then fails (negative: no limit).
    int initializeScannerSuccessesLeft = -1;
    bool readFlashInfoSucceeds = true;
    bool readFlashDataSucceeds = true;
    // Writes succeed this many times, then fail (negative: no limit).
    int writeSuccessesLeft = -1;
    bool abilitySucceeds = true;
    // GetScannerAbilityEx succeeds this many times, then fails (negative: no limit).
    int abilitySuccessesLeft = -1;

    // What the device reports.
    std::uint32_t firmwareFlashSize = 0x80000;  // FlashRamSize[1]
    // Copied from byte 12 on; a text longer than the 20-byte Model field runs into the next.
    std::string model = "MFP-5500";
    // Byte i of a flash read is (i * 7 + 3) & 0xFF.

    // Called at the start of every WriteFlashRAMData, while the tool waits for the write.
    void (*duringWrite)(void* context) = nullptr;
    void* duringWriteContext = nullptr;

    // Every call by name, in order.
    std::vector<std::string> calls;
    std::vector<StandInFlashTransfer> writes;
    std::vector<StandInFlashTransfer> reads;
    // The Model field's first 4 bytes as the caller handed them to GetScannerAbilityEx.
    std::vector<std::string> abilityModelsOnEntry;

    int count(const std::string& name) const {
        int total = 0;
        for (const auto& call : calls) {
            total += call == name ? 1 : 0;
        }
        return total;
    }
};

// The stand-in's control export: its state, the same object for every load of one library file.
using StandInDriverStateFunction = StandInDriverState* (*)();
inline constexpr const char* kStandInDriverStateExport = "StandInDriver_State";

inline std::uint8_t standInFlashByte(std::size_t index) {
    return static_cast<std::uint8_t>((index * 7 + 3) & 0xFF);
}

}  // namespace mfp::testing
