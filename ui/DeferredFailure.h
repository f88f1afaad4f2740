#pragma once

#include <exception>

namespace rowsifter::ui {

// Hands a failure that was caught inside Qt's own call chain (a model fetching rows for a view)
// to the application's default error box: it is thrown again from a queued call, where it
// escapes an event handler like any other failure, instead of unwinding through Qt.
void rethrowLater(std::exception_ptr failure);

} // namespace rowsifter::ui
