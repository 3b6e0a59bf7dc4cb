/*
 * Checks how the canvas measures, breaks, aligns, clips and underlines text, and which Qt font a
 * TFont turns into. Expected sizes are measured at run time with the canvas or QFontMetrics, so no
 * pixel width of a particular font is written down. Drawing tests paint on a white page and look
 * at the pixels that changed; layout tests pass DT_CALCRECT and look at the rectangle that
 * DrawText writes back. The last two tests draw nothing and examine only the converted font.
 */
#include <gtest/gtest.h>

#include "platform/gui/Bitmap.h"
#include "platform/gui/Canvas.h"

#include <QFontDatabase>
#include <QFontInfo>

using namespace platform;

namespace {

// Text drawn on an opaque brush fills exactly its cells, so the painted area shows where
// the canvas placed the text by the font's metrics, whatever the glyphs look like.
struct Page {
    TBitmap bitmap{400, 120};
    // Bound to the bitmap above, which must stay declared first because members are initialised in
    // that order.
    TCanvas& canvas = bitmap.Canvas();
    Page() {
        canvas.Brush().Color = clWhite;
        // The fill uses the brush of the moment: white for the page here, yellow afterwards so
        // that text cells stand out from it.
        canvas.FillRect(Rect(0, 0, 400, 120));
        canvas.Font().Name = "Verdana";
        canvas.Font().SetSize(8);
        canvas.Brush().Color = clYellow;
    }
    int LineHeight() const { return canvas.TextHeight("Pp"); }
    // The bounding box of everything that is not white.
    TRect Painted() const {
        // The box starts inside out, so the first pixel found sets all four sides. Right and
        // Bottom are exclusive: a single pixel at (10, 20) gives {10, 20, 11, 21}. An untouched
        // page keeps the starting box, which counts as empty.
        TRect box{400, 120, 0, 0};
        for (int y = 0; y < 120; ++y)
            for (int x = 0; x < 400; ++x)
                if (canvas.Pixel(x, y) != clWhite)
                    box = {std::min(box.Left, x), std::min(box.Top, y), std::max(box.Right, x + 1),
                           std::max(box.Bottom, y + 1)};
        return box;
    }
};

} // namespace

TEST(CanvasText, TextOutPlacesTheCellByItsTopLeftCorner) {
    Page page;
    const TSize extent = page.canvas.TextExtent("Hello");
    EXPECT_GT(extent.cx, 0);
    EXPECT_EQ(extent.cy, page.LineHeight());
    page.canvas.TextOut(10, 20, "Hello");
    EXPECT_EQ(page.Painted(), Bounds(10, 20, extent.cx, extent.cy));
    // The pen ends at the top right corner of the cell, not on the baseline.
    EXPECT_EQ(page.canvas.PenPos(), (TPoint{10 + extent.cx, 20}));

    Page clear;
    // With a clear brush only the glyphs leave pixels, so the box now shows the ink and has to
    // begin inside the cell.
    clear.canvas.Brush().Style = bsClear;
    clear.canvas.TextOut(10, 20, "Hello");
    const TRect ink = clear.Painted();
    EXPECT_TRUE(Bounds(10, 20, extent.cx, extent.cy).Contains(ink.Left, ink.Top));
    EXPECT_EQ(clear.canvas.Pixel(10, 20), clWhite); // no background
}

