#pragma once

#include <QUrl>

#include <functional>

namespace rowsifter::ui {

// What the window asks of the desktop around it: a web page opened by the default handler,
// and the system beep. Tests replace them to see what was asked.
struct Desktop {
    std::function<void(const QUrl &)> openUrl;
    std::function<void()> beep;

    // The desktop's own: QDesktopServices::openUrl (its outcome is not examined) and
    // QApplication::beep.
    static Desktop system();
};

} // namespace rowsifter::ui
