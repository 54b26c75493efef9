// The main window's controls, their places and captions, and its creation and destruction.
#include "tool/main_form.h"

#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QShowEvent>
#include <algorithm>
#include <utility>

#include "platform/folders.h"

namespace mfp::tool {

// One counter for the whole process, starting at zero; the header declares it extern for the other
// files.
std::int32_t gDiagnosticCount = 0;

namespace {

// The window's own icon: a firmware chip with an arrow into it.
QIcon toolIcon() {
    QPixmap picture(32, 32);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(40, 40, 40), 1));
    // The four pins go first, at x 9, 14, 19 and 24 from y 6 to 26; the chip body drawn next
    // covers them from y 9 to 23, so only their ends show as legs.
    for (int i = 0; i < 4; ++i) {
        painter.drawLine(9 + i * 5, 6, 9 + i * 5, 26);
    }
    painter.setBrush(QColor(60, 60, 70));
    painter.drawRoundedRect(QRectF(6, 9, 20, 14), 2, 2);
    // The arrow has no outline: its shaft spans x 14 to 18 down to y 14, where the head widens to
    // x 10 to 22 and narrows to the tip at (16, 22) inside the body.
    painter.setPen(Qt::NoPen);
    painter.setBrush(toQColor(clBlue));
    const QPointF arrow[] = {{16, 22}, {10, 14}, {14, 14}, {14, 4}, {18, 4}, {18, 14}, {22, 14}};
    painter.drawPolygon(arrow, 7);
    return QIcon(picture);
}

// A label keeps its place and at least its designed size, and grows to its text where the
// system's substitute for the window font is wider than the font it was designed with.
void fitLabelToText(QLabel* label, QSize designedSize) {
    // expandedTo takes the larger width and the larger height separately: designed 61 by 20 and a
    // text needing 70 by 18 give 70 by 20.
    label->resize(designedSize.expandedTo(label->sizeHint()));
}

}  // namespace

// CustomizeWindowHint drops the default title bar buttons, so only the listed ones appear; with no
// maximise hint and the fixed size set below, the window cannot be enlarged.
TMainForm::TMainForm(CCopierAPI& copierApi, std::vector<std::string> arguments, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      copierApi_(copierApi),
      arguments_(std::move(arguments)),
      fileDialogs_(std::make_shared<QtFileDialogs>()) {
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Firmware update utility"));
    setWindowIcon(toolIcon());
    setFont(windowFont(11));
    setFixedSize(kClientWidth, kClientHeight);
    setAutoFillBackground(true);
    QPalette colors = palette();
    colors.setColor(QPalette::Window, toQColor(cl3DLight));
    setPalette(colors);
    createControls();

    OkColor = 0xF58E56;
    ErrorColor = 0x5A47E9;
    Linked = false;
    // The gauge and its caption start disabled; the caption gets a new text and is fitted again,
    // since its width depends on the text.
    c_write->setEnabled(false);
    l_write->setEnabled(false);
    l_write->setText(QStringLiteral("Progress"));
    fitLabelToText(l_write, QSize(61, 20));
    // main records the executable's path before this window is built; Timer1Timer writes its
    // result file into this folder.
    ExeDir = platform::executableDirectory();

    // Built after the controls and centred at its designed 377 by 65 size.
    msgForm_ = std::make_unique<TMsgForm>();
    msgForm_->centreOnScreen();

    // Without a primary screen the window keeps Qt's own position; on a 1920 by 1080 screen at the
    // origin it goes to (743, 432).
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        move(area.left() + centredPosition(area.width(), width()),
             area.top() + centredPosition(area.height(), height()));
    }
    setWindowTitle(QStringLiteral("Firmware update utility, load lumascan.dll"));
}

TMainForm::~TMainForm() {
    // The start work is stopped first, so no Timer1 tick runs while the window is taken apart.
    StopStartTimer();
    msgForm_.reset();
}

void TMainForm::setFileDialogs(std::shared_ptr<FileDialogs> dialogs) {
    fileDialogs_ = std::move(dialogs);
}

