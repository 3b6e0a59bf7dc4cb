/*
 * Small text helpers that work byte by byte and return new strings, keeping no state and leaving
 * their input untouched.
 */
#include "platform/rtl/StrUtils.h"

#include <charconv>

namespace platform {

std::string UpperCase(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return result;
}

std::string LowerCase(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return result;
}

std::string ExtractFileExt(std::string_view path) {
    const size_t separator = path.find_last_of("/\\");
    const size_t nameStart = separator == std::string_view::npos ? 0 : separator + 1;
    const size_t dot = path.rfind('.');
    // A dot before the last component belongs to a folder name. A dot that starts the name does
    // count, so "/x/.cfg" yields ".cfg".
    if (dot == std::string_view::npos || dot < nameStart)
        return {};
    return std::string(path.substr(dot));
}

std::string FloatToText(double value) {
    // The shortest form of a double needs at most 24 characters, as in "-2.2250738585072014e-308",
    // so the result always fits.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

} // namespace platform
