// kestrix (also started as kestrix_cmd): links to the device, and updates its firmware
// unattended when started with a firmware path.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/exit_codes.h"
#include "platform/folders.h"
#include "platform/message_box.h"
#include "platform/qt/qt_application.h"
#include "tool/command_line.h"
#include "tool/copier_api.h"
#include "tool/main_form.h"
#include "tool/tool_application.h"

int main(int argc, char** argv) {
    using namespace mfp;
    namespace exit_code = mfp::exit_code;
    const std::vector<std::string> arguments(argv, argv + argc);
    // Answered before anything else: no window, no driver library, no device.
    if (const auto request = tool::toolRequestFromArguments(arguments);
        request != tool::ToolRequest::Run) {
        std::string name = argc > 0 && argv[0] != nullptr ? argv[0] : "kestrix";
        name = name.substr(name.rfind('/') + 1);
        std::fputs(request == tool::ToolRequest::Help ? tool::toolUsageText(name).c_str()
                                                      : tool::toolVersionText(name).c_str(),
                   stdout);
        return std::fflush(stdout) == 0 ? exit_code::kSuccess : exit_code::kDeviceFailure;
    }
    // Anything not understood ends the program here: it never becomes a firmware path, and no
    // window, driver or device is touched.
    if (const auto problem = tool::commandLineProblem(arguments, [](const std::string& path) {
            std::error_code error;
            return std::filesystem::exists(path, error);
        })) {
        std::string name = argc > 0 && argv[0] != nullptr ? argv[0] : "kestrix";
        name = name.substr(name.rfind('/') + 1);
        std::fprintf(stderr, "%s: %s; nothing was done\n%s", name.c_str(), problem->c_str(),
                     tool::toolUsageText(name).c_str());
        return exit_code::kUsage;
    }
    // The folder the program was started from, a symbolic link not followed: the driver is
    // loaded from there and the result is written there.
    platform::setExecutablePathFromArgv0(argv[0]);

    // Qt sees the program name only: the firmware path is never taken for one of Qt's options.
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    platform::qt::preferDisplayWithOffscreenFallback();
    tool::ToolApplication application(qtArgc, qtArgv);
    // The desktop entry kestrix.desktop (its name and icon) belongs to this window.
    QGuiApplication::setDesktopFileName(QStringLiteral("kestrix"));
    // Qt boxes on a display; without one the boxes go to the terminal and answer with their
    // default, so the unattended update runs on a server.
    platform::setMessageBoxes(platform::qt::messageBoxesForDisplay());

    int exitCode = 0;
    {
        // The process-wide access object links the device before the window exists. It is made
        // here rather than during static initialisation: the executable's folder is known only
        // once argv[0] is recorded, and its box needs the application object.
        tool::CCopierAPI copierApi;
        tool::TMainForm mainForm(copierApi, arguments);
        mainForm.show();
        exitCode = application.exec();
        // An unattended update that failed ends the program with 1, for scripts that run it.
        if (mainForm.unattendedResult() == false) {
            exitCode = exit_code::kDeviceFailure;
        }
    }
    platform::setMessageBoxes(nullptr);
    return exitCode;
}
