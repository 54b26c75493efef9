// Small services the tool's windows share: colour values, the screen cursor, the window font
// and painting while a blocking operation runs.
#pragma once

#include <QColor>
#include <QFont>
#include <cstdint>

class QWidget;

namespace mfp::tool {

// A colour value as the window stores it: 0x00BBGGRR (red in the low byte).
using TColor = std::uint32_t;

inline constexpr TColor clBlue = 0xFF0000;
// The light edge of 3-D elements (227, 227, 227).
inline constexpr TColor cl3DLight = 0xE3E3E3;

QColor toQColor(TColor color);

// The window's font family at a pixel height; the family falls back to what the system has.
QFont windowFont(int pixelHeight);

// The whole screen's cursor: hourglass while the tool works, the normal arrow otherwise. Each
// call replaces the previous choice (no stack to unwind).
void showHourglassCursor();
void showArrowCursor();

// Paints the widget now, while the caller keeps the user-interface thread busy. Pending window
// system events are handled first (user input excepted), so a window just shown is mapped and
// can be painted on a real display.
void paintNow(QWidget* widget);

}  // namespace mfp::tool
