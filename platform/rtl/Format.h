#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace platform {

// One argument of Format, captured by kind so that the pattern decides how it is written.
class FormatArg {
public:
    enum class Kind { Signed, Unsigned, Float, Text, Pointer };

    template <std::signed_integral T>
    FormatArg(T value) : fKind(Kind::Signed), fSigned(value), fBytes(sizeof(T)) {}
    template <std::unsigned_integral T>
    FormatArg(T value) : fKind(Kind::Unsigned), fUnsigned(value) {}
    FormatArg(bool value) = delete;
    FormatArg(double value) : fKind(Kind::Float), fFloat(value) {}
    FormatArg(const char* value) : fKind(Kind::Text), fText(value ? value : "") {}
    FormatArg(const std::string& value) : fKind(Kind::Text), fText(value) {}
    FormatArg(std::string_view value) : fKind(Kind::Text), fText(value) {}
    FormatArg(const void* value) : fKind(Kind::Pointer), fPointer(value) {}

    Kind GetKind() const { return fKind; }
    int64_t Signed() const { return fSigned; }
    uint64_t Unsigned() const { return fUnsigned; }
    double Float() const { return fFloat; }
    std::string_view Text() const { return fText; }
    const void* Pointer() const { return fPointer; }
    // The size of the integer given, so that hex of a negative value shows its own width.
    size_t Bytes() const { return fBytes; }

private:
    Kind fKind;
    int64_t fSigned = 0;
    uint64_t fUnsigned = 0;
    double fFloat = 0;
    std::string_view fText;
    const void* fPointer = nullptr;
    size_t fBytes = 8;
};

// Writes args into pattern with the C printf semantics of the conversions the system uses:
// %d/%i/%u for integers of any width, %x/%X/%o, %c, %s, %f/%e/%g (always with "."), %p and %%,
// with flags, width and precision ("%.2d", "%.8X", "%-10s", "%5.1f"). A missing argument or
// one that does not fit its conversion raises platform::Exception.
std::string FormatArgs(std::string_view pattern, std::span<const FormatArg> args);

template <typename... Args> std::string Format(std::string_view pattern, const Args&... args) {
    const std::array<FormatArg, sizeof...(Args)> captured{FormatArg(args)...};
    return FormatArgs(pattern, captured);
}

} // namespace platform