QPushButton* TMainForm::addButton(const char* name, const QString& caption, QRect geometry) {
    auto* button = new QPushButton(caption, this);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(geometry);
    button->setAutoDefault(false);
    return button;
}

QLabel* TMainForm::addLabel(const char* name, const QString& caption, QRect geometry) {
    auto* label = new QLabel(caption, this);
    label->setObjectName(QString::fromLatin1(name));
    // Only the corner is taken from the geometry; the size is the designed one or, where the text
    // needs more, its size hint.
    label->move(geometry.topLeft());
    fitLabelToText(label, geometry.size());
    return label;
}

void TMainForm::createControls() {
    b_firmware = addButton("b_firmware", QStringLiteral("Update Firmware"), {32, 32, 113, 25});
    b_firmware->setToolTip(QStringLiteral("Update Device's firmware"));
    b_link = addButton("b_link", QStringLiteral("Link Device"), {160, 32, 113, 25});
    b_link->setToolTip(QStringLiteral("Connect to Copy Device"));
    b_readfw = addButton("b_readfw", QStringLiteral("Read firmware"), {288, 32, 121, 25});
    b_quit = addButton("b_quit", QStringLiteral("Exit"), {305, 88, 81, 25});

    Label2 = addLabel("Label2", QStringLiteral("CRC Check Sum :"), {32, 16, 86, 13});
    // The checksum follows its caption 2 pixels after the caption's end, also when the caption
    // grew to its text.
    const int checksumLeft = std::max(120, Label2->x() + Label2->width() + 2);
    l_crc = addLabel("l_crc", QString(), {checksumLeft, 16, 0, 0});
    l_crc->adjustSize();
    l_write = addLabel("l_write", QStringLiteral("Writing..."), {17, 72, 61, 20});
    // The larger font comes after addLabel fitted the caption, so the label is fitted again for
    // it.
    l_write->setFont(windowFont(16));
    fitLabelToText(l_write, QSize(61, 20));

    c_write = new QProgressBar(this);
    c_write->setObjectName(QStringLiteral("c_write"));
    c_write->setGeometry(16, 93, 273, 17);
    c_write->setRange(0, 100);
    c_write->setValue(0);
    c_write->setTextVisible(false);
    QPalette gaugeColors = c_write->palette();
    gaugeColors.setColor(QPalette::Window, toQColor(clBlue));
    gaugeColors.setColor(QPalette::Highlight, toQColor(clBlue));
    c_write->setPalette(gaugeColors);

    // Panel 0 is 240 pixels wide for ShowStatus; panel 1 takes the rest of the 433-pixel bar, 193
    // pixels, for the device status.
    status_bar = new PanelStatusBar({240, 50}, this);
    status_bar->setObjectName(QStringLiteral("status_bar"));
    status_bar->setGeometry(0, 196, 433, 19);

    open_dlg.title = QStringLiteral("Open file");
    save_dlg.defaultExtension = QStringLiteral("*.bin");
    save_dlg.fileName = QStringLiteral("hxfw.bin");
    save_dlg.initialDirectory = QString::fromStdString(platform::platformPath("\\"));

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    // Timer1 runs from construction; a tick before the window is shown finds StartState 0, so
    // Timer1Timer only stops the timer, and FormShow later restarts it at 500 ms with StartState
    // 2.
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &TMainForm::Timer1Timer);
    Timer1->start();
    Timer2 = new QTimer(this);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    Timer2->setInterval(10);
    connect(Timer2, &QTimer::timeout, this, &TMainForm::Timer2Timer);

    b_writefw = addButton("b_writefw", QStringLiteral("Write firmware"), {288, 56, 121, 25});
    b_test_ready =
        addButton("b_test_ready", QStringLiteral("Test Unit Ready"), {144, 152, 113, 25});
    b_stop = addButton("b_stop", QStringLiteral("Stop"), {16, 152, 121, 25});
    b_inquiry = addButton("b_inquiry", QStringLiteral("Inquiry"), {264, 152, 113, 25});
    Label1 = addLabel("Label1", QStringLiteral("Test Count :"), {24, 224, 58, 13});
    e_count = new QLineEdit(this);
    e_count->setObjectName(QStringLiteral("e_count"));
    e_count->setGeometry(85, 221, 81, 21);
    // The diagnostic controls are placed and connected like the others but never made visible, so
    // they take no clicks or keys.
    for (QWidget* hidden : {static_cast<QWidget*>(b_writefw), static_cast<QWidget*>(b_test_ready),
                            static_cast<QWidget*>(b_stop), static_cast<QWidget*>(b_inquiry),
                            static_cast<QWidget*>(Label1), static_cast<QWidget*>(e_count)}) {
        hidden->setVisible(false);
    }

    connect(b_firmware, &QPushButton::clicked, this, &TMainForm::b_firmwareClick);
    connect(b_link, &QPushButton::clicked, this, &TMainForm::b_linkClick);
    connect(b_readfw, &QPushButton::clicked, this, &TMainForm::b_readfwClick);
    connect(b_quit, &QPushButton::clicked, this, &TMainForm::b_quitClick);
    connect(b_writefw, &QPushButton::clicked, this, &TMainForm::b_writefwClick);
    connect(b_test_ready, &QPushButton::clicked, this, &TMainForm::b_test_readyClick);
    connect(b_stop, &QPushButton::clicked, this, &TMainForm::b_stopClick);
    connect(b_inquiry, &QPushButton::clicked, this, &TMainForm::b_inquiryClick);

    // The visible buttons in tab order; the hidden controls follow and are skipped.
    QWidget::setTabOrder(b_link, b_quit);
    QWidget::setTabOrder(b_quit, b_firmware);
    QWidget::setTabOrder(b_firmware, b_readfw);
    QWidget::setTabOrder(b_readfw, b_writefw);
    QWidget::setTabOrder(b_writefw, b_stop);
    QWidget::setTabOrder(b_stop, b_test_ready);
    QWidget::setTabOrder(b_test_ready, b_inquiry);
    QWidget::setTabOrder(b_inquiry, e_count);
    b_link->setFocus();
}

void TMainForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A window restored from its minimised state is shown again by the window system; only
    // showing it from the program counts as the window being shown.
    if (!event->spontaneous()) {
        FormShow();
    }
}

void TMainForm::b_quitClick() {
    close();
}

void TMainForm::Timer2Timer() {}

void TMainForm::setDeviceStatus(bool connected) {
    status_bar->setPanelText(
        1, QStringLiteral("Device status : ") +
               (connected ? QStringLiteral("Connected") : QStringLiteral("Disconnect")));
}

TMainForm::OperationScope::OperationScope(TMainForm& form) : form_(form) {
    // Scopes nest and only the outermost installs the dropper: Timer1Timer takes the depth from 0
    // to 1 and installs it, and the LinkDevice call inside goes from 1 to 2 and leaves it.
    if (form_.operationDepth_++ == 0) {
        QCoreApplication::instance()->installEventFilter(&form_.inputDropper_);
    }
}

TMainForm::OperationScope::~OperationScope() {
    // Only the outermost scope, at depth 1 before its decrement, removes the dropper; the depth
    // stays above zero during processEvents, so a Timer1 tick delivered there returns at once.
    if (form_.operationDepth_ == 1) {
        // What the window system queued while the work blocked the window is delivered now,
        // while the dropper still stands, so that no click is carried out afterwards.
        QCoreApplication::processEvents();
        QCoreApplication::instance()->removeEventFilter(&form_.inputDropper_);
    }
    --form_.operationDepth_;
}

bool TMainForm::InputDropper::eventFilter(QObject* watched, QEvent* event) {
    // Only the input events listed here are candidates for dropping; every other event passes.
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
            break;
        default:
            return false;
    }
    // Eaten only when the target is a widget whose top-level window is the main form; other
    // objects, and widgets in other windows such as the message window, receive it.
    auto* widget = qobject_cast<QWidget*>(watched);
    return widget != nullptr && widget->window() == &form_;
}

}  // namespace mfp::tool
