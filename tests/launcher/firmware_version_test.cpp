// The controller version number the launcher reads from the device's first version text.
#include <gtest/gtest.h>

#include <string>

#include "launcher/firmware_version.h"

namespace fwlaunch {
namespace {

struct VersionCase {
    const char* text;
    double number;
};

class ControllerVersionTest : public ::testing::TestWithParam<VersionCase> {};

TEST_P(ControllerVersionTest, IsTheDecimalNumberAtTheStart) {
    EXPECT_EQ(ControllerVersionNumber(GetParam().text), GetParam().number) << GetParam().text;
}

// Texts a device may send that name no decimal number (found by the fuzz target update_ini:
// "inf" made the firmware newer than any threshold) count as 0, so as older firmware.
INSTANTIATE_TEST_SUITE_P(
    Texts, ControllerVersionTest,
    ::testing::Values(VersionCase{"1.98", 1.98}, VersionCase{" 1.50 build 3", 1.50},
                      VersionCase{"FAX 1.02", 0}, VersionCase{"", 0}, VersionCase{"inf", 0},
                      VersionCase{"-INFINITY", 0}, VersionCase{"nan", 0},
                      VersionCase{"NAN(0x1)", 0}, VersionCase{"1e999", 0}));

TEST(OlderFirmwareTest, ATextThatNamesNoNumberCountsAsOlderFirmware) {
    EXPECT_TRUE(IsOlderFirmware(ControllerVersionNumber("inf"), true));
    EXPECT_TRUE(IsOlderFirmware(ControllerVersionNumber("nan"), false));
}

}  // namespace
}  // namespace fwlaunch
