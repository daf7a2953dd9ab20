#pragma once

#include <QFont>
#include <QRect>
#include <QSize>

namespace krn::gui {

/// Converts the layout's dialog units into pixels for a dialog font: one horizontal unit is a
/// quarter of the font's average character width, one vertical unit an eighth of its height.
class DialogUnits {
public:
    explicit DialogUnits(const QFont& font);

    [[nodiscard]] int x(int units) const;
    [[nodiscard]] int y(int units) const;
    [[nodiscard]] QRect rect(int x, int y, int width, int height) const;
    [[nodiscard]] QSize size(int width, int height) const;

private:
    double m_unitX = 1.5;
    double m_unitY = 1.625;
};

} // namespace krn::gui
