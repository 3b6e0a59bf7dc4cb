/*
 * Converts font descriptions to Qt fonts and heights to point sizes. ToQFont builds a new QFont
 * from the fields at each call, with sans-serif as the last family to try.
 */
#include "platform/gui/Font.h"

#include "platform/rtl/Round.h"

#include <QFontDatabase>
#include <QStringList>
#include <algorithm>
#include <cstdlib>

namespace platform {
namespace {

constexpr int PixelsPerInch = 96;

// The script a character set asks for; Any for the sets that name none.
QFontDatabase::WritingSystem ScriptOf(uint8_t Charset) {
    switch (Charset) {
    case 161:
        return QFontDatabase::Greek;
    case 204:
        return QFontDatabase::Cyrillic;
    default:
        return QFontDatabase::Any;
    }
}

} // namespace

int TFont::Size() const {
    // The sign turns with the unit: height -11 is 8.25 points and gives 8, while a positive height
    // gives a negative size.
    return -MulDiv(Height, 72, PixelsPerInch);
}

void TFont::SetSize(int points) {
    // 8 points are 10.67 pixels, rounded to height -11.
    Height = -MulDiv(points, PixelsPerInch, 72);
}

QFont TFont::ToQFont() const {
    QFont font;
    const QString face = QString::fromStdString(Name);
    const QFontDatabase::WritingSystem script = ScriptOf(Charset);
    // A named face that lacks the wanted script is left out altogether, so that it cannot be
    // chosen for the letters it does have.
    if (script != QFontDatabase::Any && !QFontDatabase::writingSystems(face).contains(script))
        font.setFamilies(QStringList{QStringLiteral("sans-serif")});
    else
        font.setFamilies(QStringList{face, QStringLiteral("sans-serif")});
    font.setStyleHint(QFont::SansSerif);
    // Qt requires a pixel size above zero, so height 0 becomes 1.
    font.setPixelSize(std::max(1, std::abs(Height)));
    font.setBold(Style.Contains(fsBold));
    font.setItalic(Style.Contains(fsItalic));
    font.setUnderline(Style.Contains(fsUnderline));
    font.setStrikeOut(Style.Contains(fsStrikeOut));
    // Whole-pixel text: widths come out as the canvas places the glyphs.
    font.setHintingPreference(QFont::PreferFullHinting);
    font.setKerning(false);
    if (Quality == 3)
        font.setStyleStrategy(QFont::NoAntialias);
    else if (Quality >= 4 && Quality <= 6)
        font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

} // namespace platform
