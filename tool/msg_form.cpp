// The message window and the frames of its growing appearance.
#include "tool/msg_form.h"

#include <QGuiApplication>
#include <QPalette>
#include <QScreen>

#include "tool/window_helpers.h"

namespace mfp::tool {

// No parent: the message window is a top-level window of its own, so the main window's input
// dropper leaves its input alone.
TMsgForm::TMsgForm()
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("MsgForm"));
    setFont(windowFont(11));
    resize(kClientWidth, kClientHeight);

    // Panel1 starts at the full client size; resizeEvent keeps it filling the window while
    // ZoomMsgForm changes the geometry frame by frame.
    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel1->setLineWidth(1);
    Panel1->setGeometry(0, 0, kClientWidth, kClientHeight);

    l_msg = new QLabel(Panel1);
    l_msg->setObjectName(QStringLiteral("l_msg"));
    l_msg->setFont(windowFont(13));
    QPalette colors = l_msg->palette();
    colors.setColor(QPalette::WindowText, toQColor(clBlue));
    l_msg->setPalette(colors);
    l_msg->move(19, 25);
    l_msg->adjustSize();
}

void TMsgForm::setMessage(const QString& text) {
    l_msg->setText(text);
    // adjustSize makes the label as large as its new text; the window itself keeps its size.
    l_msg->adjustSize();
}

void TMsgForm::centreOnScreen() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        return;
    }
    const QRect area = screen->geometry();
    move(area.left() + centredPosition(area.width(), width()),
         area.top() + centredPosition(area.height(), height()));
}

void TMsgForm::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Panel1->setGeometry(rect());  // the panel fills the window
}

std::array<QRect, 5> zoomFrames(const QRect& geometry) {
    const int centreX = geometry.left() + geometry.width() / 2;
    const int centreY = geometry.top() + geometry.height() / 2;
    // For the 377 by 65 message window the steps are 37 and 6 pixels, so the frames run 74 by 12,
    // 148 by 24 up to 370 by 60, short of the full size by the cut fractions; ZoomMsgForm then
    // resizes to the stored size.
    const int stepWidth = static_cast<int>(geometry.width() * 0.1);
    const int stepHeight = static_cast<int>(geometry.height() * 0.1);
    std::array<QRect, 5> frames;
    int frameWidth = 0;
    int frameHeight = 0;
    for (auto& frame : frames) {
        frameWidth += 2 * stepWidth;
        frameHeight += 2 * stepHeight;
        frame = QRect(centreX - frameWidth / 2, centreY - frameHeight / 2, frameWidth, frameHeight);
    }
    return frames;
}

int centredPosition(int screenExtent, int windowExtent) {
    const int difference = screenExtent - windowExtent;
    // Integer division rounds towards zero; halving "downwards" needs the floor.
    return difference >= 0 ? difference / 2 : -((-difference + 1) / 2);
}

}  // namespace mfp::tool
