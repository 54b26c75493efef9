// The Qt application object for programs that show windows or boxes when a display exists and
// still run (with terminal boxes) when none does.
#pragma once

#include <QApplication>
#include <memory>

#include "platform/message_box.h"

namespace mfp::platform::qt {

// Sets QT_QPA_PLATFORM to "xcb;offscreen" when the variable is unset or empty, so that Qt uses
// the X display when one answers and falls back to drawing off screen instead of aborting. A
// platform the user chose is left alone. Also keeps Qt's notes about its environment (such as
// "QStandardPaths: XDG_RUNTIME_DIR not set") off the terminal.
void preferDisplayWithOffscreenFallback();

// preferDisplayWithOffscreenFallback(), then the QApplication. `argc` and `argv` must outlive
// the application (Qt keeps references to them).
std::unique_ptr<QApplication> createApplication(int& argc, char** argv);

// True when the running application draws on a real display; false off screen (or on the
// "minimal" platform) and when no application exists.
bool displayAvailable();

// The boxes that suit the running application: Qt boxes with a display, terminal boxes without.
std::shared_ptr<MessageBoxes> messageBoxesForDisplay();

}  // namespace mfp::platform::qt
