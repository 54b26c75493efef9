// The text form of a golden trace: the calls of a scenario with their results, and after each
// call (or group of calls) the exchanges it caused, one line per exchange. Only what the wire
// carried and what the caller got is written: no exchange numbers, times, paths or addresses, so
// that one change on the wire shows as one changed line of a diff.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sim/exchange_log.h"

namespace mfp::golden {

// Bytes as a trace shows them: up to 16 bytes in full ("[01 02]"), longer ones by their length
// and CRC-32 ("4096 bytes crc32 1a2b3c4d").
std::string digest(std::span<const std::uint8_t> bytes);

// One exchange on one line: the command block, its name, the data out and in (a data phase is
// shown in full up to 16 bytes, else by length and CRC-32), the status byte, then any notes of
// the device on lines of their own.
std::string exchangeLine(const sim::Exchange& exchange);

class TraceText {
public:
    // A comment line ("# ...").
    void comment(std::string_view text);
    // A section of the scenario ("== Link").
    void section(std::string_view title);
    // A call and what it gave ("InitializeScanner -> 1", "ReadNVRAM -> 1: [...]").
    void call(std::string_view name, long long result, std::string_view details = {});
    // A line of the scenario's own ("no firmware write: ...").
    void remark(std::string_view text);
    // The exchanges since the last call to this, indented under the calls before them.
    void exchanges(const std::vector<sim::Exchange>& exchanges);

    const std::string& text() const { return text_; }

private:
    std::string text_;
};

}  // namespace mfp::golden
