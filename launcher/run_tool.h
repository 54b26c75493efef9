// Runs the update tool for one firmware file and waits for it.
#pragma once

#include <string>

namespace fwlaunch {

inline constexpr const char* kToolName = "kestrix_cmd";

// Starts `dir`/kestrix_cmd with the firmware path `dir`/`file` as its one argument (no shell),
// waits without a time limit, and tells whether it started; the "kestrix_cmd not run." box when
// it did not, with `boxNote` added to its text. The tool's exit code is not looked at. An empty
// `file` gives the directory followed by a separator: the tool then finds no file and records
// its failure.
bool RunTool(const std::string& dir, const std::string& file, const std::string& boxNote = {});

}  // namespace fwlaunch
