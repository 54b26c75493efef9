// Delivering events with a box for exceptions that escape their handlers.
#include "tool/tool_application.h"

#include <exception>
#include <string>

#include "platform/message_box.h"

namespace mfp::tool {

ToolApplication::ToolApplication(int& argc, char** argv) : QApplication(argc, argv) {}

// Exceptions escaping any handler are caught here; the box is shown after the catch blocks, and
// false is returned as if the event went unhandled.
bool ToolApplication::notify(QObject* receiver, QEvent* event) {
    std::string text;
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& exception) {
        text = exception.what();
    } catch (...) {
        // Exceptions of non-standard types carry no text, so a fixed message is used.
        text = "Unknown exception";
    }
    platform::showMessageBox(applicationName().toStdString(), text, platform::MessageBoxButtons::Ok,
                             platform::MessageBoxIcon::Error);
    return false;
}

}  // namespace mfp::tool
