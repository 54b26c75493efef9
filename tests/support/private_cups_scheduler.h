// Test helper: a CUPS scheduler of the test's own, in a temporary folder and reached only through
// a socket there, with print queues that write each job's output into a file.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace mfp::testing {

class PrivateCupsScheduler {
public:
    PrivateCupsScheduler() = default;
    ~PrivateCupsScheduler();
    PrivateCupsScheduler(const PrivateCupsScheduler&) = delete;
    PrivateCupsScheduler& operator=(const PrivateCupsScheduler&) = delete;

    // What is not installed here of the scheduler, its generic PDF driver and the PDF tools;
    // empty when all is there.
    static std::string missingParts();

    // Starts the scheduler and points libcups of this process (and the programs it starts) at
    // it through CUPS_SERVER. False with `error` set when it does not come up.
    bool start(std::string& error);
    void stop();

    // A queue named `queue`, described as `description`, with the generic PDF driver, printing
    // into the file `output`.
    bool addQueue(const std::string& queue, const std::string& description,
                  const std::filesystem::path& output, std::string& error);
    bool removeQueue(const std::string& queue);
    // Stops the queue as an administrator (or a failing printer) does: jobs wait in it.
    bool stopQueue(const std::string& queue);

    const std::filesystem::path& folder() const { return folder_; }
    std::string errorLog() const;

private:
    std::filesystem::path folder_;
    pid_t pid_ = -1;
};

// Runs a program (no shell) and returns its exit status; its output goes to `output`.
int runProgram(const std::vector<std::string>& arguments, std::string* output = nullptr);

// The full path of a program found in PATH or the system folders, or empty.
std::string findProgram(const std::string& name);

}  // namespace mfp::testing
