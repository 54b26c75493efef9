// Text form of the golden traces.
#include "tests/golden/trace_text.h"

#include <cstdio>

#include "sim/command_block.h"

namespace mfp::golden {

namespace {

// Up to this many bytes, a data phase or digest is written byte by byte. Anything longer is
// written by its length and CRC-32, so a change in a long block still changes only one line.
constexpr std::size_t kShownInFull = 16;
// Names shorter than this are padded with spaces so that the data and status columns of successive
// exchange lines line up. Longer names are left whole and push the columns right.
constexpr std::size_t kNameWidth = 20;

// Zero-padded lower-case hex of at least `digits` digits, e.g. hex(0x5, 2) gives "05" and
// hex(0x1a2b3c4d, 8) gives "1a2b3c4d". The 16-byte buffer holds any 32-bit value plus the
// terminator.
std::string hex(std::uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*x", digits, value);
    return text;
}

// The command's name, for the reader; the block's bytes stand beside it.
std::string commandName(const sim::CommandBlock& block) {
    namespace op = sim::opcode;
    switch (block.opcode()) {
        case op::kTestUnitReady:
            return "TEST UNIT READY";
        case op::kRequestSense:
            return "REQUEST SENSE";
        case op::kFeederStatus:
            return "FEEDER STATUS";
        case op::kInquiry:
            return "INQUIRY";
        case op::kReserveUnit:
            return "RESERVE UNIT";
        case op::kReleaseUnit:
            return "RELEASE UNIT";
        case op::kScan:
            return "SCAN";
        case 0x24:
            return "SET WINDOW";
        case op::kPaperFeed:
            return "PAPER FEED";
        case op::kRead10:
            // READ and SEND carry the block's data type in the name, e.g. "READ type 0x02", so
            // reads of different kinds of data are told apart by name as well as by bytes.
            return "READ type 0x" + hex(block.dataType(), 2);
        case op::kSend10:
            return "SEND type 0x" + hex(block.dataType(), 2);
        default:
            // An opcode not listed still gets a line, named by its hex value, so an unexpected
            // command shows in the trace instead of being dropped.
            return "opcode 0x" + hex(block.opcode(), 2);
    }
}

// A data phase as the log kept it: all of it when short, else its length and checksum.
std::string phase(const char* direction, const std::vector<std::uint8_t>& head,
                  std::uint64_t length, std::uint32_t checksum) {
    std::string text = std::string(direction) + " " + std::to_string(length) + " ";
    // The full form is used only when the log kept every byte of the phase. A 10-byte phase whose
    // head holds only 4 bytes falls back to the checksum, because the bytes shown must be the
    // whole phase.
    if (length <= kShownInFull && head.size() == length) {
        return text + "[" + sim::hexBytes(head, kShownInFull) + "]";
    }
    return text + "crc32 " + hex(checksum, 8);
}

}  // namespace

// Unlike phase, the caller holds all the bytes here, so only the size decides. For example, 4096
// bytes give "4096 bytes crc32 " and eight hex digits.
std::string digest(std::span<const std::uint8_t> bytes) {
    if (bytes.size() <= kShownInFull) {
        return "[" + sim::hexBytes(bytes.data(), bytes.size(), kShownInFull) + "]";
    }
    return std::to_string(bytes.size()) + " bytes crc32 " + hex(sim::dataChecksum(bytes), 8);
}

std::string exchangeLine(const sim::Exchange& exchange) {
    std::string name = commandName(exchange.block);
    if (name.size() < kNameWidth) {
        name.resize(kNameWidth, ' ');
    }
    std::string line = "    " +
                       sim::hexBytes(exchange.block.bytes.data(), exchange.block.bytes.size()) +
                       "  " + name;
    // A phase of length zero is left out, not written as "out 0".
    if (exchange.dataOutLength != 0) {
        line +=
            "  " + phase("out", exchange.dataOut, exchange.dataOutLength, exchange.dataOutChecksum);
    }
    if (exchange.dataInLength != 0) {
        line += "  " + phase("in", exchange.dataIn, exchange.dataInLength, exchange.dataInChecksum);
    }
    // An exchange that ended without a status byte is written as "no status", which is distinct
    // from every byte value.
    line += exchange.status ? "  status " + hex(*exchange.status, 2) : "  no status";
    line += "\n";
    // Notes go on lines of their own under the exchange. A note that appears or vanishes then adds
    // or removes lines without touching the exchange line.
    for (const std::string& note : exchange.notes) {
        line += "      note: " + note + "\n";
    }
    return line;
}

void TraceText::comment(std::string_view text) {
    text_ += "# ";
    text_ += text;
    text_ += "\n";
}

void TraceText::section(std::string_view title) {
    text_ += "\n== ";
    text_ += title;
    text_ += "\n";
}

// The ": " and details are added only when details are non-empty, so a bare call reads "Name -> 1"
// with no trailing colon.
void TraceText::call(std::string_view name, long long result, std::string_view details) {
    text_ += name;
    text_ += " -> " + std::to_string(result);
    if (!details.empty()) {
        text_ += ": ";
        text_ += details;
    }
    text_ += "\n";
}

void TraceText::remark(std::string_view text) {
    text_ += "-- ";
    text_ += text;
    text_ += "\n";
}

// Appends each exchange of the given vector in order. Which exchanges it gets is up to the caller.
void TraceText::exchanges(const std::vector<sim::Exchange>& exchanges) {
    for (const sim::Exchange& exchange : exchanges) {
        text_ += exchangeLine(exchange);
    }
}

}  // namespace mfp::golden
