// Text, font and version helpers of the controls.
#include "controls/RzCommon.h"

#include <QFontDatabase>
#include <QFontInfo>

namespace controls {

// Answers the horizontal part alone, to be combined by OR with flags such as the one from
// WordWrapTextFlag.
uint32_t AlignmentTextFlag(TAlignment alignment) {
    switch (alignment) {
    case taRightJustify:
        return platform::DT_RIGHT;
    case taCenter:
        return platform::DT_CENTER;
    case taLeftJustify:
        break;
    }
    return platform::DT_LEFT;
}

uint32_t WordWrapTextFlag(bool wordWrap) {
    return wordWrap ? platform::DT_WORDBREAK : 0;
}

platform::TFont CreateRotatedFont(const platform::TFont& font, int angle) {
    platform::TFont rotated = font;
    // Orientation is in tenths of a degree, as in a Win32 LOGFONT, so an angle of 45 is stored as
    // 450. The caller's font is left alone.
    rotated.Orientation = angle * 10;
    return rotated;
}

// QFontInfo reports the font Qt really uses, so for a family that is not installed the answer is
// about its substitute.
bool FontIsTrueType(const platform::TFont& font) {
    // Scalable outline fonts are what TrueType meant: a bitmap font is the exception.
    return QFontDatabase::isSmoothlyScalable(QFontInfo(font.ToQFont()).family());
}

bool CharInCharSet(unsigned char c, const std::array<uint8_t, 32>& charSet) {
    // The set is 256 bits, one per character, lowest bit first: 'A' (65) is bit 1 of byte 8. The
    // unsigned parameter keeps the index within 0 to 31.
    return (charSet[c / 8] & (1u << (c % 8))) != 0;
}

std::string StripAccelerators(const std::string& text) {
    std::string result;
    result.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const bool last = i + 1 == text.size();
        // An ampersand that marks the next character is dropped, so "&File" becomes "File". The
        // first of a pair is kept and the second dropped: "A&&B" becomes "A&B". A lone one at the
        // end marks nothing and stays.
        if (text[i] == '&' && !last && text[i + 1] != '&')
            continue;
        result += text[i];
    }
    return result;
}

int DrawTextInRect(TCanvas& canvas, const std::string& text, TRect& rect, uint32_t flags) {
    return canvas.DrawText(text, rect, flags);
}

void NotifyDesignerModified(QWidget*) {}

// One shared record, created on first use and handed out by reference, so a caller can change the
// version that both tests below go by.
TWindowsVersion& ReportedWindowsVersion() {
    static TWindowsVersion version;
    return version;
}

// An exact match: version 5.1 on platform 2 answers true for code 5 and for no other. Platform 1
// is the 9x line and 2 the NT line, as in Win32. An unknown code is false.
bool IsWindowsVersion(int code) {
    const TWindowsVersion& v = ReportedWindowsVersion();
    const bool nt = v.Platform == 2;
    const bool w9x = v.Platform == 1;
    switch (code) {
    case 0:
        return w9x && v.Major <= 4 && v.Minor == 0;
    case 1:
        return nt && v.Major <= 4;
    case 2:
        return w9x && v.Major <= 4 && v.Minor == 10;
    case 3:
        return w9x && v.Major <= 4 && v.Minor == 90;
    case 4:
        return nt && v.Major == 5 && v.Minor == 0;
    case 5:
        return nt && v.Major == 5 && v.Minor == 1;
    case 6:
        return nt && v.Major == 5 && v.Minor == 2;
    case 7:
        return nt && v.Major == 6 && v.Minor == 0;
    default:
        return false;
    }
}

// Codes 0, 2 and 3 accept either platform, the rest need NT. Version 5.1 on NT satisfies codes 0
// to 5 but not 6 or 7.
bool IsWindowsVersionAtLeast(int code) {
    const TWindowsVersion& v = ReportedWindowsVersion();
    const bool nt = v.Platform == 2;
    const bool any = v.Platform == 1 || nt;
    switch (code) {
    case 0:
        return any && v.Major >= 4;
    case 1:
        return nt && v.Major >= 4;
    case 2:
        return any && ((v.Major == 4 && v.Minor >= 10) || v.Major >= 5);
    case 3:
        // The separate test on the major number is needed because minor numbers start again: 5.0
        // is later than 4.90 although its minor is smaller.
        return any && ((v.Major >= 4 && v.Minor >= 90) || v.Major >= 5);
    case 4:
        return nt && v.Major >= 5;
    case 5:
        return nt && ((v.Major == 5 && v.Minor >= 1) || v.Major >= 6);
    case 6:
        return nt && ((v.Major >= 5 && v.Minor >= 2) || v.Major >= 6);
    case 7:
        return nt && v.Major >= 6;
    default:
        return false;
    }
}

} // namespace controls
