// The console on a terminal: no window to find, hiding and placing succeed without effect,
// text goes through.
#include "platform/console.h"

#include <gtest/gtest.h>

#include <sstream>

#include "tests/support/recording_console.h"

namespace mfp::platform {
namespace {

// A terminal has no window, so the handle found by title does not exist. Hiding, showing and
// placing that handle still report success, and only the title and the written text have a visible
// effect.
TEST(TerminalConsoleTest, HasNoWindowButReportsSuccessAndPrints) {
    std::ostringstream output;
    TerminalConsole terminal(output);
    terminal.setTitle("1234/56");
    EXPECT_EQ(terminal.title(), "1234/56");
    const auto window = terminal.findWindowByTitle("1234/56");
    EXPECT_FALSE(window.exists());
    EXPECT_TRUE(terminal.hide(window));
    EXPECT_TRUE(terminal.show(window));
    EXPECT_TRUE(terminal.place(window, 362, 334, 300, 100));
    terminal.write("Please wait.");
    EXPECT_EQ(output.str(), "Please wait.");
}

TEST(ConsoleTest, ReplacementServesTheProcessUntilRestored) {
    std::shared_ptr<Console> original = console();
    {
        testing::InstalledConsole recorder;
        EXPECT_EQ(console(), recorder.console);
        console()->write("Please wait.");
        EXPECT_EQ(recorder->written, "Please wait.");
    }
    EXPECT_EQ(console(), original);
}

}  // namespace
}  // namespace mfp::platform