TEST(CanvasText, WordBreaksOnlyAtBlanks) {
    Page page;
    const int h = page.LineHeight();
    const int twoWords = page.canvas.TextWidth("alpha beta");
    struct Case {
        const char* text;
        int width;
        int lines;
        int widest;
    };
    // One pixel less than two words need puts each word on its own line, so the widest is then a
    // single word. The path has no blank and stays on one line although it is far wider than 40;
    // the calculated rectangle grows to hold it.
    const Case cases[] = {
        {"alpha beta gamma", twoWords, 2, twoWords}, // greedy: two words fit
        {"alpha beta gamma", twoWords - 1, 3, page.canvas.TextWidth("gamma")},
        {"C:\\media\\clips\\a-very-long-name_without-blanks.mkv", 40, 1,
         page.canvas.TextWidth("C:\\media\\clips\\a-very-long-name_without-blanks.mkv")},
        {"one\r\ntwo\nthree", 400, 3, page.canvas.TextWidth("three")}, // line ends always
        {"alpha beta", 10000, 1, twoWords},
    };
    for (const Case& c : cases) {
        // The height of 10 is only a start value: the calculation replaces both width and height
        // and keeps the top left corner.
        TRect rect = Bounds(5, 5, c.width, 10);
        const int height = page.canvas.DrawText(c.text, rect, DT_WORDBREAK | DT_CALCRECT);
        EXPECT_EQ(height, c.lines * h) << c.text << " in " << c.width;
        EXPECT_EQ(rect, Bounds(5, 5, c.widest, c.lines * h)) << c.text << " in " << c.width;
    }
    EXPECT_TRUE(page.Painted().IsEmpty()); // calculating draws nothing

    // Single line: line ends do not break and word breaking is off.
    TRect rect = Bounds(0, 0, 10, 10);
    EXPECT_EQ(page.canvas.DrawText("one\r\ntwo", rect, DT_SINGLELINE | DT_WORDBREAK | DT_CALCRECT),
              h);
    // The carriage return and the line feed add no width of their own.
    EXPECT_EQ(rect.Width(), page.canvas.TextWidth("onetwo"));
}

TEST(CanvasText, PrefixesUnderlineAndDoubledAmpersandsShowOne) {
    Page page;
    struct Case {
        const char* text;
        uint32_t flags;
        const char* shown;
    };
    // A single ampersand vanishes, even at the end of the text where it has no character to mark;
    // with DT_NOPREFIX each one is shown.
    const Case cases[] = {
        {"&Save", 0, "Save"},
        {"Fish && Chips", 0, "Fish & Chips"},
        {"&Save", DT_NOPREFIX, "&Save"},
        {"a&&b", DT_NOPREFIX, "a&&b"},
        {"end&", 0, "end"},
    };
    for (const Case& c : cases) {
        TRect rect = Bounds(0, 0, 300, 20);
        page.canvas.DrawText(c.text, rect, c.flags | DT_SINGLELINE | DT_CALCRECT);
        EXPECT_EQ(rect.Width(), page.canvas.TextWidth(c.shown)) << c.text;
    }
    // The marked character is underlined in the font colour on the font's underline row.
    Page drawn;
    // A clear brush leaves the cell unfilled, so black pixels come only from glyphs and the
    // underline.
    drawn.canvas.Brush().Style = bsClear;
    TRect rect = Bounds(10, 10, 300, 40);
    drawn.canvas.DrawText("&Save", rect, DT_SINGLELINE);
    const QFontMetrics metrics(drawn.canvas.Font().ToQFont());
    // The ascent leads from the top of the cell at 10 down to the baseline, and underlinePos
    // counts on downwards from there.
    const int row = 10 + metrics.ascent() + metrics.underlinePos();
    const int s = drawn.canvas.TextWidth("S");
    for (int x = 10; x < 10 + s; ++x)
        EXPECT_EQ(drawn.canvas.Pixel(x, row), clBlack) << x;
    // The letters after the S do not descend below the baseline, so black on this row would mean
    // that the underline runs too far. The check starts one column past the S.
    for (int x = 10 + s + 1; x < 10 + drawn.canvas.TextWidth("Save"); ++x)
        EXPECT_NE(drawn.canvas.Pixel(x, row), clBlack) << x;
}

TEST(CanvasText, AlignmentFlagsWithCentreBeforeRight) {
    Page probe;
    const int w = probe.canvas.TextWidth("Mux");
    const int h = probe.LineHeight();
    struct Case {
        uint32_t flags;
        TRect expected;
    };
    // The box is 200 wide and 60 high, the numbers used in the expected positions. Halves are
    // dropped: a text 21 wide is centred at 100 + 179 / 2 = 189.
    const TRect box = Rect(100, 10, 300, 70);
    const Case cases[] = {
        {DT_SINGLELINE, Bounds(100, 10, w, h)},
        {DT_SINGLELINE | DT_RIGHT, Bounds(300 - w, 10, w, h)},
        {DT_SINGLELINE | DT_CENTER, Bounds(100 + (200 - w) / 2, 10, w, h)},
        {DT_SINGLELINE | DT_CENTER | DT_RIGHT, Bounds(100 + (200 - w) / 2, 10, w, h)},
        {DT_SINGLELINE | DT_VCENTER, Bounds(100, 10 + (60 - h) / 2, w, h)},
        {DT_SINGLELINE | DT_BOTTOM, Bounds(100, 70 - h, w, h)},
        {DT_VCENTER, Bounds(100, 10, w, h)}, // vertical centring needs a single line
    };
    for (const Case& c : cases) {
        // A new page for each case, as Painted would otherwise include the text of the cases
        // before.
        Page page;
        TRect rect = box;
        page.canvas.DrawText("Mux", rect, c.flags);
        EXPECT_EQ(page.Painted(), c.expected) << std::hex << c.flags;
    }
}

