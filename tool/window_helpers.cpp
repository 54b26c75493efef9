// Colours, fonts, the screen cursor and immediate painting for the tool's windows.
#include "tool/window_helpers.h"

#include <QApplication>
#include <QCursor>
#include <QWidget>

namespace mfp::tool {

QColor toQColor(TColor color) {
    // Red is the low byte: clBlue 0xFF0000 gives (0, 0, 255), and the top byte is dropped.
    return QColor(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                  static_cast<int>((color >> 16) & 0xFF));
}

QFont windowFont(int pixelHeight) {
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(pixelHeight);
    return font;
}

void showHourglassCursor() {
    // Replacing the top override cursor rather than pushing keeps repeated calls from deepening
    // Qt's cursor stack.
    if (QApplication::overrideCursor() != nullptr) {
        QApplication::changeOverrideCursor(QCursor(Qt::WaitCursor));
    } else {
        QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    }
}

void showArrowCursor() {
    // Pops every override cursor, including any pushed elsewhere.
    while (QApplication::overrideCursor() != nullptr) {
        QApplication::restoreOverrideCursor();
    }
}

void paintNow(QWidget* widget) {
    // User input is excluded so that clicks don't run in the middle of the operation.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    widget->repaint();
}

}  // namespace mfp::tool
