/*
 * Fills the three callbacks with lambdas that capture nothing, so the returned value depends on no
 * other object's lifetime.
 */
#include "Desktop.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>

namespace rowsifter::ui {

Desktop Desktop::system()
{
    return {[](const QUrl &url) { QDesktopServices::openUrl(url); }, [] { QApplication::beep(); },
            [](const QString &caption, const QString &text) {
                QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Ok | QMessageBox::Cancel,
                                QApplication::activeWindow());
                box.setDefaultButton(QMessageBox::Ok);
                // Escape or closing the box counts as Cancel and gives false.
                return box.exec() == QMessageBox::Ok;
            }};
}

} // namespace rowsifter::ui
