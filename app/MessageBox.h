#pragma once

#include <QMessageBox>
#include <QString>

#include <functional>

namespace rowsifter::app {

struct MessageBoxRequest {
    QString caption;
    QString text;
    QMessageBox::Icon icon = QMessageBox::Critical;
    QMessageBox::StandardButton button = QMessageBox::Ok;
};

// Shows a modal message box over the active window and returns when it is closed. Tests
// replace the presenter to read what would be shown; an empty function restores the real box.
void showMessageBox(const MessageBoxRequest &request);
void setMessageBoxPresenter(std::function<void(const MessageBoxRequest &)> presenter);

} // namespace rowsifter::app
