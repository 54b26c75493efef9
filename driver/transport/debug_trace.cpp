// Routing of the driver's trace lines.
#include "driver/transport/debug_trace.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/thread_annotations.h"

namespace lumascan {

namespace {

mfp::platform::Mutex traceMutex;

// The open trace file and the setting it was opened for. The setting is read again for every
// line, so that a program (or a test) that changes it sends the next line to the new file, or
// to none.
struct TraceSink {
    std::string path;
    std::FILE* file = nullptr;
};

TraceSink& sink() REQUIRES(traceMutex) {
    static TraceSink instance;
    return instance;
}

std::FILE* traceFile() REQUIRES(traceMutex) {
    const char* setting = std::getenv("LUMASCAN_TRACE_FILE");
    const std::string path = setting != nullptr ? setting : "";
    TraceSink& current = sink();
    if (path != current.path) {
        if (current.file != nullptr) {
            std::fclose(current.file);
            current.file = nullptr;
        }
        current.path = path;
        if (!path.empty()) {
            current.file = std::fopen(path.c_str(), "a");
        }
    }
    return current.file;
}

}  // namespace

int DebugTrace(const CChannelStatus* /*channel*/, const char* format, ...) {
    mfp::platform::MutexLock lock(traceMutex);
    std::FILE* file = traceFile();
    if (file == nullptr) {
        return 1;
    }
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(file, format, arguments);
    va_end(arguments);
    std::fflush(file);
    return 1;
}

}  // namespace lumascan
