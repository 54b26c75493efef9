// Starting programs: an argument vector handed over as it is (never through a shell), the
// current folder and the environment inherited, and a wait without a time limit.
#pragma once

#include <string>
#include <vector>

namespace mfp::platform {

struct ProcessOutcome {
    bool started = false;
    int startError = 0;           // errno value when the program could not be started
    bool exitedNormally = false;  // false when a signal ended it
    int exitCode = 0;             // when it exited normally
    int terminatingSignal = 0;    // when a signal ended it
};

// Starts `program` with `arguments` (argv[1] onwards; argv[0] is `program`) and waits until it
// ends. A `program` with a "/" is that file; a bare name is looked up in PATH. The child gets
// the current folder, the environment, standard input, output and error, and no other open
// file; its signal mask is empty and its signal handlers are the defaults.
ProcessOutcome runProgram(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace mfp::platform
