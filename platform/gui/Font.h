#pragma once

#include "platform/gui/Color.h"
#include "platform/rtl/Set.h"

#include <QFont>
#include <cstdint>
#include <string>

namespace platform {

enum TFontStyle : uint8_t { fsBold, fsItalic, fsUnderline, fsStrikeOut };
using TFontStyles = Set<TFontStyle>;

// A font as the system describes one: face name, height in pixels, style, colour and the
// escapement (rotation) of its text. Height follows the usual sign rule: negative is the
// character height without internal leading, positive the cell height; Size is the same
// measure in points at 96 pixels per inch (8 points = height -11). Names the machine does
// not have (Verdana, Arial, MS Sans Serif) fall back to the platform's sans-serif font.
// A value type: canvases and controls copy it.
class TFont {
public:
    std::string Name = "MS Sans Serif";
    int Height = -11;
    TFontStyles Style;
    TColor Color = clWindowText;
    // Escapement in tenths of a degree, counter-clockwise (900 reads upward).
    int Orientation = 0;
    // The output quality byte of the system's font record: 3 draws without antialiasing, 4 to
    // 6 (antialiased, ClearType, ClearType natural) with it (grayscale on an image), any other
    // value leaves the choice to the platform.
    uint8_t Quality = 0;
    // The character set byte of the system's font record. A set of a script (Greek 161,
    // Russian 204) makes a face without that script give way to the platform's sans-serif
    // font, as the system's font mapper chooses by character set; any other value (1, the
    // default set) leaves the face as named.
    uint8_t Charset = 1;

    int Size() const;
    void SetSize(int points);

    // The Qt font for this description (colour and escapement are the canvas's business).
    QFont ToQFont() const;

    friend bool operator==(const TFont&, const TFont&) = default;
};

} // namespace platform
