// The hidden diagnostic controls: their rounds, failures and the driver state they leave.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/tool/tool_test_support.h"
#include "tool/main_form.h"

namespace mfp::tool {
namespace {

using testing::WindowTest;

// Fixture that builds the main form before each test.
class DiagnosticsTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        makeForm();
    }
};

// e_count sets the number of rounds. Each round calls InitializeScanner once after the link's own
// call, so 3 rounds give 4 calls. The simple text ends at the last round's zero-based index, 2/3,
// and the driver is unloaded at the end.
TEST_F(DiagnosticsTest, TestUnitReadyRunsTheCountedRoundsAndUnloads) {
    form->e_count->setText("3");
    form->b_test_readyClick();
    EXPECT_EQ(driver().count("InitializeScanner"), 1 + 3);
    EXPECT_EQ(form->status_bar->simpleText(), "Test Unit Ready 2/3");
    EXPECT_NE(form->status_bar->panelText(0), "Test Unit Ready 2/3");  // not shown
    EXPECT_FALSE(CCopierAPI::DriverLoaded());
    EXPECT_TRUE(boxes->shown.empty());
}

// Two successes cover the link and round 0, then round 1 fails. The run stops after 3 calls, the
// simple text keeps 0/5, and one box reports the failure.
TEST_F(DiagnosticsTest, TestUnitReadyStopsAtTheFirstFailure) {
    form->e_count->setText("5");
    driver().initializeScannerSuccessesLeft = 2;  // the link and one round
    form->b_test_readyClick();
    EXPECT_EQ(driver().count("InitializeScanner"), 3);
    EXPECT_EQ(boxes->texts(), (std::vector<std::string>{"Test unit ready failed"}));
    EXPECT_EQ(form->status_bar->simpleText(), "Test Unit Ready 0/5");
    EXPECT_FALSE(CCopierAPI::DriverLoaded());
}

// A count that is not a number reads as 0 rounds, so only the link's InitializeScanner call
// remains.
TEST_F(DiagnosticsTest, CountThatIsNoNumberRunsNoRound) {
    form->e_count->setText("many");
    form->b_test_readyClick();
    EXPECT_EQ(gDiagnosticCount, 0);
    EXPECT_EQ(driver().count("InitializeScanner"), 1);
}

// When the link fails, no round runs and an Error box says the device cannot be opened.
TEST_F(DiagnosticsTest, TestUnitReadyWithoutADeviceSaysItCannotOpen) {
    driver().initializeDriverSucceeds = false;
    form->e_count->setText("2");
    form->b_test_readyClick();
    ASSERT_EQ(boxes->shown.size(), 1u);
    EXPECT_EQ(boxes->shown[0].caption, "Error");
    EXPECT_EQ(boxes->shown[0].text, "Can't open");
}

// Two successful inquiries are rounds 0 and 1, and the third call fails. The Warning box names
// round 2, the count is reset to 0, the button disabled here is enabled again and the driver is
// unloaded.
TEST_F(DiagnosticsTest, InquiryShowsTheModelAndStopsAtAFailure) {
    form->e_count->setText("4");
    driver().abilitySuccessesLeft = 2;
    form->b_inquiry->setEnabled(false);
    form->b_inquiryClick();

    EXPECT_EQ(driver().count("GetScannerAbilityEx"), 3);
    // The model field must hold "XYZ" and a zero byte when each call begins.
    for (const auto& model : driver().abilityModelsOnEntry) {
        EXPECT_EQ(model, std::string("XYZ\0", 4));
    }
    EXPECT_EQ(form->status_bar->simpleText(), "Inquiry 1/4 , Model : MFP-5500");
    ASSERT_EQ(boxes->shown.size(), 1u);
    EXPECT_EQ(boxes->shown[0].caption, "Warning");
    EXPECT_EQ(boxes->shown[0].text, "Failed at 2");
    EXPECT_EQ(gDiagnosticCount, 0);
    EXPECT_TRUE(form->b_inquiry->isEnabled());
    EXPECT_FALSE(CCopierAPI::DriverLoaded());
}

// The 26-letter model is cut to its first 19 letters, A to S.
TEST_F(DiagnosticsTest, InquiryCutsTheModelAtTheFieldsEnd) {
    driver().model = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    form->e_count->setText("1");
    form->b_inquiryClick();
    EXPECT_EQ(form->status_bar->simpleText(), "Inquiry 0/1 , Model : ABCDEFGHIJKLMNOPQRS");
}

// The write test starts Timer2 and keeps the driver loaded between its ticks. Stop resets the
// count, stops the timer, unloads with one TerminateDriver and enables the diagnostic buttons
// again.
TEST_F(DiagnosticsTest, WriteTestKeepsTheDriverLoadedUntilStop) {
    form->e_count->setText("7");
    form->b_writefwClick();
    EXPECT_TRUE(form->Timer2->isActive());
    EXPECT_TRUE(CCopierAPI::DriverLoaded());
    EXPECT_EQ(form->status_bar->simpleText(), "Open scanner ok!");
    EXPECT_EQ(gDiagnosticCount, 7);
    EXPECT_FALSE(form->b_writefw->isEnabled());

    form->b_test_ready->setEnabled(false);
    form->b_stopClick();
    EXPECT_EQ(gDiagnosticCount, 0);
    EXPECT_FALSE(form->Timer2->isActive());
    EXPECT_FALSE(CCopierAPI::DriverLoaded());
    EXPECT_EQ(driver().count("TerminateDriver"), 1);
    EXPECT_TRUE(form->b_test_ready->isEnabled());
    EXPECT_TRUE(form->b_inquiry->isEnabled());
}

}  // namespace
}  // namespace mfp::tool
