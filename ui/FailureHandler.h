#pragma once

#include <exception>
#include <functional>
#include <utility>

namespace rowsifter::ui {

// Where the window hands the failures that its handlers do not handle themselves. The
// application points it at its default error box at start; tests may point it elsewhere.
// Handlers catch their failures and pass them here, so no exception unwinds through Qt.
// UI thread only.
void setFailureHandler(std::function<void(std::exception_ptr)> handler);
void handleFailure(std::exception_ptr failure);

// The same, from inside Qt's own call chains (a view asking its model for rows): the failure
// is handed over from a queued call, once Qt's work at hand is done.
void handleFailureLater(std::exception_ptr failure);

// Wraps a handler so that a failure escaping it goes to handleFailure.
template <typename Handler>
auto guarded(Handler handler)
{
    return [handler = std::move(handler)](auto &&...) mutable {
        try {
            handler();
        } catch (...) {
            handleFailure(std::current_exception());
        }
    };
}

} // namespace rowsifter::ui
