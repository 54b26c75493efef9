// kestrix as the launcher runs it: started as kestrix_cmd through a link in a firmware package
// folder, with the firmware path as its argument and no display. It updates, writes its result
// beside the link, prints its boxes to the terminal and ends.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/process.h"
#include "tests/support/temporary_folder.h"

namespace mfp::tool {
namespace {

using testing::ScopedEnvironment;
using testing::TemporaryFolder;

class KestrixProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        environment.unset("DISPLAY");
        environment.unset("WAYLAND_DISPLAY");
        environment.unset("QT_QPA_PLATFORM");
        std::filesystem::create_symlink(KESTRIX_PROGRAM, package.file("kestrix_cmd"));
    }

    // Runs "<package>/kestrix_cmd <argument>" with its standard error kept in a file.
    platform::ProcessOutcome run(const std::string& argument) {
        return platform::runProgram(
            "/bin/sh", {"-c", "exec \"$0\" \"$1\" 2>\"$2\"", package.file("kestrix_cmd"), argument,
                        package.file("stderr.txt")});
    }

    std::string terminal() const { return package.read("stderr.txt").value_or(""); }

    ScopedEnvironment environment;
    TemporaryFolder package;
};

TEST_F(KestrixProcessTest, UpdatesWithTheStandInDriverAndWritesResultOne) {
    std::filesystem::create_symlink(STAND_IN_DRIVER, package.file("liblumascan.so"));
    const std::string firmware = package.write("firmware one.scc", "abc");
    const auto outcome = run(firmware);
    ASSERT_TRUE(outcome.started);
    EXPECT_TRUE(outcome.exitedNormally);
    EXPECT_EQ(outcome.exitCode, 0) << terminal();
    EXPECT_EQ(package.read("hx5500z.ini"), "[result]\nresult=1\n");
    EXPECT_EQ(terminal().find("Warning"), std::string::npos) << terminal();
}

TEST_F(KestrixProcessTest, WithoutADriverShowsTheBoxesOnTheTerminalAndWritesResultZero) {
    const std::string firmware = package.write("firmware.scc", "abc");
    const auto outcome = run(firmware);
    ASSERT_TRUE(outcome.started);
    EXPECT_TRUE(outcome.exitedNormally);
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(package.read("hx5500z.ini"), "[result]\nresult=0\n");
    EXPECT_NE(terminal().find("Load driver failed\nError Code = 2"), std::string::npos)
        << terminal();
    EXPECT_NE(terminal().find("Driver or Device not found\nPlease check driver is installed"),
              std::string::npos)
        << terminal();
}

}  // namespace
}  // namespace mfp::tool
