// The firmware update and the read-out of the main window against the stand-in driver: the
// bytes written (image with zero fill, then the checksum, both to region 2), the size check,
// the failures and what the window shows for each, and the dialogs.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/device_file.h"
#include "tests/tool/tool_test_support.h"
#include "tool/main_form.h"

namespace mfp::tool {
namespace {

using testing::WindowTest;
using Bytes = std::vector<std::uint8_t>;
using Calls = std::vector<std::string>;

// Box text for a failed link. When the device files report an access problem, that problem follows
// this text after a blank line.
const std::string kNotFound =
    "Driver or Device not found\r\nPlease check driver is installed or Device is connected "
    "properly.";

// Fixture with the main form built, where each box also records whether the driver was loaded at
// that moment.
class FirmwareUpdateTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        makeForm();
        // Runs while the box waits for its answer, so the recorded flag shows whether the device
        // was still held during that wait.
        boxes->onShow = [this](const auto&) {
            driverLoadedAtBoxes.push_back(CCopierAPI::DriverLoaded());
        };
    }

    // Writes firmware.scc into the tool folder and returns its path.
    std::string firmwareFile(const std::string& content) {
        return toolFolder.folder.write("firmware.scc", content);
    }

    // Panel 0 holds the status message, and its font colour marks success or error.
    QString statusText() const { return form->status_bar->panelText(0); }
    QColor statusColour() const { return form->status_bar->fontColor(); }
    // Panel 1 holds the device status.
    QString deviceStatus() const { return form->status_bar->panelText(1); }

    // Whether the driver was loaded as each box was shown: a box waits for the user, and the
    // order of the steps says whether the device is free meanwhile.
    std::vector<bool> driverLoadedAtBoxes;
};

// A 3-byte file goes into a 16-byte region, so the image is padded with 13 zeros. The checksum is
// the byte sum 0x61+0x62+0x63 = 294 = 0x126, written as four bytes with the highest first: 00 00
// 01 26.
TEST_F(FirmwareUpdateTest, WritesTheZeroFilledImageThenItsChecksumToRegionTwo) {
    driver().firmwareFlashSize = 16;
    EXPECT_TRUE(form->UpdateFirmware(firmwareFile("abc")));

    ASSERT_EQ(driver().writes.size(), 2u);
    Bytes image(16, 0);
    image[0] = 0x61;
    image[1] = 0x62;
    image[2] = 0x63;
    EXPECT_EQ(driver().writes[0].bytes, image);
    EXPECT_EQ(driver().writes[0].region, 2);
    EXPECT_EQ(driver().writes[1].bytes, (Bytes{0x00, 0x00, 0x01, 0x26}));
    EXPECT_EQ(driver().writes[1].region, 2);
    // The checksum label shows the same bytes in hex and is sized to fit its text.
    EXPECT_EQ(form->l_crc->text(), "00 00 01 26");
    EXPECT_EQ(form->l_crc->width(), form->l_crc->sizeHint().width());

    // The flash info gives the region size, and the ability record is read before any write. The
    // driver is unloaded after the second write.
    EXPECT_EQ(driver().calls, (Calls{"InitializeDriver", "InitializeScanner", "ReadFlashRAMInfo",
                                     "GetScannerAbilityEx", "WriteFlashRAMData",
                                     "WriteFlashRAMData", "TerminateDriver"}));
    EXPECT_FALSE(CCopierAPI::DriverLoaded());
    EXPECT_EQ(statusText(), "Device connected");
    EXPECT_EQ(statusColour(), toQColor(form->OkColor));
    EXPECT_EQ(deviceStatus(), "Device status : Connected");
    EXPECT_TRUE(form->Linked);
    EXPECT_TRUE(boxes->shown.empty());
    // No busy cursor is left behind.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // The progress bar and its label go back to their idle look.
    EXPECT_FALSE(form->c_write->isEnabled());
    EXPECT_FALSE(form->c_write->isTextVisible());
    EXPECT_FALSE(form->l_write->isEnabled());
    EXPECT_EQ(form->l_write->text(), "Progress");
    // The buttons are locked during the write and given back afterwards.
    EXPECT_TRUE(form->b_quit->isEnabled());
    EXPECT_TRUE(form->b_link->isEnabled());
    EXPECT_TRUE(form->b_firmware->isEnabled());
}

