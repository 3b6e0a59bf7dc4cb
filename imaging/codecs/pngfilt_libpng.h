#pragma once

#include <png.h>

#include <cstdint>
#include <string>
#include <string_view>

// What the PNG reader and writer share over libpng: the error and warning handlers (errors
// leave by png_longjmp to the caller's setjmp frame), and the Latin-1 of tEXt against the
// library's UTF-8 strings.
namespace imaging::png {

[[noreturn]] inline void OnError(png_structp Png, png_const_charp) {
    png_longjmp(Png, 1);
}

inline void OnWarning(png_structp, png_const_charp) {}

inline std::string Latin1ToUTF8(std::string_view Text) {
    std::string out;
    out.reserve(Text.size());
    for (const char c : Text) {
        const auto b = uint8_t(c);
        if (b < 0x80) {
            out.push_back(c);
        } else {
            out.push_back(char(0xC0 | b >> 6));
            out.push_back(char(0x80 | (b & 0x3F)));
        }
    }
    return out;
}

// Latin-1 of a UTF-8 text; False in Fits when a character has no Latin-1 form (it becomes
// '?') or the UTF-8 is damaged.
inline std::string UTF8ToLatin1(std::string_view Text, bool& Fits) {
    std::string out;
    Fits = true;
    for (size_t i = 0; i < Text.size(); ++i) {
        const auto b = uint8_t(Text[i]);
        if (b < 0x80) {
            out.push_back(char(b));
        } else if ((b & 0xFE) == 0xC2 && i + 1 < Text.size() &&
                   (uint8_t(Text[i + 1]) & 0xC0) == 0x80) {
            out.push_back(char((b & 0x03) << 6 | (uint8_t(Text[++i]) & 0x3F)));
        } else {
            Fits = false;
            out.push_back('?');
            while (i + 1 < Text.size() && (uint8_t(Text[i + 1]) & 0xC0) == 0x80)
                ++i;
        }
    }
    return out;
}

} // namespace imaging::png
