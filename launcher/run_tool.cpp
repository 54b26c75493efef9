// Starting the update tool.
#include "launcher/run_tool.h"

#include "launcher/launcher_boxes.h"
#include "platform/folders.h"
#include "platform/process.h"

namespace fwlaunch {

ToolOutcome RunTool(const std::string& dir, const std::string& file, const std::string& boxNote) {
    // The firmware file and the tool are both joined onto dir, so they are taken from the same
    // folder.
    const std::string firmwarePath = mfp::platform::joinPath(dir, file);
    const std::string program = mfp::platform::joinPath(dir, kToolName);
    const auto outcome = mfp::platform::runProgram(program, {firmwarePath});
    if (!outcome.started) {
        // Only a tool that never started gets a box here; boxNote follows the sentence with
        // nothing between, so it carries its own separator.
        ShowWarning("kestrix_cmd not run." + boxNote);
        return ToolOutcome::NotStarted;
    }
    // The tool ends with 1 when its update failed.
    return outcome.exitedNormally && outcome.exitCode == 0 ? ToolOutcome::Written
                                                           : ToolOutcome::Failed;
}

}  // namespace fwlaunch
