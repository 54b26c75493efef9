// fwlaunch: updates the device's firmware and carries its user settings across the update.
// Boxes are Qt boxes when a display is available and text on the terminal otherwise.
#include <getopt.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "launcher/update_sequence.h"
#include "mfp/build_config.h"
#include "platform/console.h"
#include "platform/exit_codes.h"
#include "platform/folders.h"
#include "platform/message_box.h"
#include "platform/qt/qt_application.h"

namespace {

constexpr const char* kUsage =
    "Usage: fwlaunch [--restore FILE]\n"
    "Updates the device's firmware with the images named in hx5500z.ini of the current folder,\n"
    "keeping the device's user settings across the update.\n"
    "\n"
    "  --restore FILE  put the settings saved in FILE (such as TalmorConfig-DATE.txt, kept by\n"
    "                  an earlier run) back on the device; no firmware is written\n"
    "  -h, --help      show this text and exit\n"
    "  --version       show the version and exit\n"
    "\n"
    "Any other argument is refused (exit code 2) before the device is touched. An update or a\n"
    "restore tells its outcome in its boxes and ends with exit code 0 (docs/exit-codes.md).\n";

struct Options {
    bool help = false;
    bool version = false;
    std::optional<std::string> restore;
};

// The command line is taken whole or refused: an option not known, a value missing, an argument
// given twice or one that is no option starts nothing (the update is the default action, so
// anything not understood must never fall through to it). Nothing is handed to Qt.
std::optional<Options> parseOptions(int argc, char** argv, std::string& error) {
    enum { kVersion = 1, kRestore };
    static const option kOptions[] = {{"help", no_argument, nullptr, 'h'},
                                      {"version", no_argument, nullptr, kVersion},
                                      {"restore", required_argument, nullptr, kRestore},
                                      {nullptr, 0, nullptr, 0}};
    Options options;
    opterr = 0;  // the reason is told below, in our words
    optind = 1;
    int option = 0;
    // "+": the options stop at the first operand, which is then refused below as it stands.
    while ((option = ::getopt_long(argc, argv, "+:h", kOptions, nullptr)) != -1) {
        const char* given = argv[optind - 1];
        switch (option) {
            case 'h':
                options.help = true;
                break;
            case kVersion:
                options.version = true;
                break;
            case kRestore:
                if (options.restore) {
                    error = "--restore is given twice";
                    return std::nullopt;
                }
                if (*optarg == 0) {
                    error = "--restore needs the settings file to put back";
                    return std::nullopt;
                }
                options.restore = optarg;
                break;
            case ':':
                error = std::string(given) + " needs a value (--restore FILE)";
                return std::nullopt;
            default:
                // A short option is told by its letter (it may stand in a cluster like -hx).
                error = optopt != 0 ? std::string("unknown option -") + static_cast<char>(optopt)
                                    : std::string("unknown option ") + given;
                return std::nullopt;
        }
    }
    if (optind < argc) {
        error = std::string("unexpected argument ") + argv[optind];
        return std::nullopt;
    }
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    mfp::platform::setExecutablePathFromArgv0(argc > 0 ? argv[0] : nullptr);
    std::string error;
    const auto parsed = parseOptions(argc, argv, error);
    if (!parsed) {
        std::fprintf(stderr, "fwlaunch: %s; nothing was done\n\n%s", error.c_str(), kUsage);
        return mfp::exit_code::kUsage;
    }
    const Options& options = *parsed;
    if (options.help) {
        std::fputs(kUsage, stdout);
        return mfp::exit_code::kSuccess;
    }
    if (options.version) {
        std::printf("fwlaunch %s\n", mfp::build::kProjectVersion);
        return mfp::exit_code::kSuccess;
    }

    // Qt sees the program name only: no argument can choose a Qt platform or option.
    int qtArgc = 1;
    char programName[] = "fwlaunch";
    char* qtArgv[] = {argc > 0 ? argv[0] : programName, nullptr};
    const auto application = mfp::platform::qt::createApplication(qtArgc, qtArgv);
    mfp::platform::setMessageBoxes(mfp::platform::qt::messageBoxesForDisplay());
    if (options.restore) {
        fwlaunch::RestoreSettings(*options.restore);
    } else {
        fwlaunch::RunUpdateSequence();
    }
    mfp::platform::setMessageBoxes(nullptr);
    // The launcher reports everything through its boxes; its exit code is always 0.
    return mfp::exit_code::kSuccess;
}
