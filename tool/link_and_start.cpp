// The start tick (link once, then update unattended when the command line names a file), the
// link to the device, and the message window's appearance.
#include <QString>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/clock.h"
#include "platform/device_file.h"
#include "platform/folders.h"
#include "platform/ini_file.h"
#include "platform/message_box.h"
#include "tool/command_line.h"
#include "tool/driver_records.h"
#include "tool/main_form.h"

namespace mfp::tool {

void TMainForm::FormShow() {
    Timer1->setInterval(500);
    Timer1->start();
    StartState = 2;
}

void TMainForm::StopStartTimer() {
    StartState = -1;
    Timer1->stop();
}

void TMainForm::Timer1Timer() {
    // A tick that arrives while the window's own work runs (its repaints let timers through)
    // waits for the next one.
    if (operationDepth_ > 0) {
        return;
    }
    Timer1->stop();
    if (StartState != 2) {
        return;
    }
    OperationScope scope(*this);
    ZoomMsgForm();
    paintNow(this);
    DisableMainButtons();
    LinkDevice();

    const std::string path = firmwarePathFromArguments(arguments_);
    if (namesFirmwareFile(path)) {
        const bool updated = UpdateFirmware(path);
        unattendedResult_ = updated;
        msgForm_->close();
        const std::string iniPath = platform::joinPath(ExeDir, "hx5500z.ini");
        if (!platform::ini::writeString(iniPath, "result", "result", updated ? "1" : "0")) {
            std::fprintf(stderr, "kestrix: cannot write %s: %s\n", iniPath.c_str(),
                         std::strerror(errno));
        }
        close();
    }

    b_quit->setEnabled(true);
    b_link->setEnabled(true);
    paintNow(this);
    StopStartTimer();
}

void TMainForm::b_linkClick() {
    LinkDevice();
}

bool TMainForm::LinkDevice() {
    OperationScope scope(*this);
    msgForm_->show();
    msgForm_->setMessage(QStringLiteral("Connecting Device..."));
    paintNow(msgForm_.get());
    platform::sleepMs(100);
    showHourglassCursor();
    ShowStatus(QStringLiteral("Connecting Device..."), OkColor);

    CCopierAPI copierApi;
    msgForm_->setMessage(QStringLiteral("Connecting Device..."));
    paintNow(msgForm_.get());
    if (!copierApi.LoadDriver()) {
        reportDeviceNotFound();
        msgForm_->close();
        warnDeviceNotFound();
        b_firmware->setEnabled(false);
        return false;
    }
    ScopedDriverUnload driver(copierApi);

    ShowStatus(QStringLiteral("Device connected"), OkColor);
    setDeviceStatus(true);
    Linked = true;
    ModelName = GetModelName();
    msgForm_->setMessage(ModelName.empty() ? QStringLiteral("Unknown device")
                                           : QString::fromLatin1(ModelName.c_str()) +
                                                 QStringLiteral(" was found."));
    paintNow(msgForm_.get());
    showArrowCursor();
    platform::sleepMs(2000);
    showHourglassCursor();
    std::uint8_t flashInfo[kFlashInfoBufferSize] = {};
    copierApi.ReadFlashRAMInfo(flashInfo);  // asked for, not shown
    b_firmware->setEnabled(true);
    b_readfw->setEnabled(true);
    driver.Unload();
    msgForm_->close();
    // The link is over: the hourglass would otherwise stay on the screen until the next
    // operation.
    showArrowCursor();
    return true;
}

std::string TMainForm::GetModelName() {
    std::uint8_t abilityEx[kAbilityExBufferSize] = {};
    if (!copierApi_.GetScannerAbilityEx(abilityEx)) {
        return {};
    }
    return modelText(abilityEx);
}

void TMainForm::ZoomMsgForm() {
    const QRect geometry = msgForm_->geometry();
    for (const QRect& frame : zoomFrames(geometry)) {
        msgForm_->setGeometry(frame);
        msgForm_->show();
        paintNow(msgForm_.get());
        platform::sleepMs(15);
    }
    msgForm_->resize(geometry.size());
    paintNow(msgForm_.get());
    platform::sleepMs(100);
}

void TMainForm::reportDeviceNotFound() {
    ShowStatus(QStringLiteral("Driver or Device not found"), ErrorColor);
    setDeviceStatus(false);
    Linked = false;
    showArrowCursor();
}

void TMainForm::warnDeviceNotFound() {
    std::string text =
        "Driver or Device not found\r\nPlease check driver is installed or Device is connected "
        "properly.";
    // A device the user may not open is not found either; the driver says why on the standard
    // error stream only, which a user of the window never sees.
    if (const std::string problem = platform::deviceAccessProblem(); !problem.empty()) {
        text += "\r\n\r\n" + problem;
    }
    platform::showMessageBox("Warning", text, platform::MessageBoxButtons::Ok,
                             platform::MessageBoxIcon::Warning);
}

}  // namespace mfp::tool
