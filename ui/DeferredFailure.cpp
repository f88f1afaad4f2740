/*
 * Posts a lambda to the application object; its copied exception_ptr keeps the exception alive
 * until then.
 */
#include "DeferredFailure.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace rowsifter::ui {

void rethrowLater(std::exception_ptr failure)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [failure] { std::rethrow_exception(failure); }, Qt::QueuedConnection);
}

} // namespace rowsifter::ui
