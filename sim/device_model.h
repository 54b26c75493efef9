// The simulated device: the bulk-pipe conversation of one USB device (command block, data
// out or in, status byte), the dispatch of commands to the command sets, the exchange log and
// the injected faults. Both back ends use it: in-process device files for unit tests and the
// sockets that mfpsim serves.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "platform/device_file.h"
#include "platform/thread_annotations.h"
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
    // How long the device takes before the data (or the status) can be read: a slow device.
    // The device meanwhile serves its other hosts and its operator; a host that closes its
    // device file in this time abandons the answer.
    std::uint32_t delayMs = 0;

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
    // The handler registered for a data type (empty when none), so that a command set can
    // answer some forms of a command and pass the others on to the set installed before it.
    CommandHandler readHandler(std::uint8_t dataType) const;
    SendHandler sendHandler(std::uint8_t dataType) const;
    // Commands other than SEND(10) that carry data out, their length in bytes 6-8 (SET WINDOW).
    void onCommandWithData(std::uint8_t opcode, SendHandler handler);
    // Each command and data type has one owner. A set that registers a command or data type
    // already registered, without having taken the earlier handler to pass forms on to it
    // (readHandler, sendHandler), replaces another set's handler: such registrations are
    // listed here ("READ 0x9B", "SEND 0x81", "command 0x08", "command with data 0x24").
    std::vector<std::string> registeredTwice() const;
    // Sees every command block before it is dispatched (e.g. to end a streamed region
    // transfer when another command comes between).
    void onEveryCommand(std::function<void(const CommandBlock&)> observer);
    // Tells the command sets that new firmware took effect (e.g. to reset user settings).
    // Runs under the device's lock, from a command handler (called through std::function, where
    // the analysis cannot see the lock).
    void onFirmwareInstalled(std::function<void(const FirmwareInstall&)> listener);
    void firmwareInstalled(const FirmwareInstall& install) NO_THREAD_SAFETY_ANALYSIS;

    // The host's side of the device file. A host that opens the device file takes a
    // connection number and names it in its transfers; when it closes the device file, an
    // exchange it left unfinished ends with it, as a real device's ends with its transfer.
    // Connection 0 stands for a host that never closes.
    using Connection = std::uint64_t;
    Connection openConnection();
    void closeConnection(Connection connection);
    platform::UsbDeviceDescriptor descriptor() const;
    platform::TransferResult hostWrite(std::span<const std::uint8_t> data,
                                       Connection connection = 0);
    // A read before the answer is due waits for it (without holding the device), and ends
    // refused with ECANCELED when `cancel` is set meanwhile; a server asks answerDueAt() first.
    platform::TransferResult hostRead(std::span<std::uint8_t> buffer, Connection connection = 0,
                                      const platform::CancelFlag* cancel = nullptr);
    // The connection whose exchange is unfinished; 0 when the device waits for a command.
    Connection exchangeOwner() const;
    // When the answer a read would take is not due yet (a slow command, Reply::delayMs): the
    // time it will be; else nothing.
    std::optional<std::chrono::steady_clock::time_point> answerDueAt() const;
    // The bytes the next read would deliver (data in, or the status byte): a host's buffer
    // larger than this gets no more.
    std::size_t pendingInLength() const;

    // A device that is not present refuses every transfer and cannot be opened.
    bool present() const;
    void setPresent(bool present);
    // Called (outside the device's lock) when the device vanishes; it must not wait for a
    // transfer of this device to end.
    void setDisappearListener(std::function<void()> listener);

    // While cut, injected delays end at once (a server that stops waits for no delay).
    // A command waiting out an injected delay does not hold the device: the state, the faults
    // and the log stay open to the operator meanwhile; clearing the faults ends the wait, and
    // an exchange ended meanwhile (the device vanished, its host closed the device file or
    // another host sent a command) fails the waiting transfer.
    void cutDelays(bool cut);

    void armFault(const Fault& fault);
    void clearFaults();
    std::vector<Fault> faults() const;

    std::vector<Exchange> exchanges() const;
    std::string logText() const;
    void clearLog();
    // Exchanges dropped from the log to keep it within its capacity; bytes the log keeps.
    std::uint64_t droppedExchanges() const;
    std::size_t loggedDataBytes() const;
    void setLogListener(std::function<void(const Exchange&)> listener);

    // Runs `action` on the device state under the device's lock.
    template <typename Action>
    auto withState(Action&& action) EXCLUDES(mutex_) {
        platform::MutexLock lock(mutex_);
        return action(state_);
    }
    // Unlocked access for command handlers, which run under the device's lock (the analysis
    // cannot see that: they are called through std::function), and for a test's single thread.
    DeviceState& state() NO_THREAD_SAFETY_ANALYSIS { return state_; }

