// The main window and the message window as built: every control's kind, place, size,
// caption, hint and visibility, the tab order, the timers, colours, fonts and the status bar.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <string>

#include "tests/tool/tool_test_support.h"
#include "tool/main_form.h"

namespace mfp::tool {
namespace {

using testing::WindowTest;

// The Qt class each control must be. For StatusBar that class is PanelStatusBar.
enum class Kind { Button, Label, Gauge, StatusBar, Edit };

struct ControlCase {
    const char* name;
    Kind kind;
    // Labels keep at least this size and grow to their text when the substitute for the window
    // font is wider; an empty size: sized to its text.
    QRect geometry;
    // The caption is empty for the gauge and the status bar, because captionOf yields an empty
    // string for both.
    const char* caption;
    bool visible;
    // Compared with the control's tool tip; an empty hint means no tip.
    const char* hint;
};

// Fifteen controls. The first nine must be visible and the last six hidden. l_crc has an empty
// size, so it is sized to its text, and its position is checked separately.
const ControlCase kControls[] = {
    {"b_firmware",
     Kind::Button,
     {32, 32, 113, 25},
     "Update Firmware",
     true,
     "Update Device's firmware"},
    {"b_link", Kind::Button, {160, 32, 113, 25}, "Link Device", true, "Connect to Copy Device"},
    {"b_readfw", Kind::Button, {288, 32, 121, 25}, "Read firmware", true, ""},
    {"b_quit", Kind::Button, {305, 88, 81, 25}, "Exit", true, ""},
    {"Label2", Kind::Label, {32, 16, 86, 13}, "CRC Check Sum :", true, ""},
    {"l_crc", Kind::Label, {120, 16, 0, 0}, "", true, ""},
    {"l_write", Kind::Label, {17, 72, 61, 20}, "Progress", true, ""},
    {"c_write", Kind::Gauge, {16, 93, 273, 17}, "", true, ""},
    {"status_bar", Kind::StatusBar, {0, 196, 433, 19}, "", true, ""},
    {"b_writefw", Kind::Button, {288, 56, 121, 25}, "Write firmware", false, ""},
    {"b_test_ready", Kind::Button, {144, 152, 113, 25}, "Test Unit Ready", false, ""},
    {"b_stop", Kind::Button, {16, 152, 121, 25}, "Stop", false, ""},
    {"b_inquiry", Kind::Button, {264, 152, 113, 25}, "Inquiry", false, ""},
    {"Label1", Kind::Label, {24, 224, 58, 13}, "Test Count :", false, ""},
    {"e_count", Kind::Edit, {85, 221, 81, 21}, "", false, ""},
};

// Reads the text of the controls that carry one. The gauge and the status bar fall through to an
// empty string.
QString captionOf(QWidget* control, Kind kind) {
    switch (kind) {
        case Kind::Button:
            return static_cast<QPushButton*>(control)->text();
        case Kind::Label:
            return static_cast<QLabel*>(control)->text();
        case Kind::Edit:
            return static_cast<QLineEdit*>(control)->text();
        case Kind::Gauge:
        case Kind::StatusBar:
            break;
    }
    return {};
}

// qobject_cast yields null for any other class, so a control built as the wrong kind fails here.
bool hasKind(QWidget* control, Kind kind) {
    switch (kind) {
        case Kind::Button:
            return qobject_cast<QPushButton*>(control) != nullptr;
        case Kind::Label:
            return qobject_cast<QLabel*>(control) != nullptr;
        case Kind::Gauge:
            return qobject_cast<QProgressBar*>(control) != nullptr;
        case Kind::StatusBar:
            return qobject_cast<PanelStatusBar*>(control) != nullptr;
        case Kind::Edit:
            return qobject_cast<QLineEdit*>(control) != nullptr;
    }
    return false;
}

class MainFormLayoutTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        makeForm().show();
        // Stopping the start timer right after showing keeps the start tick from linking while the
        // layout is checked.
        form->StopStartTimer();  // the layout only
    }
};

TEST_F(MainFormLayoutTest, EveryControlHasItsKindPlaceCaptionHintAndVisibility) {
    for (const auto& expected : kControls) {
        SCOPED_TRACE(expected.name);
        auto* control = form->findChild<QWidget*>(QString::fromLatin1(expected.name));
        ASSERT_NE(control, nullptr);
        // Each control must be a direct child of the form, not of some inner container.
        EXPECT_EQ(control->parentWidget(), form.get());
        EXPECT_TRUE(hasKind(control, expected.kind));
        // Label2 sits at x 32 with width 86, so right() is 32 + 86 − 1 = 117, and 117 + 3 = 120.
        // At the table's size, l_crc therefore sits at 120, and a wider substitute font pushes it
        // further right.
        if (expected.name == std::string("l_crc")) {
            // The checksum stands 2 pixels after its caption's end.
            EXPECT_EQ(control->pos(),
                      QPoint(std::max(120, form->Label2->geometry().right() + 3), 16));
        } else {
            EXPECT_EQ(control->pos(), expected.geometry.topLeft());
        }
        if (expected.kind == Kind::Label) {
            // A label may only grow: the table size is widened to the size hint. l_crc's 0×0 entry
            // thus equals its hint.
            EXPECT_EQ(control->size(), expected.geometry.size().expandedTo(control->sizeHint()));
        } else {
            EXPECT_EQ(control->size(), expected.geometry.size());
        }
        EXPECT_EQ(captionOf(control, expected.kind), QString::fromLatin1(expected.caption));
        EXPECT_EQ(control->toolTip(), QString::fromLatin1(expected.hint));
        EXPECT_EQ(control->isVisible(), expected.visible);
        // All buttons start enabled; the gauge and its label start disabled.
        EXPECT_EQ(control->isEnabled(), expected.name != std::string("c_write") &&
                                            expected.name != std::string("l_write"));
    }
}

