// The tool's application object: an exception that reaches the event loop is shown in a box
// instead of ending the program.
#pragma once

#include <QApplication>

namespace mfp::tool {

class ToolApplication final : public QApplication {
    Q_OBJECT

public:
    // `argc` and `argv` must outlive the application.
    ToolApplication(int& argc, char** argv);

    // Delivers the event; an exception out of its handler becomes an "Error"-icon box with the
    // application's name as caption and the exception's text, and the program goes on.
    bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace mfp::tool
