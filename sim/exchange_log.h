// The simulated device's record of every exchange: command block, data out, data in and
// status, with notes on faults and abandoned phases. Tests read the records; people read the
// text form.
//
// The log is bounded: it keeps the newest exchanges up to its capacity (counting the ones it
// dropped), and of each data phase its first bytes, its length and a checksum, so that a
// simulator that serves a thousand firmware updates stays the size it was after the first.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sim/command_block.h"

namespace mfp::sim {

// CRC-32 (the polynomial of Ethernet and zip) of `bytes`, continuing from `crc` (0 to start).
std::uint32_t dataChecksum(std::span<const std::uint8_t> bytes, std::uint32_t crc = 0);

// One data phase as the log keeps it: its first bytes, its whole length and its checksum.
struct LoggedData {
    std::vector<std::uint8_t> head;  // at most the log's data limit
    std::uint64_t length = 0;
    std::uint32_t checksum = 0;      // dataChecksum of all `length` bytes

    bool empty() const { return length == 0; }
    // Whether the phase carried exactly `bytes` (by length, first bytes and checksum).
    bool matches(std::span<const std::uint8_t> bytes) const;
};

struct Exchange {
    std::uint64_t number = 0;  // 1 for the first command the device received
    CommandBlock block;
    // The first bytes of the data phases (all of them when they were short); the length and
    // checksum of the whole phases are in dataOutLength/dataOutChecksum and the like.
    std::vector<std::uint8_t> dataOut;
    std::vector<std::uint8_t> dataIn;
    std::uint64_t dataOutLength = 0;
    std::uint32_t dataOutChecksum = 0;
    std::uint64_t dataInLength = 0;
    std::uint32_t dataInChecksum = 0;
    std::optional<std::uint8_t> status;  // as delivered to the host
    std::vector<std::string> notes;

    LoggedData out() const { return {dataOut, dataOutLength, dataOutChecksum}; }
    LoggedData in() const { return {dataIn, dataInLength, dataInChecksum}; }
};

// Readable text of one exchange, e.g.
//   #3 READ(10) 28 00 6a 00 0a 0d 00 00 28 00
//      in 40: 00 01 00 08 ...
//      status 00
std::string describeExchange(const Exchange& exchange);

// Hex bytes separated by spaces; at most `limit` bytes, then "... (n bytes)".
std::string hexBytes(const std::vector<std::uint8_t>& bytes, std::size_t limit = 32);
std::string hexBytes(const std::uint8_t* bytes, std::size_t count, std::size_t limit = 32);

class ExchangeLog {
public:
    static constexpr std::size_t kDefaultCapacity = 1024;
    static constexpr std::size_t kDefaultDataLimit = 4096;

    // Keeps at most `capacity` exchanges (the oldest are dropped) and at most `dataLimit`
    // bytes of each data phase.
    explicit ExchangeLog(std::size_t capacity = kDefaultCapacity,
                         std::size_t dataLimit = kDefaultDataLimit)
        : capacity_(capacity == 0 ? 1 : capacity), dataLimit_(dataLimit) {}

    // Starts the record of a new command (finishing the one before, if still open).
    Exchange& begin(const CommandBlock& block);
    // The exchange in progress, or null when none is open. Clearing the log does not end it.
    Exchange* current();
    bool open() const { return open_; }
    void note(std::string text);  // a note on the exchange in progress (none: ignored)
    void addDataOut(std::span<const std::uint8_t> bytes);
    void addDataIn(std::span<const std::uint8_t> bytes);
    void finish();  // the exchange is complete: tells the listener

    // The kept exchanges, oldest first, the one in progress last.
    std::vector<Exchange> exchanges() const;
    // Drops the finished records; an exchange in progress goes on being recorded.
    void clear();
    std::string text() const;
    // Exchanges dropped to stay within the capacity since the start (clear() excepted).
    std::uint64_t dropped() const { return dropped_; }
    // Bytes of data kept by the records (data heads and notes): bounded by capacity and limit.
    std::size_t keptDataBytes() const;
    std::size_t capacity() const { return capacity_; }
    std::size_t dataLimit() const { return dataLimit_; }

    // Called with each finished (or abandoned) exchange, e.g. to append it to a log file.
    void setListener(std::function<void(const Exchange&)> listener) {
        listener_ = std::move(listener);
    }

private:
    void keep(std::vector<std::uint8_t>& head, std::span<const std::uint8_t> bytes) const;

    std::size_t capacity_;
    std::size_t dataLimit_;
    std::uint64_t nextNumber_ = 1;
    std::uint64_t dropped_ = 0;
    bool open_ = false;
    Exchange current_;
    std::deque<Exchange> finished_;
    std::function<void(const Exchange&)> listener_;
};

}  // namespace mfp::sim