TEST(CanvasText, DrawTextClipsToItsRectangleUnlessTold) {
    Page clipped;
    TRect rect = Bounds(10, 10, 8, 40);
    clipped.canvas.DrawText("Wide text", rect, DT_SINGLELINE);
    // The width is cut to the 8 pixels of the rectangle, while the height is that of the line and
    // not the 40 available.
    EXPECT_EQ(clipped.Painted(), Bounds(10, 10, 8, clipped.LineHeight()));
    Page free;
    rect = Bounds(10, 10, 8, 40);
    free.canvas.DrawText("Wide text", rect, DT_SINGLELINE | DT_NOCLIP);
    EXPECT_GE(free.Painted().Right, 10 + free.canvas.TextWidth("Wide text")); // glyphs may overhang
}

TEST(CanvasText, ExpandedTabsStopAtEightAverageCharacters) {
    Page page;
    TRect rect = Bounds(0, 0, 400, 20);
    page.canvas.DrawText("a\tb", rect, DT_SINGLELINE | DT_EXPANDTABS | DT_CALCRECT);
    // The "a" is narrower than one stop, so the tab carries the "b" to the first stop. With an
    // average width of 6 that would be 48, and the total 48 plus the "b".
    const int stop = 8 * QFontMetrics(page.canvas.Font().ToQFont()).averageCharWidth();
    EXPECT_EQ(rect.Width(), stop + page.canvas.TextWidth("b"));
}

TEST(CanvasText, QualityByteChoosesAntialiasing) {
    const struct {
        uint8_t Quality;
        QFont::StyleStrategy Strategy;
    } cases[] = {
        {0, QFont::PreferDefault},   {1, QFont::PreferDefault},   {2, QFont::PreferDefault},
        {3, QFont::NoAntialias},     {4, QFont::PreferAntialias}, {5, QFont::PreferAntialias},
        {6, QFont::PreferAntialias}, {7, QFont::PreferDefault},
    };
    for (const auto& c : cases) {
        TFont font;
        font.Quality = c.Quality;
        EXPECT_EQ(font.ToQFont().styleStrategy(), c.Strategy) << int(c.Quality);
    }
    TFont a, b;
    b.Quality = 3;
    // Quality takes part in comparing fonts, so two fonts that differ only there are unequal.
    EXPECT_FALSE(a == b);
}

// A character set of a script makes a face without that script give way to the sans-serif
// font, which has it; a face that has the script, or the default set, keeps the face.
TEST(CanvasText, ScriptCharsetReplacesAFaceWithoutTheScript) {
    // QFontInfo gives the family that Qt really uses, which can differ from the one asked for.
    const auto resolved = [](const TFont& Font) { return QFontInfo(Font.ToQFont()).family(); };
    const auto hasGreek = [](const QString& Family) {
        return QFontDatabase::writingSystems(Family).contains(QFontDatabase::Greek);
    };
    TFont font;
    font.Charset = 161;
    font.Name = "DejaVu Sans";
    EXPECT_EQ(resolved(font), "DejaVu Sans");
    // An installed face without Greek (not an alias for another face).
    QString lacking;
    // The family must also resolve to itself, or the last check, which expects this very name
    // back, could not hold.
    for (const QString& family : QFontDatabase::families())
        if (!hasGreek(family) && QFontInfo(QFont(family)).family() == family) {
            lacking = family;
            break;
        }
    // Skipping leaves the test here; the check of the face that has Greek has already run.
    if (lacking.isEmpty())
        GTEST_SKIP() << "every installed face has Greek";
    font.Name = lacking.toStdString();
    EXPECT_TRUE(hasGreek(resolved(font))) << resolved(font).toStdString();
    // Same face, other character set: the replacement depends on both and is not remembered from
    // the conversion before.
    font.Charset = 1;
    EXPECT_EQ(resolved(font), lacking);
}
