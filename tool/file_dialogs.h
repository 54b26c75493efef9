// The open and save dialogs of the main window behind an interface, so that tests answer them;
// the window program uses QFileDialog.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class QWidget;

namespace mfp::tool {

struct OpenFileRequest {
    QString title;
    // Pairs of description and pattern separated by "|": "Firmware(*.scc)|*.scc|All|*.*".
    QString filter;
    int filterIndex = 1;  // the entry selected first, counted from 1
};

struct SaveFileRequest {
    QString defaultExtension;  // "*.bin" or "bin"
    QString fileName;
    QString initialDirectory;  // a platform path
};

class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    // The chosen existing file, or nothing when the user cancels.
    virtual std::optional<QString> askOpenFileName(QWidget* parent,
                                                   const OpenFileRequest& request) = 0;
    // The chosen file to write, or nothing when the user cancels.
    virtual std::optional<QString> askSaveFileName(QWidget* parent,
                                                   const SaveFileRequest& request) = 0;
};

// Modal QFileDialog boxes: the open dialog accepts existing files only and is resizable; the
// save dialog adds the default extension to a name without one.
class QtFileDialogs final : public FileDialogs {
public:
    std::optional<QString> askOpenFileName(QWidget* parent,
                                           const OpenFileRequest& request) override;
    std::optional<QString> askSaveFileName(QWidget* parent,
                                           const SaveFileRequest& request) override;
};

// The "description|pattern|..." filter as QFileDialog's name filters: "description (pattern)"
// per entry, several patterns separated by spaces ("*.scc;*.epf" -> "*.scc *.epf").
QStringList qtNameFilters(const QString& filter);

// "*.bin" -> "bin": the suffix QFileDialog adds.
QString defaultSuffix(const QString& defaultExtension);

}  // namespace mfp::tool
