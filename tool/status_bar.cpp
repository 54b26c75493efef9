// The panel status bar: sunken panels placed edge to edge.
#include "tool/status_bar.h"

#include <QPalette>
#include <algorithm>
#include <utility>

namespace mfp::tool {

PanelStatusBar::PanelStatusBar(std::vector<int> panelWidths, QWidget* parent)
    : QWidget(parent), widths_(std::move(panelWidths)) {
    // One sunken, left-aligned label is made per designed width; an empty width list gives a bar
    // without panels.
    for (std::size_t i = 0; i < widths_.size(); ++i) {
        auto* label = new QLabel(this);
        label->setObjectName(QStringLiteral("panel%1").arg(i));
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        label->setIndent(2);
        panels_.push_back(label);
    }
    placePanels();
}

QString PanelStatusBar::panelText(int index) const {
    return panel(index)->text();
}

void PanelStatusBar::setPanelText(int index, const QString& text) {
    panel(index)->setText(text);
}

QColor PanelStatusBar::fontColor() const {
    return palette().color(QPalette::WindowText);
}

void PanelStatusBar::setFontColor(const QColor& color) {
    QPalette colors = palette();
    colors.setColor(QPalette::WindowText, color);
    setPalette(colors);  // the panels inherit it
}

void PanelStatusBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placePanels();
}

void PanelStatusBar::placePanels() {
    int left = 0;
    for (std::size_t i = 0; i < panels_.size(); ++i) {
        const bool last = i + 1 == panels_.size();
        // Only the last panel stretches, to the rest of the bar but never below its designed
        // width: a 433-wide bar with widths 240 and 50 gives it 193, a 200-wide bar gives it 50.
        const int width = last ? std::max(widths_[i], this->width() - left) : widths_[i];
        panels_[i]->setGeometry(left, 0, width, height());
        // The next panel starts after the designed width, not the stretched one; only the last
        // panel can differ, so this changes no placement.
        left += widths_[i];
    }
}

}  // namespace mfp::tool
