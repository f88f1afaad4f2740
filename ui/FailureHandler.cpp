/*
 * Keeps one process-wide handler and passes failures to it, at once or from a queued call. While
 * no handler is set, a failure becomes a qWarning line.
 */
#include "FailureHandler.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QtGlobal>

namespace rowsifter::ui {

namespace {

// A function-local static is built on first use, so a handler can be set even during static
// initialisation.
std::function<void(std::exception_ptr)> &handler()
{
    static std::function<void(std::exception_ptr)> instance;
    return instance;
}

} // namespace

void setFailureHandler(std::function<void(std::exception_ptr)> replacement)
{
    handler() = std::move(replacement);
}

void handleFailure(std::exception_ptr failure)
{
    if (handler()) {
        handler()(failure);
        return;
    }
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &error) {
        qWarning("Unhandled failure: %s", error.what());
    } catch (...) {
        qWarning("Unhandled failure");
    }
}

void handleFailureLater(std::exception_ptr failure)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [failure] { handleFailure(failure); }, Qt::QueuedConnection);
}

} // namespace rowsifter::ui
