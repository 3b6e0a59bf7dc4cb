#pragma once

#include <utility>

namespace platform {

// Calls an event's handler, when assigned, through a copy: a handler that deletes the object
// that fired it also deletes the event it is stored in, and the copy lets it run to its end
// with its own captures intact.
template <typename Handler, typename... Args>
void FireEvent(const Handler& handler, Args&&... args) {
    if (!handler)
        return;
    const Handler running = handler;
    running(std::forward<Args>(args)...);
}

} // namespace platform
