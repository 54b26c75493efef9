// The firmware update and read-out of the main window, with the status line and the button lock
// they share.
#include <unistd.h>

#include <QFile>
#include <QString>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "platform/clock.h"
#include "platform/message_box.h"
#include "platform/regular_file.h"
#include "platform/qt/qt_application.h"
#include "tool/checksum.h"
#include "tool/driver_records.h"
#include "tool/main_form.h"

namespace mfp::tool {

namespace {

// A firmware image file opened for reading; closed when destroyed.
class FirmwareFile {
public:
    enum class Opened {
        Yes,
        CannotOpen,  // missing or not permitted: nothing is said
        Refused,     // a pipe, a device, a folder, an empty file, a file without a size
    };

    // Only a regular file with at least one byte: anything else would be read as an image of
    // zero bytes, written as a zero-filled region over the firmware.
    Opened open(const std::string& path) {
        platform::FileCheck check = platform::FileCheck::Accepted;
        file_ = platform::RegularFile::open(path, platform::RegularFile::kNoLimit, &check);
        if (file_) {
            return Opened::Yes;
        }
        // A folder is no file to open, as on the system the tool comes from.
        return check == platform::FileCheck::CannotOpen || check == platform::FileCheck::Folder
                   ? Opened::CannotOpen
                   : Opened::Refused;
    }

    // The size taken when the file was opened. The full 64-bit size: a file of 4 GiB or more
    // must not pass for a small one.
    std::uint64_t size() const { return file_->size(); }

    bool readExactly(std::uint8_t* buffer, std::uint64_t size) {
        std::uint64_t got = 0;
        return file_->read(buffer, size, got) && got == size;
    }

