// The simulated device's record of every exchange: command block, data out, data in and
// status, with notes on faults and abandoned phases. Tests read the records; people read the
// text form.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sim/command_block.h"

namespace mfp::sim {

struct Exchange {
    std::uint64_t number = 0;  // 1 for the first command the device received
    CommandBlock block;
    std::vector<std::uint8_t> dataOut;
    std::vector<std::uint8_t> dataIn;
    std::optional<std::uint8_t> status;  // as delivered to the host
    std::vector<std::string> notes;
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
    // Keeps at most `capacity` exchanges (the oldest are dropped) so that a long-running
    // simulator does not grow without bound.
    explicit ExchangeLog(std::size_t capacity = 4096) : capacity_(capacity) {}

    Exchange& begin(const CommandBlock& block);
    // The exchange in progress, or null before the first command.
    Exchange* current();
    void finish();  // the exchange is complete: tells the listener

    const std::vector<Exchange>& exchanges() const { return exchanges_; }
    void clear() { exchanges_.clear(); }
    std::string text() const;

    // Called with each finished (or abandoned) exchange, e.g. to append it to a log file.
    void setListener(std::function<void(const Exchange&)> listener) {
        listener_ = std::move(listener);
    }

private:
    std::size_t capacity_;
    std::uint64_t nextNumber_ = 1;
    bool open_ = false;
    std::vector<Exchange> exchanges_;
    std::function<void(const Exchange&)> listener_;
};

}  // namespace mfp::sim
