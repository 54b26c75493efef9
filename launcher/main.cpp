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
    "  --help          show this text and exit\n"
    "  --version       show the version and exit\n"
    "\n"
    "Other arguments are ignored.\n";

struct Options {
    bool help = false;
    bool version = false;
    std::optional<std::string> restore;
};

// Only our own options are taken; anything else is ignored, and nothing is handed to Qt.
Options parseOptions(int argc, char** argv) {
    enum { kHelp = 1, kVersion, kRestore };
    static const option kOptions[] = {{"help", no_argument, nullptr, kHelp},
                                      {"version", no_argument, nullptr, kVersion},
                                      {"restore", required_argument, nullptr, kRestore},
                                      {nullptr, 0, nullptr, 0}};
    Options options;
    opterr = 0;  // unknown options are ignored without a word
    int option = 0;
    while ((option = ::getopt_long(argc, argv, "", kOptions, nullptr)) != -1) {
        switch (option) {
            case kHelp:
                options.help = true;
                break;
            case kVersion:
                options.version = true;
                break;
            case kRestore:
                options.restore = optarg;
                break;
            default:
                break;
        }
    }
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    mfp::platform::setExecutablePathFromArgv0(argc > 0 ? argv[0] : nullptr);
    const Options options = parseOptions(argc, argv);
    if (options.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (options.version) {
        std::printf("fwlaunch %s\n", mfp::build::kProjectVersion);
        return 0;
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
    return 0;
}
