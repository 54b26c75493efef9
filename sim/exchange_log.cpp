// Recording and text form of the simulated device's exchanges.
#include "sim/exchange_log.h"

#include <algorithm>
#include <cstdio>

#include <libdeflate.h>

namespace mfp::sim {

namespace {

// Names a command for the text form; READ(10) and SEND(10) also show the data type from the block,
// and any opcode not listed prints as its hex value, e.g. "opcode 0x1b".
std::string commandName(const CommandBlock& block) {
    switch (block.opcode()) {
        case opcode::kTestUnitReady: return "TEST UNIT READY";
        case opcode::kRequestSense: return "REQUEST SENSE";
        case opcode::kInquiry: return "INQUIRY";
        case opcode::kReserveUnit: return "RESERVE UNIT";
        case opcode::kReleaseUnit: return "RELEASE UNIT";
        case opcode::kScan: return "SCAN";
        case opcode::kPaperFeed: return "PAPER FEED";
        case 0x24: return "SET WINDOW";
        case 0x08: return "FEEDER STATUS";
        case opcode::kRead10: {
            char text[32];
            std::snprintf(text, sizeof text, "READ(10) type 0x%02x", block.dataType());
            return text;
        }
        case opcode::kSend10: {
            char text[32];
            std::snprintf(text, sizeof text, "SEND(10) type 0x%02x", block.dataType());
            return text;
        }
        default: {
            char text[32];
            std::snprintf(text, sizeof text, "opcode 0x%02x", block.opcode());
            return text;
        }
    }
}

}  // namespace

// Shows the first min(count, limit) bytes as lowercase hex pairs, a space before each after the
// first. With count 40 and limit 32, 32 pairs are followed by " ... (40 bytes)"; with count 0 the
// result is empty.
std::string hexBytes(const std::uint8_t* bytes, std::size_t count, std::size_t limit) {
    std::string text;
    const std::size_t shown = count < limit ? count : limit;
    text.reserve(shown * 3 + 24);
    for (std::size_t i = 0; i < shown; ++i) {
        char pair[4];
        // Four characters fit " %02x" and its terminating null.
        std::snprintf(pair, sizeof pair, i == 0 ? "%02x" : " %02x", bytes[i]);
        text += pair;
    }
    if (shown < count) {
        text += " ... (" + std::to_string(count) + " bytes)";
    }
    return text;
}

std::string hexBytes(const std::vector<std::uint8_t>& bytes, std::size_t limit) {
    return hexBytes(bytes.data(), bytes.size(), limit);
}

namespace {

// Up to this many notes are stored per exchange, then one marker note.
constexpr std::size_t kNotesPerExchange = 16;

// Prints at most 32 bytes of the kept head, but takes the length from the whole phase. The CRC is
// appended only when the phase is longer than 32 bytes, because a shorter phase is already shown
// in full. For length 40: "   in 40: <32 pairs> ... (40 bytes) crc32 <8 hex digits>".
std::string describeData(const char* direction, const std::vector<std::uint8_t>& head,
                         std::uint64_t length, std::uint32_t checksum) {
    constexpr std::size_t kShown = 32;
    std::string text = std::string("   ") + direction + " " + std::to_string(length) + ": " +
                       hexBytes(head.data(), head.size() < kShown ? head.size() : kShown,
                                kShown);
    if (length > kShown) {
        char tail[64];
        std::snprintf(tail, sizeof tail, " ... (%llu bytes) crc32 %08x",
                      static_cast<unsigned long long>(length), checksum);
        text += tail;
    }
    return text + "\n";
}

}  // namespace

// Passing the previous result as `crc` chains calls, so feeding a phase chunk by chunk yields the
// CRC of the whole phase. addDataOut and addDataIn rely on this.
std::uint32_t dataChecksum(std::span<const std::uint8_t> bytes, std::uint32_t crc) {
    // libdeflate's CRC-32 is the same function (same polynomial, same inversions, same
    // continuation) computed many bytes per step with the processor's carry-less multiply: an
    // image page costs a few milliseconds, not a tenth of a second.
    if (bytes.empty()) {
        return crc;  // (libdeflate starts again from 0 for a buffer that is null)
    }
    return libdeflate_crc32(crc, bytes.data(), bytes.size());
}

bool LoggedData::matches(std::span<const std::uint8_t> bytes) const {
    // Length is compared first, and the && stops there when it differs. Then the CRC of all bytes
    // is checked, and then the kept head against the start of `bytes`.
    return length == bytes.size() && checksum == dataChecksum(bytes) &&
           std::equal(head.begin(), head.end(), bytes.begin());
}

std::string describeExchange(const Exchange& exchange) {
    std::string text = "#" + std::to_string(exchange.number) + " " + commandName(exchange.block) +
                       ": " + hexBytes(exchange.block.bytes.data(), exchange.block.bytes.size()) +
                       "\n";
    if (exchange.dataOutLength != 0) {
        text += describeData("out", exchange.dataOut, exchange.dataOutLength,
                             exchange.dataOutChecksum);
    }
    if (exchange.dataInLength != 0) {
        text += describeData("in", exchange.dataIn, exchange.dataInLength,
                             exchange.dataInChecksum);
    }
    for (const std::string& note : exchange.notes) {
        text += "   note: " + note + "\n";
    }
    // An exchange with no status recorded is still printed, and is marked as such.
    if (exchange.status) {
        char status[24];
        std::snprintf(status, sizeof status, "   status %02x\n", *exchange.status);
        text += status;
    } else {
        text += "   no status read\n";
    }
    return text;
}

// Finishing any open exchange first stores it and notifies the listener before its record is
// replaced. Numbers keep rising from 1 and are not reset by clear().
Exchange& ExchangeLog::begin(const CommandBlock& block) {
    finish();
    current_ = Exchange{};
    current_.number = nextNumber_++;
    current_.block = block;
    open_ = true;
    return current_;
}

Exchange* ExchangeLog::current() { return open_ ? &current_ : nullptr; }

// Notes given while no exchange is open are discarded.
void ExchangeLog::note(std::string text) {
    if (!open_) {
        return;
    }
    if (current_.notes.size() < kNotesPerExchange) {
        current_.notes.push_back(std::move(text));
    } else if (current_.notes.size() == kNotesPerExchange) {
        current_.notes.push_back("further notes dropped");
    }
}

// Appends only until the head reaches dataLimit_ across all chunks of the phase. With a limit of
// 4096, a head of 4000 and a 200-byte chunk, 96 bytes are kept, and later chunks add nothing.
void ExchangeLog::keep(std::vector<std::uint8_t>& head, std::span<const std::uint8_t> bytes) const {
    if (head.size() < dataLimit_) {
        const std::size_t room = dataLimit_ - head.size();
        head.insert(head.end(), bytes.begin(),
                    bytes.begin() + static_cast<std::ptrdiff_t>(std::min(room, bytes.size())));
    }
}

void ExchangeLog::addDataOut(std::span<const std::uint8_t> bytes) {
    if (!open_ || bytes.empty()) {
        return;
    }
    keep(current_.dataOut, bytes);
    // Length and checksum cover every byte, even those past the kept head.
    current_.dataOutChecksum = dataChecksum(bytes, current_.dataOutChecksum);
    current_.dataOutLength += bytes.size();
}

void ExchangeLog::addDataIn(std::span<const std::uint8_t> bytes) {
    if (!open_ || bytes.empty()) {
        return;
    }
    keep(current_.dataIn, bytes);
    current_.dataInChecksum = dataChecksum(bytes, current_.dataInChecksum);
    current_.dataInLength += bytes.size();
}

void ExchangeLog::finish() {
    if (!open_) {
        return;
    }
    open_ = false;
    // keptDataBytes counts capacity, so spare room left by the vectors' growth is released here.
    current_.dataOut.shrink_to_fit();
    current_.dataIn.shrink_to_fit();
    // Evicts oldest records until there is room for one more; each eviction is counted in
    // dropped_.
    while (finished_.size() >= capacity_) {
        finished_.pop_front();
        ++dropped_;
    }
    finished_.push_back(std::move(current_));
    current_ = Exchange{};
    // The listener receives the stored record after eviction, so it sees every exchange even if
    // that record is later dropped.
    if (listener_) {
        listener_(finished_.back());
    }
}

std::vector<Exchange> ExchangeLog::exchanges() const {
    // At most `capacity_` in all, the one in progress included.
    const std::size_t skip = open_ && finished_.size() == capacity_ ? 1 : 0;
    std::vector<Exchange> result(finished_.begin() + static_cast<std::ptrdiff_t>(skip),
                                 finished_.end());
    if (open_) {
        result.push_back(current_);
    }
    return result;
}

// dropped_, nextNumber_ and the open exchange are left as they are.
void ExchangeLog::clear() { finished_.clear(); }

std::size_t ExchangeLog::keptDataBytes() const {
    auto size = [](const Exchange& exchange) {
        // Capacities rather than sizes are summed, so the figure reflects memory actually held.
        std::size_t bytes = exchange.dataOut.capacity() + exchange.dataIn.capacity();
        for (const std::string& note : exchange.notes) {
            bytes += note.capacity();
        }
        return bytes;
    };
    std::size_t total = open_ ? size(current_) : 0;
    for (const Exchange& exchange : finished_) {
        total += size(exchange);
    }
    return total;
}

// The count of dropped exchanges, if any, comes first, then each kept exchange, including the open
// one.
std::string ExchangeLog::text() const {
    std::string text;
    if (dropped_ != 0) {
        text += "(" + std::to_string(dropped_) + " older exchanges dropped)\n";
    }
    for (const Exchange& exchange : exchanges()) {
        text += describeExchange(exchange);
    }
    return text;
}

}  // namespace mfp::sim