// Walks the focus chain once around from b_link and keeps the visible, tab-focusable widgets.
// Hidden buttons drop out.
TEST_F(MainFormLayoutTest, VisibleButtonsFollowTheirTabOrder) {
    std::vector<QString> order;
    QWidget* widget = form->b_link;
    do {
        if (widget->isVisible() && (widget->focusPolicy() & Qt::TabFocus)) {
            order.push_back(widget->objectName());
        }
        widget = widget->nextInFocusChain();
    } while (widget != form->b_link);
    EXPECT_EQ(order, (std::vector<QString>{"b_link", "b_quit", "b_firmware", "b_readfw"}));
}

TEST_F(MainFormLayoutTest, WindowCaptionSizeColourAndFont) {
    EXPECT_EQ(form->windowTitle(), "Firmware update utility, load lumascan.dll");
    EXPECT_EQ(form->size(), QSize(433, 215));
    EXPECT_EQ(form->minimumSize(), form->maximumSize());  // a fixed border
    EXPECT_FALSE(form->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(form->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(form->windowIcon().isNull());
    EXPECT_EQ(form->palette().color(QPalette::Window), QColor(227, 227, 227));
    EXPECT_EQ(form->font().pixelSize(), 11);
    EXPECT_EQ(form->l_write->font().pixelSize(), 16);
    // toQColor takes the low byte as red: 0x56 gives 86, 0x8E gives 142 and 0xF5 gives 245.
    EXPECT_EQ(form->OkColor, 0xF58E56u);
    EXPECT_EQ(toQColor(form->OkColor), QColor(86, 142, 245));
    EXPECT_EQ(toQColor(form->ErrorColor), QColor(233, 71, 90));
    EXPECT_FALSE(form->Linked);
    // ExeDir is the folder that holds the program, which here is the tool folder.
    EXPECT_EQ(form->ExeDir, toolFolder.folder.path().string());
    EXPECT_TRUE(form->ModelName.empty());
}

TEST_F(MainFormLayoutTest, GaugeStatusBarTimersAndDialogs) {
    EXPECT_FALSE(form->c_write->isTextVisible());
    EXPECT_EQ(form->c_write->value(), 0);
    EXPECT_EQ(form->c_write->palette().color(QPalette::Highlight), QColor(0, 0, 255));

    // There are two panels, of widths 240 and 50. The second is stretched to 433 − 240 = 193 so
    // that it ends at the bar's edge.
    ASSERT_EQ(form->status_bar->panelCount(), 2);
    EXPECT_EQ(form->status_bar->panelWidth(0), 240);
    EXPECT_EQ(form->status_bar->panelWidth(1), 50);
    EXPECT_EQ(form->status_bar->panel(0)->geometry(), QRect(0, 0, 240, 19));
    // The last panel reaches the bar's right edge.
    EXPECT_EQ(form->status_bar->panel(1)->geometry(), QRect(240, 0, 193, 19));

    EXPECT_EQ(form->open_dlg.title, "Open file");
    EXPECT_EQ(form->save_dlg.defaultExtension, "*.bin");
    EXPECT_EQ(form->save_dlg.fileName, "hxfw.bin");
    EXPECT_EQ(form->save_dlg.initialDirectory, "/");

    // Timer2 starts stopped, with a 10 ms interval.
    EXPECT_EQ(form->Timer2->interval(), 10);
    EXPECT_FALSE(form->Timer2->isActive());
}

// A second, unshown form: Timer1 starts at 1000 ms with StartState 0. Showing the form switches it
// to 500 ms and state 2. StopStartTimer then sets −1 and stops it.
TEST_F(MainFormLayoutTest, TimerOneRunsEverySecondUntilTheWindowIsShown) {
    TMainForm hidden(*processWideApi, {"kestrix"});
    EXPECT_EQ(hidden.Timer1->interval(), 1000);
    EXPECT_TRUE(hidden.Timer1->isActive());
    EXPECT_EQ(hidden.StartState, 0);
    hidden.show();
    EXPECT_EQ(hidden.Timer1->interval(), 500);
    EXPECT_TRUE(hidden.Timer1->isActive());
    EXPECT_EQ(hidden.StartState, 2);
    hidden.StopStartTimer();
    EXPECT_EQ(hidden.StartState, -1);
    EXPECT_FALSE(hidden.Timer1->isActive());
}

TEST_F(MainFormLayoutTest, MessageWindowIsBorderlessOnTopAndCentred) {
    TMsgForm* message = form->MsgForm();
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->parentWidget(), nullptr);  // no owner
    EXPECT_TRUE(message->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(message->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(message->size(), QSize(377, 65));
    EXPECT_EQ(message->Panel1->geometry(), QRect(0, 0, 377, 65));
    EXPECT_EQ(message->l_msg->pos(), QPoint(19, 25));
    EXPECT_EQ(message->l_msg->font().pixelSize(), 13);
    EXPECT_EQ(message->l_msg->palette().color(QPalette::WindowText), QColor(0, 0, 255));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // Centred by integer division. On a 1920×1080 screen this gives (1543 / 2, 1015 / 2) = (771,
    // 507).
    EXPECT_EQ(message->pos(), QPoint((screen.width() - 377) / 2, (screen.height() - 65) / 2));
    EXPECT_FALSE(message->isVisible());
}

}  // namespace
}  // namespace mfp::tool
