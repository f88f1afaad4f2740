#pragma once

#include <QUrl>

#include <functional>

namespace rowsifter::ui {

// What the window asks of the desktop around it: a web page opened by the default handler,
// the system beep, and a confirmation. Tests replace them to see what was asked.
struct Desktop {
    std::function<void(const QUrl &)> openUrl;
    std::function<void()> beep;
    // A modal box with the caption, the text and the buttons OK and Cancel; true for OK.
    std::function<bool(const QString &caption, const QString &text)> confirm;

    // The desktop's own: QDesktopServices::openUrl (its outcome is not examined),
    // QApplication::beep and a QMessageBox.
    static Desktop system();
};

} // namespace rowsifter::ui
