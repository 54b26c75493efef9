// The main window's status bar: side-by-side panels with one font colour, and the simple-mode
// text that a bar in panel mode keeps without showing it.
#pragma once

#include <QColor>
#include <QLabel>
#include <QString>
#include <QWidget>
#include <vector>

namespace mfp::tool {

class PanelStatusBar final : public QWidget {
    Q_OBJECT

public:
    // One panel per width, left to right. The last panel reaches the right edge of the bar, as
    // the last part of a status bar does, so its text is not cut at its declared width.
    explicit PanelStatusBar(std::vector<int> panelWidths, QWidget* parent = nullptr);

    int panelCount() const { return static_cast<int>(panels_.size()); }
    int panelWidth(int index) const { return widths_.at(static_cast<std::size_t>(index)); }
    QString panelText(int index) const;
    void setPanelText(int index, const QString& text);
    QLabel* panel(int index) const { return panels_.at(static_cast<std::size_t>(index)); }

    // The font colour of every panel.
    QColor fontColor() const;
    void setFontColor(const QColor& color);

    // The simple-mode text: kept, but not shown, as the bar always shows its panels.
    QString simpleText() const { return simpleText_; }
    void setSimpleText(const QString& text) { simpleText_ = text; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placePanels();

    std::vector<int> widths_;
    std::vector<QLabel*> panels_;
    QString simpleText_;
};

}  // namespace mfp::tool
