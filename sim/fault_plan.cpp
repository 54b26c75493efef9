// Parsing, matching and selection of injected faults.
#include "sim/fault_plan.h"

#include <cstdio>

#include "sim/number_text.h"

namespace mfp::sim {

namespace {

struct KindName {
    FaultKind kind;
    std::string_view name;
};

// A single table serves both parse (name to kind) and describe (kind to name).
constexpr KindName kKindNames[] = {
    {FaultKind::CheckCondition, "check"},   {FaultKind::RefuseWrite, "refuse-write"},
    {FaultKind::ShortWrite, "short-write"}, {FaultKind::RefuseRead, "refuse-read"},
    {FaultKind::ShortRead, "short-read"},   {FaultKind::StatusByte, "status"},
    {FaultKind::Disappear, "disappear"},    {FaultKind::Delay, "delay"},
};

// Any number that parseNumber accepts but that exceeds 0xFF is rejected.
std::optional<std::uint8_t> parseByte(std::string_view text) {
    const auto value = parseNumber(text);
    if (!value || *value > 0xFF) {
        return std::nullopt;
    }
    return static_cast<std::uint8_t>(*value);
}

}  // namespace

// The text is split at commas. The first item must be a kind name, and each later item is either
// "repeat" or key=value. Later settings override earlier ones and defaults, so
// "short-read,phase=command" ends with phase Command. Any unknown kind, key or value stops
// parsing, with a message in `error`.
std::optional<Fault> Fault::parse(std::string_view text, std::string& error) {
    Fault fault;
    bool first = true;
    // The `first` flag makes an empty text still check one empty item, and that fails as an
    // unknown kind ''. A trailing comma leaves the text empty and ends the loop.
    while (!text.empty() || first) {
        const std::size_t comma = text.find(',');
        const std::string_view item = text.substr(0, comma);
        text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
        if (first) {
            first = false;
            bool known = false;
            for (const auto& [kind, name] : kKindNames) {
                if (item == name) {
                    fault.kind = kind;
                    known = true;
                }
            }
            if (!known) {
                error = "unknown fault kind '" + std::string(item) + "'";
                return std::nullopt;
            }
            // Sensible phase defaults: reads and writes of the data phase, a status byte.
            if (fault.kind == FaultKind::ShortRead || fault.kind == FaultKind::RefuseRead) {
                fault.phase = FaultPhase::Data;
            }
            if (fault.kind == FaultKind::StatusByte) {
                fault.phase = FaultPhase::Status;
            }
            continue;
        }
        if (item == "repeat") {
            fault.repeat = true;
            continue;
        }
        // An empty item, as in "check,,nth=2", is reported here.
        const std::size_t equals = item.find('=');
        if (equals == std::string_view::npos) {
            error = "expected key=value, got '" + std::string(item) + "'";
            return std::nullopt;
        }
        const std::string_view key = item.substr(0, equals);
        const std::string_view value = item.substr(equals + 1);
        bool good = true;
        if (key == "phase") {
            if (value == "command") {
                fault.phase = FaultPhase::Command;
            } else if (value == "data") {
                fault.phase = FaultPhase::Data;
            } else if (value == "status") {
                fault.phase = FaultPhase::Status;
            } else {
                good = false;
            }
        } else if (key == "op" || key == "type" || key == "key" || key == "asc" ||
                   key == "ascq" || key == "value") {
            const auto byte = parseByte(value);
            good = byte.has_value();
            if (good) {
                if (key == "op") fault.opcode = *byte;
                if (key == "type") fault.dataType = *byte;
                if (key == "key") fault.sense.key = *byte;
                if (key == "asc") fault.sense.asc = *byte;
                if (key == "ascq") fault.sense.ascq = *byte;
                if (key == "value") fault.value = *byte;
            }
        } else if (key == "nth" || key == "length" || key == "ms") {
            const auto number = parseNumber(value);
            // nth=0 is refused because onCommand compares the seen count against nth; nth=1
            // already means the first matching command.
            good = number.has_value() && !(key == "nth" && *number == 0);
            if (good) {
                if (key == "nth") fault.nth = static_cast<unsigned>(*number);
                if (key == "length") fault.length = *number;
                if (key == "ms") fault.delayMs = static_cast<unsigned>(*number);
            }
        } else {
            error = "unknown fault setting '" + std::string(key) + "'";
            return std::nullopt;
        }
        if (!good) {
            error = "bad value for '" + std::string(key) + "': '" + std::string(value) + "'";
            return std::nullopt;
        }
    }
    return fault;
}

// Kind, phase and nth are always written, and the kind-specific values after them. A default check
// fault with nth=3 gives "check,phase=command,nth=3,key=<key>,asc=0x00,ascq=0x00".
std::string Fault::describe() const {
    std::string text;
    for (const auto& [kind, name] : kKindNames) {
        if (kind == this->kind) {
            text = name;
        }
    }
    const char* phaseName = phase == FaultPhase::Command ? "command"
                            : phase == FaultPhase::Data  ? "data"
                                                         : "status";
    char buffer[160];
    std::snprintf(buffer, sizeof buffer, ",phase=%s,nth=%u", phaseName, nth);
    text += buffer;
    if (opcode) {
        std::snprintf(buffer, sizeof buffer, ",op=0x%02x", *opcode);
        text += buffer;
    }
    if (dataType) {
        std::snprintf(buffer, sizeof buffer, ",type=0x%02x", *dataType);
        text += buffer;
    }
    switch (kind) {
        case FaultKind::CheckCondition:
            std::snprintf(buffer, sizeof buffer, ",key=%u,asc=0x%02x,ascq=0x%02x", sense.key,
                          sense.asc, sense.ascq);
            text += buffer;
            break;
        case FaultKind::ShortWrite:
        case FaultKind::ShortRead: text += ",length=" + std::to_string(length); break;
        case FaultKind::StatusByte: text += ",value=" + std::to_string(value); break;
        case FaultKind::Delay: text += ",ms=" + std::to_string(delayMs); break;
        default: break;
    }
    if (repeat) {
        text += ",repeat";
    }
    return text;
}

// The count of matching commands starts at zero on arming.
void FaultPlan::arm(const Fault& fault) { armed_.push_back({fault, 0}); }

// Emptying current_ too means faults already selected stop acting on the command in progress.
void FaultPlan::clear() {
    armed_.clear();
    current_.clear();
}

std::vector<Fault> FaultPlan::armed() const {
    std::vector<Fault> faults;
    for (const Armed& entry : armed_) {
        faults.push_back(entry.fault);
    }
    return faults;
}

// current_ is rebuilt for every command, so a fault acts only on the command that fired it. A
// missing opcode or data type matches anything. With nth=3, the first two matching commands only
// count, and the third fires the fault. A one-shot fault is then erased, while a repeat fault
// fires on each matching command after that.
void FaultPlan::onCommand(const CommandBlock& block) {
    current_.clear();
    for (auto it = armed_.begin(); it != armed_.end();) {
        const Fault& fault = it->fault;
        const bool matches = (!fault.opcode || *fault.opcode == block.opcode()) &&
                             (!fault.dataType || *fault.dataType == block.dataType());
        if (matches) {
            ++it->seen;
            if (it->seen >= fault.nth) {
                current_.push_back(fault);
                if (!fault.repeat) {
                    // erase returns the next element, so the loop continues without skipping or
                    // reusing an entry.
                    it = armed_.erase(it);
                    continue;
                }
            }
        }
        ++it;
    }
}

// current_ keeps arming order, so when two faults of the same kind and phase fire together, the
// one armed earlier is returned.
const Fault* FaultPlan::active(FaultKind kind, FaultPhase phase) const {
    for (const Fault& fault : current_) {
        if (fault.kind == kind && fault.phase == phase) {
            return &fault;
        }
    }
    return nullptr;
}

// Ignores phase; useful for kinds such as Delay that apply to every transfer of the command.
const Fault* FaultPlan::active(FaultKind kind) const {
    for (const Fault& fault : current_) {
        if (fault.kind == kind) {
            return &fault;
        }
    }
    return nullptr;
}

}  // namespace mfp::sim