// Anything but a regular file with bytes in it would be read as an image of size 0 and written
// as a zero-filled region over the firmware: it is refused before the device is touched.
struct RefusedFileCase {
    const char* name;
    // Builds the file in the test folder and returns the path given to UpdateFirmware.
    std::string (*make)(const mfp::testing::TemporaryFolder& folder);
};

class RefusedFirmwareFileTest : public FirmwareUpdateTest,
                                public ::testing::WithParamInterface<RefusedFileCase> {};

// The file check comes before any device work: no driver call, one Error box, and the status line
// is unchanged.
TEST_P(RefusedFirmwareFileTest, IsRefusedWithReadFileErrorBeforeTheDeviceIsTouched) {
    driver().firmwareFlashSize = 8;
    const QString before = statusText();
    EXPECT_FALSE(form->UpdateFirmware(GetParam().make(toolFolder.folder)));
    EXPECT_TRUE(driver().calls.empty());
    EXPECT_TRUE(driver().writes.empty());
    ASSERT_EQ(boxes->shown.size(), 1u);
    EXPECT_EQ(boxes->shown[0].caption, "Error");
    EXPECT_EQ(boxes->shown[0].text, "Read file error!");
    EXPECT_EQ(statusText(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Files, RefusedFirmwareFileTest,
    ::testing::Values(
        RefusedFileCase{"Empty", [](const auto& f) { return f.write("empty.scc", ""); }},
        RefusedFileCase{"Pipe",
                        [](const auto& f) {
                            // A named pipe, which would block a reader while no writer opens it.
                            const std::string path = f.file("pipe.scc");
                            EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
                            return path;
                        }},
        RefusedFileCase{"FileWithoutASize",
                        [](const auto&) { return std::string("/proc/version"); }},
        RefusedFileCase{"LinkToDevZero",
                        [](const auto& f) {
                            // A link to a character device that reads zeros without end.
                            std::filesystem::create_symlink("/dev/zero", f.file("zero.scc"));
                            return f.file("zero.scc");
                        }}),
    [](const auto& info) { return std::string(info.param.name); });

// A file size and whether a 16-byte region accepts it.
struct SizeCase {
    std::size_t fileSize;
    bool accepted;
};

class FirmwareSizeTest : public FirmwareUpdateTest,
                         public ::testing::WithParamInterface<SizeCase> {};

// A size equal to the region is accepted. One byte more is refused with a box that names both
// sizes, for example 17 and 16.
TEST_P(FirmwareSizeTest, ImageLargerThanTheRegionIsRefusedWithBothSizes) {
    driver().firmwareFlashSize = 16;
    const bool updated = form->UpdateFirmware(firmwareFile(std::string(GetParam().fileSize, 'x')));
    EXPECT_EQ(updated, GetParam().accepted);
    if (GetParam().accepted) {
        EXPECT_EQ(driver().writes.size(), 2u);
        EXPECT_TRUE(boxes->shown.empty());
        return;
    }
    // The refusal comes after the link: the driver was loaded and Linked stays true, but nothing
    // was written.
    EXPECT_TRUE(driver().writes.empty());
    ASSERT_EQ(boxes->shown.size(), 1u);
    EXPECT_EQ(boxes->shown[0].caption, "Error");
    EXPECT_EQ(boxes->shown[0].text, "Firmware size > Flash Size\r\nFirmware size:" +
                                        std::to_string(GetParam().fileSize) + "\r\nFlash Size:16");
    EXPECT_EQ(statusText(), "Connecting Device...");  // the status line keeps it
    EXPECT_TRUE(form->Linked);
    EXPECT_EQ(driverLoadedAtBoxes, std::vector<bool>{true}) << "the box comes before the unload";
    EXPECT_FALSE(CCopierAPI::DriverLoaded());
    EXPECT_EQ(driver().count("TerminateDriver"), 1);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// 16 is the boundary, 17 is the first refused size, and 100000 is far over.
INSTANTIATE_TEST_SUITE_P(Sizes, FirmwareSizeTest,
                         ::testing::Values(SizeCase{16, true}, SizeCase{17, false},
                                           SizeCase{100000, false}));

// A path that cannot be opened as a file, whether missing or a folder, returns false with no box,
// no driver call and no status change.
TEST_F(FirmwareUpdateTest, FileThatCannotBeOpenedFailsSilently) {
    const QString before = statusText();
    EXPECT_FALSE(form->UpdateFirmware(toolFolder.folder.file("missing.scc")));
    EXPECT_FALSE(form->UpdateFirmware(toolFolder.folder.path().string()));  // a folder
    EXPECT_TRUE(driver().calls.empty());
    EXPECT_TRUE(boxes->shown.empty());
    EXPECT_EQ(statusText(), before);
}

// Devices that are there but that this user may not open: no device files, and a reason.
class ForbiddenDevices final : public platform::DeviceFileProvider {
public:
    // No device file can be opened, yet each index still has a name and a reason is given.
    std::unique_ptr<platform::DeviceFile> open(int) override { return nullptr; }
    std::string name(int index) const override { return "usbscan" + std::to_string(index); }
    std::string accessProblem() const override { return "permission denied on USB device 001/005."; }
};

// With this provider the link fails, and the Warning box adds the access problem after a blank
// line. The previous provider is put back before the ASSERT below, which would end the test early.
TEST_F(FirmwareUpdateTest, TheBoxSaysWhyWhenTheUserMayNotUseTheDevice) {
    const auto previous = platform::setDeviceFileProvider(std::make_shared<ForbiddenDevices>());
    driver().initializeDriverSucceeds = false;
    EXPECT_FALSE(form->UpdateFirmware(firmwareFile("abc")));
    platform::setDeviceFileProvider(previous);
    ASSERT_EQ(boxes->shown.size(), 1u);
    EXPECT_EQ(boxes->shown[0].caption, "Warning");
    EXPECT_EQ(boxes->shown[0].text,
              kNotFound + "\r\n\r\npermission denied on USB device 001/005.");
}

// Linked is set beforehand so the test shows that a failed link clears it. The status turns to the
// error colour and one Warning box appears.
TEST_F(FirmwareUpdateTest, DeviceNotLinkedIsReportedAndNothingIsWritten) {
    driver().initializeDriverSucceeds = false;
    form->Linked = true;
    EXPECT_FALSE(form->UpdateFirmware(firmwareFile("abc")));
    EXPECT_EQ(statusText(), "Driver or Device not found");
    EXPECT_EQ(statusColour(), toQColor(form->ErrorColor));
    EXPECT_EQ(deviceStatus(), "Device status : Disconnect");
    EXPECT_FALSE(form->Linked);
    ASSERT_EQ(boxes->shown.size(), 1u);
    EXPECT_EQ(boxes->shown[0].caption, "Warning");
    EXPECT_EQ(boxes->shown[0].text, kNotFound);
    EXPECT_TRUE(driver().writes.empty());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// A failed flash info read is handled like a failed link. The driver is unloaded before the box,
// so the device is free while the box waits.
TEST_F(FirmwareUpdateTest, UnreadableFlashInfoEndsLikeAFailedLink) {
    driver().readFlashInfoSucceeds = false;
    EXPECT_FALSE(form->UpdateFirmware(firmwareFile("abc")));
    EXPECT_TRUE(driver().writes.empty());
    EXPECT_EQ(statusText(), "Driver or Device not found");
    EXPECT_EQ(deviceStatus(), "Device status : Disconnect");
    EXPECT_FALSE(form->Linked);
    EXPECT_EQ(boxes->texts(), (std::vector<std::string>{kNotFound}));
    EXPECT_EQ(driverLoadedAtBoxes, std::vector<bool>{false}) << "the device is free during the box";
    EXPECT_FALSE(CCopierAPI::DriverLoaded());
    EXPECT_EQ(driver().count("TerminateDriver"), 1);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// The test expects a region size of 2^31 to stop the update before any write, with the driver
// unloaded and the cursor restored.
TEST_F(FirmwareUpdateTest, FlashSizeBeyondTheDriversSizeArgumentWritesNothing) {
    driver().firmwareFlashSize = 0x80000000u;
    EXPECT_FALSE(form->UpdateFirmware(firmwareFile("abc")));
    EXPECT_TRUE(driver().writes.empty());
    EXPECT_FALSE(CCopierAPI::DriverLoaded());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// The parameter is the number of writes that succeed before the failing one.
class WriteFailureTest : public FirmwareUpdateTest, public ::testing::WithParamInterface<int> {};

TEST_P(WriteFailureTest, IsReportedOnTheStatusLineWithoutABox) {
    driver().firmwareFlashSize = 16;
    driver().writeSuccessesLeft = GetParam();  // 0: the image fails; 1: the checksum fails
    form->b_readfw->setEnabled(false);
    // b_firmware is enabled beforehand and must be enabled again after the failure.
    form->b_firmware->setEnabled(true);
    EXPECT_FALSE(form->UpdateFirmware(firmwareFile("abc")));
    // The failing write is recorded too, which gives 1 or 2 writes.
    EXPECT_EQ(driver().writes.size(), static_cast<std::size_t>(GetParam() + 1));
    // The label is filled before the checksum write, so it stays empty only when the image write
    // failed.
    EXPECT_EQ(form->l_crc->text(), GetParam() == 0 ? "" : "00 00 01 26");
    EXPECT_EQ(statusText(), "Driver or Device not found");
    EXPECT_EQ(statusColour(), toQColor(form->ErrorColor));
    EXPECT_EQ(deviceStatus(), "Device status : Disconnect");
    EXPECT_FALSE(form->Linked);
    // A write failure shows only on the status line, as a lost device, with no box.
    EXPECT_TRUE(boxes->shown.empty());
    EXPECT_FALSE(CCopierAPI::DriverLoaded());
    EXPECT_TRUE(form->b_quit->isEnabled());
    EXPECT_TRUE(form->b_link->isEnabled());
    EXPECT_TRUE(form->b_firmware->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(ImageOrChecksum, WriteFailureTest, ::testing::Values(0, 1));

// The clock only records its waits and moves time on at once, so the test itself never waits.
TEST_F(FirmwareUpdateTest, PausesAsPrescribed) {
    driver().firmwareFlashSize = 16;
    EXPECT_TRUE(form->UpdateFirmware(firmwareFile("abc")));
    // Each status message is followed by 50 ms; 200 ms between "Device connected" and the
    // write.
    EXPECT_EQ(clock->sleeps, (std::vector<std::uint32_t>{50, 50, 200, 50, 50}));
}

// The click runs the open dialog, then a YesNo question that is answered Yes by default, then the
// update. The 100 ms pause comes before the first status pause.
TEST_F(FirmwareUpdateTest, ButtonAsksForTheFileAndConfirmationThenUpdates) {
    driver().firmwareFlashSize = 16;
    dialogs->openAnswers.push_back(QString::fromStdString(firmwareFile("abc")));
    form->b_firmware->click();

    ASSERT_EQ(dialogs->openRequests.size(), 1u);
    EXPECT_EQ(dialogs->openRequests[0].title, "Open file");
    // The filter is one string of description and pattern pairs separated by "|".
    EXPECT_EQ(dialogs->openRequests[0].filter,
              "Device firmware(*.scc)|*.scc|Device firmware(new)(*.epf)|*.epf");
    EXPECT_EQ(dialogs->openRequests[0].filterIndex, 1);
    ASSERT_EQ(boxes->shown.size(), 1u);
    EXPECT_EQ(boxes->shown[0].caption, "Warning");
    EXPECT_EQ(boxes->shown[0].text, "Update Device's firmware.\r\nContinue?");
    EXPECT_EQ(boxes->shown[0].buttons, platform::MessageBoxButtons::YesNo);
    EXPECT_EQ(driver().writes.size(), 2u);
    EXPECT_EQ(clock->sleeps.front(), 100u);
}

// The status is set first and the recorded waits cleared, because ShowStatus itself waits 50 ms.
// Neither the cancelled dialog nor the No answer may touch the device, the status or the clock.
TEST_F(FirmwareUpdateTest, CancelledDialogOrNoTouchesNeitherDeviceNorStatus) {
    form->ShowStatus("Device connected", form->OkColor);
    clock->sleeps.clear();
    form->b_firmware->click();  // the dialog is cancelled
    // Every later YesNo box answers No.
    boxes->yesNoAnswer = platform::MessageBoxAnswer::No;
    dialogs->openAnswers.push_back(QString::fromStdString(firmwareFile("abc")));
    form->b_firmware->click();  // the question is answered No

    EXPECT_EQ(dialogs->openRequests.size(), 2u);
    EXPECT_EQ(boxes->shown.size(), 1u);  // the question only
    EXPECT_TRUE(driver().calls.empty());
    EXPECT_EQ(statusText(), "Device connected");
    EXPECT_TRUE(clock->sleeps.empty());
}

// The read-out links, asks for a target with hxfw.bin proposed, reads 524288 bytes (512 KiB) from
// region 2 and saves them. The first, second and last bytes are compared.
TEST_F(FirmwareUpdateTest, ReadOutSavesTheWholeFirmwareRegion) {
    const std::string target = toolFolder.folder.file("hxfw.bin");
    dialogs->saveAnswers.push_back(QString::fromStdString(target));
    form->b_readfw->click();

    ASSERT_EQ(dialogs->saveRequests.size(), 1u);
    EXPECT_EQ(dialogs->saveRequests[0].fileName, "hxfw.bin");
    EXPECT_EQ(dialogs->saveRequests[0].defaultExtension, "*.bin");
    ASSERT_EQ(driver().reads.size(), 1u);
    EXPECT_EQ(driver().reads[0].size, 524288u);
    EXPECT_EQ(driver().reads[0].region, 2);
    const auto saved = toolFolder.folder.read("hxfw.bin");
    ASSERT_TRUE(saved.has_value());
    ASSERT_EQ(saved->size(), 524288u);
    for (std::size_t i : {std::size_t{0}, std::size_t{1}, std::size_t{524287}}) {
        EXPECT_EQ(static_cast<std::uint8_t>((*saved)[i]), testing::standInFlashByte(i));
    }
    EXPECT_EQ(statusText(), "Read Firmware OK!");
    EXPECT_EQ(statusColour(), toQColor(form->OkColor));
    EXPECT_TRUE(boxes->shown.empty());
    EXPECT_FALSE(CCopierAPI::DriverLoaded());
}

// The link is made before the save dialog, so a cancel must still unload the driver, with no read
// and no file.
TEST_F(FirmwareUpdateTest, CancelledReadOutCreatesNoFileAndFreesTheDevice) {
    const QString before = statusText();
    form->b_readfw->click();
    EXPECT_EQ(dialogs->saveRequests.size(), 1u);
    EXPECT_EQ(driver().count("ReadFlashRAMData"), 0);
    EXPECT_FALSE(CCopierAPI::DriverLoaded());
    EXPECT_EQ(statusText(), before);
    EXPECT_TRUE(boxes->shown.empty());
    EXPECT_FALSE(toolFolder.folder.read("hxfw.bin").has_value());
}

// The file is created before the read, so a failed read leaves it empty beside an Error box.
TEST_F(FirmwareUpdateTest, FailedReadOutLeavesAnEmptyFile) {
    driver().readFlashDataSucceeds = false;
    dialogs->saveAnswers.push_back(QString::fromStdString(toolFolder.folder.file("hxfw.bin")));
    form->b_readfw->click();
    ASSERT_EQ(boxes->shown.size(), 1u);
    EXPECT_EQ(boxes->shown[0].caption, "Error");
    EXPECT_EQ(boxes->shown[0].text, "Read Firmware failed");
    EXPECT_EQ(toolFolder.folder.read("hxfw.bin"), std::string());
    EXPECT_FALSE(CCopierAPI::DriverLoaded());
}

// The target is opened before reading, so a missing folder gives a box naming the path and no read
// takes place.
TEST_F(FirmwareUpdateTest, ReadOutIntoAFileThatCannotBeCreatedTellsTheUser) {
    const std::string target = toolFolder.folder.file("no-such-folder/hxfw.bin");
    dialogs->saveAnswers.push_back(QString::fromStdString(target));
    form->b_readfw->click();
    ASSERT_EQ(boxes->shown.size(), 1u);
    EXPECT_EQ(boxes->shown[0].caption, "Error");
    EXPECT_EQ(boxes->shown[0].text, "Cannot create file " + target);
    EXPECT_EQ(driver().count("ReadFlashRAMData"), 0);
    EXPECT_FALSE(CCopierAPI::DriverLoaded());
}

// The read-out never writes through a link planted at the chosen name, nor into a pipe.
TEST_F(FirmwareUpdateTest, ReadOutNeverFollowsALinkNorWritesIntoAPipe) {
    // A file outside the chosen name, which the link will point to; it must keep its content.
    const std::string victim = toolFolder.folder.write("elsewhere/important", "keep me");
    const std::string link = toolFolder.folder.file("hxfw.bin");
    std::filesystem::create_symlink(victim, link);
    const std::string pipe = toolFolder.folder.file("pipe.bin");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // Each target must get the same refusal box, so the boxes are cleared between them.
    for (const std::string& target : {link, pipe}) {
        boxes->shown.clear();
        dialogs->saveAnswers.push_back(QString::fromStdString(target));
        form->b_readfw->click();
        ASSERT_EQ(boxes->shown.size(), 1u) << target;
        EXPECT_EQ(boxes->shown[0].text, "Cannot create file " + target);
    }
    EXPECT_EQ(toolFolder.folder.read("elsewhere/important"), "keep me");
    EXPECT_EQ(driver().count("ReadFlashRAMData"), 0);
}

// Without a device the read-out stops before the save dialog and shows no box.
TEST_F(FirmwareUpdateTest, ReadOutWithoutADeviceEndsQuietly) {
    driver().initializeDriverSucceeds = false;
    form->b_readfw->click();
    EXPECT_TRUE(dialogs->saveRequests.empty());
    EXPECT_TRUE(boxes->shown.empty());
}

// Clicks that arrive while the write blocks the window are dropped, not carried out once it
// returns; the locked buttons are drawn disabled before the write starts.
class PaintsWhileDisabled final : public QObject {
public:
    // Counts the button's paint events while it is disabled. The filter returns false, so painting
    // goes on as usual.
    explicit PaintsWhileDisabled(QWidget* button) : button_(button) {
        button_->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && !button_->isEnabled()) {
            ++count;
        }
        return false;
    }
    int count = 0;

private:
    QWidget* button_;
};

// Shared with the driver callback through a void pointer. quitPaintsAtWrite stays -1 until the
// first write.
struct ClicksDuringTheWrite {
    TMainForm* form;
    PaintsWhileDisabled* quitPaints;
    int quitPaintsAtWrite = -1;
};

// Called by the driver during each write. On the first call it notes how often Exit had been
// painted disabled. It then posts a press and a release to each of the four buttons, delivered
// once the event loop runs.
void clickEveryButton(void* context) {
    auto& clicks = *static_cast<ClicksDuringTheWrite*>(context);
    if (clicks.quitPaintsAtWrite < 0) {
        clicks.quitPaintsAtWrite = clicks.quitPaints->count;
    }
    for (QPushButton* button : {clicks.form->b_quit, clicks.form->b_link, clicks.form->b_readfw,
                                clicks.form->b_firmware}) {
        // A real click carries both a position inside the button and a position on the screen.
        const QPointF centre = QRectF(button->rect()).center();
        const QPointF global = button->mapToGlobal(centre);
        for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QCoreApplication::postEvent(
                button, new QMouseEvent(type, centre, global, Qt::LeftButton,
                                        type == QEvent::MouseButtonPress ? Qt::LeftButton
                                                                         : Qt::NoButton,
                                        Qt::NoModifier));
        }
    }
}

// The form is shown and its timer stopped, so the events processed here come from this test. The
// posted clicks are delivered after the update, and none of them may act.
TEST_F(FirmwareUpdateTest, ClicksDuringTheWriteAreDroppedAndTheLockedButtonsDrawnDisabled) {
    form->show();
    form->StopStartTimer();
    QCoreApplication::processEvents();
    driver().firmwareFlashSize = 16;
    PaintsWhileDisabled quitPaints(form->b_quit);
    ClicksDuringTheWrite clicks{form.get(), &quitPaints};
    driver().duringWrite = clickEveryButton;
    driver().duringWriteContext = &clicks;

    EXPECT_TRUE(form->UpdateFirmware(firmwareFile("abc")));
    // Cleared before the events are delivered, so no later write can post more clicks.
    driver().duringWrite = nullptr;
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();

    EXPECT_GT(clicks.quitPaintsAtWrite, 0) << "Exit was not drawn disabled before the write";
    EXPECT_TRUE(dialogs->saveRequests.empty()) << "a Read firmware click was carried out";
    EXPECT_TRUE(dialogs->openRequests.empty()) << "an Update Firmware click was carried out";
    EXPECT_TRUE(form->isVisible()) << "an Exit click was carried out";
    EXPECT_EQ(driver().count("InitializeDriver"), 1) << "a Link Device click was carried out";
    EXPECT_TRUE(boxes->shown.empty());

    // Once the work is over, the buttons answer again.
    form->b_quit->click();
    // A click made after the update hides the form, so the buttons work again.
    EXPECT_FALSE(form->isVisible());
}

// ShowStatus paints both panels in the given colour, here ErrorColor 233,71,90, and waits 50 ms.
TEST_F(FirmwareUpdateTest, StatusAndButtonLock) {
    form->ShowStatus("Updating firmware...", form->ErrorColor);
    EXPECT_EQ(statusText(), "Updating firmware...");
    EXPECT_EQ(statusColour(), QColor(233, 71, 90));
    EXPECT_EQ(form->status_bar->panel(1)->palette().color(QPalette::WindowText),
              QColor(233, 71, 90));  // one font for both panels
    EXPECT_EQ(clock->sleeps, (std::vector<std::uint32_t>{50}));

    form->b_firmware->setEnabled(false);
    // DisableMainButtons saves the states of Exit, Link and Update firmware before disabling them.
    // A second call saves again over the first.
    form->DisableMainButtons();
    EXPECT_FALSE(form->b_quit->isEnabled());
    EXPECT_FALSE(form->b_link->isEnabled());
    form->b_link->setEnabled(true);
    form->DisableMainButtons();  // saving again overwrites: b_quit is now saved disabled
    // The restore gives back the states from the last save: Exit disabled, Link enabled as set
    // just before, and Update firmware disabled from the start.
    form->RestoreMainButtons();
    EXPECT_FALSE(form->b_quit->isEnabled());
    EXPECT_TRUE(form->b_link->isEnabled());
    EXPECT_FALSE(form->b_firmware->isEnabled());
    EXPECT_TRUE(form->b_readfw->isEnabled());  // not part of the lock
}

}  // namespace
}  // namespace mfp::tool
