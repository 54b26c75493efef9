// TMainForm: the tool's main window with its buttons, checksum line, progress gauge and status
// bar; the start tick that links and, with a firmware path on the command line, updates
// unattended; the firmware update and read-out; and the hidden diagnostic controls.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tool/copier_api.h"
#include "tool/file_dialogs.h"
#include "tool/msg_form.h"
#include "tool/status_bar.h"
#include "tool/window_helpers.h"

namespace mfp::tool {

// Rounds asked for in the hidden diagnostic loops (from e_count), shared by the whole process.
extern std::int32_t gDiagnosticCount;

class TMainForm final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kClientWidth = 433;
    static constexpr int kClientHeight = 215;

    // `copierApi` is the process-wide access object, which the read-out and the diagnostic
    // controls use. `arguments` is the program's argument vector (program path first).
    TMainForm(CCopierAPI& copierApi, std::vector<std::string> arguments, QWidget* parent = nullptr);
    ~TMainForm() override;
    TMainForm(const TMainForm&) = delete;
    TMainForm& operator=(const TMainForm&) = delete;

    // The open and save dialogs (QFileDialog unless replaced).
    void setFileDialogs(std::shared_ptr<FileDialogs> dialogs);

    // Status line: font colour of the bar, panel 0 text, painted at once, then a 50 ms pause.
    void ShowStatus(const QString& text, TColor color);
    // Save the enabled states of b_quit, b_link and b_firmware and disable them / give them back.
    void DisableMainButtons();
    void RestoreMainButtons();

    // Writes the firmware file into the device's firmware region followed by its checksum.
    // True only when both writes succeeded.
    bool UpdateFirmware(const std::string& path);
    // Links to the device, says what was found; true when linked.
    bool LinkDevice();
    // The model text of the device (empty when the driver cannot tell).
    std::string GetModelName();
    // Shows the message window growing from its centre.
    void ZoomMsgForm();
    // StartState -1 and Timer1 off: the start work never runs (again).
    void StopStartTimer();

    // Outcome of the unattended update, once it has run.
    std::optional<bool> unattendedResult() const { return unattendedResult_; }

    TMsgForm* MsgForm() const { return msgForm_.get(); }

    // Controls.
    QPushButton* b_firmware;
    QPushButton* b_link;
    QPushButton* b_readfw;
    QPushButton* b_quit;
    QLabel* Label2;
    QLabel* l_crc;
    QLabel* l_write;
    QProgressBar* c_write;
    PanelStatusBar* status_bar;
    OpenFileRequest open_dlg;
    SaveFileRequest save_dlg;
    QTimer* Timer1;
    QTimer* Timer2;
    // Hidden diagnostic controls: never shown, so out of a user's reach.
    QPushButton* b_writefw;
    QPushButton* b_test_ready;
    QPushButton* b_stop;
    QPushButton* b_inquiry;
    QLabel* Label1;
    QLineEdit* e_count;

    // State.
    bool Linked = false;
    TColor OkColor = 0;
    TColor ErrorColor = 0;
    std::int32_t StartState = 0;
    std::string ExeDir;
    std::string ModelName;

public slots:
    void FormShow();
    void Timer1Timer();
    void Timer2Timer();
    void b_linkClick();
    void b_firmwareClick();
    void b_readfwClick();
    void b_quitClick();
    void b_writefwClick();
    void b_test_readyClick();
    void b_stopClick();
    void b_inquiryClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Marks the time the window's own work runs, during which a start tick waits for later.
    // Clicks and keys aimed at the window meanwhile are dropped, not queued: the work blocks
    // the window, and a click on Exit or Read firmware carried out after it would close the
    // window or open a dialog the user no longer expects. The boxes and dialogs of the work
    // itself are other windows and take their input as usual.
    class OperationScope {
    public:
        explicit OperationScope(TMainForm& form);
        ~OperationScope();
        OperationScope(const OperationScope&) = delete;
        OperationScope& operator=(const OperationScope&) = delete;

    private:
        TMainForm& form_;
    };

    // Drops the user's input to the main window while installed on the application.
    class InputDropper final : public QObject {
    public:
        explicit InputDropper(TMainForm& form) : form_(form) {}
        bool eventFilter(QObject* watched, QEvent* event) override;

    private:
        TMainForm& form_;
    };

    void createControls();
    QPushButton* addButton(const char* name, const QString& caption, QRect geometry);
    QLabel* addLabel(const char* name, const QString& caption, QRect geometry);
    void setDeviceStatus(bool connected);
    // A device that could not be linked: status line, panel 1, Linked, cursor; then the box.
    void reportDeviceNotFound();
    void warnDeviceNotFound();
    void readDiagnosticCount();

    CCopierAPI& copierApi_;
    std::vector<std::string> arguments_;
    std::shared_ptr<FileDialogs> fileDialogs_;
    std::unique_ptr<TMsgForm> msgForm_;
    bool savedQuitEnabled_ = true;
    bool savedLinkEnabled_ = true;
    bool savedFirmwareEnabled_ = true;
    int operationDepth_ = 0;
    InputDropper inputDropper_{*this};
    std::optional<bool> unattendedResult_;
};

}  // namespace mfp::tool
