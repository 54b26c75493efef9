// The application helper, run in a separate program: without a display the program falls back
// to drawing off screen and chooses terminal boxes; with one (a private Xvfb) it uses it and
// chooses Qt boxes; a platform the user chose is kept.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/process.h"
#include "tests/support/temporary_folder.h"

namespace mfp::platform::qt {
namespace {

using mfp::testing::ScopedEnvironment;
using mfp::testing::TemporaryFolder;

std::string runProbe(const TemporaryFolder& folder) {
    const auto outcome = runProgram(MFP_QT_APPLICATION_PROBE, {folder.file("probe.txt")});
    EXPECT_TRUE(outcome.started) << outcome.startError;
    EXPECT_TRUE(outcome.exitedNormally);
    EXPECT_EQ(outcome.exitCode, 0);
    return folder.read("probe.txt").value_or("<no output>");
}

TEST(QtApplicationTest, WithoutADisplayFallsBackToOffscreenAndTerminalBoxes) {
    TemporaryFolder folder;
    ScopedEnvironment environment;
    environment.unset("DISPLAY");
    environment.unset("WAYLAND_DISPLAY");
    environment.unset("QT_QPA_PLATFORM");
    EXPECT_EQ(runProbe(folder),
              "platform=offscreen\ndisplay=0\nvariable=offscreen\nboxes=terminal\n");
}

TEST(QtApplicationTest, ADisplayThatDoesNotAnswerFallsBackToOffscreen) {
    TemporaryFolder folder;
    ScopedEnvironment environment;
    environment.set("DISPLAY", ":97");  // no server there
    environment.unset("WAYLAND_DISPLAY");
    environment.unset("QT_QPA_PLATFORM");
    EXPECT_EQ(runProbe(folder),
              "platform=offscreen\ndisplay=0\nvariable=xcb;offscreen\nboxes=terminal\n");
}

TEST(QtApplicationTest, PlatformChosenByTheUserIsKept) {
    TemporaryFolder folder;
    ScopedEnvironment environment;
    environment.unset("DISPLAY");
    environment.set("QT_QPA_PLATFORM", "minimal");
    EXPECT_EQ(runProbe(folder), "platform=minimal\ndisplay=0\nvariable=minimal\nboxes=terminal\n");
}

// A private X server for the length of a test.
class PrivateXServer {
public:
    PrivateXServer() {
        int pipeEnds[2];
        if (::pipe(pipeEnds) != 0) {
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(pipeEnds[0]);
            const std::string displayFd = std::to_string(pipeEnds[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", displayFd.c_str(), "-nolisten", "tcp", "-screen",
                     "0", "640x480x24", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(pipeEnds[1]);
        // Xvfb writes its display number and a line break once it accepts connections; the
        // pipe stays open until the line break, which Xvfb treats as fatal to miss.
        std::string number;
        pollfd ready{pipeEnds[0], POLLIN, 0};
        char c = 0;
        while (pid_ > 0 && ::poll(&ready, 1, 20000) == 1 && ::read(pipeEnds[0], &c, 1) == 1 &&
               c != '\n') {
            number += c;
        }
        if (c == '\n' && !number.empty()) {
            display_ = ":" + number;
        }
        ::close(pipeEnds[0]);
    }
    ~PrivateXServer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

TEST(QtApplicationTest, WithADisplayUsesItAndQtBoxes) {
    if (::access("/usr/bin/Xvfb", X_OK) != 0) {
        GTEST_SKIP() << "Xvfb is not installed (package xvfb); cannot offer the program a display";
    }
    PrivateXServer server;
    if (server.display().empty()) {
        GTEST_SKIP() << "Xvfb did not start here; cannot offer the program a display";
    }
    TemporaryFolder folder;
    ScopedEnvironment environment;
    environment.set("DISPLAY", server.display());
    environment.unset("QT_QPA_PLATFORM");
    EXPECT_EQ(runProbe(folder), "platform=xcb\ndisplay=1\nvariable=xcb;offscreen\nboxes=qt\n");
}

}  // namespace
}  // namespace mfp::platform::qt
