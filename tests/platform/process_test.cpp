// Starting programs: arguments passed as they are, exit status and start failures, and what the
// child inherits (folder and environment) and does not (other open files, blocked signals).
#include "platform/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>

#include "tests/support/temporary_folder.h"

namespace mfp::platform {
namespace {

using mfp::testing::ScopedCurrentFolder;
using mfp::testing::ScopedEnvironment;
using mfp::testing::TemporaryFolder;

TEST(ProcessTest, ReportsTheExitCode) {
    const auto success = runProgram("/bin/true", {});
    EXPECT_TRUE(success.started);
    EXPECT_TRUE(success.exitedNormally);
    EXPECT_EQ(success.exitCode, 0);

    // sh -c runs the script, and the script's exit status 3 must come back as the exit code.
    const auto three = runProgram("/bin/sh", {"-c", "exit 3"});
    EXPECT_TRUE(three.started);
    EXPECT_TRUE(three.exitedNormally);
    EXPECT_EQ(three.exitCode, 3);
}

TEST(ProcessTest, ReportsASignalThatEndedTheProgram) {
    // The shell sends SIGTERM to itself ($$), so it never exits normally and the signal is
    // reported instead.
    const auto killed = runProgram("/bin/sh", {"-c", "kill -TERM $$"});
    EXPECT_TRUE(killed.started);
    EXPECT_FALSE(killed.exitedNormally);
    EXPECT_EQ(killed.terminatingSignal, SIGTERM);
}

TEST(ProcessTest, ProgramThatCannotStartIsReportedWithItsError) {
    TemporaryFolder folder;
    const auto notExecutable = folder.write("kestrix_cmd", "#!/bin/sh\nexit 0\n");
    // Four cases: a path in a folder that does not exist, a bare name not found in PATH, a file
    // written without execute permission, and an empty name. None of them starts, and startError
    // holds the expected error.
    const std::pair<std::string, int> cases[] = {
        {folder.file("missing/kestrix_cmd"), ENOENT},
        {"mfp-no-such-program-in-path", ENOENT},
        {notExecutable, EACCES},
        {"", ENOENT},
    };
    for (const auto& [program, error] : cases) {
        const auto outcome = runProgram(program, {"firmware.bin"});
        EXPECT_FALSE(outcome.started) << program;
        EXPECT_EQ(outcome.startError, error) << program;
    }
}

TEST(ProcessTest, ArgumentsArriveUnchanged) {
    TemporaryFolder folder;
    // The arguments hold spaces, quotes, a backslash, an empty string and shell symbols, so any
    // splitting or expansion on the way would change at least one of them.
    const std::vector<std::string> arguments = {
        "/pkg dir/firmware 1.bin", "\"quoted\"", "it's", "back\\slash", "", "$HOME", "*", "a;b|c",
        "  leading and trailing  "};
    // With sh -c, the first operand after the script becomes $0 (here the output file) and the
    // rest become "$@"; printf writes each argument followed by a NUL byte.
    std::vector<std::string> command = {"-c", "printf '%s\\0' \"$@\" > \"$0\"",
                                        folder.file("arguments")};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const auto outcome = runProgram("/bin/sh", command);
    ASSERT_TRUE(outcome.started);
    ASSERT_EQ(outcome.exitCode, 0);

    const auto written = folder.read("arguments");
    ASSERT_TRUE(written);
    std::vector<std::string> received;
    std::size_t start = 0;
    // Splits at each NUL. Every argument ends with one, so the empty argument yields an empty
    // string and nothing follows the last argument.
    for (std::size_t end; (end = written->find('\0', start)) != std::string::npos;
         start = end + 1) {
        received.push_back(written->substr(start, end - start));
    }
    EXPECT_EQ(received, arguments);
}

TEST(ProcessTest, BareNameIsFoundInPath) {
    const auto outcome = runProgram("sh", {"-c", "exit 5"});
    EXPECT_TRUE(outcome.started);
    EXPECT_EQ(outcome.exitCode, 5);
}

TEST(ProcessTest, ChildInheritsTheCurrentFolderAndTheEnvironment) {
    TemporaryFolder folder;
    ScopedCurrentFolder current(folder.path());
    ScopedEnvironment environment;
    environment.set("MFP_PROCESS_TEST_VALUE", "a value with spaces");
    const auto outcome = runProgram(
        "/bin/sh", {"-c", "printf '%s|%s' \"$(pwd -P)\" \"$MFP_PROCESS_TEST_VALUE\" > out"});
    ASSERT_TRUE(outcome.started);
    EXPECT_EQ(folder.read("out"), folder.path().string() + "|a value with spaces");
}

TEST(ProcessTest, OnlyStandardStreamsAreInherited) {
    TemporaryFolder folder;
    // Without O_CLOEXEC the descriptor stays open across exec unless the launcher closes it.
    const int opened = ::open(folder.write("open.txt", "x").c_str(), O_RDONLY);  // no O_CLOEXEC
    ASSERT_GE(opened, 0);
    const int inheritable = 57;
    // dup2 gives the copy the number 57 with close-on-exec cleared, well away from the standard
    // streams.
    ASSERT_EQ(::dup2(opened, inheritable), inheritable);
    // The child's shell checks its own /proc/$$/fd: it exits with 2 if a standard stream is
    // missing, 1 if 57 is open, and 0 otherwise.
    const auto outcome =
        runProgram("/bin/sh", {"-c",
                               "for fd in 0 1 2; do [ -e /proc/$$/fd/$fd ] || exit 2; done; "
                               "[ -e /proc/$$/fd/" +
                                   std::to_string(inheritable) + " ] && exit 1; exit 0"});
    ::close(inheritable);
    ::close(opened);
    // Both descriptors are closed before this assertion, so a failed check leaves none of them
    // open.
    ASSERT_TRUE(outcome.started);
    EXPECT_EQ(outcome.exitCode, 0) << "1: a descriptor leaked into the child; 2: a standard "
                                      "stream is missing";
}

TEST(ProcessTest, ChildStartsWithNoBlockedSignals) {
    sigset_t blocked, previous;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    // The signal mask is kept across fork and exec, so a child started as it is would leave
    // SIGTERM pending and exit with 0.
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, &previous), 0);
    const auto outcome = runProgram("/bin/sh", {"-c", "kill -TERM $$; exit 0"});
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    // Termination by SIGTERM shows that the child ran with the signal unblocked; the test's own
    // mask was restored just above, before these checks.
    EXPECT_FALSE(outcome.exitedNormally);
    EXPECT_EQ(outcome.terminatingSignal, SIGTERM);
}

}  // namespace
}  // namespace mfp::platform
