#pragma once

#include <stdexcept>
#include <string>

namespace platform {

// The root of every exception the system raises: a message text and nothing else.
class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
    std::string Message() const { return what(); }
};

} // namespace platform
