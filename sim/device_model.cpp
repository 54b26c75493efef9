// The device's side of the bulk-pipe conversation. One command at a time: a 10-byte block,
// then data out (SEND) or data in (everything else that answers data), then one status byte.
// A data-in phase shorter than the host asked ends with a zero-length read, as a real device
// ends a short transfer with a short packet.
#include "sim/device_model.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
#include <utility>

namespace mfp::sim {

namespace {

// Blocks of other sizes are still run and are only noted in the log.
constexpr std::size_t kCommandBlockLength = 10;
// This opcode takes its allocation length from byte 4, as INQUIRY and REQUEST SENSE do (see
// requestedInLength).
constexpr std::uint8_t kFeederStatusOpcode = 0x08;

// Formats a code as two upper-case hex digits after its kind, for example ("READ", 0x05) gives
// "READ 0x05".
std::string codeName(const char* kind, std::uint8_t code) {
    constexpr char kDigits[] = "0123456789ABCDEF";
    return std::string(kind) + " 0x" + kDigits[code >> 4] + kDigits[code & 0x0F];
}

}  // namespace

DeviceModel::DeviceModel(DeviceState state) : state_(std::move(state)) {}

// A second registration replaces the first handler and is recorded in registeredTwice_, which lets
// a duplicate install be detected.
void DeviceModel::onCommand(std::uint8_t opcode, CommandHandler handler) {
    platform::MutexLock lock(mutex_);
    if (commandHandlers_.count(opcode) != 0) {
        registeredTwice_.push_back(codeName("command", opcode));
    }
    commandHandlers_[opcode] = std::move(handler);
}

void DeviceModel::onRead(std::uint8_t dataType, CommandHandler handler) {
    platform::MutexLock lock(mutex_);
    // A handler fetched through readHandler is marked as passed on, so replacing it with a wrapper
    // is not a duplicate. With A installed, a fetch of A, then B installed, then C installed, only
    // C is recorded.
    if (readHandlers_.count(dataType) != 0 && readsPassedOn_.count(dataType) == 0) {
        registeredTwice_.push_back(codeName("READ", dataType));
    }
    // The mark is cleared, so a later registration without a new fetch counts as a duplicate
    // again.
    readsPassedOn_.erase(dataType);
    readHandlers_[dataType] = std::move(handler);
}

void DeviceModel::onSend(std::uint8_t dataType, SendHandler handler) {
    platform::MutexLock lock(mutex_);
    if (sendHandlers_.count(dataType) != 0 && sendsPassedOn_.count(dataType) == 0) {
        registeredTwice_.push_back(codeName("SEND", dataType));
    }
    sendsPassedOn_.erase(dataType);
    sendHandlers_[dataType] = std::move(handler);
}

// An unregistered type gives an empty function. A found one is marked so that the next onRead for
// that type is treated as a wrapper.
DeviceModel::CommandHandler DeviceModel::readHandler(std::uint8_t dataType) const {
    platform::MutexLock lock(mutex_);
    const auto it = readHandlers_.find(dataType);
    if (it == readHandlers_.end()) {
        return CommandHandler{};
    }
    readsPassedOn_.insert(dataType);
    return it->second;
}

DeviceModel::SendHandler DeviceModel::sendHandler(std::uint8_t dataType) const {
    platform::MutexLock lock(mutex_);
    const auto it = sendHandlers_.find(dataType);
    if (it == sendHandlers_.end()) {
        return SendHandler{};
    }
    sendsPassedOn_.insert(dataType);
    return it->second;
}

// Commands registered here go through a data-out phase when their 24-bit length is non-zero, even
// though they are not SEND (see startCommand).
void DeviceModel::onCommandWithData(std::uint8_t opcode, SendHandler handler) {
    platform::MutexLock lock(mutex_);
    if (dataOutCommandHandlers_.count(opcode) != 0) {
        registeredTwice_.push_back(codeName("command with data", opcode));
    }
    dataOutCommandHandlers_[opcode] = std::move(handler);
}

std::vector<std::string> DeviceModel::registeredTwice() const {
    platform::MutexLock lock(mutex_);
    return registeredTwice_;
}

void DeviceModel::onEveryCommand(std::function<void(const CommandBlock&)> observer) {
    platform::MutexLock lock(mutex_);
    commandObservers_.push_back(std::move(observer));
}

void DeviceModel::onFirmwareInstalled(std::function<void(const FirmwareInstall&)> listener) {
    platform::MutexLock lock(mutex_);
    firmwareListeners_.push_back(std::move(listener));
}

// Listeners are called in the order they were added.
void DeviceModel::firmwareInstalled(const FirmwareInstall& install) {
    for (const auto& listener : firmwareListeners_) {
        listener(install);
    }
}

platform::UsbDeviceDescriptor DeviceModel::descriptor() const {
    platform::MutexLock lock(mutex_);
    return state_.descriptor;
}

bool DeviceModel::present() const {
    platform::MutexLock lock(mutex_);
    return present_;
}

// The listener is copied under the lock and called after the lock is released. It runs only on a
// change from present to absent, while every call that makes the device absent abandons the
// exchange.
void DeviceModel::setPresent(bool present) {
    std::function<void()> listener;
    {
        platform::MutexLock lock(mutex_);
        const bool wasPresent = present_;
        present_ = present;
        if (!present) {
            abandon("device disappeared");
            if (wasPresent) {
                listener = disappearListener_;
            }
        }
    }
    if (listener) {
        listener();
    }
}

void DeviceModel::setDisappearListener(std::function<void()> listener) {
    platform::MutexLock lock(mutex_);
    disappearListener_ = std::move(listener);
}

// Under the lock: the listener is told by the transfer that made the device vanish, once it
// has let go of the lock.
void DeviceModel::vanish() {
    // Raising the exchange count makes any delayIfAsked in progress return false for the exchange
    // it was waiting on.
    present_ = false;
    ++exchangeCount_;
    phase_ = Phase::Idle;
    log_.note("device disappeared");
    log_.finish();
    // takeVanishListener reports this only once, and only the transfer that caused it does the
    // calling.
    vanishedUntold_ = true;
}

// Raising the count ends any delay wait of this exchange. The log is closed only when an exchange
// was in progress, and the buffers are dropped in every case.
void DeviceModel::abandon(const char* why) {
    ++exchangeCount_;
    if (phase_ != Phase::Idle) {
        log_.note(why);
        log_.finish();
    }
    phase_ = Phase::Idle;
    dataOut_ = {};
    dataIn_ = {};
    dataInSent_ = 0;
    exchangeChanged_.notify_all();
}

DeviceModel::Connection DeviceModel::openConnection() {
    platform::MutexLock lock(mutex_);
    // Each call hands out a new number. Connection 0 is treated as "no owner" by closeConnection
    // and the write paths.
    return nextConnection_++;
}

void DeviceModel::closeConnection(Connection connection) {
    platform::MutexLock lock(mutex_);
    // Only the owner's close abandons the exchange, so closing another device file leaves the
    // exchange running.
    if (connection != 0 && owner_ == connection) {
        abandon("abandoned: the host closed the device file");
        owner_ = 0;
    }
}

DeviceModel::Connection DeviceModel::exchangeOwner() const {
    platform::MutexLock lock(mutex_);
    // Reports 0 while idle, even though owner_ still holds the last writer.
    return phase_ == Phase::Idle ? 0 : owner_;
}

std::optional<std::chrono::steady_clock::time_point> DeviceModel::answerDueAt() const {
    platform::MutexLock lock(mutex_);
    const bool answering =
        phase_ == Phase::DataIn || phase_ == Phase::ZeroLengthPacket || phase_ == Phase::Status;
    // A time only while an answer is pending and not yet due. With no delay, answerDue_ is the
    // epoch, which is always past.
    if (present_ && answering && std::chrono::steady_clock::now() < answerDue_) {
        return answerDue_;
    }
    return std::nullopt;
}

std::size_t DeviceModel::pendingInLength() const {
    platform::MutexLock lock(mutex_);
    if (!present_) {
        return 0;
    }
    switch (phase_) {
        case Phase::DataIn:
            // The bytes the host can still read. The zero-length phase reports 0, since its read
            // carries no data.
            return dataIn_.size() - dataInSent_;
        case Phase::Status:
            return 1;
        default:
            return 0;
    }
}

void DeviceModel::armFault(const Fault& fault) {
    platform::MutexLock lock(mutex_);
    faults_.arm(fault);
}

void DeviceModel::clearFaults() {
    platform::MutexLock lock(mutex_);
    faults_.clear();
    // The counter lets a delay that is already waiting see the clear and end early.
    ++faultsCleared_;
    exchangeChanged_.notify_all();
}

std::vector<Fault> DeviceModel::faults() const {
    platform::MutexLock lock(mutex_);
    return faults_.armed();
}

std::vector<Exchange> DeviceModel::exchanges() const {
    platform::MutexLock lock(mutex_);
    return log_.exchanges();
}

std::string DeviceModel::logText() const {
    platform::MutexLock lock(mutex_);
    return log_.text();
}

void DeviceModel::clearLog() {
    platform::MutexLock lock(mutex_);
    log_.clear();
}

std::uint64_t DeviceModel::droppedExchanges() const {
    platform::MutexLock lock(mutex_);
    return log_.dropped();
}

std::size_t DeviceModel::loggedDataBytes() const {
    platform::MutexLock lock(mutex_);
    return log_.keptDataBytes();
}

void DeviceModel::setLogListener(std::function<void(const Exchange&)> listener) {
    platform::MutexLock lock(mutex_);
    log_.setListener(std::move(listener));
}

bool DeviceModel::delayIfAsked(platform::MutexLock& lock) {
    // With no Delay fault active, the transfer continues at once.
    const Fault* delay = faults_.active(FaultKind::Delay);
    if (delay == nullptr) {
        return true;
    }
    const auto milliseconds = std::chrono::milliseconds(delay->delayMs);
    const std::uint64_t cleared = faultsCleared_;
    const std::uint64_t exchange = exchangeCount_;
    // The wait lets go of the device, so that its operator is answered meanwhile.
    lock.waitFor(exchangeChanged_, milliseconds, [&]() REQUIRES(mutex_) {
        // The wait ends on timeout, a cut, a disappearance, cleared faults, or a new or abandoned
        // exchange.
        return delaysCut_ || !present_ || faultsCleared_ != cleared || exchangeCount_ != exchange;
    });
    // False tells the caller to refuse. For example, with a 500 ms delay, a command from another
    // host after 100 ms changes the exchange count, and the waiting transfer gets EIO.
    return present_ && exchangeCount_ == exchange;
}

void DeviceModel::cutDelays(bool cut) {
    platform::MutexLock lock(mutex_);
    // While the cut is on, every Delay fault ends at once, including a wait already in progress
    // through the notify.
    delaysCut_ = cut;
    exchangeChanged_.notify_all();
}

std::function<void()> DeviceModel::takeVanishListener() {
    if (!vanishedUntold_) {
        return {};
    }
    // The flag is cleared, so a vanish leads to at most one listener call.
    vanishedUntold_ = false;
    return disappearListener_;
}

platform::TransferResult DeviceModel::hostWrite(std::span<const std::uint8_t> data,
                                                Connection connection) {
    platform::MutexLock lock(mutex_);
    const auto result = write(data, connection, lock);
    const auto listener = takeVanishListener();
    // Listeners are called outside the device's lock.
    lock.unlock();
    if (listener) {
        listener();
    }
    return result;
}

platform::TransferResult DeviceModel::hostRead(std::span<std::uint8_t> buffer,
                                               Connection connection,
                                               const platform::CancelFlag* cancel) {
    platform::MutexLock lock(mutex_);
    // A slow answer: the device is not held meanwhile, so that other hosts and the operator
    // are served; a new command or a closed device file abandons the answer.
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        const bool answering =
            phase_ == Phase::DataIn || phase_ == Phase::ZeroLengthPacket || phase_ == Phase::Status;
        if (!present_ || !answering || now >= answerDue_) {
            break;
        }
        if (cancel != nullptr && cancel->load(std::memory_order_acquire) != 0) {
            return platform::TransferResult::refused(ECANCELED);
        }
        lock.waitFor(exchangeChanged_,
                     std::min<std::chrono::steady_clock::duration>(
                         answerDue_ - now, std::chrono::milliseconds(platform::kCancelCheckMs)));
    }
    // Reads continue the exchange in progress, whoever started it; a host that reads another
    // host's answer is noted, since the two then talk over each other.
    if (phase_ != Phase::Idle && connection != 0 && owner_ != 0 && connection != owner_) {
        log_.note("read through another device file");
    }
    // read runs even after a cancelled wait was skipped, so a read that is not cancelled always
    // gets the current phase.
    const auto result = read(buffer, lock);
    const auto listener = takeVanishListener();
    lock.unlock();
    if (listener) {
        listener();
    }
    return result;
}

