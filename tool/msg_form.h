// TMsgForm: the small borderless window that shows what the tool is doing while it links, and
// the geometry of its growing appearance.
#pragma once

#include <QFrame>
#include <QLabel>
#include <QRect>
#include <QString>
#include <QWidget>
#include <array>

namespace mfp::tool {

class TMsgForm final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kClientWidth = 377;
    static constexpr int kClientHeight = 65;

    // A top-level window without an owner: no border, no caption bar, always on top.
    TMsgForm();

    // The message, in l_msg (which takes the size of its text).
    void setMessage(const QString& text);
    QString message() const { return l_msg->text(); }

    // Places the window in the middle of the primary screen.
    void centreOnScreen();

    QFrame* Panel1;
    QLabel* l_msg;

protected:
    void resizeEvent(QResizeEvent* event) override;
};

// The five frames of the growing appearance of a window with the given geometry: each step
// adds a fifth of the width and the height (cut to whole pixels), centred on the window's
// centre. After the last frame the window gets its own width and height back at the last
// frame's top-left corner.
std::array<QRect, 5> zoomFrames(const QRect& geometry);

// (screen - window) / 2, rounded down also when the window is larger than the screen.
int centredPosition(int screenExtent, int windowExtent);

}  // namespace mfp::tool
