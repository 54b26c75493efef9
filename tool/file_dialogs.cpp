// QFileDialog behind the dialog interface, and the translation of the dialogs' settings.
#include "tool/file_dialogs.h"

#include <QFileDialog>

namespace mfp::tool {

// Entries are taken as description and pattern pairs. "Firmware(*.scc)|*.scc|All|*.*" gives
// "Firmware(*.scc) (*.scc)" and "All (*.*)". A trailing description without a pattern is dropped,
// and an empty filter gives an empty list.
QStringList qtNameFilters(const QString& filter) {
    QStringList result;
    const QStringList parts = filter.split(QLatin1Char('|'));
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        result.append(parts[i] + QStringLiteral(" (") + patterns.trimmed() + QLatin1Char(')'));
    }
    return result;
}

// At most one leading "*" and then one leading "." are removed: "*.bin" and ".bin" both give
// "bin", and "bin" stays as it is.
QString defaultSuffix(const QString& defaultExtension) {
    QString suffix = defaultExtension;
    if (suffix.startsWith(QLatin1Char('*'))) {
        suffix.remove(0, 1);
    }
    if (suffix.startsWith(QLatin1Char('.'))) {
        suffix.remove(0, 1);
    }
    return suffix;
}

std::optional<QString> QtFileDialogs::askOpenFileName(QWidget* parent,
                                                      const OpenFileRequest& request) {
    QFileDialog dialog(parent, request.title);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    // The descriptions already name their patterns; showing them twice would only clutter.
    dialog.setOption(QFileDialog::HideNameFilterDetails, true);
    dialog.setSizeGripEnabled(true);
    const QStringList filters = qtNameFilters(request.filter);
    dialog.setNameFilters(filters);
    // The index counts from 1. A value of 0, or one beyond the number of filters, selects no
    // filter here.
    if (request.filterIndex >= 1 && request.filterIndex <= filters.size()) {
        dialog.selectNameFilter(filters[request.filterIndex - 1]);
    }
    // Cancelling, or accepting with nothing selected, gives nothing. Otherwise the first selected
    // file is returned, the only one in ExistingFile mode.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return dialog.selectedFiles().constFirst();
}

std::optional<QString> QtFileDialogs::askSaveFileName(QWidget* parent,
                                                      const SaveFileRequest& request) {
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(defaultSuffix(request.defaultExtension));
    // An empty directory leaves QFileDialog's own starting folder in place.
    if (!request.initialDirectory.isEmpty()) {
        dialog.setDirectory(request.initialDirectory);
    }
    // The proposed name is put into the dialog; the default suffix above is added only to a chosen
    // name that has no extension.
    dialog.selectFile(request.fileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return dialog.selectedFiles().constFirst();
}

}  // namespace mfp::tool
