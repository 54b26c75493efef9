// mfpsim: serves simulated devices as device-file sockets in a folder, and steers a running
// simulator through its control socket.
//
//   mfpsim serve [--dir DIR] [--log FILE] [--pid-file FILE] [--background]
//                [--fault N:SPEC]... [--device PRODUCT[@N]]... [CONFIG...]
//   mfpsim ctl [--dir DIR] COMMAND [ARGS...]      (mfpsim ctl help lists the commands)
//   mfpsim make-firmware --model TEXT --version D.DD [--size BYTES] [--keep-settings] FILE
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <pthread.h>
#include <string>
#include <thread>
#include <vector>

#include "sim/control_commands.h"
#include "sim/device_config.h"
#include "sim/device_factory.h"
#include "sim/device_server.h"
#include "sim/firmware_image.h"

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
        "      values, unless it is made with --keep-settings.\n",
        out);
}

std::string defaultFolder() {
    const char* folder = std::getenv("MFP_DEVICE_DIR");
    return folder != nullptr ? folder : "";
}

struct ServeOptions {
    std::string folder = defaultFolder();
    std::string logFile;
    std::string pidFile;
    bool background = false;
    std::vector<std::string> faults;
    std::vector<std::string> devices;
    std::vector<std::string> configs;
};

bool parseServeOptions(int argc, char** argv, ServeOptions& options) {
    for (int i = 2; i < argc; ++i) {
        const std::string argument = argv[i];
        auto value = [&](std::string& target) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "mfpsim: %s needs a value\n", argument.c_str());
                return false;
            }
            target = argv[++i];
            return true;
        };
        std::string text;
        if (argument == "--dir") {
            if (!value(options.folder)) return false;
        } else if (argument == "--log") {
            if (!value(options.logFile)) return false;
        } else if (argument == "--pid-file") {
            if (!value(options.pidFile)) return false;
        } else if (argument == "--background") {
            options.background = true;
        } else if (argument == "--fault") {
            if (!value(text)) return false;
            options.faults.push_back(text);
        } else if (argument == "--device") {
            if (!value(text)) return false;
            options.devices.push_back(text);
        } else if (argument == "--help" || argument == "-h") {
            printUsage(stdout);
            std::exit(0);
        } else if (!argument.empty() && argument[0] == '-') {
            std::fprintf(stderr, "mfpsim: unknown option %s\n", argument.c_str());
            return false;
        } else {
            options.configs.push_back(argument);
        }
    }
    if (options.folder.empty()) {
        std::fprintf(stderr, "mfpsim: name the folder with --dir or MFP_DEVICE_DIR\n");
        return false;
    }
    if (options.devices.empty() && options.configs.empty()) {
        std::fprintf(stderr, "mfpsim: give at least one device (--device or a configuration file)\n");
        return false;
    }
    return true;
}

// The served devices keep only the start of each image read in their exchange log: a scan
// moves hundreds of megabytes.
constexpr std::size_t kLoggedImageBytes = 64;

