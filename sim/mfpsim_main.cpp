// mfpsim: serves simulated devices as device-file sockets in a folder, and steers a running
// simulator through its control socket.
//
//   mfpsim serve [--dir DIR] [--log FILE] [--pid-file FILE] [--background]
//                [--fault N:SPEC]... [--device PRODUCT[@N]]... [CONFIG...]
//   mfpsim ctl [--dir DIR] COMMAND [ARGS...]      (mfpsim ctl help lists the commands)
//   mfpsim make-firmware --model TEXT --version D.DD [--size BYTES] [--keep-settings] FILE
//   mfpsim --help | --version
#include <fcntl.h>
#include <getopt.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <pthread.h>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "mfp/build_config.h"
#include "sim/control_commands.h"
#include "sim/device_config.h"
#include "sim/device_factory.h"
#include "sim/device_server.h"
#include "sim/firmware_image.h"
#include "sim/number_text.h"

namespace {

using mfp::sim::DeviceServer;

void printUsage(std::FILE* out) {
    std::fputs(
        "usage:\n"
        "  mfpsim serve [--dir DIR] [--log FILE] [--pid-file FILE] [--background]\n"
        "               [--fault N:SPEC]... [--device PRODUCT[@N]]... [CONFIG...]\n"
        "      Serves each device (a configuration file, or a built-in model by product id\n"
        "      at device file N, default 0) as the socket DIR/usbscan<N> until terminated.\n"
        "      DIR defaults to $MFP_DEVICE_DIR. --background returns once the devices are\n"
        "      served and leaves the server running (stop it with 'mfpsim ctl stop' or by\n"
        "      the pid in --pid-file). --log appends every exchange to FILE.\n"
        "  mfpsim ctl [--dir DIR] COMMAND [ARGS...]\n"
        "      Runs a control command on the running simulator ('mfpsim ctl help').\n"
        "  mfpsim make-firmware --model TEXT --version D.DD [--size BYTES] [--keep-settings] FILE\n"
        "      Writes a firmware image for the model carrying the version (default size\n"
        "      393216 bytes). Installing it brings the user settings back to their factory\n"
        "      values, unless it is made with --keep-settings.\n"
        "  mfpsim --help | --version\n"
        "Numbers are decimal or 0x hexadecimal.\n",
        out);
}

std::string defaultFolder() {
    // Read at each call; an unset variable gives an empty folder, which serve and ctl reject
    // unless --dir names one.
    const char* folder = std::getenv("MFP_DEVICE_DIR");
    return folder != nullptr ? folder : "";
}

struct ServeOptions {
    // The environment default is taken when the struct is built, so a --dir option read later
    // replaces it.
    std::string folder = defaultFolder();
    std::string logFile;
    std::string pidFile;
    bool background = false;
    std::vector<std::string> faults;
    std::vector<std::string> devices;
    std::vector<std::string> configs;
};

// The arguments after a subcommand, for getopt_long, with "mfpsim SUBCOMMAND" in the place of
// the program's name so that its messages name both. getopt_long may reorder them.
class SubcommandArguments {
public:
    // argv[1] is the subcommand. pointers_[0] points into name_, so this object must stay alive
    // while getopt_long uses the array; getopt_long reorders only this pointer array and leaves
    // argv itself unchanged.
    SubcommandArguments(int argc, char** argv) : name_(std::string("mfpsim ") + argv[1]) {
        pointers_.push_back(name_.data());
        for (int i = 2; i < argc; ++i) {
            pointers_.push_back(argv[i]);
        }
        // getopt_long needs the array to end in a null pointer; count() leaves that pointer out.
        pointers_.push_back(nullptr);
        // Sets getopt_long to start scanning at the first element after the name.
        optind = 1;
    }
    int count() const { return static_cast<int>(pointers_.size()) - 1; }
    char** data() { return pointers_.data(); }

private:
    std::string name_;
    std::vector<char*> pointers_;
};

enum class Parsed { Ok, Help, Error };

// "PRODUCT[@N]": a product id of 16 bits and a device file number 0 to 126 (default 0).
bool parseDeviceOption(const std::string& text, std::uint16_t& product, int& index) {
    // With no '@', substr(0, npos) takes the whole text as the product and the index defaults to
    // 0. "0x0336" gives product 0x0336 at device file 0; "0x0336@3" gives device file 3.
    const std::size_t at = text.find('@');
    const auto productNumber = mfp::sim::parseNumber(std::string_view(text).substr(0, at));
    const auto indexNumber = at == std::string::npos
                                 ? std::optional<unsigned long>(0)
                                 : mfp::sim::parseNumber(std::string_view(text).substr(at + 1));
    // A product above 0xFFFF, an index above 126, or any text parseNumber rejects makes the whole
    // option invalid.
    if (!productNumber || *productNumber > 0xFFFF || !indexNumber || *indexNumber > 126) {
        return false;
    }
    product = static_cast<std::uint16_t>(*productNumber);
    index = static_cast<int>(*indexNumber);
    return true;
}

Parsed parseServeOptions(int argc, char** argv, ServeOptions& options) {
    // The long-only options get codes from 1 up, which keeps them apart from 'h' and from the '?'
    // that getopt_long returns on an error.
    enum { kDir = 1, kLog, kPidFile, kBackground, kFault, kDevice };
    static const option longOptions[] = {
        {"dir", required_argument, nullptr, kDir},
        {"log", required_argument, nullptr, kLog},
        {"pid-file", required_argument, nullptr, kPidFile},
        {"background", no_argument, nullptr, kBackground},
        {"fault", required_argument, nullptr, kFault},
        {"device", required_argument, nullptr, kDevice},
        {"help", no_argument, nullptr, 'h'},
        {nullptr, 0, nullptr, 0},
    };
    SubcommandArguments arguments(argc, argv);
    int choice = 0;
    while ((choice = getopt_long(arguments.count(), arguments.data(), "h", longOptions,
                                 nullptr)) != -1) {
        switch (choice) {
            case kDir: options.folder = optarg; break;
            case kLog: options.logFile = optarg; break;
            case kPidFile: options.pidFile = optarg; break;
            case kBackground: options.background = true; break;
            case kFault: options.faults.emplace_back(optarg); break;
            // The text is checked here, so a bad --device fails before anything starts; addDevices
            // parses the stored text again.
            case kDevice: {
                std::uint16_t product = 0;
                int index = 0;
                if (!parseDeviceOption(optarg, product, index)) {
                    std::fprintf(stderr,
                                 "mfpsim: --device %s: write PRODUCT[@N], a 16-bit product id and "
                                 "a device file number 0 to 126\n",
                                 optarg);
                    return Parsed::Error;
                }
                options.devices.emplace_back(optarg);
                break;
            }
            case 'h': return Parsed::Help;
            default: return Parsed::Error;  // getopt_long has said what is wrong
        }
    }
    // Once parsing ends, getopt_long has moved every non-option to the end, starting at optind;
    // these are the configuration files.
    for (int i = optind; i < arguments.count(); ++i) {
        options.configs.emplace_back(arguments.data()[i]);
    }
    // Checked after the options, so --dir can supply the folder when MFP_DEVICE_DIR is unset.
    if (options.folder.empty()) {
        std::fprintf(stderr, "mfpsim: name the folder with --dir or MFP_DEVICE_DIR\n");
        return Parsed::Error;
    }
    if (options.devices.empty() && options.configs.empty()) {
        std::fprintf(stderr, "mfpsim: give at least one device (--device or a configuration file)\n");
        return Parsed::Error;
    }
    return Parsed::Ok;
}

// Configuration files are added first, then built-in models, then faults. The first failure prints
// its message and returns false, and the caller exits.
bool addDevices(DeviceServer& server, const ServeOptions& options) {
    std::string error;
    for (const std::string& config : options.configs) {
        auto state = mfp::sim::loadDeviceConfig(config, error);
        // A failed load leaves its message in error and skips makeDevice; the same error string
        // also carries any message from add.
        auto device = state ? mfp::sim::makeDevice(std::move(*state)) : nullptr;
        if (!device || !server.add(device, error)) {
            std::fprintf(stderr, "mfpsim: %s\n", error.c_str());
            return false;
        }
    }
    for (const std::string& text : options.devices) {
        std::uint16_t product = 0;
        int index = 0;
        if (!parseDeviceOption(text, product, index)) {
            std::fprintf(stderr,
                         "mfpsim: --device %s: write PRODUCT[@N], a 16-bit product id and a device "
                         "file number 0 to 126\n",
                         text.c_str());
            return false;
        }
        // A null result means makeDevice builds no device for that product id.
        auto device = mfp::sim::makeDevice(product, index);
        if (!device) {
            std::fprintf(stderr, "mfpsim: %s is not a product id of the device family\n",
                         text.c_str());
            return false;
        }
        if (!server.add(device, error)) {
            std::fprintf(stderr, "mfpsim: %s\n", error.c_str());
            return false;
        }
    }
    // Faults are applied after every device has been added, each sent as the control line "fault N
    // SPEC", the same command that ctl would send.
    for (const std::string& text : options.faults) {
        const std::size_t colon = text.find(':');
        const std::string answer =
            colon == std::string::npos
                ? "error: write the fault as N:SPEC\n"
                : server.control("fault " + text.substr(0, colon) + " " + text.substr(colon + 1));
        // Any answer that does not start with "ok" counts as a failure. The printed message skips
        // its first seven characters, the length of the "error: " prefix that the local fallback
        // text carries.
        if (answer.rfind("ok", 0) != 0) {
            std::fprintf(stderr, "mfpsim: --fault %s: %s", text.c_str(), answer.c_str() + 7);
            return false;
        }
    }
    return true;
}

bool writePidFile(const std::string& path) {
    if (path.empty()) {
        return true;
    }
    // The file is truncated, so an old pid is replaced; the stream's state after the write decides
    // success.
    std::ofstream file(path, std::ios::trunc);
    file << ::getpid() << "\n";
    return static_cast<bool>(file);
}

int serve(int argc, char** argv) {
    ServeOptions options;
    // Help exits 0, usage errors exit 2, and the failures further down exit 1.
    switch (parseServeOptions(argc, argv, options)) {
        case Parsed::Ok: break;
        case Parsed::Help: printUsage(stdout); return 0;
        case Parsed::Error:
            std::fputs("Try 'mfpsim --help'.\n", stderr);
            return 2;
    }

    // Signals end the server in an orderly way; they are taken by sigwait below.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);

    // In background mode this pipe carries one byte from the serving child to the waiting parent.
    int readyPipe[2] = {-1, -1};
    if (options.background) {
        if (::pipe(readyPipe) != 0) {
            std::perror("mfpsim: pipe");
            return 1;
        }
        // The fork happens before signals are blocked and before any server or thread exists, so
        // the child starts with a single thread.
        const pid_t child = ::fork();
        if (child < 0) {
            std::perror("mfpsim: fork");
            return 1;
        }
        if (child > 0) {
            ::close(readyPipe[1]);
            char ready = 0;
            // The parent succeeds only on reading 'r'. If the child returns early on any error
            // path, its write end closes, read returns 0, and the parent exits 1 without printing
            // a pid.
            const bool started = ::read(readyPipe[0], &ready, 1) == 1 && ready == 'r';
            if (started) {
                // The child's pid reaches stdout only after the devices are being served.
                std::printf("%d\n", child);
            }
            return started ? 0 : 1;
        }
        ::close(readyPipe[0]);
        ::setsid();
    }
    // Threads started after this call inherit the blocked mask, so the three signals are taken
    // only by sigwait in the waiter thread.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    // Every connection is a file descriptor: take as many as the system lets this process have.
    rlimit files{};
    // The soft limit is raised to the hard one; if either call fails, the error is ignored and the
    // server runs with the current limit.
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }

