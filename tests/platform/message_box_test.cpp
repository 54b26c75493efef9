// Message boxes: what the terminal shows and answers, and the replaceable implementation.
#include "platform/message_box.h"

#include <gtest/gtest.h>

#include <sstream>

#include "tests/support/recording_message_boxes.h"

namespace mfp::platform {
namespace {

// One box: the request given to show, the answer it must return and the exact text it must print.
struct TerminalCase {
    const char* name;
    MessageBoxRequest request;
    MessageBoxAnswer answer;
    const char* printed;
};

class TerminalMessageBoxTest : public ::testing::TestWithParam<TerminalCase> {};

TEST_P(TerminalMessageBoxTest, PrintsTheBoxAndAnswersItsDefault) {
    const auto& c = GetParam();
    std::ostringstream output;
    // The terminal boxes write to the stream they are given, so the test reads exactly what would
    // be printed.
    TerminalMessageBoxes boxes(output);
    EXPECT_EQ(boxes.show(c.request), c.answer);
    EXPECT_EQ(output.str(), c.printed);
}

// Traced through the cases: a box prints its caption, prefixed by the icon in brackets unless the
// icon is None, then its text with CRLF turned into LF, each ending in a newline; an Ok box
// answers Ok, and a YesNo box answers Yes and prints "(answered Yes)".
const TerminalCase kTerminalCases[] = {
    {"warning",
     {"Talmor Firmware Update2", "kestrix_cmd not run.", MessageBoxButtons::Ok,
      MessageBoxIcon::Warning},
     MessageBoxAnswer::Ok,
     "[Warning] Talmor Firmware Update2\nkestrix_cmd not run.\n"},
    {"no_icon",
     {"Talmor Firmware Update2", "Update done", MessageBoxButtons::Ok, MessageBoxIcon::None},
     MessageBoxAnswer::Ok,
     "Talmor Firmware Update2\nUpdate done\n"},
    {"windows_line_breaks",
     {"Warning",
      "Driver or Device not found\r\nPlease check driver is installed or Device is connected "
      "properly.",
      MessageBoxButtons::Ok, MessageBoxIcon::Warning},
     MessageBoxAnswer::Ok,
     "[Warning] Warning\nDriver or Device not found\nPlease check driver is installed or Device "
     "is connected properly.\n"},
    {"error_icon",
     {"Error", "Load driver failed\nError Code = 2", MessageBoxButtons::Ok, MessageBoxIcon::Error},
     MessageBoxAnswer::Ok,
     "[Error] Error\nLoad driver failed\nError Code = 2\n"},
    {"yes_no_answers_yes",
     {"Question", "Continue?", MessageBoxButtons::YesNo, MessageBoxIcon::Question},
     MessageBoxAnswer::Yes,
     "[Question] Question\nContinue?\n(answered Yes)\n"},
    // A package's report must not drive the terminal: escape sequences and other control
    // characters are shown as "?"; line breaks, tabs and other text stay.
    {"escape_sequences_neutralised",
     {"Talmor\x1b]0;owned\x07", "\x1b[2J\x1b[31mUpdate done\x1b[0m\tv2\rX\x7f\xc2\x9b" "6n "
      "\xce\x95\xce\xbb",
      MessageBoxButtons::Ok, MessageBoxIcon::None},
     MessageBoxAnswer::Ok,
     "Talmor?]0;owned?\n?[2J?[31mUpdate done?[0m\tv2?X??6n \xce\x95\xce\xbb\n"},
};

INSTANTIATE_TEST_SUITE_P(Cases, TerminalMessageBoxTest, ::testing::ValuesIn(kTerminalCases),
                         [](const auto& info) { return std::string(info.param.name); });

// While the recorder is installed, showMessageBox goes to it: the one scripted answer, No, serves
// the first box, and the next YesNo box gets Yes.
TEST(MessageBoxesTest, InstalledRecorderReceivesEveryBoxAndAnswersFromItsScript) {
    testing::InstalledMessageBoxes boxes;
    boxes->answers = {MessageBoxAnswer::No};
    EXPECT_EQ(showMessageBox("Q", "First?", MessageBoxButtons::YesNo, MessageBoxIcon::Question),
              MessageBoxAnswer::No);
    EXPECT_EQ(showMessageBox("Q", "Second?", MessageBoxButtons::YesNo), MessageBoxAnswer::Yes);
    // A call with only caption and text gets Ok buttons and no icon, as the recorded box shows.
    EXPECT_EQ(showMessageBox("Talmor Firmware Update2", "done"), MessageBoxAnswer::Ok);
    ASSERT_EQ(boxes->shown.size(), 3u);
    EXPECT_EQ(boxes->shown[0].icon, MessageBoxIcon::Question);
    EXPECT_EQ(boxes->shown[2].caption, "Talmor Firmware Update2");
    EXPECT_EQ(boxes->shown[2].buttons, MessageBoxButtons::Ok);
    EXPECT_EQ(boxes->shown[2].icon, MessageBoxIcon::None);
    EXPECT_EQ(boxes->texts(), (std::vector<std::string>{"First?", "Second?", "done"}));
}

// The block limits the recorder's lifetime to these checks.
TEST(MessageBoxesTest, RestoringNullGoesBackToTheTerminal) {
    {
        testing::InstalledMessageBoxes boxes;
        // Installing null brings back the terminal boxes, which print to stderr, while the
        // recorder still in scope gets nothing.
        setMessageBoxes(nullptr);
        ::testing::internal::CaptureStderr();
        showMessageBox("Caption", "on the terminal", MessageBoxButtons::Ok,
                       MessageBoxIcon::Warning);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[Warning] Caption\non the terminal\n");
        EXPECT_TRUE(boxes->shown.empty());
    }
}

}  // namespace
}  // namespace mfp::platform
