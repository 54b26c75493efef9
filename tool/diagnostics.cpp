// The hidden diagnostic controls: repeated TEST UNIT READY and inquiry rounds, their stop
// button, and opening the driver for a write test. Their progress goes to the status bar's
// simple-mode text, which the bar does not show.
#include <QString>
#include <cstring>

#include "platform/message_box.h"
#include "tool/driver_records.h"
#include "tool/main_form.h"

namespace mfp::tool {

// A count that is not an integer, such as an empty field or letters, becomes 0. A count of 0 or
// below makes the round loops below run no rounds.
void TMainForm::readDiagnosticCount() {
    bool isNumber = false;
    const int count = e_count->text().toInt(&isNumber);
    gDiagnosticCount = isNumber ? count : 0;
}

void TMainForm::b_test_readyClick() {
    readDiagnosticCount();
    if (!copierApi_.LoadDriver()) {
        platform::showMessageBox("Error", "Can't open", platform::MessageBoxButtons::Ok,
                                 platform::MessageBoxIcon::Error);
        return;
    }
    // The driver is unloaded when the loop ends, whether it ran out or broke on a failure.
    ScopedDriverUnload driver(copierApi_);
    for (std::int32_t round = 0; round < gDiagnosticCount; ++round) {
        if (!copierApi_.TestUnitReady()) {
            platform::showMessageBox("Error", "Test unit ready failed",
                                     platform::MessageBoxButtons::Ok,
                                     platform::MessageBoxIcon::Error);
            break;
        }
        // Rounds are shown counted from 0, so with a count of 3 the last text is "Test Unit Ready
        // 2/3".
        status_bar->setSimpleText(
            QString::asprintf("Test Unit Ready %d/%d", round, gDiagnosticCount));
    }
}

void TMainForm::b_inquiryClick() {
    readDiagnosticCount();
    if (!copierApi_.LoadDriver()) {
        platform::showMessageBox("Error", "Can't open", platform::MessageBoxButtons::Ok,
                                 platform::MessageBoxIcon::Error);
        b_inquiry->setEnabled(true);
        return;
    }
    ScopedDriverUnload driver(copierApi_);
    std::uint8_t abilityEx[kAbilityExBufferSize] = {};
    char* model = reinterpret_cast<char*>(abilityEx + kModelOffset);
    for (std::int32_t round = 0; round < gDiagnosticCount; ++round) {
        // "XYZ" and its terminator are written before each call, so a call that leaves the field
        // untouched shows XYZ.
        std::memcpy(model, "XYZ", 4);
        if (!copierApi_.GetScannerAbilityEx(abilityEx)) {
            // The shared count is left at 0, as the stop button leaves it.
            gDiagnosticCount = 0;
            platform::showMessageBox("Warning", "Failed at " + std::to_string(round),
                                     platform::MessageBoxButtons::Ok,
                                     platform::MessageBoxIcon::Warning);
            break;
        }
        // The model field need not be terminated, so its last byte (index 31) is zeroed, keeping
        // %s within the buffer.
        abilityEx[kModelOffset + kModelLength - 1] = 0;
        status_bar->setSimpleText(
            QString::asprintf("Inquiry %d/%d , Model : %s", round, gDiagnosticCount, model));
    }
    // The device is freed before the button is enabled again; the scope's end then does nothing
    // more.
    driver.Unload();
    b_inquiry->setEnabled(true);
}

// Zeroing the count, unloading the driver and stopping Timer2 reset every diagnostic, and both
// round buttons become usable again.
void TMainForm::b_stopClick() {
    gDiagnosticCount = 0;
    copierApi_.UnloadDriver();
    Timer2->stop();
    b_test_ready->setEnabled(true);
    b_inquiry->setEnabled(true);
}

void TMainForm::b_writefwClick() {
    // Timer2 starts even when the load below fails. On success the driver stays loaded, with no
    // scoped unload, until something calls UnloadDriver, such as the stop button.
    Timer2->start();
    if (!copierApi_.LoadDriver()) {
        return;
    }
    status_bar->setSimpleText(QStringLiteral("Open scanner ok!"));
    readDiagnosticCount();
    b_writefw->setEnabled(false);
}

}  // namespace mfp::tool