platform::TransferResult DeviceModel::write(std::span<const std::uint8_t> data,
                                            Connection connection, platform::MutexLock& lock) {
    if (!present_) {
        return platform::TransferResult::refused(ENODEV);
    }

    // Data for the command in progress. Its fault checks go in the order: delay, disappear,
    // refuse, then short write.
    if (phase_ == Phase::DataOut) {
        if (!delayIfAsked(lock)) {
            return platform::TransferResult::refused(present_ ? EIO : ENODEV);
        }
        if (faults_.active(FaultKind::Disappear, FaultPhase::Data)) {
            vanish();
            return platform::TransferResult::refused(ENODEV);
        }
        if (const Fault* refuse = faults_.active(FaultKind::RefuseWrite, FaultPhase::Data)) {
            (void)refuse;
            log_.note("data write refused (fault)");
            return platform::TransferResult::refused(EIO);
        }
        std::size_t taken = data.size();
        if (const Fault* shortWrite = faults_.active(FaultKind::ShortWrite, FaultPhase::Data)) {
            // The fault length caps the total data-out bytes, not this write alone. With length
            // 100 and 60 bytes already held, a write of 80 takes 40.
            const std::size_t room =
                shortWrite->length > dataOut_.size() ? shortWrite->length - dataOut_.size() : 0;
            if (room < taken) {
                taken = room;
                log_.note("data write cut to " + std::to_string(taken) + " bytes (fault)");
            }
        }
        // Bytes beyond the command's transfer length are not stored.
        const std::size_t missing = expectedOut_ - dataOut_.size();
        const auto accepted = data.first(std::min(taken, missing));
        dataOut_.insert(dataOut_.end(), accepted.begin(), accepted.end());
        log_.addDataOut(accepted);
        if (dataOut_.size() >= expectedOut_) {
            // The buffer is moved out before execute, so handlers see the complete data and
            // dataOut_ is empty for the next command.
            const std::vector<std::uint8_t> complete = std::move(dataOut_);
            dataOut_ = {};
            execute(complete);
        }
        return platform::TransferResult::done(taken);
    }

    // Anything else the host writes starts a new command; an unfinished exchange is abandoned.
    if (phase_ != Phase::Idle) {
        const bool anotherHost = connection != 0 && owner_ != 0 && connection != owner_;
        log_.note(anotherHost ? "abandoned: another device file sent a command"
                              : "abandoned by the host");
        exchangeChanged_.notify_all();
    }
    // The writer becomes the owner. The count bump ends any delay wait that belonged to the
    // previous exchange.
    phase_ = Phase::Idle;
    owner_ = connection;
    ++exchangeCount_;
    const CommandBlock block = CommandBlock::from(data);
    log_.begin(block);
    // The fault set sees the block before any fault is checked for this command.
    faults_.onCommand(block);
    if (!delayIfAsked(lock)) {
        return platform::TransferResult::refused(present_ ? EIO : ENODEV);
    }

    if (faults_.active(FaultKind::Disappear, FaultPhase::Command)) {
        vanish();
        return platform::TransferResult::refused(ENODEV);
    }
    if (faults_.active(FaultKind::RefuseWrite, FaultPhase::Command)) {
        log_.note("command write refused (fault)");
        return platform::TransferResult::refused(EIO);
    }
    // A cut that leaves the whole block is no cut: the device has its command and runs it. (It
    // once dropped the command while the host saw every byte taken, and took the data that
    // followed for a command of their own: a scan window never set, answered GOOD.)
    if (const Fault* shortWrite = faults_.active(FaultKind::ShortWrite, FaultPhase::Command);
        shortWrite != nullptr && shortWrite->length < data.size()) {
        // The command is not started and the phase stays Idle, so the next write is taken as a new
        // command block.
        log_.note("command write cut to " + std::to_string(shortWrite->length) + " bytes (fault)");
        return platform::TransferResult::done(shortWrite->length);
    }
    if (data.size() != kCommandBlockLength) {
        log_.note("command block of " + std::to_string(data.size()) + " bytes");
    }
    // Commands that carry no data run inside this call, so their answer is ready before the write
    // returns.
    startCommand(block);
    return platform::TransferResult::done(data.size());
}

