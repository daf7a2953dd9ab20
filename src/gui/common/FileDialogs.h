#pragma once

#include <QString>
#include <memory>

class QFileDialog;
class QWidget;

namespace krn::gui {

/// Asks the operator for a settings file name. An empty result means the operator cancelled.
/// Behind an interface so that the widget tests can answer in place of the operator.
class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    [[nodiscard]] virtual QString openFileName(QWidget* owner) = 0;
    /// `suggested` is the current path, or the base name for a document without a file.
    [[nodiscard]] virtual QString saveFileName(QWidget* owner, const QString& suggested) = 0;
    /// Where a trace of the line goes; `suggested` is a new dated file.
    [[nodiscard]] virtual QString traceFileName(QWidget* owner, const QString& suggested) = 0;
    /// Where the device's memory block goes; `suggested` is the whole path offered. Replacing
    /// a file asks first.
    [[nodiscard]] virtual QString dumpFileName(QWidget* owner, const QString& suggested) = 0;
};

/// Qt's file dialog with the filter "KRN570 Files (*.krn)"; ".krn" is added to a name typed
/// without an extension.
class QtFileDialogs final : public FileDialogs {
public:
    [[nodiscard]] QString openFileName(QWidget* owner) override;
    [[nodiscard]] QString saveFileName(QWidget* owner, const QString& suggested) override;
    /// Any file name, "Trace files (*.trace)" offered first.
    [[nodiscard]] QString traceFileName(QWidget* owner, const QString& suggested) override;
    /// "Memory blocks (*.dmp)" offered first; ".dmp" added to a name typed without one.
    [[nodiscard]] QString dumpFileName(QWidget* owner, const QString& suggested) override;
};

/// A file dialog owned by `owner` that fits the screen it opens on: at a high scale factor the
/// dialog's own size is larger than a small screen (1280x800 at twice the scale).
[[nodiscard]] std::unique_ptr<QFileDialog> fittedFileDialog(QWidget* owner, const QString& caption,
                                                           const QString& suggested,
                                                           const QString& filter);

/// The name with ".krn" added when it has no extension of its own.
[[nodiscard]] QString withDefaultExtension(const QString& path);
/// The name with `extension` (".dmp") added when it has none of its own.
[[nodiscard]] QString withDefaultExtension(const QString& path, const QString& extension);

} // namespace krn::gui
