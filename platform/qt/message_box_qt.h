// Message boxes shown as Qt dialogs (QMessageBox), for the programs with a window.
#pragma once

#include <QPointer>
#include <QWidget>

#include "platform/message_box.h"

namespace mfp::platform::qt {

// Shows each request as a modal QMessageBox with the caption as window title, the text, the
// icon and the buttons (Yes is the default button of a YesNo box). Closing a YesNo box without
// a button answers No; closing an Ok box answers Ok. Needs the QApplication and runs on its
// thread.
class QtMessageBoxes final : public MessageBoxes {
public:
    // `parent`, when given and still alive, owns the boxes (they centre on it).
    explicit QtMessageBoxes(QWidget* parent = nullptr);
    MessageBoxAnswer show(const MessageBoxRequest& request) override;

private:
    QPointer<QWidget> parent_;
};

}  // namespace mfp::platform::qt
