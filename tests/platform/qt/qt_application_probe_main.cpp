// Test program: creates the application as the launcher does and records, in the file named by
// its argument, the platform Qt chose, whether a display is in use and which boxes were chosen.
#include <QApplication>
#include <cstdlib>
#include <fstream>

#include "platform/qt/message_box_qt.h"
#include "platform/qt/qt_application.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        return 2;
    }
    const std::string output = argv[1];
    auto application = mfp::platform::qt::createApplication(argc, argv);
    const auto boxes = mfp::platform::qt::messageBoxesForDisplay();
    const char* variable = std::getenv("QT_QPA_PLATFORM");
    std::ofstream(output) << "platform=" << QGuiApplication::platformName().toStdString() << "\n"
                          << "display=" << mfp::platform::qt::displayAvailable() << "\n"
                          << "variable=" << (variable ? variable : "") << "\n"
                          << "boxes="
                          << (dynamic_cast<mfp::platform::qt::QtMessageBoxes*>(boxes.get())
                                  ? "qt"
                                  : "terminal")
                          << "\n";
    return 0;
}