    DeviceServer server(options.folder);
    // Control commands are installed before devices are added, because addDevices applies each
    // --fault through server.control.
    mfp::sim::installControlCommands(server);
    std::string error;
    // In background mode this runs in the child, whose stderr still reaches the terminal, so the
    // message is seen and the parent's read fails.
    if (!addDevices(server, options)) {
        return 1;
    }
    // A log file that cannot be set up ends the run before start is called.
    if (!options.logFile.empty() && !server.setLogFile(options.logFile, error)) {
        std::fprintf(stderr, "mfpsim: %s\n", error.c_str());
        return 1;
    }
    if (!server.start(error)) {
        std::fprintf(stderr, "mfpsim: %s\n", error.c_str());
        return 1;
    }
    // The pid file is written only after start succeeds; if the write fails, the server is stopped
    // before the exit with 1.
    if (!writePidFile(options.pidFile)) {
        std::fprintf(stderr, "mfpsim: cannot write %s\n", options.pidFile.c_str());
        server.stop();
        return 1;
    }
    if (options.background) {
        // The standard streams point at /dev/null only now, after every startup error has had its
        // chance to reach the terminal.
        const int devNull = ::open("/dev/null", O_RDWR);
        if (devNull >= 0) {
            ::dup2(devNull, STDIN_FILENO);
            ::dup2(devNull, STDOUT_FILENO);
            ::dup2(devNull, STDERR_FILENO);
            ::close(devNull);
        }
        // The ready byte goes last, once the server has started and the pid file exists; when the
        // parent reads it, the parent prints the pid.
        const char ready = 'r';
        (void)!::write(readyPipe[1], &ready, 1);
        ::close(readyPipe[1]);
    } else {
        // Only the foreground run prints this line; in the background the parent prints the pid
        // instead.
        std::fprintf(stderr, "mfpsim: serving %zu device(s) in %s\n", server.indexes().size(),
                     options.folder.c_str());
    }

