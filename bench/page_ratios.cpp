// Whole pages, party by party. Each round reads every page three ways, one after the other:
// through the driver's exports in this process, through scanimage and the SANE backend, and
// the same number of bytes through scanimage and SANE's test backend. The processor time of
// this process and of each scanimage (from the kernel's accounting of the ended child, threads
// and children included) is taken around the page; the simulator's from the kernel's
// per-thread run times. Every party uses a private lock name and a private SANE configuration,
// so that nothing else on the machine shares the simulated device or the lock. The figures are
// the medians of the rounds; the memcpy is the least time of the rounds.
#include "bench/page_ratios.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "bench/report_support.h"
#include "driver/exports/exports.h"
#include "driver/exports/frame.h"
#include "platform/system_lock.h"
#include "sane/scan_request.h"

// environ is declared by hand so that environmentWith can walk every variable of this process;
// POSIX leaves its declaration to the program.
extern char** environ;

namespace mfp::bench {

namespace {

using lumascan::sane::ScanMode;

// Handed unchanged to mfpsim as its --device argument when the simulator is started.
constexpr const char* kDeviceProduct = "0x0336@0";
// The size of each ReadScan call in readThroughTheDriver and of each memcpy piece in leastMemcpy,
// so the driver and the baseline move the page in the same pieces.
constexpr std::size_t kReadBytes = 256 * 1024;  // what the SANE backend asks of ReadScan

// One row of the report: the mode given to the driver, and the --mode given to scanimage for the
// backend and for the test backend; the halftone row asks the test backend for 1-bit gray so its
// output is 1 bit per pixel too.
struct PageKind {
    const char* name;
    ScanMode mode;
    const char* saneMode;  // scanimage --mode of the backend
    const char* testMode;  // and of the test backend
    int testDepth;
};

const PageKind kPages[] = {
    {"A4 colour, 300 dpi", ScanMode::Color, "Color", "Color", 8},
    {"A4 gray, 300 dpi", ScanMode::Gray, "Gray", "Gray", 8},
    {"A4 halftone by error diffusion, 300 dpi", ScanMode::Halftone, "Halftone", "Gray", 1},
};
// Area and resolution go both into the ScanRequest and onto the scanimage command line, so the
// driver read and the client read ask for the same image.
constexpr int kResolution = 300;
constexpr double kWidthMm = 210;
constexpr double kLengthMm = 297;

// Builds the driver's record through MakeScanParameter from a request with the right and bottom
// edges at the A4 size in millimetres; depth is 1 only for halftone, 8 for colour and gray.
lumascan::SCAN_PARAMETER parameterOf(const PageKind& page) {
    lumascan::sane::ScanRequest request;
    request.mode = page.mode;
    request.halftoning = lumascan::sane::Halftoning::ErrorDiffusion;
    request.depth = page.mode == ScanMode::Halftone ? 1 : 8;
    request.resolution = kResolution;
    request.rightMm = kWidthMm;
    request.bottomMm = kLengthMm;
    return lumascan::sane::MakeScanParameter(request);
}

std::string secondsText(double seconds) {
    return milliseconds(seconds);
}

// ---- Processes.

// The environment of this process with `changes` ("NAME=value") put in.
std::vector<std::string> environmentWith(const std::vector<std::string>& changes) {
    // Each entry is dropped when any change has the same name (the text before the first '='), and
    // the changes are appended at the end. With no changes the result is a plain copy; with
    // {"SANE_CONFIG_DIR=/x"} an existing SANE_CONFIG_DIR is replaced rather than doubled.
    std::vector<std::string> result;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        const bool changed = std::any_of(changes.begin(), changes.end(), [&](const std::string& c) {
            return c.substr(0, c.find('=')) == name;
        });
        if (!changed) {
            result.push_back(text);
        }
    }
    result.insert(result.end(), changes.begin(), changes.end());
    return result;
}

// The pointers point into the strings' own buffers, so `texts` must outlive them and stay
// unchanged; the trailing null ends the argv and envp arrays that posix_spawnp expects.
std::vector<char*> pointersTo(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

// Starts `arguments` (found on the search path) with `environment`, its output to /dev/null
// unless `output` names a file, and its messages to `messages` when given; -1 when it cannot be
// started.
pid_t spawn(std::vector<std::string> arguments, std::vector<std::string> environment,
            const std::string& output = "/dev/null", const std::string& messages = "") {
    // The file actions run in the child before the program starts: stdout is opened on `output`
    // and truncated, stderr only when `messages` is given, otherwise it stays the one this process
    // has.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (!messages.empty()) {
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, messages.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    std::vector<char*> argv = pointersTo(arguments);
    std::vector<char*> envp = pointersTo(environment);
    pid_t pid = -1;
    const int error = posix_spawnp(&pid, argv.front(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : -1;
}

// Runs a program to its end; its processor time (its threads and the children it waited for),
// or a negative value when it failed.
double runToEnd(const std::vector<std::string>& arguments,
                const std::vector<std::string>& environment,
                const std::string& output = "/dev/null") {
    // A spawn failure, a non-zero exit or a death by signal all give -1.
    const pid_t pid = spawn(arguments, environment, output);
    if (pid < 0) {
        return -1;
    }
    int status = 0;
    rusage usage{};
    // wait4 is retried when a signal interrupts it; its rusage covers the ended child, including
    // the children it waited for, which is why the child's time is taken from here.
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return -1;
    }
    auto seconds = [](const timeval& time) {
        return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) * 1e-6;
    };
    // User plus system time: timeval seconds and microseconds, e.g. 1 s and 250000 us give 1.25.
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The simulator, served from a scratch folder for as long as this object lives.
class Simulator {
public:
    Simulator(const std::string& programFolder, const std::string& folder,
              const std::string& messages)
        : folder_(folder) {
        // The simulator gets an unchanged copy of this environment, so the device folder and lock
        // name set by pageRatios reach it.
        pid_ =
            spawn({programFolder + "/mfpsim", "serve", "--dir", folder, "--device", kDeviceProduct},
                  environmentWith({}), "/dev/null", messages);
        const std::string socket = folder + "/usbscan0";
        // Polls for the socket every 50 ms, up to 200 times (about ten seconds); when the spawn
        // failed (pid -1) the loop does not run and serving_ stays false.
        for (int look = 0; pid_ > 0 && look < 200; ++look) {
            struct stat info {};
            if (::stat(socket.c_str(), &info) == 0) {
                serving_ = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    // Stops the simulator with SIGTERM and reaps it, so no child is left behind.
    ~Simulator() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }
    // Copies are deleted because each would signal and wait for the same process in its
    // destructor.
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    bool serving() const { return serving_; }

    // Processor time of all its threads so far: the kernel's run time of each (nanoseconds),
    // or its tick counts where the kernel keeps no run times.
    double cpuSeconds() const {
        // One folder per thread of the simulator under /proc; only threads alive at the time of
        // the call are summed.
        const std::string tasks = "/proc/" + std::to_string(pid_) + "/task";
        double total = 0;
        DIR* folder = ::opendir(tasks.c_str());
        if (folder == nullptr) {
            return 0;
        }
        while (const dirent* entry = ::readdir(folder)) {
            if (entry->d_name[0] == '.') {
                continue;
            }
            // The first field of schedstat is the thread's time on the processor in nanoseconds; a
            // thread whose file cannot be read adds nothing.
            std::ifstream schedstat(tasks + "/" + entry->d_name + "/schedstat");
            double nanoseconds = 0;
            if (schedstat >> nanoseconds) {
                total += nanoseconds * 1e-9;
            }
        }
        ::closedir(folder);
        return total;
    }

private:
    std::string folder_;
    pid_t pid_ = -1;
    bool serving_ = false;
};

// ---- The driver in this process.

struct DriverPage {
    // Stays -1 when any call of the page failed, which leaves the round out of the medians.
    double cpu = -1;     // this process, all threads of the driver
    double reading = 0;  // of which the threads other than the caller's: the scan-image thread
    double simulator = 0;
};

// The driver is initialised and terminated around every page, and the timing starts only after
// InitializeScanner, so setup and teardown are not counted.
DriverPage readThroughTheDriver(const PageKind& kind, const Simulator& simulator) {
    DriverPage result;
    const lumascan::SCAN_PARAMETER parameter = parameterOf(kind);
    const lumascan::sane::ImageShape shape = lumascan::sane::ShapeOf(parameter);
    // At least one line per read, even when a line is longer than 256 KiB; e.g. 7440-byte lines
    // give 262144 / 7440 = 35 lines per call.
    const std::uint32_t linesPerRead =
        std::max<std::uint32_t>(1, static_cast<std::uint32_t>(kReadBytes / shape.bytesPerLine));
    std::vector<std::uint8_t> buffer(std::size_t{linesPerRead} * shape.bytesPerLine);
    if (InitializeDriver() == 0 || InitializeScanner() == 0) {
        TerminateDriver();
        return result;
    }
    const double simulatorStart = simulator.cpuSeconds();
    const double start = processCpuSeconds();
    const double callerStart = threadCpuSeconds();
    lumascan::SCAN_PARAMETER record = parameter;
    bool ok = SetScanParameter(&record) != 0 && StartScan() != 0;
    for (std::uint32_t left = shape.lines; ok && left > 0;) {
        const std::uint32_t lines = std::min(left, linesPerRead);
        ok = ReadScan(0, buffer.data(), lines * shape.bytesPerLine) != 0;
        left -= lines;
    }
    // StopScan comes first in the expression so it is called even after a failed read and the scan
    // is always ended.
    ok = StopScan() != 0 && ok;
    const double cpu = processCpuSeconds() - start;
    // Process time minus the caller's own thread time leaves the driver's other threads, the
    // scan-image thread among them.
    result.reading = cpu - (threadCpuSeconds() - callerStart);
    result.simulator = simulator.cpuSeconds() - simulatorStart;
    TerminateDriver();
    result.cpu = ok ? cpu : -1;
    return result;
}

// ---- scanimage.

std::vector<std::string> backendArguments(const PageKind& kind, const std::string& device) {
    // scanimage with the page's origin at 0, width and length in whole millimetres, PNM output;
    // runToEnd sends it to /dev/null.
    std::vector<std::string> arguments = {"scanimage",
                                          "-d",
                                          device,
                                          "--mode",
                                          kind.saneMode,
                                          "--resolution",
                                          std::to_string(kResolution),
                                          "-l",
                                          "0",
                                          "-t",
                                          "0",
                                          "-x",
                                          fixed(kWidthMm, 0),
                                          "-y",
                                          fixed(kLengthMm, 0),
                                          "--format=pnm"};
    // Only the halftone row names a pattern; the other modes take none.
    if (kind.mode == ScanMode::Halftone) {
        arguments.insert(arguments.end(), {"--halftone-pattern", "Error diffusion"});
    }
    return arguments;
}

// The test backend's area is at most 200 mm square: the resolution that gives about the same
// number of bytes as the page.
std::vector<std::string> testArguments(const PageKind& kind, int resolution) {
    // The test backend always scans a 200 mm square; only the resolution changes to match the
    // page's bytes.
    return {"scanimage",
            "-d",
            "test",
            "--mode",
            kind.testMode,
            "--depth",
            std::to_string(kind.testDepth),
            "--resolution",
            std::to_string(resolution),
            "-l",
            "0",
            "-t",
            "0",
            "-x",
            "200",
            "-y",
            "200",
            "--format=pnm"};
}

// Tries every resolution from 1 to 1200 dpi and keeps the one whose square image is nearest
// `bytes`; ties keep the lower one. At 300 dpi, 200 / 25.4 * 300 = 2362.2 gives 2362 pixels, so
// 8-bit gray makes 2362 * 2362 = 5,579,044 bytes and 1-bit makes 296 * 2362.
int testResolutionFor(const PageKind& kind, double bytes) {
    int best = 1;
    double bestGap = std::numeric_limits<double>::max();
    for (int resolution = 1; resolution <= 1200; ++resolution) {
        const double pixels = std::floor(200.0 / 25.4 * resolution);
        const double lineBytes = kind.testDepth == 1
                                     ? std::ceil(pixels / 8)
                                     : pixels * (kind.mode == ScanMode::Color ? 3 : 1);
        const double gap = std::abs(lineBytes * pixels - bytes);
        if (gap < bestGap) {
            bestGap = gap;
            best = resolution;
        }
    }
    return best;
}

// Gives 0 when the file cannot be stat'ed.
double fileSize(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? static_cast<double>(info.st_size) : 0;
}

// The backend's device name as scanimage lists it ("lumascan:<model>").
std::string backendDevice(const std::vector<std::string>& environment, const std::string& scratch) {
    // scanimage -f "%d%n" writes one device name per line; the first name starting with
    // "lumascan:" is taken, and an empty name means scanimage failed or listed none.
    const std::string list = scratch + "/devices.txt";
    if (runToEnd({"scanimage", "-f", "%d%n"}, environment, list) < 0) {
        return {};
    }
    std::ifstream devices(list);
    for (std::string line; std::getline(devices, line);) {
        if (line.rfind("lumascan:", 0) == 0) {
            return line;
        }
    }
    return {};
}

// Removes a scratch folder and what it holds (files and folders of files).
void removeFolder(const std::string& folder) {
    // unlink fails on a folder, and the recursion then empties that folder and removes it;
    // failures are not reported.
    if (DIR* entries = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(entries)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") {
                const std::string path = folder + "/" + name;
                if (::unlink(path.c_str()) != 0) {
                    removeFolder(path);
                }
            }
        }
        ::closedir(entries);
    }
    ::rmdir(folder.c_str());
}

// Copies a page-sized buffer in 256 KiB pieces into one target and keeps the fastest round; the
// empty asm with a memory clobber keeps the compiler from dropping the copies.
double leastMemcpy(double bytes, int rounds) {
    std::vector<std::uint8_t> page(static_cast<std::size_t>(bytes), 0x5A);
    std::vector<std::uint8_t> target(kReadBytes);
    double least = std::numeric_limits<double>::max();
    for (int round = 0; round < rounds; ++round) {
        const double start = wallSeconds();
        for (std::size_t at = 0; at < page.size(); at += kReadBytes) {
            std::memcpy(target.data(), page.data() + at, std::min(kReadBytes, page.size() - at));
            asm volatile("" : : "r"(target.data()) : "memory");
        }
        least = std::min(least, wallSeconds() - start);
    }
    return least;
}

}  // namespace

std::string pageRatios(int rounds, const std::string& programFolder,
                       const std::string& backendFolder) {
    // mkdtemp fills in the X's in place, so the template has to be a writable array.
    char scratchTemplate[] = "/tmp/mfp-perf-XXXXXX";
    if (::mkdtemp(scratchTemplate) == nullptr) {
        return "(no scratch folder: " + std::string(std::strerror(errno)) + ")\n";
    }
    const std::string scratch = scratchTemplate;
    const std::string devices = scratch + "/devices";
    const std::string saneConfig = scratch + "/sane.d";
    ::mkdir(devices.c_str(), 0700);
    ::mkdir(saneConfig.c_str(), 0700);
    // With SANE_CONFIG_DIR pointing here, the dll.conf lists only the lumascan and test backends
    // for scanimage.
    std::ofstream(saneConfig + "/dll.conf") << "lumascan\ntest\n";
    // The pid makes the lock name private to this run; it goes into this process's environment
    // before anything is spawned, so the driver here, the simulator and every scanimage share it.
    const std::string lockName = "mfp_perf_report_" + std::to_string(::getpid());
    ::setenv("MFP_DEVICE_DIR", devices.c_str(), 1);
    ::setenv(lumascan::kLockNameVariable, lockName.c_str(), 1);

    std::string text;
    {
        // The simulator lives in this block, so it is stopped before the lock and the scratch
        // folder are removed below.
        Simulator simulator(programFolder, devices, scratch + "/mfpsim.txt");
        if (!simulator.serving()) {
            // mfpsim's messages become part of the returned text, so the report shows why it did
            // not start.
            std::ifstream messages(scratch + "/mfpsim.txt");
            const std::string why((std::istreambuf_iterator<char>(messages)),
                                  std::istreambuf_iterator<char>());
            removeFolder(scratch);
            return "(the simulator could not be started from " + programFolder + ": " + why + ")\n";
        }
        const char* path = std::getenv("LD_LIBRARY_PATH");
        // The backend folder goes first on the library path, so scanimage loads the backend from
        // there.
        const std::vector<std::string> environment = environmentWith({
            "SANE_CONFIG_DIR=" + saneConfig,
            "LD_LIBRARY_PATH=" + backendFolder + (path != nullptr ? ":" + std::string(path) : ""),
        });
        // Without a backend folder no scanimage run is made and only the driver columns are
        // filled.
        const std::string device = backendFolder.empty() ? "" : backendDevice(environment, scratch);
        if (device.empty()) {
            text +=
                "(scanimage or the SANE backend was not found: the client and the test "
                "backend are left out)\n\n";
        }

        // AttachProcess once for all pages and rounds; each page in readThroughTheDriver then
        // initialises and terminates the driver itself.
        lumascan::AttachProcess();
        Table table({"Page", "Bytes delivered", "memcpy", "Driver (scan-image thread)", "Simulator",
                     "Client (scanimage, backend, driver)", "Test backend (scanimage), same bytes",
                     "Simulator / driver", "Client / test backend, per byte"});
        for (const PageKind& kind : kPages) {
            const lumascan::sane::ImageShape shape = lumascan::sane::ShapeOf(parameterOf(kind));
            // The delivered size drives the memcpy baseline, the test resolution and the client's
            // per-byte figure.
            const double bytes = double(shape.bytesPerLine) * shape.lines;
            const int testResolution = testResolutionFor(kind, bytes);
            double testBytes = 0;
            if (!device.empty()) {
                // One test scan before the rounds measures what the test backend really writes,
                // PNM header included, for the per-byte comparison.
                const std::string sample = scratch + "/test.pnm";
                runToEnd(testArguments(kind, testResolution), environment, sample);
                testBytes = fileSize(sample);
                ::unlink(sample.c_str());
            }
            std::vector<double> driver, reading, simulated, client, test;
            // Within a round the driver, the client and the test backend run one after another, so
            // their processor times never overlap.
            for (int round = 0; round < rounds; ++round) {
                const DriverPage page = readThroughTheDriver(kind, simulator);
                if (page.cpu >= 0) {
                    driver.push_back(page.cpu);
                    reading.push_back(page.reading);
                    simulated.push_back(page.simulator);
                }
                if (!device.empty()) {
                    const double clientCpu = runToEnd(backendArguments(kind, device), environment);
                    if (clientCpu >= 0) {
                        client.push_back(clientCpu);
                    }
                    const double testCpu =
                        runToEnd(testArguments(kind, testResolution), environment);
                    if (testCpu >= 0) {
                        test.push_back(testCpu);
                    }
                }
            }
            // A column with no successful round shows "-" instead of a median.
            auto cell = [](const std::vector<double>& values) {
                return values.empty() ? std::string("-") : secondsText(median(values));
            };
            const double driverCpu = median(driver);
            const double clientCpu = median(client);
            const double testCpu = median(test);
            // The last column compares processor time per byte: a client at 2 s for 8 MB against a
            // test backend at 1 s for 8 MB gives a ratio of 2.
            table.add({kind.name, fixed(bytes / 1e6, 2) + " MB",
                       secondsText(leastMemcpy(bytes, rounds)),
                       driver.empty() ? "-" : cell(driver) + " (" + cell(reading) + ")",
                       cell(simulated), cell(client),
                       test.empty() ? "-"
                                    : cell(test) + " (" + fixed(testBytes / 1e6, 2) + " MB, " +
                                          std::to_string(testResolution) + " dpi)",
                       driver.empty() ? "-" : ratio(median(simulated) / driverCpu),
                       client.empty() || test.empty()
                           ? "-"
                           : ratio((clientCpu / bytes) / (testCpu / testBytes))});
        }
        lumascan::DetachProcess();
        text += table.text();
    }
    // The lock is removed only after DetachProcess and after the simulator has been stopped.
    mfp::platform::SystemLock::remove(lockName);
    removeFolder(scratch);
    return text;
}

}  // namespace mfp::bench