bool addDevices(DeviceServer& server, const ServeOptions& options) {
    std::string error;
    for (const std::string& config : options.configs) {
        auto state = mfp::sim::loadDeviceConfig(config, error);
        auto device = state ? mfp::sim::makeDevice(std::move(*state)) : nullptr;
        if (device) {
            device->setLoggedImageBytes(kLoggedImageBytes);
        }
        if (!device || !server.add(device, error)) {
            std::fprintf(stderr, "mfpsim: %s\n", error.c_str());
            return false;
        }
    }
    for (const std::string& text : options.devices) {
        const std::size_t at = text.find('@');
        char* end = nullptr;
        const unsigned long product = std::strtoul(text.substr(0, at).c_str(), &end, 0);
        const int index = at == std::string::npos ? 0 : std::atoi(text.c_str() + at + 1);
        auto device = product <= 0xFFFF
                          ? mfp::sim::makeDevice(static_cast<std::uint16_t>(product), index)
                          : nullptr;
        if (!device) {
            std::fprintf(stderr, "mfpsim: %s is not a product id of the device family\n",
                         text.c_str());
            return false;
        }
        device->setLoggedImageBytes(kLoggedImageBytes);
        if (!server.add(device, error)) {
            std::fprintf(stderr, "mfpsim: %s\n", error.c_str());
            return false;
        }
    }
    for (const std::string& text : options.faults) {
        const std::size_t colon = text.find(':');
        const std::string answer =
            colon == std::string::npos
                ? "error: write the fault as N:SPEC\n"
                : server.control("fault " + text.substr(0, colon) + " " + text.substr(colon + 1));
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
    std::ofstream file(path, std::ios::trunc);
    file << ::getpid() << "\n";
    return static_cast<bool>(file);
}

int serve(int argc, char** argv) {
    ServeOptions options;
    if (!parseServeOptions(argc, argv, options)) {
        printUsage(stderr);
        return 2;
    }

    // Signals end the server in an orderly way; they are taken by sigwait below.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);

    int readyPipe[2] = {-1, -1};
    if (options.background) {
        if (::pipe(readyPipe) != 0) {
            std::perror("mfpsim: pipe");
            return 1;
        }
        const pid_t child = ::fork();
        if (child < 0) {
            std::perror("mfpsim: fork");
            return 1;
        }
        if (child > 0) {
            ::close(readyPipe[1]);
            char ready = 0;
            const bool started = ::read(readyPipe[0], &ready, 1) == 1 && ready == 'r';
            if (started) {
                std::printf("%d\n", child);
            }
            return started ? 0 : 1;
        }
        ::close(readyPipe[0]);
        ::setsid();
    }
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    DeviceServer server(options.folder);
    mfp::sim::installControlCommands(server);
    std::string error;
    if (!addDevices(server, options)) {
        return 1;
    }
    if (!options.logFile.empty() && !server.setLogFile(options.logFile, error)) {
        std::fprintf(stderr, "mfpsim: %s\n", error.c_str());
        return 1;
    }
    if (!server.start(error)) {
        std::fprintf(stderr, "mfpsim: %s\n", error.c_str());
        return 1;
    }
    if (!writePidFile(options.pidFile)) {
        std::fprintf(stderr, "mfpsim: cannot write %s\n", options.pidFile.c_str());
        server.stop();
        return 1;
    }
    if (options.background) {
        const int devNull = ::open("/dev/null", O_RDWR);
        if (devNull >= 0) {
            ::dup2(devNull, STDIN_FILENO);
            ::dup2(devNull, STDOUT_FILENO);
            ::dup2(devNull, STDERR_FILENO);
            ::close(devNull);
        }
        const char ready = 'r';
        (void)!::write(readyPipe[1], &ready, 1);
        ::close(readyPipe[1]);
    } else {
        std::fprintf(stderr, "mfpsim: serving %zu device(s) in %s\n", server.indexes().size(),
                     options.folder.c_str());
    }

    // One thread waits for a signal and asks the server to stop; the main thread waits for
    // that or for the control command "stop".
    std::thread signalWaiter([&server, signals] {
        int signal = 0;
        sigwait(&signals, &signal);
        (void)signal;
        server.requestStop();
    });
    server.wait();
    server.stop();
    pthread_kill(signalWaiter.native_handle(), SIGTERM);
    signalWaiter.join();
    if (!options.pidFile.empty()) {
        ::unlink(options.pidFile.c_str());
    }
    return 0;
}

int controlCommand(int argc, char** argv) {
    std::string folder = defaultFolder();
    int first = 2;
    if (argc > 3 && std::strcmp(argv[2], "--dir") == 0) {
        folder = argv[3];
        first = 4;
    }
    if (folder.empty() || first >= argc) {
        printUsage(stderr);
        return 2;
    }
    std::string line;
    for (int i = first; i < argc; ++i) {
        line += (i > first ? " " : "") + std::string(argv[i]);
    }
    const auto answer = mfp::sim::sendControl(folder, line);
    if (!answer) {
        std::fprintf(stderr, "mfpsim: no simulator answers in %s\n", folder.c_str());
        return 1;
    }
    const bool ok = answer->rfind("ok\n", 0) == 0;
    std::fputs(ok ? answer->c_str() + 3 : answer->c_str(), ok ? stdout : stderr);
    return ok ? 0 : 1;
}

int makeFirmware(int argc, char** argv) {
    std::string model;
    std::string version;
    std::string output;
    unsigned long size = 0x60000;
    bool keepsUserSettings = false;
    for (int i = 2; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--keep-settings") {
            keepsUserSettings = true;
        } else if ((argument == "--model" || argument == "--version" || argument == "--size") &&
            i + 1 < argc) {
            const std::string value = argv[++i];
            if (argument == "--model") model = value;
            if (argument == "--version") version = value;
            if (argument == "--size") size = std::strtoul(value.c_str(), nullptr, 0);
        } else if (output.empty() && !argument.empty() && argument[0] != '-') {
            output = argument;
        } else {
            printUsage(stderr);
            return 2;
        }
    }
    const bool versionWellFormed = version.size() == 4 && std::isdigit(version[0]) &&
                                   version[1] == '.' && std::isdigit(version[2]) &&
                                   std::isdigit(version[3]);
    if (model.empty() || !versionWellFormed || output.empty() || size < 0x200) {
        std::fprintf(stderr, "mfpsim: make-firmware needs --model, --version D.DD (such as 1.63),"
                             " a size of at least 512 bytes and an output file\n");
        return 2;
    }
    const auto image = mfp::sim::makeFirmwareImage(model, version, size, keepsUserSettings);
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
    if (argc >= 2 && std::strcmp(argv[1], "make-firmware") == 0) {
        return makeFirmware(argc, argv);
    }
    if (argc >= 2 && std::strcmp(argv[1], "serve") == 0) {
        return serve(argc, argv);
    }
    if (argc >= 2 && std::strcmp(argv[1], "ctl") == 0) {
        return controlCommand(argc, argv);
    }
    printUsage(argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)
                   ? stdout
                   : stderr);
    return 2;
}
