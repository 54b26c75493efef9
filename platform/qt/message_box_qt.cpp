// QMessageBox behind the message-box interface.
#include "platform/qt/message_box_qt.h"

#include <QMessageBox>
#include <QString>

namespace mfp::platform::qt {

namespace {

// None, and any value not listed, gives no icon.
QMessageBox::Icon qtIcon(MessageBoxIcon icon) {
    switch (icon) {
        case MessageBoxIcon::Warning:
            return QMessageBox::Warning;
        case MessageBoxIcon::Error:
            return QMessageBox::Critical;
        case MessageBoxIcon::Information:
            return QMessageBox::Information;
        case MessageBoxIcon::Question:
            return QMessageBox::Question;
        case MessageBoxIcon::None:
            break;
    }
    return QMessageBox::NoIcon;
}

// The system's texts break lines with "\r\n"; a dialog wants "\n".
QString dialogText(const std::string& text) {
    // "a\r\nb" becomes "a\nb"; a lone "\r" is left as it is.
    QString result = QString::fromStdString(text);
    result.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return result;
}

}  // namespace

QtMessageBoxes::QtMessageBoxes(QWidget* parent) : parent_(parent) {}

MessageBoxAnswer QtMessageBoxes::show(const MessageBoxRequest& request) {
    // The box lives on the stack and exec() runs its modal loop. The QPointer yields null once the
    // parent is destroyed, and the box is then made without a parent.
    QMessageBox box(parent_.data());
    box.setWindowTitle(QString::fromStdString(request.caption));
    box.setText(dialogText(request.text));
    // Plain text, so any markup in the text is shown literally.
    box.setTextFormat(Qt::PlainText);
    box.setIcon(qtIcon(request.icon));
    if (request.buttons == MessageBoxButtons::YesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::No);
        // Any result other than Yes, including Escape or closing the window, answers No.
        return box.exec() == QMessageBox::Yes ? MessageBoxAnswer::Yes : MessageBoxAnswer::No;
    }
    box.setStandardButtons(QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
    box.exec();
    return MessageBoxAnswer::Ok;
}

}  // namespace mfp::platform::qt
