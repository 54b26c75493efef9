// The link to the device and the start tick of the main window: one link per program run, what
// the window shows for a found and a missing device, and the unattended update that writes its
// result beside the executable and closes the window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <string>
#include <vector>

#include "tests/tool/tool_test_support.h"
#include "tool/main_form.h"

namespace mfp::tool {
namespace {

using testing::ScopedCurrentFolder;
using testing::WindowTest;
using Calls = std::vector<std::string>;

// The text of the warning box that a failed link shows. Its two lines are split by a carriage
// return and a line feed, so every comparison against a box's text must keep that pair.
const std::string kNotFound =
    "Driver or Device not found\r\nPlease check driver is installed or Device is connected "
    "properly.";

class LinkTest : public WindowTest {};

struct ModelCase {
    const char* model;
    const char* message;
};

class LinkFoundTest : public LinkTest, public ::testing::WithParamInterface<ModelCase> {};

TEST_P(LinkFoundTest, AnnouncesTheModelEnablesTheFirmwareButtonsAndFreesTheDevice) {
    driver().model = GetParam().model;
    makeForm();
    // Both buttons are disabled first, so the test proves that a successful link enables them
    // again.
    form->b_firmware->setEnabled(false);
    form->b_readfw->setEnabled(false);

    EXPECT_TRUE(form->LinkDevice());

    EXPECT_EQ(form->MsgForm()->message(), QString::fromLatin1(GetParam().message));
    EXPECT_FALSE(form->MsgForm()->isVisible());
    EXPECT_EQ(form->ModelName, GetParam().model);
    EXPECT_TRUE(form->Linked);
    EXPECT_EQ(form->status_bar->panelText(0), "Device connected");
    EXPECT_EQ(form->status_bar->panelText(1), "Device status : Connected");
    EXPECT_TRUE(form->b_firmware->isEnabled());
    EXPECT_TRUE(form->b_readfw->isEnabled());
    // The link opens the driver, reads the scanner's ability and flash info, and then terminates
    // it. This is why the driver is no longer loaded afterwards.
    EXPECT_EQ(driver().calls, (Calls{"InitializeDriver", "InitializeScanner", "GetScannerAbilityEx",
                                     "ReadFlashRAMInfo", "TerminateDriver"}));
    EXPECT_FALSE(CCopierAPI::DriverLoaded());
    EXPECT_TRUE(boxes->shown.empty());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // 100 ms after the message window appears, 50 ms per status message, 2 s to read it.
    EXPECT_EQ(clock->sleeps, (std::vector<std::uint32_t>{100, 50, 50, 2000}));
}

// Two cases: a named model, and an empty one.
INSTANTIATE_TEST_SUITE_P(Models, LinkFoundTest,
                         ::testing::Values(ModelCase{"MFP-5500", "MFP-5500 was found."},
                                           ModelCase{"", "Unknown device"}));

TEST_F(LinkTest, ModelWithoutATerminatingZeroIsCutAtTheFieldsEnd) {
    driver().model = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    makeForm();
    ASSERT_TRUE(form->LinkDevice());
    EXPECT_EQ(form->ModelName, "ABCDEFGHIJKLMNOPQRST");
}

// A driver that fails to initialise gives a red status text, exactly one Warning box and a
// disabled update button.
TEST_F(LinkTest, MissingDeviceIsReportedAndTheUpdateButtonDisabled) {
    driver().initializeDriverSucceeds = false;
    makeForm();
    EXPECT_FALSE(form->LinkDevice());
    EXPECT_FALSE(form->Linked);
    EXPECT_EQ(form->status_bar->panelText(0), "Driver or Device not found");
    EXPECT_EQ(form->status_bar->fontColor(), toQColor(form->ErrorColor));
    EXPECT_EQ(form->status_bar->panelText(1), "Device status : Disconnect");
    ASSERT_EQ(boxes->shown.size(), 1u);
    EXPECT_EQ(boxes->shown[0].caption, "Warning");
    EXPECT_EQ(boxes->shown[0].text, kNotFound);
    EXPECT_FALSE(form->b_firmware->isEnabled());
    // The failed link does not touch the read button, so it keeps its starting enabled state.
    EXPECT_TRUE(form->b_readfw->isEnabled());
    EXPECT_FALSE(form->MsgForm()->isVisible());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// A click on the link button runs the link once, through the same driver start-up.
TEST_F(LinkTest, LinkButtonLinks) {
    makeForm();
    form->b_link->click();
    EXPECT_TRUE(form->Linked);
    EXPECT_EQ(driver().count("InitializeDriver"), 1);
}

class StartTickTest : public WindowTest {
protected:
    // The window as the program shows it: its start tick armed.
    TMainForm& shownForm(std::vector<std::string> arguments = {"kestrix"}) {
        // Showing the window arms the start tick and sets StartState to 2. Every test here needs
        // this before it calls Timer1Timer.
        makeForm(std::move(arguments)).show();
        return *form;
    }

    // The result file is read from the tool folder, beside the program. It is not read from the
    // current folder.
    std::optional<std::string> result() const { return toolFolder.folder.read("hx5500z.ini"); }
};

// The first tick links and then sets StartState to -1 and stops Timer1. Any later tick must find
// nothing left to do.
TEST_F(StartTickTest, LinksOnceAndASecondTickDoesNothing) {
    shownForm();
    ASSERT_EQ(form->StartState, 2);
    form->Timer1Timer();
    EXPECT_EQ(form->StartState, -1);
    EXPECT_FALSE(form->Timer1->isActive());
    EXPECT_EQ(driver().count("InitializeDriver"), 1);

    form->Timer1Timer();
    EXPECT_EQ(driver().count("InitializeDriver"), 1);
    EXPECT_TRUE(form->isVisible());  // without an argument the window stays open
    EXPECT_FALSE(result().has_value());
}

// A tick that arrives while the window is still hidden makes no driver call; it only stops the
// timer.
TEST_F(StartTickTest, TickBeforeTheWindowIsShownOnlyStopsTheTimer) {
    makeForm();
    form->Timer1Timer();
    EXPECT_FALSE(form->Timer1->isActive());
    EXPECT_TRUE(driver().calls.empty());
    form->show();  // showing arms it again
    EXPECT_TRUE(form->Timer1->isActive());
    EXPECT_EQ(form->StartState, 2);
}

TEST_F(StartTickTest, ButtonsAfterAFoundDevice) {
    shownForm().Timer1Timer();
    for (QPushButton* button : {form->b_quit, form->b_link, form->b_firmware, form->b_readfw}) {
        EXPECT_TRUE(button->isEnabled()) << button->objectName().toStdString();
    }
}

TEST_F(StartTickTest, ButtonsAfterAMissingDevice) {
    driver().initializeDriverSucceeds = false;
    shownForm().Timer1Timer();
    EXPECT_TRUE(form->b_quit->isEnabled());
    EXPECT_TRUE(form->b_link->isEnabled());
    EXPECT_FALSE(form->b_firmware->isEnabled());
    EXPECT_TRUE(form->b_readfw->isEnabled());  // the link leaves it as it was
    EXPECT_EQ(boxes->texts(), (std::vector<std::string>{kNotFound}));
}

// The zoom takes five 15 ms frames and then holds 100 ms. The window ends at the last frame's
// top-left but keeps its starting size.
TEST_F(StartTickTest, MessageWindowGrowsFromItsCentre) {
    shownForm();
    const QRect before = form->MsgForm()->geometry();
    form->ZoomMsgForm();
    const QRect last = zoomFrames(before).back();
    EXPECT_EQ(form->MsgForm()->geometry(), QRect(last.topLeft(), before.size()));
    EXPECT_EQ(clock->sleeps, (std::vector<std::uint32_t>{15, 15, 15, 15, 15, 100}));
    form->MsgForm()->close();
}

// The real timer fires 500 ms after the window is shown. The 10 s wait only bounds a slow machine.
TEST_F(StartTickTest, TheRealTimerStartsTheWorkHalfASecondAfterShowing) {
    shownForm();
    EXPECT_TRUE(QTest::qWaitFor([this] { return form->StartState == -1; }, 10000));
    EXPECT_EQ(driver().count("InitializeDriver"), 1);
}

// The existing [file] section must survive, with [result] appended after it. Firmware flash size
// 16 gives the update room to write.
TEST_F(StartTickTest, UnattendedUpdateWritesResultOneBesideTheExecutableAndCloses) {
    driver().firmwareFlashSize = 16;
    const std::string firmware = toolFolder.folder.write("package/firmware one.scc", "abc");
    toolFolder.folder.write("hx5500z.ini", "[file]\n1=firmware one.scc\n");
    testing::TemporaryFolder elsewhere;
    // The current folder is moved elsewhere, so a result written relative to it would show up in
    // the wrong place.
    ScopedCurrentFolder current(elsewhere.path());

    // Passing the program path plus a firmware path as arguments is what turns the tick into an
    // unattended update.
    shownForm({toolFolder.program(), firmware}).Timer1Timer();

    EXPECT_EQ(result(), "[file]\n1=firmware one.scc\n[result]\nresult=1\n");
    EXPECT_FALSE(elsewhere.read("hx5500z.ini").has_value());
    EXPECT_EQ(form->unattendedResult(), true);
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(form->MsgForm()->isVisible());
    ASSERT_EQ(driver().writes.size(), 2u);
    EXPECT_EQ(driver().writes[1].bytes, (std::vector<std::uint8_t>{0, 0, 1, 0x26}));
    EXPECT_TRUE(boxes->shown.empty());
    EXPECT_EQ(form->StartState, -1);
}

// With no device, both the link and the update report the failure. Nothing is written to flash,
// and the result is 0.
TEST_F(StartTickTest, UnattendedUpdateWithoutADeviceWritesResultZero) {
    driver().initializeDriverSucceeds = false;
    const std::string firmware = toolFolder.folder.write("firmware.scc", "abc");
    shownForm({toolFolder.program(), firmware}).Timer1Timer();

    EXPECT_EQ(result(), "[result]\nresult=0\n");
    EXPECT_EQ(form->unattendedResult(), false);
    EXPECT_FALSE(form->isVisible());
    // The link's box and the update's box, each answered with OK.
    EXPECT_EQ(boxes->texts(), (std::vector<std::string>{kNotFound, kNotFound}));
    EXPECT_TRUE(driver().writes.empty());
}

// A firmware path that does not exist still ends the run with result 0 and a closed window.
TEST_F(StartTickTest, UnattendedUpdateOfAMissingFileWritesResultZero) {
    shownForm({toolFolder.program(), toolFolder.folder.file("missing.scc")}).Timer1Timer();
    EXPECT_EQ(result(), "[result]\nresult=0\n");
    EXPECT_FALSE(form->isVisible());
}

class ShortArgumentTest : public StartTickTest,
                          public ::testing::WithParamInterface<const char*> {};

// For each of these arguments the window stays open and no update or result happens. Even "  abc",
// which has leading spaces, is ignored.
TEST_P(ShortArgumentTest, IsIgnored) {
    // A file of that name exists, so only the length keeps it from being used.
    toolFolder.folder.write("abc", "abc");
    // The file "a" exists as well, so the one-character case is not rejected for a missing file.
    toolFolder.folder.write("a", "abc");
    // Working in the tool folder makes the relative names resolve to the files just written.
    ScopedCurrentFolder current(toolFolder.folder.path());
    shownForm({toolFolder.program(), GetParam()}).Timer1Timer();

    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(result().has_value());
    EXPECT_FALSE(form->unattendedResult().has_value());
    EXPECT_TRUE(driver().writes.empty());
    EXPECT_EQ(driver().count("InitializeDriver"), 1);  // the link still happens
}

INSTANTIATE_TEST_SUITE_P(OneToThreeCharacters, ShortArgumentTest,
                         ::testing::Values("", "a", "abc", "  abc"));

}  // namespace
}  // namespace mfp::tool
