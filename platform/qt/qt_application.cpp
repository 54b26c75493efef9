// The Qt application object with an off-screen fallback, and the choice of message boxes.
#include "platform/qt/qt_application.h"

#include <QGuiApplication>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/qt/message_box_qt.h"

namespace mfp::platform::qt {

namespace {

bool environmentSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

// Qt's notes about the environment it runs in (the runtime folder it had to choose without
// XDG_RUNTIME_DIR, the platform plugins' remarks) tell the user nothing about the update and
// drown its messages; Qt's other warnings still reach the terminal.
void withoutEnvironmentNotes(QtMsgType type, const QMessageLogContext& context,
                             const QString& message) {
    if (type == QtDebugMsg || type == QtInfoMsg) {
        return;
    }
    const bool platformCategory =
        context.category != nullptr && std::strncmp(context.category, "qt.qpa", 6) == 0;
    if (type == QtWarningMsg &&
        (platformCategory || message.startsWith(QLatin1String("QStandardPaths: ")))) {
        return;
    }
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

}  // namespace

void preferDisplayWithOffscreenFallback() {
    qInstallMessageHandler(withoutEnvironmentNotes);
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