private:
    enum class Phase { Idle, DataOut, DataIn, ZeroLengthPacket, Status };

    platform::TransferResult write(std::span<const std::uint8_t> data, Connection connection,
                                   platform::MutexLock& lock) REQUIRES(mutex_);
    platform::TransferResult read(std::span<std::uint8_t> buffer, platform::MutexLock& lock)
        REQUIRES(mutex_);
    void abandon(const char* why) REQUIRES(mutex_);
    void startCommand(const CommandBlock& block) REQUIRES(mutex_);
    void execute(std::span<const std::uint8_t> dataOut) REQUIRES(mutex_);
    void finishWithReply(Reply reply) REQUIRES(mutex_);
    std::uint32_t requestedInLength(const CommandBlock& block) const REQUIRES(mutex_);
    void vanish() REQUIRES(mutex_);
    // The disappear listener, once, after a vanish() under the lock (empty otherwise); the
    // caller calls it once it has let go of the lock.
    std::function<void()> takeVanishListener() REQUIRES(mutex_);
    // Waits out an injected delay of the current command with `lock` (on mutex_) let go.
    // False when the exchange ended meanwhile.
    bool delayIfAsked(platform::MutexLock& lock) REQUIRES(mutex_);

    mutable platform::Mutex mutex_;
    DeviceState state_ GUARDED_BY(mutex_);
    bool present_ GUARDED_BY(mutex_) = true;
    std::function<void()> disappearListener_ GUARDED_BY(mutex_);
    // vanish() ran under the lock; the listener is told after it
    bool vanishedUntold_ GUARDED_BY(mutex_) = false;
    Connection nextConnection_ GUARDED_BY(mutex_) = 1;
    Connection owner_ GUARDED_BY(mutex_) = 0;  // the connection whose command is in progress

    std::map<std::uint8_t, CommandHandler> commandHandlers_ GUARDED_BY(mutex_);
    std::map<std::uint8_t, CommandHandler> readHandlers_ GUARDED_BY(mutex_);
    std::map<std::uint8_t, SendHandler> sendHandlers_ GUARDED_BY(mutex_);
    std::map<std::uint8_t, SendHandler> dataOutCommandHandlers_ GUARDED_BY(mutex_);
    // taken by readHandler, may be registered again
    mutable std::set<std::uint8_t> readsPassedOn_ GUARDED_BY(mutex_);
    mutable std::set<std::uint8_t> sendsPassedOn_ GUARDED_BY(mutex_);
    std::vector<std::string> registeredTwice_ GUARDED_BY(mutex_);
    std::vector<std::function<void(const CommandBlock&)>> commandObservers_ GUARDED_BY(mutex_);
    std::vector<std::function<void(const FirmwareInstall&)>> firmwareListeners_ GUARDED_BY(mutex_);

    Phase phase_ GUARDED_BY(mutex_) = Phase::Idle;
    CommandBlock block_ GUARDED_BY(mutex_);
    std::uint32_t expectedOut_ GUARDED_BY(mutex_) = 0;
    std::vector<std::uint8_t> dataOut_ GUARDED_BY(mutex_);
    std::vector<std::uint8_t> dataIn_ GUARDED_BY(mutex_);
    std::size_t dataInSent_ GUARDED_BY(mutex_) = 0;
    std::uint8_t status_ GUARDED_BY(mutex_) = 0;
    // a slow answer is readable from then
    std::chrono::steady_clock::time_point answerDue_ GUARDED_BY(mutex_){};
    std::condition_variable exchangeChanged_;  // with mutex_: an answer was abandoned, a delay
                                               // cut or the faults cleared
    // counts exchanges begun or ended from outside
    std::uint64_t exchangeCount_ GUARDED_BY(mutex_) = 0;
    // counts clearFaults(), which ends a delay in progress
    std::uint64_t faultsCleared_ GUARDED_BY(mutex_) = 0;

    ExchangeLog log_ GUARDED_BY(mutex_);
    FaultPlan faults_ GUARDED_BY(mutex_);

    bool delaysCut_ GUARDED_BY(mutex_) = false;
};

inline constexpr std::uint8_t kStatusGood = 0x00;
inline constexpr std::uint8_t kStatusCheckCondition = 0x02;

}  // namespace mfp::sim
