// Faults the simulated device injects on request. A fault is armed with a trigger (the n-th
// command after arming that matches an optional opcode and data type) and acts on one phase
// of that command's exchange.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/command_block.h"
#include "sim/sense.h"

namespace mfp::sim {

enum class FaultKind {
    CheckCondition,  // answer CHECK CONDITION with `sense` instead of running the command
    RefuseWrite,     // the host's write in `phase` is refused
    ShortWrite,      // the host's write in `phase` takes only `length` bytes
    RefuseRead,      // the host's read in `phase` is refused
    ShortRead,       // the data-in phase delivers at most `length` bytes in all
    StatusByte,      // the status byte reads `value`
    Disappear,       // the device vanishes when `phase` of the command is reached
    Delay,           // every transfer of the command waits `delayMs` before answering
};

enum class FaultPhase { Command, Data, Status };

struct Fault {
    FaultKind kind = FaultKind::CheckCondition;
    FaultPhase phase = FaultPhase::Command;
    unsigned nth = 1;  // the n-th matching command after arming
    std::optional<std::uint8_t> opcode;
    std::optional<std::uint8_t> dataType;
    bool repeat = false;  // act on every matching command from the n-th on
    Sense sense{sense_key::kHardwareError, 0x00, 0x00};
    std::uint8_t value = 1;
    std::size_t length = 0;
    unsigned delayMs = 0;

    // Text form used by mfpsim's --fault option and control command, e.g.
    //   check,nth=3,key=5,asc=0x24,ascq=0
    //   short-write,phase=data,length=100,op=0x2a,type=0x86
    //   refuse-read,phase=status      status,value=1      disappear,nth=2,phase=data
    //   short-read,phase=data,length=20,op=0x03           delay,ms=200,repeat
    // Returns nullopt and sets `error` when the text is not understood.
    static std::optional<Fault> parse(std::string_view text, std::string& error);
    std::string describe() const;
};

// The armed faults of one device, and the faults that apply to the current command.
class FaultPlan {
public:
    void arm(const Fault& fault);
    void clear();
    std::vector<Fault> armed() const;

    // A new command arrived: selects the faults that act on it (each armed fault counts the
    // matching commands; a one-shot fault is used up when it fires).
    void onCommand(const CommandBlock& block);
    // The fault of `kind` selected for the current command and `phase`, if any.
    const Fault* active(FaultKind kind, FaultPhase phase) const;
    const Fault* active(FaultKind kind) const;

private:
    struct Armed {
        Fault fault;
        unsigned seen = 0;
    };
    std::vector<Armed> armed_;
    std::vector<Fault> current_;
};

}  // namespace mfp::sim
