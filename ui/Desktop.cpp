#include "Desktop.h"

#include <QApplication>
#include <QDesktopServices>

namespace rowsifter::ui {

Desktop Desktop::system()
{
    return {[](const QUrl &url) { QDesktopServices::openUrl(url); }, [] { QApplication::beep(); }};
}

} // namespace rowsifter::ui
