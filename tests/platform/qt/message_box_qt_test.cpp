// Qt message boxes: the dialog shows the caption, text, icon and buttons asked for and returns
// the button the user pressed. The application comes from qt_test_main.cpp.
#include "platform/qt/message_box_qt.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>
#include <functional>

namespace mfp::platform::qt {
namespace {

// What the test saw of the box while it was up, filled in by showAndRespond.
struct SeenBox {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
};

class QtMessageBoxTest : public ::testing::Test {
protected:
    // Shows `request` and, once the box is up, records it and lets `respond` close it.
    MessageBoxAnswer showAndRespond(const MessageBoxRequest& request,
                                    std::function<void(QMessageBox*)> respond) {
        // show blocks until the box closes, so the timer is started before it; the timer fires
        // every 5 ms inside the dialog's own event loop until the box appears.
        QTimer poll;
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            // activeModalWidget is null until the box is shown, and the cast also gives null for
            // any modal widget that is not a message box.
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr) {
                return;
            }
            // The timer is stopped before respond runs, so each box is recorded and answered only
            // once.
            poll.stop();
            seen = {box->windowTitle(), box->text(), box->icon(), box->standardButtons(),
                    box->standardButton(box->defaultButton())};
            respond(box);
        });
        poll.start();
        return QtMessageBoxes().show(request);
    }

    // Holds the box from the latest showAndRespond call; each call overwrites it.
    SeenBox seen;
};

TEST_F(QtMessageBoxTest, OkBoxShowsTheRequestAndAnswersOk) {
    // The text is given with \r\n line breaks, and the box is expected to show a plain \n.
    const auto answer = showAndRespond(
        {"Warning",
         "Driver or Device not found\r\nPlease check driver is installed or Device is connected "
         "properly.",
         MessageBoxButtons::Ok, MessageBoxIcon::Warning},
        [](QMessageBox* box) { box->button(QMessageBox::Ok)->click(); });
    EXPECT_EQ(answer, MessageBoxAnswer::Ok);
    EXPECT_EQ(seen.title.toStdString(), "Warning");
    EXPECT_EQ(seen.text.toStdString(),
              "Driver or Device not found\nPlease check driver is installed or Device is "
              "connected properly.");
    EXPECT_EQ(seen.icon, QMessageBox::Warning);
    EXPECT_EQ(seen.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
}

TEST_F(QtMessageBoxTest, YesNoBoxReturnsThePressedButton) {
    const MessageBoxRequest request{"Question", "Continue?", MessageBoxButtons::YesNo,
                                    MessageBoxIcon::Question};
    EXPECT_EQ(
        showAndRespond(request, [](QMessageBox* box) { box->button(QMessageBox::No)->click(); }),
        MessageBoxAnswer::No);
    EXPECT_EQ(seen.buttons, QMessageBox::Yes | QMessageBox::No);
    // Yes is the default button of a yes/no box.
    EXPECT_EQ(seen.defaultButton, QMessageBox::Yes);
    EXPECT_EQ(seen.icon, QMessageBox::Question);
    EXPECT_EQ(
        showAndRespond(request, [](QMessageBox* box) { box->button(QMessageBox::Yes)->click(); }),
        MessageBoxAnswer::Yes);
    // Escape closes the box without pressing Yes or No, and the answer must then be No.
    EXPECT_EQ(
        showAndRespond(request, [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); }),
        MessageBoxAnswer::No)
        << "closing the box without a button is no consent";
}

TEST_F(QtMessageBoxTest, IconsMapToTheDialogsIcons) {
    // Error maps to Qt's Critical icon; Warning and Question are checked in the tests above.
    const std::pair<MessageBoxIcon, QMessageBox::Icon> cases[] = {
        {MessageBoxIcon::None, QMessageBox::NoIcon},
        {MessageBoxIcon::Error, QMessageBox::Critical},
        {MessageBoxIcon::Information, QMessageBox::Information},
    };
    for (const auto& [icon, expected] : cases) {
        // Return presses the default button, which closes a box whose only button is Ok.
        showAndRespond({"Talmor Firmware Update2", "report", MessageBoxButtons::Ok, icon},
                       [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Return); });
        EXPECT_EQ(seen.icon, expected);
    }
}

}  // namespace
}  // namespace mfp::platform::qt
