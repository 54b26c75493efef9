// fwlaunch: updates the device's firmware and carries its user settings across the update.
// Boxes are Qt boxes when a display is available and text on the terminal otherwise.
#include <memory>

#include "launcher/update_sequence.h"
#include "platform/console.h"
#include "platform/folders.h"
#include "platform/message_box.h"
#include "platform/qt/qt_application.h"

int main(int argc, char** argv) {
    mfp::platform::setExecutablePathFromArgv0(argc > 0 ? argv[0] : nullptr);
    const auto application = mfp::platform::qt::createApplication(argc, argv);
    mfp::platform::setMessageBoxes(mfp::platform::qt::messageBoxesForDisplay());
    fwlaunch::RunUpdateSequence();
    // The launcher reports everything through its boxes; its exit code is always 0.
    return 0;
}
