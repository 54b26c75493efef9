// The simulated device: the bulk-pipe conversation of one USB device (command block, data
// out or in, status byte), the dispatch of commands to the command sets, the exchange log and
// the injected faults. Both back ends use it: in-process device files for unit tests and the
// sockets that mfpsim serves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "platform/device_file.h"
#include "sim/command_block.h"
#include "sim/device_state.h"
#include "sim/exchange_log.h"
#include "sim/fault_plan.h"
#include "sim/sense.h"

namespace mfp::sim {

// A command set's answer to one command.
struct Reply {
    std::vector<std::uint8_t> data;  // data-in; the device sends at most what the host asked
    std::optional<Sense> checkCondition;

    static Reply good(std::vector<std::uint8_t> data = {}) { return {std::move(data), {}}; }
    static Reply check(Sense sense) { return {{}, sense}; }
};

// What a firmware install brought.
struct FirmwareInstall {
    bool keepsUserSettings = false;  // the image asks the device to keep the user settings
};

class DeviceModel {
public:
    // Commands without data out (six-byte commands and READ(10)): the block alone.
    using CommandHandler = std::function<Reply(const CommandBlock&)>;
    // SEND(10): the block and the data that followed it.
    using SendHandler = std::function<Reply(const CommandBlock&, std::span<const std::uint8_t>)>;

    explicit DeviceModel(DeviceState state);
    DeviceModel(const DeviceModel&) = delete;
    DeviceModel& operator=(const DeviceModel&) = delete;

    // Command sets register here (see command_sets.h).
    void onCommand(std::uint8_t opcode, CommandHandler handler);
    void onRead(std::uint8_t dataType, CommandHandler handler);
    void onSend(std::uint8_t dataType, SendHandler handler);
    // Commands other than SEND(10) that carry data out, their length in bytes 6-8 (SET WINDOW).
    void onCommandWithData(std::uint8_t opcode, SendHandler handler);
    // Sees every command block before it is dispatched (e.g. to end a streamed region
    // transfer when another command comes between).
    void onEveryCommand(std::function<void(const CommandBlock&)> observer);
    // Tells the command sets that new firmware took effect (e.g. to reset user settings).
    // Runs under the device's lock, from a command handler.
    void onFirmwareInstalled(std::function<void(const FirmwareInstall&)> listener);
    void firmwareInstalled(const FirmwareInstall& install);

    // The host's side of the device file.
    platform::UsbDeviceDescriptor descriptor() const;
    platform::TransferResult hostWrite(std::span<const std::uint8_t> data);
    platform::TransferResult hostRead(std::span<std::uint8_t> buffer);

    // A device that is not present refuses every transfer and cannot be opened.
    bool present() const;
    void setPresent(bool present);
    // Called (outside the device's lock) when the device vanishes.
    void setDisappearListener(std::function<void()> listener);

    void armFault(const Fault& fault);
    void clearFaults();
    std::vector<Fault> faults() const;

    // Image data (READ type 0) are kept in the exchange log up to `bytes` per exchange, the rest
    // noted by its length: a page moves hundreds of megabytes, which a long-running simulator
    // must not keep. Whole by default.
    void setLoggedImageBytes(std::size_t bytes);

    std::vector<Exchange> exchanges() const;
    std::string logText() const;
    void clearLog();
    void setLogListener(std::function<void(const Exchange&)> listener);

    // Runs `action` on the device state under the device's lock.
    template <typename Action>
    auto withState(Action&& action) {
        std::lock_guard lock(mutex_);
        return action(state_);
    }
    // Unlocked access for command handlers, which run under the device's lock.
    DeviceState& state() { return state_; }

private:
    enum class Phase { Idle, DataOut, DataIn, ZeroLengthPacket, Status };

    void startCommand(const CommandBlock& block);
    void execute(std::span<const std::uint8_t> dataOut);
    void finishWithReply(Reply reply);
    std::uint32_t requestedInLength(const CommandBlock& block) const;
    void vanish();
    void delayIfAsked() const;

    mutable std::mutex mutex_;
    DeviceState state_;
    bool present_ = true;
    std::function<void()> disappearListener_;

    std::map<std::uint8_t, CommandHandler> commandHandlers_;
    std::map<std::uint8_t, CommandHandler> readHandlers_;
    std::map<std::uint8_t, SendHandler> sendHandlers_;
    std::map<std::uint8_t, SendHandler> dataOutCommandHandlers_;
    std::vector<std::function<void(const CommandBlock&)>> commandObservers_;
    std::vector<std::function<void(const FirmwareInstall&)>> firmwareListeners_;

    Phase phase_ = Phase::Idle;
    CommandBlock block_;
    std::uint32_t expectedOut_ = 0;
    std::vector<std::uint8_t> dataOut_;
    std::vector<std::uint8_t> dataIn_;
    std::size_t dataInSent_ = 0;
    std::uint8_t status_ = 0;

    ExchangeLog log_;
    std::size_t loggedImageBytes_ = SIZE_MAX;
    FaultPlan faults_;
};

inline constexpr std::uint8_t kStatusGood = 0x00;
inline constexpr std::uint8_t kStatusCheckCondition = 0x02;

}  // namespace mfp::sim
