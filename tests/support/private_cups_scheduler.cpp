// A private CUPS scheduler for tests: its configuration, start, readiness and queues.
#include "tests/support/private_cups_scheduler.h"

#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

// Passed to posix_spawn so children inherit this process's environment, including the CUPS_SERVER
// that start sets.
extern char** environ;

namespace mfp::testing {
namespace {

// missingParts checks that this file exists, and addQueue gives it to every queue.
constexpr const char* kGenericPdfDriver = "/usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd";
constexpr auto kStartLimit = std::chrono::seconds(20);

// One path serves as cupsd's Listen address, as the CUPS_SERVER value and as the target of the
// readiness probe.
std::filesystem::path socketPath(const std::filesystem::path& folder) {
    return folder / "cups.sock";
}

// The scheduler counts as ready once a connect to its socket succeeds; the connection is closed
// again at once.
bool acceptsConnections(const std::filesystem::path& socketFile) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address is zeroed and at most size−1 bytes are copied, so a path that is too long is cut
    // short but stays terminated.
    std::strncpy(address.sun_path, socketFile.c_str(), sizeof address.sun_path - 1);
    const bool connected =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

void writeText(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path) << text;
}

// argv points into `arguments`, which must outlive the call. posix_spawn does not search PATH, so
// argv[0] must be a full path; an empty findProgram result makes the spawn fail and returns -1.
pid_t spawn(const std::vector<std::string>& arguments, int outputFd) {
    std::vector<char*> argv;
    for (const auto& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A negative descriptor leaves the child's stdout and stderr shared with the test process.
    if (outputFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, outputFd, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, outputFd, STDERR_FILENO);
    }
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

}  // namespace

// PATH is searched first, then the fixed system folders; the first executable match wins. Empty
// entries, such as the leading one when PATH is unset, are skipped.
std::string findProgram(const std::string& name) {
    std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    path += ":/usr/sbin:/sbin:/usr/bin:/bin";
    std::stringstream folders(path);
    for (std::string folder; std::getline(folders, folder, ':');) {
        const std::filesystem::path candidate = std::filesystem::path(folder) / name;
        if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return {};
}

int runProgram(const std::vector<std::string>& arguments, std::string* output) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        return -1;
    }
    // The parent closes its write end right away, so the read loop sees end-of-file once the child
    // exits. If the spawn failed, the read ends immediately.
    const pid_t pid = spawn(arguments, pipeFds[1]);
    ::close(pipeFds[1]);
    std::string text;
    char buffer[4096];
    // All output is drained before waitpid, so a child that writes more than the pipe holds cannot
    // block forever.
    for (ssize_t count; (count = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(pipeFds[0]);
    if (output != nullptr) {
        *output = text;
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) {
        return -1;
    }
    // A child ended by a signal returns -1, like a failed pipe, spawn or wait.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Lists the missing programs and driver separated by commas, for a test to report when it skips.
std::string PrivateCupsScheduler::missingParts() {
    std::string missing;
    for (const char* program : {"cupsd", "lpadmin", "cupsdisable", "pdfinfo", "pdftoppm"}) {
        if (findProgram(program).empty()) {
            missing += missing.empty() ? program : std::string(", ") + program;
        }
    }
    if (!std::filesystem::exists(kGenericPdfDriver)) {
        missing += (missing.empty() ? "" : ", ") + std::string(kGenericPdfDriver);
    }
    return missing;
}

PrivateCupsScheduler::~PrivateCupsScheduler() {
    stop();
}

bool PrivateCupsScheduler::start(std::string& error) {
    char folderTemplate[] = "/tmp/mfp-cups-XXXXXX";
    if (::mkdtemp(folderTemplate) == nullptr) {
        error = "no temporary folder";
        return false;
    }
    folder_ = folderTemplate;
    // Filters run as the scheduler's own user and must reach the folder and its temporary files.
    ::chmod(folder_.c_str(), 0755);
    // Makes the subfolders that cups-files.conf points its spool, cache, state, log and temporary
    // roots at.
    for (const char* sub : {"spool", "cache", "state", "log", "tmp"}) {
        std::filesystem::create_directory(folder_ / sub);
        ::chmod((folder_ / sub).c_str(), 0755);
    }
    ::chmod((folder_ / "tmp").c_str(), 01777);

    const std::string root = folder_.string();
    // cupsd listens only on the private socket, with browsing and the web interface off and every
    // location and operation allowed without authentication.
    writeText(folder_ / "cupsd.conf",
              "Listen " + socketPath(folder_).string() +
                  "\n"
                  "Browsing No\nBrowseLocalProtocols none\nDefaultAuthType None\n"
                  "WebInterface No\nLogLevel info\nErrorPolicy stop-printer\n"
                  "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                  "<Policy default>\n  <Limit All>\n    Order allow,deny\n    Allow all\n"
                  "  </Limit>\n</Policy>\n");
    writeText(folder_ / "cups-files.conf",
              "ServerRoot " + root + "\nRequestRoot " + root + "/spool\nTempDir " + root +
                  "/tmp\nCacheDir " + root + "/cache\nStateDir " + root + "/state\nAccessLog " +
                  root + "/log/access_log\nErrorLog " + root + "/log/error_log\nPageLog " + root +
                  "/log/page_log\nPrintcap " + root +
                  "/printcap\nFileDevice Yes\n"
                  "SystemGroup root\n");

    ::setenv("CUPS_SERVER", socketPath(folder_).c_str(), 1);
    // -f keeps cupsd in the foreground, so pid_ is cupsd itself and stop can signal and reap it;
    // -c and -s name the two files written above.
    pid_ = spawn(
        {findProgram("cupsd"), "-f", "-c", root + "/cupsd.conf", "-s", root + "/cups-files.conf"},
        -1);
    if (pid_ < 0) {
        error = "cupsd did not start";
        return false;
    }
    // Polls every 20 ms until the socket accepts, cupsd exits, or 20 seconds pass.
    const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    while (!acceptsConnections(socketPath(folder_))) {
        int status = 0;
        // A cupsd that has exited is reaped here, and pid_ is cleared so stop never signals a
        // process id that may have been reused.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            error = "cupsd exited at start:\n" + errorLog();
            return false;
        }
        // On a timeout pid_ is left set, so stop or the destructor still terminates cupsd and
        // removes the folder.
        if (std::chrono::steady_clock::now() > deadline) {
            error = "cupsd does not answer on its socket:\n" + errorLog();
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Can be called more than once; the folder is removed through an error_code, so a failed removal
// does not throw out of the destructor.
void PrivateCupsScheduler::stop() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    if (!folder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
        folder_.clear();
    }
}

bool PrivateCupsScheduler::addQueue(const std::string& queue, const std::string& description,
                                    const std::filesystem::path& output, std::string& error) {
    // lpadmin reaches the private scheduler through the inherited CUPS_SERVER; -E enables the
    // queue so it accepts jobs right away.
    const std::vector<std::string> arguments = {findProgram("lpadmin"),
                                                "-p",
                                                queue,
                                                "-D",
                                                description,
                                                "-v",
                                                "file://" + output.string(),
                                                "-P",
                                                kGenericPdfDriver,
                                                "-E"};
    std::string text;
    // lpadmin's combined output is kept in the error.
    if (runProgram(arguments, &text) != 0) {
        error = "lpadmin failed: " + text;
        return false;
    }
    return true;
}

bool PrivateCupsScheduler::removeQueue(const std::string& queue) {
    return runProgram({findProgram("lpadmin"), "-x", queue}) == 0;
}

bool PrivateCupsScheduler::stopQueue(const std::string& queue) {
    return runProgram({findProgram("cupsdisable"), queue}) == 0;
}

// Returns an empty string when the error log does not exist yet.
std::string PrivateCupsScheduler::errorLog() const {
    std::ifstream log(folder_ / "log" / "error_log");
    std::stringstream text;
    text << log.rdbuf();
    return text.str();
}

}  // namespace mfp::testing
