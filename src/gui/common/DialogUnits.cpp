/*
 * Works out the pixel size of one unit once, from the font, and rounds each converted value to the
 * nearest pixel. rect and size convert positions and extents one by one through x and y.
 */
#include "DialogUnits.h"

#include <QFontMetricsF>
#include <cmath>

namespace krn::gui {

DialogUnits::DialogUnits(const QFont& font) {
    const QFontMetricsF metrics(font);
    // The average over the Latin letters, as the dialog manager measures a dialog font.
    const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // Example: 52 letters that take 312 px average 6 px each, which gives 1.5 px per horizontal
    // unit.
    m_unitX = metrics.horizontalAdvance(letters) / letters.size() / 4.0;
    m_unitY = metrics.height() / 8.0;
}

int DialogUnits::x(int units) const {
    return static_cast<int>(std::lround(units * m_unitX));
}

int DialogUnits::y(int units) const {
    return static_cast<int>(std::lround(units * m_unitY));
}

QRect DialogUnits::rect(int x0, int y0, int width, int height) const {
    return {x(x0), y(y0), x(width), y(height)};
}

QSize DialogUnits::size(int width, int height) const {
    return {x(width), y(height)};
}

} // namespace krn::gui