void DeviceModel::startCommand(const CommandBlock& block) {
    // Observers see every command that reaches this point, including commands that no handler
    // answers.
    for (const auto& observer : commandObservers_) {
        observer(block);
    }
    block_ = block;
    dataOut_.clear();
    dataIn_.clear();
    dataInSent_ = 0;
    const bool carriesData = block.isSend() || dataOutCommandHandlers_.count(block.opcode()) != 0;
    // A SEND whose length is zero skips the data-out phase and runs at once with empty data.
    if (carriesData && block.length24() > 0) {
        expectedOut_ = block.length24();
        phase_ = Phase::DataOut;
        return;
    }
    expectedOut_ = 0;
    execute({});
}

void DeviceModel::execute(std::span<const std::uint8_t> dataOut) {
    // An injected CHECK CONDITION comes before any handler, so the handler neither runs nor sees
    // the data.
    if (const Fault* check = faults_.active(FaultKind::CheckCondition)) {
        log_.note("CHECK CONDITION injected (fault)");
        finishWithReply(Reply::check(check->sense));
        return;
    }
    // An opcode that no table knows is answered with an invalid opcode sense. A SEND or READ of an
    // unknown data type gets an invalid field sense instead.
    Reply reply = Reply::check(Sense::invalidOpcode());
    if (block_.isSend()) {
        if (auto it = sendHandlers_.find(block_.dataType()); it != sendHandlers_.end()) {
            reply = it->second(block_, dataOut);
        } else {
            reply = Reply::check(Sense::invalidFieldInBlock());
        }
    } else if (block_.isRead()) {
        if (auto it = readHandlers_.find(block_.dataType()); it != readHandlers_.end()) {
            reply = it->second(block_);
        } else {
            reply = Reply::check(Sense::invalidFieldInBlock());
        }
    } else if (auto it = dataOutCommandHandlers_.find(block_.opcode());
               it != dataOutCommandHandlers_.end()) {
        reply = it->second(block_, dataOut);
    } else if (auto it = commandHandlers_.find(block_.opcode()); it != commandHandlers_.end()) {
        reply = it->second(block_);
    }
    finishWithReply(std::move(reply));
}

