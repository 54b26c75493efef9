// Pictures of the tool's two windows for the documentation, drawn off screen by the real window
// classes against the stand-in driver: the main window after a link and an update, and the
// message window as it announces the device. Usage: kestrix_window_capture <folder>
#include <QApplication>
#include <QFile>
#include <QPixmap>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/folders.h"
#include "platform/message_box.h"
#include "tool/copier_api.h"
#include "tool/main_form.h"

namespace {

// The prescribed pauses only slow the pictures down.
class NoWaitClock final : public mfp::platform::Clock {
public:
    std::uint32_t tickMs() override { return 0; }
    void sleepMs(std::uint32_t) override {}
};

}  // namespace

int main(int argc, char** argv) {
    using namespace mfp;
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder for the pictures>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path output = std::filesystem::absolute(argv[1]);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int qtArgc = 1;
    QApplication application(qtArgc, argv);

    // A folder that plays the tool's: the stand-in driver beside a program file.
    char pattern[] = "/tmp/kestrix-capture-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        return 1;
    }
    const std::filesystem::path folder = pattern;
    std::filesystem::create_symlink(STAND_IN_DRIVER, folder / "liblumascan.so");
    const std::string program = (folder / "kestrix").string();
    std::fclose(std::fopen(program.c_str(), "w"));
    std::FILE* firmware = std::fopen((folder / "firmware.scc").c_str(), "wb");
    std::fputs("abc", firmware);
    std::fclose(firmware);
    platform::setExecutablePathFromArgv0(program.c_str());
    platform::setClock(std::make_shared<NoWaitClock>());

    bool saved = true;
    {
        tool::CCopierAPI copierApi;
        tool::TMainForm form(copierApi, {program});
        form.show();
        form.StopStartTimer();
        form.LinkDevice();
        form.UpdateFirmware((folder / "firmware.scc").string());
        saved &=
            form.grab().save(QString::fromStdString((output / "kestrix-main-window.png").string()));

        tool::TMsgForm* message = form.MsgForm();
        message->show();
        message->setMessage(QString::fromStdString(form.ModelName) + " was found.");
        saved &= message->grab().save(
            QString::fromStdString((output / "kestrix-message-window.png").string()));
        message->close();
    }
    std::filesystem::remove_all(folder);
    platform::setClock(nullptr);
    return saved ? 0 : 1;
}
