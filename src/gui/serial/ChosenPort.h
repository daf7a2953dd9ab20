#pragma once

#include "app/Profile.h"

#include <QObject>
#include <QString>

namespace krn::gui {

/// The port and speed that the next connection uses: the form's one copy of them. The profile
/// mirrors it: a choice is stored the moment it is made, so that nothing (a New, an Open, a
/// second window) can bring back a port that the operator left. It is loaded from the profile
/// once, at the form's first initial update; a profile without a port gives no port at all, and
/// the next connection asks for one instead of guessing.
class ChosenPort : public QObject {
    Q_OBJECT
signals:
    /// The port or the speed changed.
    void changed();

public:
    using QObject::QObject;

    /// Loads the choice from the profile, the first time only; later calls keep the choice.
    void loadOnce();
    /// True once loaded: before that there is nothing that could be saved.
    [[nodiscard]] bool loaded() const { return m_loaded; }

    /// Takes the operator's choice and stores it in the profile at once.
    void choose(const PortPreferences& port);

    [[nodiscard]] const PortPreferences& preferences() const { return m_port; }
    /// False while no port was ever chosen.
    [[nodiscard]] bool hasPort() const { return !m_port.portName.isEmpty(); }
    /// "/dev/ttyUSB0 at 38400 bit/s", for the status bar and CONNECT's description; says that
    /// there is none when no port was chosen.
    [[nodiscard]] QString describe() const { return describe(m_port); }
    [[nodiscard]] static QString describe(const PortPreferences& port);

private:
    PortPreferences m_port;
    bool m_loaded = false;
};

} // namespace krn::gui
