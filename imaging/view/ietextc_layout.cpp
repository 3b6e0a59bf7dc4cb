// Laying out and drawing the formatted text: lines broken at blanks inside the margins,
// aligned per paragraph, each character placed by its own font's advance.
#include "imaging/view/ietextc.h"
#include "imaging/view/ietextc_fonts.h"

#include "platform/rtl/Round.h"

#include <QGlyphRun>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>

namespace imaging {

void TIETextControl::InvalidateFontCaches() const {
    fFontCaches.clear();
    fSingleCache.reset();
}

TIETextControl::FontCache& TIETextControl::CacheOf(int32_t FormatIndex) const {
    if (fSingleFormat) {
        if (!fSingleCache || !(fSingleCache->Key == Font))
            fSingleCache = std::make_unique<FontCache>(Font);
        return *fSingleCache;
    }
    return *fFontCaches[size_t(FormatIndex)];
}

void TIETextControl::MarkStale(int32_t From) {
    const size_t size = fText.size() + 1;
    fX.resize(size, -1);
    fY.resize(size, -1);
    fW.resize(size, 0);
    fH.resize(size, 0);
    for (size_t i = size_t(std::max(0, From)); i < size; ++i)
        fX[i] = fY[i] = -1;
    fLaidOut = false;
}

void TIETextControl::Update() {
    MarkStale(0);
    update();
}

platform::TPoint TIETextControl::CharPos(int32_t Index) const {
    if (Index < 0 || size_t(Index) >= fX.size())
        return {-1, -1};
    return {fX[size_t(Index)], fY[size_t(Index)]};
}

int32_t TIETextControl::CharWidth(int32_t Index) const {
    return Index < 0 || size_t(Index) >= fW.size() ? 0 : fW[size_t(Index)];
}

namespace {

bool IsBlank(uint32_t Code) {
    return Code <= 32;
}

// The text area of a Width x Height box: its origin and size.
struct TextArea {
    int32_t X, Y, Width, Height;
};

// Percent of Side in whole pixels, truncated; margins far beyond the box stop at a bound that
// keeps the sums below exact (an empty side with an infinite sum of margins gives none).
int64_t ShareOf(int32_t Side, double Percent) {
    constexpr double kBound = 1e12;
    const double share = Side * Percent / 100;
    return std::isnan(share) ? 0 : int64_t(std::clamp(share, -kBound, kBound));
}

int32_t Saturated(int64_t Value) {
    return int32_t(std::clamp<int64_t>(Value, INT32_MIN, INT32_MAX));
}

// V rounded to whole pixels (halves away from zero), bounded far beyond the int range so sums
// of a few stay exact before they are saturated (NaN gives 0). Positions in boxes far beyond
// any canvas so stay at the edge of the range, never wrap around.
int64_t RoundBounded(double V) {
    return std::isnan(V) ? 0 : std::llround(std::clamp(V, -1e15, 1e15));
}

TextArea AreaOf(int32_t Width, int32_t Height, double L, double T, double R, double B) {
    return {Saturated(ShareOf(Width, L) + 1), Saturated(ShareOf(Height, T) + 1),
            Saturated(Width - ShareOf(Width, L + R) - 2),
            Saturated(Height - ShareOf(Height, T + B) - 2)};
}

} // namespace

// Lays the text out in unzoomed pixels relative to the box, then stores the positions as
// canvas pixels: Left + position x zoom.
bool TIETextControl::LayOut(int32_t Left, int32_t Top, int32_t Width, int32_t Height) {
    MarkStale(0);
    fLines.clear();
    if (!fSingleFormat) {
        // Caches stay valid while their record's font stays; records only ever get appended.
        fFontCaches.resize(fFormats.size());
        for (size_t k = 0; k < fFormats.size(); ++k) {
            const platform::TFont font = IECharFormatFont(fFormats[k]);
            if (!fFontCaches[k] || !(fFontCaches[k]->Key == font))
                fFontCaches[k] = std::make_unique<FontCache>(font);
        }
    }
    const TextArea area = AreaOf(Width, Height, MarginLeft, MarginTop, MarginRight, MarginBottom);
    const int32_t length = TextLength();
    const std::string_view text = fText;
    std::vector<int32_t> advance(size_t(length) + 1, 0); // x of each byte within its line

    // A character's measures: its width, and its height and ascent inside its line.
    auto metricsOf = [this](const FontCache& cache, int32_t& H, int32_t& A, int32_t& D) {
        if (FixedLineHeight > 0) {
            // A fixed height keeps the font's baseline inside it.
            H = FixedLineHeight;
            A = std::min(cache.Ascent, FixedLineHeight);
            D = H - A;
        } else {
            A = cache.Ascent;
            D = cache.Descent;
            H = A + D;
        }
    };
    FontCache currentCache(fSingleFormat ? Font : IECharFormatFont(CurrentFormat));

    int32_t top = area.Y;
    int32_t i = 0;
    while (true) {
        const int32_t start = i;
        int32_t x = 0, lastBlankEnd = -1;
        int32_t lineH = 0, lineA = 0, lineD = 0;
        while (i < length) {
            const uint32_t code = IETextCharCode(text, i);
            const int32_t n = IETextCharLength(text, i);
            FontCache& cache = CacheOf(fIndices[size_t(i)]);
            const int32_t w = cache.Of(code).Width;
            // A line takes at least one character, however narrow the area.
            if (code != '\n' && i > start && x + w + 2 >= area.Width) {
                if (lastBlankEnd > start)
                    i = lastBlankEnd;
                break;
            }
            for (int32_t k = 0; k < n; ++k) {
                advance[size_t(i + k)] = x;
                fW[size_t(i + k)] = w;
            }
            x += w;
            i += n;
            if (code == '\n')
                break;
            if (code == ' ')
                lastBlankEnd = i;
        }
        const int32_t end = i;
        // The line's height from its characters, or from the typing format when it has none
        // (empty text, the line after a final line feed).
        if (end == start) {
            metricsOf(currentCache, lineH, lineA, lineD);
        } else {
            for (int32_t k = start; k < end; k += IETextCharLength(text, k)) {
                int32_t h, a, d;
                metricsOf(CacheOf(fIndices[size_t(k)]), h, a, d);
                lineH = std::max(lineH, h);
                lineA = std::max(lineA, a);
                lineD = std::max(lineD, d);
            }
            lineH = std::max(lineH, lineA + lineD);
        }

        // Alignment: the line's last character's, the typing format's for an empty line.
        uint8_t align = TextAlign;
        if (!fSingleFormat)
            align = end > start ? fFormats[size_t(fIndices[size_t(end - 1)])].Alignment
                                : CurrentFormat.Alignment;
        int32_t rightEnd = 0; // x + width of the last character that is no blank
        for (int32_t k = start; k < end; k += IETextCharLength(text, k))
            if (!IsBlank(IETextCharCode(text, k)))
                rightEnd = advance[size_t(k)] + fW[size_t(k)];
        const bool paragraphEnd = end >= length || text[size_t(end - 1)] == '\n';
        Line line{start, end, top, lineH, lineA, 0, 1.0};
        const int64_t spare = int64_t(area.Width) - rightEnd - 1;
        if (align == ietaRight)
            line.Offset = Saturated(spare);
        else if (align == ietaCenter)
            line.Offset = Saturated(spare / 2);
        else if (align == ietaJustify && !paragraphEnd && rightEnd > 0)
            line.Stretch = double(area.Width) / double(rightEnd + 1);

        for (int32_t k = start; k <= end && k <= length; ++k) {
            if (k == end && end < length)
                break; // the next line's first character
            const int64_t atX = int64_t(area.X) + line.Offset +
                                (k == end ? x : RoundBounded(advance[size_t(k)] * line.Stretch));
            fX[size_t(k)] = Saturated(Left + RoundBounded(double(atX) * Zoom));
            fY[size_t(k)] = Saturated(Top + RoundBounded(top * Zoom));
            fH[size_t(k)] = Saturated(RoundBounded(lineH * Zoom));
        }
        fLines.push_back(line);
        top = Saturated(int64_t(top) + lineH + LineSpacing);
        if (i >= length) {
            // A text that ends with a line feed (or is empty) has one more, empty, line.
            if (length > 0 && text[size_t(length - 1)] == '\n' && end > start)
                continue;
            break;
        }
    }
    // Widths in canvas pixels.
    for (size_t k = 0; k < size_t(length); ++k)
        fW[k] = Saturated(RoundBounded(fW[k] * Zoom));
    fLayoutArea = {area.X, area.Y, Saturated(int64_t(area.X) + area.Width),
                   Saturated(int64_t(area.Y) + area.Height)};
    fLaidOut = true;
    PlaceCaret();

    // With auto-height a shown control grows at once to hold every line (the caret's
    // included); the resize lays the text out again.
    const Line& last = fLines.back();
    const int64_t needed = int64_t(last.Top) + last.Height - area.Y;
    const double fraction = 1.0 - (MarginTop + MarginBottom) / 100.0;
    if (!AutoHeight || !isVisible() || !parentWidget() || needed <= area.Height || fraction <= 0)
        return true;
    int32_t h = std::max(Height, Saturated(RoundBounded(std::ceil((needed + 2) / fraction))));
    while (h < INT32_MAX &&
           AreaOf(Width, h, MarginLeft, MarginTop, MarginRight, MarginBottom).Height < needed)
        ++h;
    return !GrowTo(h);
}

void TIETextControl::PlaceCaret() {
    if (!fLaidOut)
        return;
    const size_t at = size_t(std::clamp(fCaret, 0, TextLength()));
    fCaretPos = {fX[at], fY[at]};
    fCaretHeight = fH[at];
}

bool TIETextControl::GrowTo(int32_t UnzoomedHeight) {
    const int32_t h = int32_t(std::lround(UnzoomedHeight * Zoom));
    if (h <= height())
        return false;
    resize(width(), h);
    return true;
}

void TIETextControl::EnsureLayout() {
    if (!fLaidOut)
        LayOut(0, 0, int32_t(width() / Zoom), int32_t(height() / Zoom));
}

int32_t TIETextControl::LineOf(int32_t Index) const {
    for (size_t k = 0; k < fLines.size(); ++k)
        if (Index < fLines[k].End || (k + 1 == fLines.size()))
            return int32_t(k);
    return 0;
}

namespace {

Qt::BrushStyle QtBrushStyle(uint8_t Style) {
    constexpr std::array<Qt::BrushStyle, 8> kStyles{
        Qt::SolidPattern, Qt::NoBrush,      Qt::HorPattern,   Qt::VerPattern,
        Qt::FDiagPattern, Qt::BDiagPattern, Qt::CrossPattern, Qt::DiagCrossPattern};
    return Style < kStyles.size() ? kStyles[Style] : Qt::SolidPattern;
}

QColor QtColor(platform::TColor Color) {
    const platform::TColor rgb = platform::ColorToRGB(Color);
    return QColor(int(rgb & 0xFF), int((rgb >> 8) & 0xFF), int((rgb >> 16) & 0xFF));
}

} // namespace

void TIETextControl::Draw(TIECanvas& Canvas, int32_t Left, int32_t Top, int32_t Width,
                          int32_t Height) {
    const platform::TColor canvasText = Canvas.Font().Color;
    const platform::TColor canvasBack = Canvas.Canvas().Brush().Color;
    const uint8_t canvasBackStyle = uint8_t(Canvas.Canvas().Brush().Style);

    Canvas.Pen().SetWidth(1);
    Canvas.Pen().SetStyle(FramePen.Style);
    Canvas.Pen().SetColor(AlphaPass ? Font.Color : FramePen.Color);
    Canvas.Pen().SetMode(platform::pmCopy);
    Canvas.Brush().SetColor(FrameBrush.Color);
    Canvas.Brush().SetStyle(FrameBrush.Style);
    // The frame, its sides far beyond the canvas moved to just outside it: the canvas walks
    // every pixel of an outline, seen or not.
    const platform::TRect paintable = Canvas.Canvas().ClipRect();
    const auto frameX = [&](int64_t X) {
        return int32_t(std::clamp<int64_t>(X, paintable.Left - 2, paintable.Right + 2));
    };
    const auto frameY = [&](int64_t Y) {
        return int32_t(std::clamp<int64_t>(Y, paintable.Top - 2, paintable.Bottom + 2));
    };
    Canvas.RectangleXY(frameX(Left), frameY(Top), frameX(Left + RoundBounded(Width * Zoom)),
                       frameY(Top + RoundBounded(Height * Zoom)));

    QPainter* painter = Canvas.Canvas().BorrowPainter();
    if (!painter)
        return;
    const std::string_view text = fText;
    const int32_t areaBottom = fLayoutArea.Bottom;
    std::vector<quint32> glyphs;
    std::vector<QPointF> positions;

    for (const Line& line : fLines) {
        if (int64_t(line.Top) + line.Height > areaBottom)
            break; // this line and those below do not fit
        const double baseline = Top + (line.Top + line.Ascent) * Zoom;
        int32_t k = line.Start;
        while (k < line.End) {
            // A run: characters of one format and one selection state.
            const int32_t format = fIndices[size_t(k)];
            const bool selected = k >= fSelStart && k < fSelEnd;
            int32_t runEnd = k;
            while (runEnd < line.End && fIndices[size_t(runEnd)] == format &&
                   (runEnd >= fSelStart && runEnd < fSelEnd) == selected)
                runEnd += IETextCharLength(text, runEnd);

            FontCache& cache = CacheOf(format);
            const TIECharFormat* f = fSingleFormat ? nullptr : &fFormats[size_t(format)];
            QColor fore, back;
            uint8_t backStyle;
            if (AlphaPass) {
                fore = QtColor(canvasText);
                back = QtColor(canvasBack);
                backStyle = canvasBackStyle;
            } else {
                fore = QtColor(f ? f->Color : Font.Color);
                back = QtColor(f ? f->BackColor : TextBrush.Color);
                backStyle = f ? f->BrushStyle : uint8_t(TextBrush.Style);
            }
            if (selected) {
                fore = QColor(255 - fore.red(), 255 - fore.green(), 255 - fore.blue());
                back = QColor(255 - back.red(), 255 - back.green(), 255 - back.blue());
                backStyle = platform::bsSolid;
            }

            QRawFont raw = cache.Raw;
            double ascent = cache.Ascent, descent = cache.Descent;
            QFont zoomed = cache.Font;
            if (Zoom != 1.0) {
                const double size = std::max(1.0, cache.Font.pixelSize() * Zoom);
                raw.setPixelSize(size);
                zoomed.setPixelSize(std::max(1, int(std::lround(size))));
                ascent = raw.ascent();
                descent = raw.descent();
            }
            const int32_t x0 = fX[size_t(k)];
            const int32_t x1 = Saturated(fX[size_t(runEnd - 1)] +
                                         RoundBounded(fW[size_t(runEnd - 1)] * line.Stretch));
            if (QtBrushStyle(backStyle) != Qt::NoBrush)
                painter->fillRect(QRectF(x0, baseline - ascent, double(x1) - x0, ascent + descent),
                                  QBrush(back, QtBrushStyle(backStyle)));
            painter->setPen(fore);

            glyphs.clear();
            positions.clear();
            for (int32_t c = k; c < runEnd; c += IETextCharLength(text, c)) {
                const uint32_t code = IETextCharCode(text, c);
                if (IsBlank(code) || code == 127)
                    continue;
                const FontCache::Glyph g = cache.Of(code);
                if (g.Index != 0) {
                    glyphs.push_back(g.Index);
                    positions.emplace_back(fX[size_t(c)], baseline);
                } else {
                    // No glyph in this font: text drawing finds one in another.
                    const char32_t ch = char32_t(code);
                    painter->setFont(zoomed);
                    painter->drawText(QPointF(fX[size_t(c)], baseline), QString::fromUcs4(&ch, 1));
                }
            }
            if (!glyphs.empty()) {
                QGlyphRun run;
                run.setRawFont(raw);
                run.setGlyphIndexes(QList<quint32>(glyphs.begin(), glyphs.end()));
                run.setPositions(QList<QPointF>(positions.begin(), positions.end()));
                run.setUnderline(cache.Key.Style.Contains(platform::fsUnderline));
                run.setStrikeOut(cache.Key.Style.Contains(platform::fsStrikeOut));
                painter->drawGlyphRun(QPointF(0, 0), run);
            }
            k = runEnd;
        }
    }
    Canvas.Canvas().ReturnPainter();
}

void TIETextControl::LayOutAndDraw(TIECanvas& Canvas, int32_t Left, int32_t Top, int32_t Width,
                                   int32_t Height) {
    if (Width <= 1 || Height <= 1)
        return;
    if (!LayOut(Left, Top, Width, Height))
        return; // the control grew; its resize lays the text out again
    Draw(Canvas, Left, Top, Width, Height);
}

} // namespace imaging
