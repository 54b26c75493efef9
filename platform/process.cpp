// posix_spawn behind the program-start interface.
#include "platform/process.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

// Gives each child this process's current environment.
extern char** environ;

namespace mfp::platform {

namespace {

// Owns the attributes and file actions of one spawn.
class SpawnSettings {
public:
    SpawnSettings() {
        ::posix_spawnattr_init(&attributes_);
        ::posix_spawn_file_actions_init(&actions_);
    }
    // Destroys in the reverse order of initialisation.
    ~SpawnSettings() {
        ::posix_spawn_file_actions_destroy(&actions_);
        ::posix_spawnattr_destroy(&attributes_);
    }
    // Not copyable: a copy would destroy the same attributes twice.
    SpawnSettings(const SpawnSettings&) = delete;
    SpawnSettings& operator=(const SpawnSettings&) = delete;

    // Only standard input, output and error cross over, whatever the caller forgot to mark
    // close-on-exec; the child starts with an empty signal mask and default handlers.
    int prepare() {
        // Closes every descriptor from 3 upward in the child. Each step returns an error number,
        // and a non-zero one stops prepare.
        if (int error = ::posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1)) {
            return error;
        }
        sigset_t signals;
        sigemptyset(&signals);
        if (int error = ::posix_spawnattr_setsigmask(&attributes_, &signals)) {
            return error;
        }
        // Filling the set resets every signal to its default handler.
        sigfillset(&signals);
        if (int error = ::posix_spawnattr_setsigdefault(&attributes_, &signals)) {
            return error;
        }
        // Without these flags the mask and default sets above would be ignored.
        return ::posix_spawnattr_setflags(&attributes_,
                                          POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }

    const posix_spawnattr_t* attributes() const { return &attributes_; }
    const posix_spawn_file_actions_t* actions() const { return &actions_; }

private:
    posix_spawnattr_t attributes_;
    posix_spawn_file_actions_t actions_;
};

}  // namespace

// argv points into the caller's strings, which live for the whole call. The const_cast only
// satisfies the spawn signature; the strings are not changed.
ProcessOutcome runProgram(const std::string& program, const std::vector<std::string>& arguments) {
    ProcessOutcome outcome;
    std::vector<char*> argv;
    // Two extra slots: one for argv[0], the program, and one for the closing null.
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    SpawnSettings settings;
    // If prepare fails, startError carries its error number and started stays false.
    if (int error = settings.prepare()) {
        outcome.startError = error;
        return outcome;
    }
    pid_t child = 0;
    // For example "lp" is searched in PATH, while "./lp" or "/usr/bin/lp" is run as that file.
    const bool searched = program.find('/') == std::string::npos;
    const int error = searched ? ::posix_spawnp(&child, program.c_str(), settings.actions(),
                                                settings.attributes(), argv.data(), environ)
                               : ::posix_spawn(&child, program.c_str(), settings.actions(),
                                               settings.attributes(), argv.data(), environ);
    if (error != 0) {
        outcome.startError = error;
        return outcome;
    }
    outcome.started = true;

    int status = 0;
    // EINTR retries the wait. Any other failure returns with started true, exitedNormally false
    // and terminatingSignal 0.
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            return outcome;
        }
    }
    if (WIFEXITED(status)) {
        outcome.exitedNormally = true;
        outcome.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        outcome.terminatingSignal = WTERMSIG(status);
    }
    return outcome;
}

}  // namespace mfp::platform
