// Machine settings and the user profile: where they are, and the values the driver reads.
#include "platform/profile_settings.h"

#include <gtest/gtest.h>

#include "tests/support/temporary_folder.h"

namespace mfp::platform {
namespace {

using mfp::testing::ScopedEnvironment;
using mfp::testing::TemporaryFolder;

class ProfileSettingsTest : public ::testing::Test {
protected:
    // Both variables point into the fresh folder, where no file exists until a test writes one, so
    // each test starts with both files missing.
    void SetUp() override {
        environment.set("MFP_MACHINE_SETTINGS", folder.file("machine.ini"));
        environment.set("MFP_USER_PROFILE", folder.file("profile.ini"));
    }

    // folder is declared before environment, so environment is destroyed first and restores the
    // variables before the folder goes.
    TemporaryFolder folder;
    ScopedEnvironment environment;
};

TEST_F(ProfileSettingsTest, ReadsTheRegistryValuesOfTheTwainKey) {
    // The same key in another section must be ignored. Section and key names match
    // case-insensitively, and the spaces around the value are trimmed.
    folder.write("machine.ini",
                 "[Other]\nSAVEPATH=/wrong\n"
                 "[software\\fennwick\\twain]\nSavePath = /srv/calibration \nGETNVRAMDATA=1\n");
    EXPECT_EQ(calibrationSavePath(), "/srv/calibration");
    EXPECT_EQ(nvramDumpRequested(), 1u);
    // A limit of 5 yields the first four characters of the value.
    EXPECT_EQ(readMachineText("SAVEPATH", 5), "/srv");
}

TEST_F(ProfileSettingsTest, MissingValuesGiveTheirFallbacks) {
    EXPECT_EQ(calibrationSavePath(), std::nullopt) << "no file";
    EXPECT_EQ(nvramDumpRequested(), 0u);
    EXPECT_EQ(checkFirmVersion(), 1);

    // A key with an empty value counts as missing, and so does a profile without CheckFirmVersion;
    // that value then falls back to 1.
    folder.write("machine.ini", "[Software\\Fennwick\\TWAIN]\nSAVEPATH=\n");
    folder.write("profile.ini", "[CALI_INFO]\nOther=0\n");
    EXPECT_EQ(calibrationSavePath(), std::nullopt) << "an empty folder names no place";
    EXPECT_EQ(readMachineNumber("GETNVRAMDATA"), std::nullopt);
    EXPECT_EQ(nvramDumpRequested(), 0u);
    EXPECT_EQ(checkFirmVersion(), 1);
}

TEST_F(ProfileSettingsTest, NumberValuesAre32Bit) {
    // 4294967295, the largest 32-bit value, is read without loss; a zero value is a number and not
    // a missing one.
    folder.write("machine.ini", "[Software\\Fennwick\\TWAIN]\nGETNVRAMDATA=4294967295\nZERO=0\n");
    EXPECT_EQ(nvramDumpRequested(), 0xFFFFFFFFu);
    EXPECT_EQ(readMachineNumber("ZERO"), 0u);
}

TEST_F(ProfileSettingsTest, ReadsCheckFirmVersionFromTheUserProfile) {
    folder.write("profile.ini", "[cali_info]\ncheckfirmversion=0\n");
    EXPECT_EQ(checkFirmVersion(), 0);
    folder.write("profile.ini", "[CALI_INFO]\nCheckFirmVersion=2\n");
    EXPECT_EQ(checkFirmVersion(), 2);
}

TEST(ProfileSettingsPathsTest, DefaultsAndOverrides) {
    ScopedEnvironment environment;
    environment.unset("MFP_MACHINE_SETTINGS");
    environment.unset("MFP_USER_PROFILE");
    environment.set("HOME", "/home/someone");
    environment.set("XDG_CONFIG_HOME", "/home/someone/conf");
    EXPECT_EQ(machineSettingsFile(), "/etc/mfp/machine.ini");
    EXPECT_EQ(userProfileFile(), "/home/someone/conf/mfp/profile.ini");

    // A relative XDG_CONFIG_HOME is ignored just like an unset one, and the profile falls back to
    // HOME/.config.
    environment.set("XDG_CONFIG_HOME", "relative/ignored");
    EXPECT_EQ(userProfileFile(), "/home/someone/.config/mfp/profile.ini");
    environment.unset("XDG_CONFIG_HOME");
    EXPECT_EQ(userProfileFile(), "/home/someone/.config/mfp/profile.ini");

    environment.set("MFP_MACHINE_SETTINGS", "/tmp/m.ini");
    environment.set("MFP_USER_PROFILE", "/tmp/p.ini");
    EXPECT_EQ(machineSettingsFile(), "/tmp/m.ini");
    EXPECT_EQ(userProfileFile(), "/tmp/p.ini");
}

}  // namespace
}  // namespace mfp::platform
