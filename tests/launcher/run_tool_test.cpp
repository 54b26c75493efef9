// Starting the update tool as a process, and the result texts.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "launcher/result_text.h"
#include "launcher/run_tool.h"
#include "tests/support/recording_message_boxes.h"
#include "tests/support/temporary_folder.h"

namespace fwlaunch {
namespace {

// Each test gets its own temporary folder, which is passed to RunTool as the tool's folder.
// Message boxes are recorded instead of shown.
class RunToolTest : public ::testing::Test {
protected:
    // A stand-in tool that writes each argument it got on a line of its own.
    void installTool() {
        // The script sits under the tool's file name in the folder, where RunTool looks for it. It
        // writes each argument on its own line into "arguments", which shows how the command line
        // was split.
        const auto tool = folder.path() / "kestrix_cmd";
        std::ofstream(tool) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \""
                            << (folder.path() / "arguments").string() << "\"\n";
        // Without execute permission the script could not start, and RunTool would report
        // NotStarted instead.
        std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
    }

    std::string arguments() const {
        std::ifstream file(folder.path() / "arguments");
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    mfp::testing::TemporaryFolder folder;
    mfp::testing::InstalledMessageBoxes boxes;
};

TEST_F(RunToolTest, PassesTheFirmwarePathAsOneArgumentAndWaits) {
    installTool();
    const std::string dir = folder.path().string();
    // The file name holds spaces and quotes. The single expected line proves it reached the tool
    // as one argument, joined to the folder with "/".
    EXPECT_EQ(RunTool(dir, "new firmware \"v2\".scc"), ToolOutcome::Written);
    // The tool has ended when RunTool returns: its output is complete.
    EXPECT_EQ(arguments(), dir + "/new firmware \"v2\".scc\n");
    EXPECT_TRUE(boxes->shown.empty());
}

TEST_F(RunToolTest, AnEmptyFileNameGivesTheFolder) {
    installTool();
    // An empty name is still joined with "/", which gives the folder path with a trailing slash.
    EXPECT_EQ(RunTool(folder.path().string(), ""), ToolOutcome::Written);
    EXPECT_EQ(arguments(), folder.path().string() + "/\n");
}

TEST_F(RunToolTest, AToolThatCannotStartIsReported) {
    // No script is installed here, so the start fails. The third argument is appended to the box
    // text as it stands.
    EXPECT_EQ(RunTool(folder.path().string(), "a.scc", "\nnote"), ToolOutcome::NotStarted);
    ASSERT_EQ(boxes->shown.size(), 1u);
    EXPECT_EQ(boxes->shown[0].text, "kestrix_cmd not run.\nnote");
    EXPECT_EQ(boxes->shown[0].caption, "Talmor Firmware Update2");
    EXPECT_EQ(boxes->shown[0].icon, mfp::platform::MessageBoxIcon::Warning);
}

// The tool ends with 1 when its update failed; the launcher tells that apart from a write.
TEST_F(RunToolTest, AToolThatFailsOrIsKilledIsAFailedRun) {
    const auto tool = folder.path() / "kestrix_cmd";
    // A non-zero exit and a death by signal must both count as Failed, not NotStarted. Neither one
    // shows a box, as checked after the loop.
    for (const char* body : {"exit 1", "kill -KILL $$"}) {
        std::ofstream(tool) << "#!/bin/sh\n" << body << "\n";
        std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
        EXPECT_EQ(RunTool(folder.path().string(), "a.scc"), ToolOutcome::Failed) << body;
    }
    EXPECT_TRUE(boxes->shown.empty());
}

TEST(ResultTextTest, GivesTheTextOfEachCode) {
    const struct {
        std::int32_t code;
        const char* text;
        bool success;
    } cases[] = {{1, "Success", true},
                 {-1, "Port not open", false},
                 {-2, "Port writting failure", false},
                 {-3, "Port reading failure", false},
                 {-4, "Read data abnormal", false},
                 {-11, "Function parameter error", false},
                 {-12, "Memory error", false}};
    // Every listed code fills the text, failures included. Only code 1 returns true.
    for (const auto& c : cases) {
        std::string text = "unchanged";
        EXPECT_EQ(ResultText(c.code, text), c.success) << c.code;
        EXPECT_EQ(text, c.text);
    }
    std::string text = "unchanged";
    // An unknown code leaves the text untouched and returns false. FailureText then falls back to
    // the number, while a known code keeps its own text.
    EXPECT_FALSE(ResultText(-7, text));
    EXPECT_EQ(text, "unchanged");
    EXPECT_EQ(FailureText(-7), "Failure, code -7");
    EXPECT_EQ(FailureText(-2), "Port writting failure");
}

}  // namespace
}  // namespace fwlaunch