std::uint32_t DeviceModel::requestedInLength(const CommandBlock& block) const {
    if (block.isRead()) {
        // Data type 0 uses the 32-bit length field and every other type uses the 24-bit one.
        return block.dataType() == 0 ? block.length32() : block.length24();
    }
    if (block.opcode() == opcode::kInquiry || block.opcode() == opcode::kRequestSense ||
        block.opcode() == kFeederStatusOpcode) {
        return block.bytes[4];
    }
    // Commands outside these cases have no data-in phase, so any data a handler returns for them
    // is dropped below.
    return 0;
}

void DeviceModel::finishWithReply(Reply reply) {
    if (reply.checkCondition) {
        // The sense is kept in the device state and the data is discarded, so a failing command
        // returns no data bytes.
        state_.pendingSense = *reply.checkCondition;
        status_ = kStatusCheckCondition;
        reply.data.clear();
    } else {
        status_ = kStatusGood;
    }
    const std::uint32_t requested = requestedInLength(block_);
    dataIn_ = std::move(reply.data);
    if (dataIn_.size() > requested) {
        // Data longer than the host asked for is cut: 96 bytes for a request of 36 leave 36.
        dataIn_.resize(requested);
    }
    if (const Fault* shortRead = faults_.active(FaultKind::ShortRead, FaultPhase::Data)) {
        if (shortRead->length < dataIn_.size()) {
            dataIn_.resize(shortRead->length);
            log_.note("data in cut to " + std::to_string(shortRead->length) + " bytes (fault)");
        }
    }
    dataInSent_ = 0;
    // A zero delay uses the epoch as the due time, which is always past, so hostRead does not
    // wait.
    answerDue_ = reply.delayMs == 0
                     ? std::chrono::steady_clock::time_point{}
                     : std::chrono::steady_clock::now() + std::chrono::milliseconds(reply.delayMs);
    if (!dataIn_.empty()) {
        phase_ = Phase::DataIn;
    } else if (requested > 0) {
        // No data, but a request for some: the host receives a zero-length packet before the
        // status, as with a CHECK CONDITION on a READ.
        phase_ = Phase::ZeroLengthPacket;
    } else {
        phase_ = Phase::Status;
    }
}

