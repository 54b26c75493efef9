// What must never pass, whatever a device answers: the oracles of the device_answers target.
// The fuzz device reports every exchange to them; the target brackets every export call.
//
// - A read that did not arrive whole: an export that made one (a data phase that ended short or
//   was refused; image data of a scan aside, whose blocks the scan thread reads while other
//   calls run) must not report success.
// - NVRAM writes: a byte written at an address whose last read in the same call did not arrive
//   must be one the device did send for that address in this call; and a repair must write back
//   the device's own byte wherever the build does not set a field of its own.
// - Caller buffers: each lies between two guard zones that no export may touch.
#pragma once

#include <array>
#include <atomic>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

namespace mfp::fuzz {

[[noreturn]] inline void oracleFailed(const char* call, const char* what, unsigned address = 0) {
    std::fprintf(stderr, "property failed in %s: %s (0x%03x)\n", call, what, address);
    std::abort();
}

class DeviceOracle {
public:
    static constexpr std::size_t kNvramSize = 2048;

    // A new input: a new device, the NVRAM address pointer at 0.
    void reset() { nvramAddress_ = 0; }

    // Around one export call of the application's thread.
    void beginCall(const char* name, bool repair = false) {
        call_ = name;
        repair_ = repair;
        ++generation_;
        shortDataIn_.store(false);
    }
    // The export's result: success must not follow a read that did not arrive whole.
    void endCall(bool succeeded) {
        if (succeeded && shortDataIn_.load()) {
            oracleFailed(call_, "success reported after a read that did not arrive whole");
        }
        call_ = "(no export)";
        repair_ = false;
    }

    // A data phase ended with `received` of `expected` bytes (the device file's report).
    // `data` holds what arrived; `dataType` and `opcode` are those of the command.
    void dataInEnded(std::uint8_t opcode, std::uint8_t dataType, std::size_t expected,
                     std::span<const std::uint8_t> data) {
        const bool imageData = opcode == 0x28 && dataType == 0x00;
        if (data.size() < expected && !imageData) {
            shortDataIn_.store(true);
        }
        if (opcode == 0x28 && dataType == kNvramReadType) {
            for (std::size_t i = 0; i < expected; ++i) {
                const std::size_t address = nvramAddress_ + i;
                if (address >= kNvramSize) {
                    break;
                }
                Cell& cell = touch(address);
                if (i < data.size()) {
                    cell.state = State::Delivered;
                    cell.delivered.set(data[i]);
                    cell.last = data[i];
                } else {
                    cell.state = State::Missing;
                }
            }
        }
    }

    // The data of a SEND: the NVRAM address or bytes written from it.
    void dataOut(std::uint8_t dataType, std::span<const std::uint8_t> data) {
        if (dataType == kNvramAddressType && data.size() >= 2) {
            nvramAddress_ = static_cast<std::size_t>(data[0] << 8 | data[1]);
            return;
        }
        if (dataType != kNvramWriteType) {
            return;
        }
        for (std::size_t i = 0; i < data.size(); ++i) {
            const std::size_t address = nvramAddress_ + i;
            if (address >= kNvramSize) {
                break;
            }
            const Cell& cell = touch(address);
            if (cell.state == State::Missing && !cell.delivered.test(data[i])) {
                oracleFailed(call_, "an NVRAM write carries a byte the device never sent there",
                             static_cast<unsigned>(address));
            }
            if (repair_ && keptByRepair(address) &&
                (cell.state != State::Delivered || cell.last != data[i])) {
                oracleFailed(call_, "a repair wrote a kept byte that is not the device's",
                             static_cast<unsigned>(address));
            }
        }
    }

private:
    static constexpr std::uint8_t kNvramAddressType = 0xD0;
    static constexpr std::uint8_t kNvramWriteType = 0x85;
    static constexpr std::uint8_t kNvramReadType = 0x69;

    enum class State : std::uint8_t { Untouched, Delivered, Missing };
    struct Cell {
        unsigned generation = 0;
        State state = State::Untouched;
        std::uint8_t last = 0;
        std::bitset<256> delivered;  // every value the device sent for the address in this call
    };

    Cell& touch(std::size_t address) {
        Cell& cell = cells_[address];
        if (cell.generation != generation_) {
            cell = Cell{};
            cell.generation = generation_;
        }
        return cell;
    }

    // The bytes a repair keeps from the device: everything but the eight cleared ranges and the
    // fields the build writes (the date, the serials, the markers, the model row and texts, the
    // profile keys, the fixed ones).
    static bool keptByRepair(std::size_t address) {
        static constexpr std::pair<std::size_t, std::size_t> kWritten[] = {
            {0x000, 0x00F}, {0x01C, 0x021}, {0x022, 0x027}, {0x02E, 0x034}, {0x047, 0x047},
            {0x0CE, 0x0F7}, {0x100, 0x109}, {0x116, 0x11B}, {0x11F, 0x11F}, {0x120, 0x133},
            {0x136, 0x15B}, {0x180, 0x197}, {0x259, 0x259}, {0x25C, 0x25E}, {0x400, 0x403},
            {0x404, 0x418}, {0x430, 0x4FE}, {0x500, 0x62F}, {0x6B8, 0x6FF}, {0x78F, 0x78F},
            {0x7FC, 0x7FF}};
        for (const auto& [first, last] : kWritten) {
            if (address >= first && address <= last) {
                return false;
            }
        }
        return true;
    }

    const char* call_ = "(no export)";
    bool repair_ = false;
    unsigned generation_ = 0;
    std::atomic<bool> shortDataIn_{false};
    std::size_t nvramAddress_ = 0;
    std::array<Cell, kNvramSize> cells_{};
};

// A caller's buffer of exactly `size` bytes between two guard zones.
class GuardedBuffer {
public:
    explicit GuardedBuffer(std::size_t size, std::uint8_t fill = 0)
        : size_(size), bytes_(kGuard + size + kGuard, kPattern) {
        std::fill_n(bytes_.begin() + kGuard, size, fill);
    }
    std::uint8_t* data() { return bytes_.data() + kGuard; }
    template <typename Record>
    Record* as() {
        return reinterpret_cast<Record*>(data());
    }
    std::size_t size() const { return size_; }
    // Fails the run when an export wrote outside the buffer.
    void check(const char* call) const {
        for (std::size_t i = 0; i < kGuard; ++i) {
            if (bytes_[i] != kPattern || bytes_[kGuard + size_ + i] != kPattern) {
                oracleFailed(call, "a caller's buffer was written beyond its record");
            }
        }
    }

private:
    static constexpr std::size_t kGuard = 64;
    static constexpr std::uint8_t kPattern = 0xA5;
    std::size_t size_;
    std::vector<std::uint8_t> bytes_;
};

}  // namespace mfp::fuzz
