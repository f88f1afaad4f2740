/*
 * Hands each request to the replaceable presenter if one is set, otherwise to a real QMessageBox,
 * whose exec() runs a nested event loop until the box is closed.
 */
#include "MessageBox.h"

#include <QApplication>

namespace rowsifter::app {

namespace {

std::function<void(const MessageBoxRequest &)> &presenter()
{
    // Starts empty, which selects the real box.
    static std::function<void(const MessageBoxRequest &)> instance;
    return instance;
}

} // namespace

void showMessageBox(const MessageBoxRequest &request)
{
    if (presenter()) {
        presenter()(request);
        return;
    }
    QMessageBox box(request.icon, request.caption, request.text, request.button, QApplication::activeWindow());
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

void setMessageBoxPresenter(std::function<void(const MessageBoxRequest &)> replacement)
{
    presenter() = std::move(replacement);
}

} // namespace rowsifter::app
