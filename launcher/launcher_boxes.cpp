// The launcher's boxes, through the platform's message boxes.
#include "launcher/launcher_boxes.h"

#include "platform/message_box.h"

namespace fwlaunch {

void ShowWarning(std::string_view text) {
    // Goes through whichever message boxes main installed with setMessageBoxes, so the same call
    // appears as a Qt box or as terminal text.
    mfp::platform::showMessageBox(kCaption, text, mfp::platform::MessageBoxButtons::Ok,
                                  mfp::platform::MessageBoxIcon::Warning);
}

void ShowReport(std::string_view text) {
    // Differs from ShowWarning only in MessageBoxIcon::None, so the report keeps the same caption
    // and button.
    mfp::platform::showMessageBox(kCaption, text, mfp::platform::MessageBoxButtons::Ok,
                                  mfp::platform::MessageBoxIcon::None);
}

}  // namespace fwlaunch