    // One thread waits for a signal and asks the server to stop; the main thread waits for
    // that or for the control command "stop".
    std::thread signalWaiter([&server, signals] {
        // The signal set is copied into the lambda; sigwait returns the first of SIGINT, SIGTERM
        // or SIGHUP to arrive.
        int signal = 0;
        sigwait(&signals, &signal);
        (void)signal;
        server.requestStop();
    });
    // Returns once a stop is requested, whether by signal or by the control command "stop".
    server.wait();
    server.stop();
    // When the stop came from the control command, the waiter is still in sigwait. Sending it
    // SIGTERM, which is blocked and so taken by sigwait, lets join return.
    pthread_kill(signalWaiter.native_handle(), SIGTERM);
    signalWaiter.join();
    // The pid file is removed only on this orderly path.
    if (!options.pidFile.empty()) {
        ::unlink(options.pidFile.c_str());
    }
    return 0;
}

int controlCommand(int argc, char** argv) {
    std::string folder = defaultFolder();
    static const option longOptions[] = {
        {"dir", required_argument, nullptr, 'd'},
        {"help", no_argument, nullptr, 'h'},
        {nullptr, 0, nullptr, 0},
    };
    SubcommandArguments arguments(argc, argv);
    int choice = 0;
    // "+": the control command and its arguments (which may start with "-") are not options.
    while ((choice = getopt_long(arguments.count(), arguments.data(), "+h", longOptions,
                                 nullptr)) != -1) {
        if (choice == 'd') {
            folder = optarg;
        } else if (choice == 'h') {
            printUsage(stdout);
            return 0;
        } else {
            std::fputs("Try 'mfpsim --help'.\n", stderr);
            return 2;
        }
    }
    // first indexes the command word in the reordered array.
    const int first = optind;
    argc = arguments.count();
    argv = arguments.data();
    if (folder.empty() || first >= argc) {
        std::fprintf(stderr, "mfpsim: ctl needs %s\nTry 'mfpsim --help'.\n",
                     folder.empty() ? "--dir DIR (or MFP_DEVICE_DIR)" : "a command");
        return 2;
    }
    std::vector<std::string> words(argv + first, argv + argc);
    // The server runs in a folder of its own: a file named to it is named from here.
    if (words.size() == 4 && words[0] == "dump-region" && !words[3].empty()) {
        std::error_code error;
        // Resolved against this process's working directory; words[3] is the file argument of
        // dump-region.
        const auto absolute = std::filesystem::absolute(words[3], error);
        if (error) {
            std::fprintf(stderr, "mfpsim: %s: %s\n", words[3].c_str(), error.message().c_str());
            return 1;
        }
        words[3] = absolute.string();
    }
    std::string line;
    // Words are joined with single spaces and no quoting, so an argument that contains a space
    // reaches the server as several words.
    for (const std::string& word : words) {
        line += (line.empty() ? "" : " ") + word;
    }
    const auto answer = mfp::sim::sendControl(folder, line);
    // nullopt from sendControl means no answer came from the folder's control socket.
    if (!answer) {
        std::fprintf(stderr, "mfpsim: no simulator answers in %s\n", folder.c_str());
        return 1;
    }
    // An answer that starts with "ok\n" goes to stdout without that line and exits 0; any other
    // answer goes whole to stderr and exits 1.
    const bool ok = answer->rfind("ok\n", 0) == 0;
    std::fputs(ok ? answer->c_str() + 3 : answer->c_str(), ok ? stdout : stderr);
    return ok ? 0 : 1;
}