    void close() { file_.reset(); }

private:
    std::optional<platform::RegularFile> file_;
};

void showErrorBox(const std::string& text) {
    platform::showMessageBox("Error", text, platform::MessageBoxButtons::Ok,
                             platform::MessageBoxIcon::Error);
}

std::string localPath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

}  // namespace

void TMainForm::ShowStatus(const QString& text, TColor color) {
    status_bar->setFontColor(toQColor(color));
    status_bar->setPanelText(0, text);
    paintNow(status_bar);
    // Without a display nobody sees the status bar (the unattended update on a server): the
    // status line then goes to the terminal, as the boxes do.
    if (!platform::qt::displayAvailable()) {
        std::fprintf(stderr, "Status: %s\n", text.toLocal8Bit().constData());
    }
    platform::sleepMs(50);
}

void TMainForm::DisableMainButtons() {
    savedQuitEnabled_ = b_quit->isEnabled();
    savedLinkEnabled_ = b_link->isEnabled();
    savedFirmwareEnabled_ = b_firmware->isEnabled();
    b_quit->setEnabled(false);
    b_link->setEnabled(false);
    b_firmware->setEnabled(false);
    // The work that follows blocks the window: the buttons are drawn disabled now, not after.
    b_quit->repaint();
    b_link->repaint();
    b_firmware->repaint();
}

void TMainForm::RestoreMainButtons() {
    b_quit->setEnabled(savedQuitEnabled_);
    b_link->setEnabled(savedLinkEnabled_);
    b_firmware->setEnabled(savedFirmwareEnabled_);
}

bool TMainForm::UpdateFirmware(const std::string& path) {
    OperationScope scope(*this);
    FirmwareFile file;
    switch (file.open(path)) {
        case FirmwareFile::Opened::Yes:
            break;
        case FirmwareFile::Opened::CannotOpen:
            return false;
        case FirmwareFile::Opened::Refused:
            // Refused before the device is touched: nothing is sent.
            showErrorBox("Read file error!");
            return false;
    }
    const std::uint64_t fileSize = file.size();
    showHourglassCursor();
    ShowStatus(QStringLiteral("Connecting Device..."), OkColor);

    CCopierAPI copierApi;
    if (!copierApi.LoadDriver()) {
        reportDeviceNotFound();
        warnDeviceNotFound();
        return false;
    }
    // Every path below frees the device at its own step; the scope's end covers any other.
    ScopedDriverUnload driver(copierApi);
    Linked = true;
    std::uint8_t flashInfo[kFlashInfoBufferSize] = {};
    if (!copierApi.ReadFlashRAMInfo(flashInfo)) {
        // Without the record there is no flash size to check the image against: the device
        // did not answer as a linked one does.
        driver.Unload();
        reportDeviceNotFound();
        warnDeviceNotFound();
        return false;
    }
    std::uint8_t abilityEx[kAbilityExBufferSize] = {};
    copierApi.GetScannerAbilityEx(abilityEx);
    const std::uint32_t flashSize = firmwareFlashSize(flashInfo);

    if (flashSize < fileSize) {
        showErrorBox("Firmware size > Flash Size\r\nFirmware size:" + std::to_string(fileSize) +
                     "\r\nFlash Size:" + std::to_string(flashSize));
        file.close();
        driver.Unload();
        showArrowCursor();
        return false;
    }

    // The image goes to the driver in one call whose size is a signed 32-bit number.
    std::unique_ptr<std::uint8_t[]> image;
    if (flashSize <= static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
        image.reset(new (std::nothrow) std::uint8_t[flashSize]());
    }
    if (!image) {
        driver.Unload();
        showArrowCursor();
        return false;
    }
    if (!file.readExactly(image.get(), fileSize)) {
        image.reset();
        file.close();
        driver.Unload();
        showArrowCursor();
        showErrorBox("Read file error!");
        return false;
    }
    const std::uint32_t checksum = firmwareChecksum(image.get(), flashSize);

    ShowStatus(QStringLiteral("Device connected"), OkColor);
    platform::sleepMs(200);
    ShowStatus(QStringLiteral("Updating firmware..."), OkColor);
    DisableMainButtons();

    bool written = copierApi.WriteFlashRAMData(image.get(), static_cast<std::int32_t>(flashSize),
                                               kFirmwareRegion);
    if (written) {
        l_crc->setText(QString::fromStdString(checksumText(checksum)));
        l_crc->adjustSize();
        auto checksumOnTheWire = checksumBytes(checksum);
        written = copierApi.WriteFlashRAMData(checksumOnTheWire.data(),
                                              static_cast<std::int32_t>(checksumOnTheWire.size()),
                                              kFirmwareRegion);
    }
    if (!written) {
        ShowStatus(QStringLiteral("Driver or Device not found"), ErrorColor);
        image.reset();
        file.close();
        showArrowCursor();
        driver.Unload();
        setDeviceStatus(false);
        Linked = false;
        RestoreMainButtons();
        return false;
    }

    // The write is one blocking call, so the gauge has no progress to show; it is only reset.
    c_write->setEnabled(true);
    l_write->setEnabled(true);
    paintNow(this);
    c_write->setTextVisible(true);
    ShowStatus(QStringLiteral("Device connected"), OkColor);
    c_write->setValue(0);
    c_write->setTextVisible(false);
    c_write->setEnabled(false);
    l_write->setText(QStringLiteral("Progress"));
    l_write->setEnabled(false);
    driver.Unload();
    file.close();
    image.reset();
    setDeviceStatus(true);
    RestoreMainButtons();
    showArrowCursor();
    Linked = true;
    paintNow(this);
    return true;
}

void TMainForm::b_firmwareClick() {
    OperationScope scope(*this);
    open_dlg.filter = QStringLiteral("Device firmware(*.scc)|*.scc") +
                      QStringLiteral("|Device firmware(new)(*.epf)|*.epf");
    open_dlg.filterIndex = 1;
    const auto chosen = fileDialogs_->askOpenFileName(this, open_dlg);
    if (!chosen) {
        return;
    }
    if (platform::showMessageBox(
            "Warning", "Update Device's firmware.\r\nContinue?", platform::MessageBoxButtons::YesNo,
            platform::MessageBoxIcon::Warning) != platform::MessageBoxAnswer::Yes) {
        return;
    }
    platform::sleepMs(100);
    UpdateFirmware(localPath(*chosen));  // the status line tells the outcome
}

void TMainForm::b_readfwClick() {
    OperationScope scope(*this);
    if (!copierApi_.LoadDriver()) {
        return;
    }
    ScopedDriverUnload driver(copierApi_);  // whichever way the read-out ends
    const auto chosen = fileDialogs_->askSaveFileName(this, save_dlg);
    if (!chosen) {
        return;
    }
    const std::string path = localPath(*chosen);
    // Never through a link planted at the chosen name, never into a pipe or a device.
    int createError = 0;
    const int descriptor = platform::createRegularFileForWriting(path, createError);
    std::FILE* output = descriptor >= 0 ? ::fdopen(descriptor, "wb") : nullptr;
    if (output == nullptr) {
        if (descriptor >= 0) {
            ::close(descriptor);
        }
        showErrorBox("Cannot create file " + path);
        return;
    }
    std::vector<std::uint8_t> buffer(kReadOutSize);
    if (copierApi_.ReadFlashRAMData(buffer.data(), kReadOutSize, kFirmwareRegion)) {
        const bool saved = std::fwrite(buffer.data(), 1, buffer.size(), output) == buffer.size();
        if (std::fclose(output) == 0 && saved) {
            ShowStatus(QStringLiteral("Read Firmware OK!"), OkColor);
        } else {
            showErrorBox("Cannot write file " + path);
        }
    } else {
        std::fclose(output);
        showErrorBox("Read Firmware failed");
    }
}

}  // namespace mfp::tool
