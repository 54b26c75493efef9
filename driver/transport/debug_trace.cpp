// Routing of the driver's trace lines.
#include "driver/transport/debug_trace.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace lumascan {

namespace {

std::mutex traceMutex;

std::FILE* traceFile() {
    static std::FILE* file = [] {
        const char* path = std::getenv("LUMASCAN_TRACE_FILE");
        return path != nullptr && *path != 0 ? std::fopen(path, "a") : nullptr;
    }();
    return file;
}

}  // namespace

int DebugTrace(const CChannelStatus* /*channel*/, const char* format, ...) {
    std::FILE* file = traceFile();
    if (file == nullptr) {
        return 1;
    }
    std::lock_guard lock(traceMutex);
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(file, format, arguments);
    va_end(arguments);
    std::fflush(file);
    return 1;
}

}  // namespace lumascan
