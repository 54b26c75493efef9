// Trace hook of the driver. Silent unless the environment variable LUMASCAN_TRACE_FILE names a
// file, to which the lines are then appended. The variable is read for every line: a change
// takes effect at the next line.
#pragma once

namespace lumascan {

class CChannelStatus;

// Receives one printf-style trace line; returns 1.
int DebugTrace(const CChannelStatus* channel, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

}  // namespace lumascan