platform::TransferResult DeviceModel::read(std::span<std::uint8_t> buffer,
                                           platform::MutexLock& lock) {
    if (!present_) {
        return platform::TransferResult::refused(ENODEV);
    }
    if (!delayIfAsked(lock)) {
        return platform::TransferResult::refused(present_ ? EIO : ENODEV);
    }
    switch (phase_) {
        case Phase::Idle:
        case Phase::DataOut:
            // Nothing to send: a real device would let the host's read time out.
            return platform::TransferResult::refused(ETIMEDOUT);

        case Phase::DataIn:
        case Phase::ZeroLengthPacket: {
            if (faults_.active(FaultKind::Disappear, FaultPhase::Data)) {
                vanish();
                return platform::TransferResult::refused(ENODEV);
            }
            if (faults_.active(FaultKind::RefuseRead, FaultPhase::Data)) {
                log_.note("data read refused (fault)");
                return platform::TransferResult::refused(EIO);
            }
            // The zero-length packet goes through the same fault checks as data, then moves the
            // exchange to Status.
            if (phase_ == Phase::ZeroLengthPacket) {
                phase_ = Phase::Status;
                return platform::TransferResult::done(0);
            }
            // A small buffer takes several reads. With 100 bytes ready, 200 requested and 64-byte
            // reads, the reads give 64, then 36, then a zero-length packet, then the status.
            const std::size_t count = std::min(buffer.size(), dataIn_.size() - dataInSent_);
            std::copy_n(dataIn_.begin() + static_cast<std::ptrdiff_t>(dataInSent_), count,
                        buffer.begin());
            log_.addDataIn(std::span<const std::uint8_t>(dataIn_).subspan(dataInSent_, count));
            dataInSent_ += count;
            if (dataInSent_ == dataIn_.size()) {
                phase_ = dataInSent_ < requestedInLength(block_) ? Phase::ZeroLengthPacket
                                                                 : Phase::Status;
            }
            return platform::TransferResult::done(count);
        }

        case Phase::Status: {
            if (faults_.active(FaultKind::Disappear, FaultPhase::Status)) {
                vanish();
                return platform::TransferResult::refused(ENODEV);
            }
            if (faults_.active(FaultKind::RefuseRead, FaultPhase::Status)) {
                log_.note("status read refused (fault)");
                return platform::TransferResult::refused(EIO);
            }
            // An empty buffer leaves the status unread, so the next read still receives it.
            if (buffer.empty()) {
                return platform::TransferResult::done(0);
            }
            std::uint8_t status = status_;
            // The fault changes only the byte sent and logged. status_ keeps the real result.
            if (const Fault* override = faults_.active(FaultKind::StatusByte, FaultPhase::Status)) {
                status = override->value;
                log_.note("status byte replaced (fault)");
            }
            buffer[0] = status;
            if (Exchange* exchange = log_.current()) {
                exchange->status = status;
            }
            log_.finish();
            // The owner is kept after the status is sent, and exchangeOwner reports 0 because the
            // phase is now Idle.
            phase_ = Phase::Idle;
            dataIn_ = {};
            return platform::TransferResult::done(1);
        }
    }
    return platform::TransferResult::refused(EIO);
}

}  // namespace mfp::sim
