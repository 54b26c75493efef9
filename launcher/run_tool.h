// Runs the update tool for one firmware file and waits for it.
#pragma once

#include <string>

namespace fwlaunch {

inline constexpr const char* kToolName = "kestrix_cmd";

// How one run of the tool ended.
enum class ToolOutcome {
    NotStarted,  // the tool could not be started
    Failed,      // it ended with a non-zero exit status or by a signal: the file was not written
    Written,     // it ended with 0: the firmware file was written
};

// Starts `dir`/kestrix_cmd with the firmware path `dir`/`file` as its one argument (no shell),
// waits without a time limit, and tells how it ended; the "kestrix_cmd not run." box when it
// did not start, with `boxNote` added to its text. An empty `file` gives the directory followed
// by a separator: the tool then finds no file and fails.
ToolOutcome RunTool(const std::string& dir, const std::string& file,
                    const std::string& boxNote = {});

}  // namespace fwlaunch
