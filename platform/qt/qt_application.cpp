// The Qt application object with an off-screen fallback, and the choice of message boxes.
#include "platform/qt/qt_application.h"

#include <QGuiApplication>
#include <QString>
#include <cstdlib>

#include "platform/qt/message_box_qt.h"

namespace mfp::platform::qt {

namespace {

bool environmentSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

}  // namespace

void preferDisplayWithOffscreenFallback() {
    if (environmentSet("QT_QPA_PLATFORM")) {
        return;
    }
    // Without any display named there is nothing to try: going off screen at once spares the
    // user Qt's complaints about a display it cannot reach.
    const bool displayNamed = environmentSet("DISPLAY") || environmentSet("WAYLAND_DISPLAY");
    ::setenv("QT_QPA_PLATFORM", displayNamed ? "xcb;offscreen" : "offscreen", 1);
}

std::unique_ptr<QApplication> createApplication(int& argc, char** argv) {
    preferDisplayWithOffscreenFallback();
    return std::make_unique<QApplication>(argc, argv);
}

bool displayAvailable() {
    if (QGuiApplication::instance() == nullptr) {
        return false;
    }
    const QString platform = QGuiApplication::platformName();
    return !platform.isEmpty() && platform != QLatin1String("offscreen") &&
           platform != QLatin1String("minimal");
}

std::shared_ptr<MessageBoxes> messageBoxesForDisplay() {
    if (displayAvailable()) {
        return std::make_shared<QtMessageBoxes>();
    }
    return std::make_shared<TerminalMessageBoxes>();
}

}  // namespace mfp::platform::qt