int makeFirmware(int argc, char** argv) {
    std::string model;
    std::string version;
    std::string output;
    // 0x60000 is the 393216 bytes that the usage text gives as the default.
    unsigned long size = 0x60000;
    bool keepsUserSettings = false;
    enum { kModel = 1, kVersion, kSize, kKeepSettings };
    static const option longOptions[] = {
        {"model", required_argument, nullptr, kModel},
        {"version", required_argument, nullptr, kVersion},
        {"size", required_argument, nullptr, kSize},
        {"keep-settings", no_argument, nullptr, kKeepSettings},
        {"help", no_argument, nullptr, 'h'},
        {nullptr, 0, nullptr, 0},
    };
    SubcommandArguments arguments(argc, argv);
    int choice = 0;
    while ((choice = getopt_long(arguments.count(), arguments.data(), "h", longOptions,
                                 nullptr)) != -1) {
        switch (choice) {
            case kModel: model = optarg; break;
            case kVersion: version = optarg; break;
            case kSize: {
                // Only a parse failure is reported here; the range is checked after all options
                // are read, and a later --size replaces an earlier one.
                const auto parsed = mfp::sim::parseNumber(optarg);
                if (!parsed) {
                    std::fprintf(stderr, "mfpsim: --size %s is not a number\n", optarg);
                    return 2;
                }
                size = *parsed;
                break;
            }
            case kKeepSettings: keepsUserSettings = true; break;
            case 'h': printUsage(stdout); return 0;
            default: std::fputs("Try 'mfpsim --help'.\n", stderr); return 2;
        }
    }
    // Exactly one positional argument must remain after the options: the output file.
    if (optind + 1 != arguments.count()) {
        std::fprintf(stderr, "mfpsim: make-firmware writes one output file\n");
        return 2;
    }
    output = arguments.data()[optind];
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    // The same shape that findFirmwareVersion accepts, so the version in a written image can be
    // found again.
    const bool versionWellFormed = version.size() == 4 && isDigit(version[0]) &&
                                   version[1] == '.' && isDigit(version[2]) && isDigit(version[3]);
    // The image is held in memory: at most the largest flash region a device reports.
    if (model.empty() || !versionWellFormed || output.empty() || size < 0x200 ||
        size > 0xFFFFFF) {
        // Reached for any missing or malformed argument. The size window of 0x200 to 0xFFFFFF runs
        // from 512 bytes up to one byte short of 16 MiB; 512 bytes leaves room for the header, the
        // mark at 0x20, and a short model and its version at 0x100 and 0x110.
        std::fprintf(stderr, "mfpsim: make-firmware needs --model, --version D.DD (such as 1.63),"
                             " a size of 512 bytes to 16 MiB and an output file\n");
        return 2;
    }
    const auto image = mfp::sim::makeFirmwareImage(model, version, size, keepsUserSettings);
    // A failed open and a failed write both leave the stream failed, so the one check after the
    // write covers both.
    std::ofstream file(output, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(image.data()),
               static_cast<std::streamsize>(image.size()));
    if (!file) {
        std::fprintf(stderr, "mfpsim: cannot write %s\n", output.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Subcommands are matched on argv[1] before any option parsing, so their options never reach
    // the parser below.
    if (argc >= 2 && std::strcmp(argv[1], "make-firmware") == 0) {
        return makeFirmware(argc, argv);
    }
    if (argc >= 2 && std::strcmp(argv[1], "serve") == 0) {
        return serve(argc, argv);
    }
    if (argc >= 2 && std::strcmp(argv[1], "ctl") == 0) {
        return controlCommand(argc, argv);
    }
    // Without a subcommand: only --help and --version.
    static const option longOptions[] = {
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},
        {nullptr, 0, nullptr, 0},
    };
    // "+" stops at the first non-option, so an unknown subcommand makes getopt_long return -1.
    const int choice = getopt_long(argc, argv, "+hV", longOptions, nullptr);
    // --help and --version count only when alone: "mfpsim --help extra" falls through to the hint
    // and exits 2.
    if (choice == 'h' && optind == argc) {
        printUsage(stdout);
        return 0;
    }
    if (choice == 'V' && optind == argc) {
        std::printf("mfpsim %s\n", mfp::build::kProjectVersion);
        return 0;
    }
    // -1 here means either that argv[1] is not an option (an unknown subcommand) or that there are
    // no arguments. getopt_long has already reported an unknown option, which returns '?' and
    // reaches only the hint.
    if (choice == -1) {
        std::fprintf(stderr, argc >= 2 ? "mfpsim: unknown subcommand %s\n"
                                       : "mfpsim: name a subcommand%s\n",
                     argc >= 2 ? argv[1] : "");
    }
    std::fputs("Try 'mfpsim --help'.\n", stderr);
    return 2;
}
