#pragma once

// The font measures of the formatted text control, shared by its layout and widget units.
#include "imaging/view/ietextc.h"

#include <QFontMetrics>
#include <QRawFont>

#include <algorithm>
#include <array>
#include <unordered_map>

namespace imaging {

// The measures and glyphs of one font, filled as characters are met.
struct TIETextControl::FontCache {
    explicit FontCache(const platform::TFont& F)
        : Key(F), Font(Bounded(F).ToQFont()), Metrics(Font), Raw(QRawFont::fromFont(Font)),
          Ascent(Metrics.ascent()), Descent(Metrics.descent()) {
        Width.fill(-1);
    }

    // Fonts are made at most kMaxFontPixels high: a record's height is outside data (a
    // pasted block, a stream) and a font of millions of pixels takes the machine down.
    static platform::TFont Bounded(platform::TFont F) {
        F.Height = std::clamp(F.Height, -kMaxFontPixels, kMaxFontPixels);
        return F;
    }
    static constexpr int32_t kMaxFontPixels = 4096;

    struct Glyph {
        int32_t Width;
        uint32_t Index; // 0: the font has none; drawn as text (which may fall back)
    };

    // Codes of 30 and below and 127 measure as a blank.
    Glyph Of(uint32_t Code) {
        if (Code <= 30 || Code == 127)
            Code = ' ';
        if (Code < Width.size()) {
            if (Width[Code] < 0)
                Measure(Code, Width[Code], Index[Code]);
            return {Width[Code], Index[Code]};
        }
        auto it = Other.find(Code);
        if (it == Other.end()) {
            Glyph g{};
            Measure(Code, g.Width, g.Index);
            it = Other.emplace(Code, g).first;
        }
        return it->second;
    }

    void Measure(uint32_t Code, int32_t& W, uint32_t& I) const {
        const char32_t c = char32_t(Code);
        const QString s = QString::fromUcs4(&c, 1);
        W = Metrics.horizontalAdvance(s);
        const QList<quint32> glyphs =
            Raw.isValid() ? Raw.glyphIndexesForString(s) : QList<quint32>{};
        I = glyphs.size() == 1 ? glyphs.front() : 0;
    }

    platform::TFont Key;
    QFont Font;
    QFontMetrics Metrics;
    QRawFont Raw;
    int32_t Ascent, Descent;
    std::array<int32_t, 256> Width;
    std::array<uint32_t, 256> Index{};
    std::unordered_map<uint32_t, Glyph> Other;
};

} // namespace imaging
