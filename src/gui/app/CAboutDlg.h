#pragma once

#include <QDialog>

namespace krn::gui {

/// The "About KRN570Config" box: the application icon, the program's name and version, and its
/// year. Run it with exec(); OK, Escape and the close box close it. It holds no data.
class CAboutDlg : public QDialog {
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};

} // namespace krn::gui
