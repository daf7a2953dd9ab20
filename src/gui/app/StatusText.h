#pragma once

#include <QLabel>
#include <QString>

namespace krn::gui {

/// A part of the status bar that is never cut: a text too long for its room loses its end (or
/// its middle) on the screen, and keeps the whole text as its tool tip and as the description
/// that a screen reader reads. Its accessible name says what the part is ("Status", "Port").
/// The room it gets never widens the fixed-size window: the text does not size the part.
class StatusText : public QLabel {
    Q_OBJECT
signals:
    /// `text` went out to screen readers as an alert.
    void announced(const QString& text);

public:
    StatusText(const QString& objectName, const QString& accessibleName, Qt::TextElideMode elide,
               QWidget* parent = nullptr);

    /// Shows `text`. With `announce`, a screen reader is told at once, as an alert: an outcome
    /// that the operator must hear even with the focus elsewhere.
    void showText(const QString& text, bool announce = false);
    /// The whole text, however much of it shows.
    [[nodiscard]] const QString& fullText() const { return m_text; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void elide();

    QString m_text;
    Qt::TextElideMode m_elide;
};

} // namespace krn::gui
