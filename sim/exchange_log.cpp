// Recording and text form of the simulated device's exchanges.
#include "sim/exchange_log.h"

#include <cstdio>

namespace mfp::sim {

namespace {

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

std::string hexBytes(const std::uint8_t* bytes, std::size_t count, std::size_t limit) {
    std::string text;
    const std::size_t shown = count < limit ? count : limit;
    text.reserve(shown * 3 + 24);
    for (std::size_t i = 0; i < shown; ++i) {
        char pair[4];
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

std::string describeExchange(const Exchange& exchange) {
    std::string text = "#" + std::to_string(exchange.number) + " " + commandName(exchange.block) +
                       ": " + hexBytes(exchange.block.bytes.data(), exchange.block.bytes.size()) +
                       "\n";
    if (!exchange.dataOut.empty()) {
        text += "   out " + std::to_string(exchange.dataOut.size()) + ": " +
                hexBytes(exchange.dataOut) + "\n";
    }
    if (!exchange.dataIn.empty()) {
        text += "   in " + std::to_string(exchange.dataIn.size()) + ": " +
                hexBytes(exchange.dataIn) + "\n";
    }
    for (const std::string& note : exchange.notes) {
        text += "   note: " + note + "\n";
    }
    if (exchange.status) {
        char status[24];
        std::snprintf(status, sizeof status, "   status %02x\n", *exchange.status);
        text += status;
    } else {
        text += "   no status read\n";
    }
    return text;
}

Exchange& ExchangeLog::begin(const CommandBlock& block) {
    finish();
    if (exchanges_.size() >= capacity_ && !exchanges_.empty()) {
        exchanges_.erase(exchanges_.begin());
    }
    Exchange& exchange = exchanges_.emplace_back();
    exchange.number = nextNumber_++;
    exchange.block = block;
    open_ = true;
    return exchange;
}

Exchange* ExchangeLog::current() { return exchanges_.empty() ? nullptr : &exchanges_.back(); }

void ExchangeLog::finish() {
    if (open_ && !exchanges_.empty()) {
        open_ = false;
        if (listener_) {
            listener_(exchanges_.back());
        }
    }
}

std::string ExchangeLog::text() const {
    std::string text;
    for (const Exchange& exchange : exchanges_) {
        text += describeExchange(exchange);
    }
    return text;
}

}  // namespace mfp::sim
