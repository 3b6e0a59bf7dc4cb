#pragma once

// The edge between Qt and the program's handlers: an exception never unwinds through Qt. Every
// handler the program connects to a Qt signal is wrapped by Guarded, which catches what the
// handler raises and shows its message as the windows do (HandleException: a message box with
// the text, the application's name as caption and the error icon). GUI thread.

#include "platform/gui/Dialogs.h"

#include <concepts>
#include <exception>
#include <utility>

namespace platform {

// Shows what reached a handler's edge: a std::exception's text, or a fixed text for anything
// else.
void HandleCurrentException(std::exception_ptr raised);

// handler, callable with the arguments it takes of the signal's (Qt passes fewer when the
// handler takes fewer); nothing it raises leaves the call.
template <typename Handler> auto Guarded(Handler handler) {
    return [handler = std::move(handler)]<typename... Args>(
               Args && ... args) -> void requires std::invocable<Handler&, Args...> {
        try {
            handler(std::forward<Args>(args)...);
        } catch (...) {
            HandleCurrentException(std::current_exception());
        }
    };
}

} // namespace platform
