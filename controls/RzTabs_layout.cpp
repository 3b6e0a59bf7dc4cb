// The tab control's layout: tab sizes from captions and images, rows, the tab, card and page
// rectangles, the mapping of row coordinates to the client area for the four orientations and
// both sequences, single-row scrolling, and the places of the auxiliary controls.
#include "controls/DeletionGuard.h"
#include "controls/RzTabs.h"

#include <algorithm>
#include <cstdlib>
#include <map>

namespace controls {

// Only "\r\n" breaks a line; a lone "\n" stays in the text. Empty text gives no lines and a final
// break adds no empty one, but an empty line in the middle is kept: "a\r\n\r\nb" gives "a", "" and
// "b".
std::vector<std::string> SplitCaptionLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

namespace {

// Removes one accelerator mark: a final "&" stays, "&&" gives "&", any other "&" goes.
std::string WithoutAcceleratorMark(std::string line) {
    // Only the first mark is looked at, so "a&&b&c" becomes "a&b&c".
    const size_t mark = line.find('&');
    if (mark != std::string::npos && mark + 1 < line.size())
        line.erase(mark, 1);
    return line;
}

} // namespace

// ---- Measuring ----

platform::TFont TRzCustomTabControl::TabFont(bool bold) const {
    platform::TFont font = Font();
    font.Orientation = 0;
    // The angle is in tenths of a degree, counterclockwise: 900 reads upward, 2700 downward for
    // tabs on the right side.
    if (fTextOrientation == orVertical)
        font.Orientation = fTabOrientation == toRight ? 2700 : 900;
    if (bold)
        font.Style.Include(platform::fsBold);
    else
        font.Style.Exclude(platform::fsBold);
    return font;
}

// Sizes a caption line by line. Horizontal lines are stacked, vertical ones stand side by side
// with their extents swapped: two lines of 30x12 and 20x12 give 30x24 when horizontal and 24x30
// when vertical. Empty text gives a zero size.
TSize TRzCustomTabControl::MeasureLines(const std::string& text, bool horizontal, bool bold) const {
    fMeasureCanvas.Font() = TabFont(bold);
    TSize total;
    for (const std::string& line : SplitCaptionLines(text)) {
        TSize size = fMeasureCanvas.TextExtent(WithoutAcceleratorMark(line));
        if (!horizontal)
            std::swap(size.cx, size.cy);
        if (horizontal) {
            total.cx = std::max(total.cx, size.cx);
            total.cy += size.cy;
        } else {
            total.cx += size.cx;
            total.cy = std::max(total.cy, size.cy);
        }
    }
    return total;
}

// Bold is applied to the measure of whichever tab is asked for, not just the selected one, so a
// change of selection does not alter tab sizes.
TSize TRzCustomTabControl::MeasureText(const std::string& text, bool horizontal) const {
    return MeasureLines(text, horizontal, fBoldCurrentTab);
}

// The length along the row comes from the height of a text line. Where the tab depth is set by
// property and the text runs along the row, the button grows with it: a base of 17 with a depth of
// 24 gives 22. fFixedDimension must be up to date, so CalcLayout sets it before PlaceTabs asks for
// this length.
int TRzCustomTabControl::ButtonLength() const {
    const int s = MeasureLines("A", true, false).cy + (fTextOrientation == orVertical ? 2 : 4);
    const bool fixed = Horizontal() ? fTextOrientation == orHorizontal && fTabHeight > 0
                                    : fTextOrientation == orVertical && fTabWidth > 0;
    return fixed ? std::max(s, fFixedDimension - 2) : s;
}

// Across the row the button may grow to the tab depth less 2 if the set depth has room for it;
// otherwise it is cut to that depth so that it stays inside the row.
int TRzCustomTabControl::ButtonDepth() const {
    const int s = MeasureLines("A", true, false).cy + (fTextOrientation == orVertical ? 2 : 4);
    const bool fits = Horizontal() ? fTextOrientation == orHorizontal && s <= fTabHeight
                                   : fTextOrientation == orVertical && s <= fTabWidth;
    return fits ? std::max(s, fFixedDimension - 2) : std::min(s, fFixedDimension - 2);
}

// Without tabs the length is 0, but callers still add their gap of 2 pixels while the option is
// on.
int TRzCustomTabControl::CloseButtonLength() const {
    return fShowCloseButton && TabCount() > 0 ? ButtonLength() : 0;
}

int TRzCustomTabControl::MenuButtonLength() const {
    return fShowMenuButton && TabCount() > 0 ? ButtonLength() : 0;
}

bool TRzCustomTabControl::TextAgreesWithTabs() const {
    return (fTextOrientation == orHorizontal) == Horizontal();
}

// Keeps a tab with an empty caption from collapsing. The font height is taken without its sign,
// since a negative one is merely another way of stating the size.
TSize TRzCustomTabControl::MinContentSize() const {
    const TSize sample =
        MeasureLines(RoundStyle() ? "AAA" : "A", fTextOrientation == orHorizontal, fBoldCurrentTab);
    const int fontHeight = std::abs(Font().Height);
    return fTextOrientation == orHorizontal ? TSize{sample.cx, fontHeight}
                                            : TSize{fontHeight, sample.cy};
}

TSize TRzCustomTabControl::TabContentSize(int index) const {
    const TRzTabData& tab = fTabs.Items(index);
    if (!tab.Visible)
        return {};
    TSize image;
    if (fImages && tab.ImageIndex != -1)
        image = {fImages->Width(), fImages->Height()};
    const TSize text = MeasureText(tab.Caption, fTextOrientation == orHorizontal);
    const int m = fImageMargin;
    TSize content;
    switch (fImagePosition) {
    case ipLeft:
    case ipRight:
        // The margin is added even without an image. With margin 2, a 16x16 image and 40x13 text
        // the content is 58x16.
        content = {m + image.cx + text.cx, std::max(image.cy, text.cy)};
        break;
    case ipTop:
    case ipBottom:
        content = {std::max(image.cx, text.cx), m + image.cy + text.cy};
        break;
    case ipBack:
        content = {std::max(image.cx, text.cx), std::max(image.cy, text.cy)};
        break;
    case ipStretch:
        // A stretched image adapts to the tab, so it adds nothing to the size.
        content = text;
        break;
    }
    const TSize minimum = MinContentSize();
    // The minimum applies only to a dimension that is not set by property.
    if (fTabWidth == 0)
        content.cx = std::max(content.cx, minimum.cx);
    if (fTabHeight == 0)
        content.cy = std::max(content.cy, minimum.cy);
    // Room for the close button is added to the visible tabs alike, selected or not, so they keep
    // their lengths when the selection moves.
    if (fShowCloseButtonOnActiveTab && TextAgreesWithTabs()) {
        if (Horizontal())
            content.cx += 20;
        else
            content.cy += 20;
    }
    return content;
}

// Adds the borders and the slopes or corners to the content. Slopes lengthen the tab with its
// depth: on top, content of 40x14 with no set sizes gives 66x20 for a single slant and 78x20 for a
// double one.
TSize TRzCustomTabControl::TabSizeFor(TSize content) const {
    const int w = content.cx;
    const int h = content.cy;
    const int c = fCutCornerSize;
    const int th = fTabHeight;
    const bool horizontalText = fTextOrientation == orHorizontal;
    TSize size;
    if (Horizontal()) {
        switch (fTabStyle) {
        case tsSingleSlant:
        case tsBackSlant:
            size = {w + 6 + 2 * ((h + 6) / 2) + th / 2, h + 6};
            break;
        case tsDoubleSlant:
            size = {w + 6 + 2 * (h + 2) + th, h + 6};
            break;
        case tsCutCorner:
            size = horizontalText ? TSize{w + 2 * c + 8, h + 7} : TSize{w + 10, h + c + 7};
            break;
        case tsRoundCorners:
        case tsSquareCorners:
            size = {w + 6, h + 6};
            break;
        }
    } else {
        switch (fTabStyle) {
        case tsSingleSlant:
        case tsBackSlant:
            size = {w + 6, h + 6 + 2 * ((w + 6) / 2) + th / 2};
            break;
        case tsDoubleSlant:
            size = {w + 6, h + 6 + 2 * (w + 2) + th};
            break;
        case tsCutCorner:
            size = horizontalText ? TSize{w + c + 7, h + 10} : TSize{w + 7, h + 2 * c + 8};
            break;
        case tsRoundCorners:
        case tsSquareCorners:
            size = {w + 6, h + 6};
            break;
        }
    }
    // A size set by property replaces the computed one, slopes included.
    if (fTabWidth > 0)
        size.cx = fTabWidth;
    if (fTabHeight > 0)
        size.cy = fTabHeight;
    return size;
}

// How far a tab reaches into its neighbour: the width of the slope for slanted styles. PlaceTabs
// advances by length - overlap + 1, so with fTabOverlap 0 and length 50 a square tab's successor
// starts at 50, on the shared edge, and a round one's at 51.
int TRzCustomTabControl::TabOverlapFor(int depth) const {
    switch (fTabStyle) {
    case tsSingleSlant:
    case tsBackSlant:
        return depth / 2;
    case tsDoubleSlant:
        return depth;
    case tsCutCorner:
    case tsRoundCorners:
        return fTabOverlap;
    case tsSquareCorners:
        return fTabOverlap + 1;
    }
    return 0;
}

// The tab's length along the row with its depth raised to depth (the largest content depth),
// at most what the row offers; at least 1 pixel however many row indents ate the row.
int TRzCustomTabControl::TabLength(int index, int depth, int available) const {
    // The depth is raised before TabSizeFor is called because slopes grow with depth; otherwise
    // tabs with lower content would get a different slope from their neighbours.
    TSize content = TabContentSize(index);
    if (Horizontal())
        content.cy = std::max(content.cy, depth);
    else
        content.cx = std::max(content.cx, depth);
    const TSize size = TabSizeFor(content);
    const int length = Horizontal() ? size.cx : size.cy;
    // The 4 pixels are the room the selected tab needs in RowRect, 2 at each end.
    return std::max(1, std::min(length, available - (RoundStyle() ? 4 : 0)));
}

// ---- Rows and places ----

int TRzCustomTabControl::FirstVisible() const {
    for (int i = 0; i < TabCount(); ++i)
        if (fTabs.Items(i).Visible)
            return i;
    return -1;
}

int TRzCustomTabControl::LastVisible() const {
    for (int i = TabCount() - 1; i >= 0; --i)
        if (fTabs.Items(i).Visible)
            return i;
    return -1;
}

// The order matters: fFixedDimension feeds the overlap and the button lengths, CountRows needs the
// overlap, and PlaceTabs needs the row count for its indents and for TabAreaDepth. contentDepth is
// the inner depth, without the borders that fFixedDimension includes.
void TRzCustomTabControl::CalcLayout() {
    int contentDepth = 0;
    int largestWidth = 0;
    int largestHeight = 0;
    for (int i = 0; i < TabCount(); ++i) {
        if (!fTabs.Items(i).Visible)
            continue;
        const TSize content = TabContentSize(i);
        contentDepth = std::max(contentDepth, Horizontal() ? content.cy : content.cx);
        const TSize size = TabSizeFor(content);
        largestWidth = std::max(largestWidth, size.cx);
        largestHeight = std::max(largestHeight, size.cy);
    }
    // Set sizes count even when no tab is visible, so the row keeps its depth.
    if (fTabWidth > 0)
        largestWidth = fTabWidth;
    if (fTabHeight > 0)
        largestHeight = fTabHeight;
    fFixedDimension = Horizontal() ? largestHeight : largestWidth;
    SetRowCount(fMultiLine ? CountRows(contentDepth) : 1);
    PlaceTabs(contentDepth);
    // Rows are stretched only if the tab length along the row is free.
    if (fMultiLine && fAlignTabs && (Horizontal() ? fTabWidth : fTabHeight) == 0)
        JustifyRows();
}

// Each further row costs fRowIndent of length, so the count is found by trial: when the assumed
// number of rows is too small, it is raised and filling starts again from the first tab. With
// square tabs of 40, 40 and 40, no margin, 100 available and an indent of 10, one row fails at
// 120; two rows of 90 hold two tabs and one, so the result is 2.
int TRzCustomTabControl::CountRows(int depth) {
    std::vector<int> visible;
    for (int i = 0; i < TabCount(); ++i)
        if (fTabs.Items(i).Visible)
            visible.push_back(i);
    const int overlap = TabOverlapFor(fFixedDimension);
    int available = TabRowLength() - 2 * fMargin;
    int assumed = 1;
    int row = 1;
    int p = fMargin;
    size_t k = 0;
    while (k < visible.size()) {
        const int length = TabLength(visible[k], depth, available);
        // A tab that ends exactly at the limit does not fit. PlaceTabs uses the same comparison;
        // if the two differed, tabs would land on rows that were not counted.
        if (p + length < available) {
            p += length - overlap + 1;
            ++k;
            continue;
        }
        const bool emptyRow = p == fMargin;
        const bool last = k + 1 == visible.size();
        p = fMargin;
        if (row < assumed) {
            ++row;
            if (emptyRow)
                ++k; // alone on its row; the next tab starts the next row
        } else if ((!emptyRow || !last) && assumed <= int(visible.size())) {
            ++assumed;
            row = 1;
            available -= fRowIndent;
            k = 0;
        } else {
            ++k;
        }
    }
    return row;
}

void TRzCustomTabControl::PlaceTabs(int depth) {
    const int d = fFixedDimension;
    const int overlap = TabOverlapFor(d);
    int available = TabRowLength() - 2 * fMargin;
    // For several rows this is the length CountRows ended with. For a single row it only caps a
    // tab's own length, so that one tab fits beside the buttons and the scroller; the row itself
    // may run past the end and scroll.
    if (fMultiLine) {
        available -= (fRowCount - 1) * fRowIndent;
    } else {
        if (fShowCloseButton)
            available -= CloseButtonLength() + 2;
        if (fShowMenuButton)
            available -= MenuButtonLength() + 2;
        available -= 2 * ButtonLength() + 2;
    }
    // Row 0 lies next to the card and later rows move away from it. With a card, depth 20, row
    // overlap 2 and two rows of square tabs, the area is 38 deep, so the rows start at 18 and 0.
    int y = TabAreaDepth() - d;
    int row = 0;
    const bool reverse = fTabSequence == tsReverse;
    // The reverse sequence is laid out toward negative positions and shifted at the end.
    int p = reverse ? -fMargin : fMargin;
    auto nextRow = [&] {
        y -= d - fRowOverlap;
        ++row;
        p = reverse ? -fMargin : fMargin;
    };
    for (int i = 0; i < TabCount(); ++i) {
        TRzTabData& tab = fTabs.Items(i);
        if (!tab.Visible)
            continue;
        const int length = TabLength(i, depth, available);
        const bool rowEmpty = p == (reverse ? -fMargin : fMargin);
        const bool overflows = reverse ? p - length <= -available : p + length >= available;
        if (fMultiLine && overflows && !rowEmpty) {
            nextRow();
            // The retry finds the row empty and places the tab there even if it is too long, so
            // the loop moves on.
            --i; // retried on the next row
            continue;
        }
        tab.Row = row;
        tab.Top = y;
        tab.Bottom = y + d;
        if (reverse) {
            tab.Left = p - length;
            tab.Right = p;
            p -= length - overlap + 1;
        } else {
            tab.Left = p;
            tab.Right = p + length;
            p += length - overlap + 1;
        }
        if (fMultiLine && overflows)
            nextRow(); // alone on a row of its own
    }
    if (reverse) {
        // In a single row the shift is the length used, which makes the first visible tab's Right
        // the row's far end, as UpdateScrollState expects. Square tabs of 50 and 60 without margin
        // end up at 60..110 and 0..60.
        const int shift = fMultiLine ? width() : std::abs(p);
        for (int i = 0; i < TabCount(); ++i) {
            TRzTabData& tab = fTabs.Items(i);
            if (tab.Visible) {
                tab.Left += shift;
                tab.Right += shift;
            }
        }
    }
}

void TRzCustomTabControl::JustifyRows() {
    const bool reverse = fTabSequence == tsReverse;
    int i = 0;
    while (i < TabCount()) {
        if (!fTabs.Items(i).Visible) {
            ++i;
            continue;
        }
        // Gathers the run of visible tabs that share a row; hidden tabs in between are skipped.
        std::vector<int> members{i};
        const int row = fTabs.Items(i).Row;
        int j = i + 1;
        for (; j < TabCount(); ++j) {
            if (!fTabs.Items(j).Visible)
                continue;
            if (fTabs.Items(j).Row != row)
                break;
            members.push_back(j);
        }
        const TRzTabData& first = fTabs.Items(members.front());
        const TRzTabData& last = fTabs.Items(members.back());
        const int span = reverse ? first.Right - last.Left : last.Right - first.Left;
        const int extra = TabRowLength() - 2 * fMargin - (fRowCount - 1) * fRowIndent - span -
                          (RoundStyle() ? 4 : 0);
        if (extra > 0) {
            const int n = int(members.size());
            int shift = 0;
            for (int k = 0; k < n; ++k) {
                TRzTabData& tab = fTabs.Items(members[size_t(k)]);
                // The remainder goes to the first tabs one pixel at a time: 11 extra pixels over 3
                // tabs become 4, 4 and 3.
                const int growth = extra / n + (k < extra % n ? 1 : 0);
                // Tabs grow away from the start of the row, leftward in reverse, and shift carries
                // the growth of the tabs before. The overlaps stay as they were.
                if (reverse) {
                    tab.Right -= shift;
                    tab.Left -= shift + growth;
                } else {
                    tab.Left += shift;
                    tab.Right += shift + growth;
                }
                shift += growth;
            }
        }
        i = j;
    }
}

void TRzCustomTabControl::BringRowToFront(int index) {
    if (!fMultiLine || index < 0 || index >= TabCount())
        return;
    const int r = fTabs.Items(index).Row;
    int highest = 0;
    // The places are recorded before the loop below changes them, since a row takes over the Top
    // and Bottom of another.
    std::map<int, std::pair<int, int>> rowSpans; // row -> (Top, Bottom) of its first tab
    for (int i = 0; i < TabCount(); ++i) {
        const TRzTabData& tab = fTabs.Items(i);
        if (!tab.Visible)
            continue;
        highest = std::max(highest, tab.Row);
        rowSpans.try_emplace(tab.Row, tab.Top, tab.Bottom);
    }
    for (int i = 0; i < TabCount(); ++i) {
        TRzTabData& tab = fTabs.Items(i);
        if (!tab.Visible)
            continue;
        // Rotates the rows so that row r becomes row 0 and the order around the ring is kept. With
        // rows 0 to 2 and r = 1, row 1 goes to 0, row 2 to 1 and row 0 to 2.
        tab.Row = (tab.Row + highest - r + 1) % (highest + 1);
        if (const auto span = rowSpans.find(tab.Row); span != rowSpans.end()) {
            tab.Top = span->second.first;
            tab.Bottom = span->second.second;
        }
    }
}

// ---- Rectangles ----

int TRzCustomTabControl::TabAreaDepth() const {
    // Without a card the tabs have the whole control, so its full depth counts, whatever the rows
    // need.
    if (!fShowCard)
        return Horizontal() ? height() - 1 : width() - 1;
    // The 3 extra pixels for round and square tabs leave room for the selected tab, which RowRect
    // raises by 2.
    return (RoundStyle() ? 3 : 0) + fFixedDimension +
           (fFixedDimension - fRowOverlap) * (fRowCount - 1);
}

TRect TRzCustomTabControl::TabRowRect() const {
    const int w = width() - 1;
    const int h = height() - 1;
    const int a = TabAreaDepth();
    switch (fTabOrientation) {
    case toTop:
        // The edges here name the last pixel, not the one after it.
        return {0, 0, w - (fShowShadow && fTabSequence == tsStandard ? 2 : 0), a};
    case toLeft:
        return {0, 0, a, h};
    case toBottom:
        return {0, h - a, w, h};
    case toRight:
        return {w - a, 0, w, h};
    }
    return {};
}

int TRzCustomTabControl::TabRowLength() const {
    const TRect r = TabRowRect();
    return Horizontal() ? r.Width() : r.Height();
}

// The card belonging to a row, row 0 being the front one. Cards behind are moved by the indent
// along the row and by a row's depth across it, and keep their length: with 3 rows and an indent
// of 5 the start and end insets are 0 and 10, 5 and 5, 10 and 0.
TRect TRzCustomTabControl::CardRect(int row) const {
    const int l0 = 0, t0 = 0, r0 = width() - 1, b0 = height() - 1;
    if (TabCount() == 0 && fShowCard)
        return {l0, t0, r0, b0};
    const int i = row * fRowIndent;
    const int s = row * (fFixedDimension - fRowOverlap);
    const int j = fRowIndent * (fRowCount - row - 1);
    const int e = TabAreaDepth() - s;
    const bool standard = fTabSequence == tsStandard;
    TRect card;
    switch (fTabOrientation) {
    case toTop:
        card = standard ? TRect{l0 + i, t0 + e, r0 - j, b0 - s}
                        : TRect{l0 + j, t0 + e, r0 - i, b0 - s};
        break;
    case toLeft:
        // On the left side the standard row runs upward, so the start inset is taken from the
        // bottom.
        card = standard ? TRect{l0 + e, t0 + j, r0 - s, b0 - i}
                        : TRect{l0 + e, t0 + i, r0 - s, b0 - j};
        break;
    case toBottom:
        card = standard ? TRect{l0 + i, t0 + s, r0 - j, b0 - e}
                        : TRect{l0 + j, t0 + s, r0 - i, b0 - e};
        break;
    case toRight:
        card = standard ? TRect{l0 + s, t0 + i, r0 - e, b0 - j}
                        : TRect{l0 + s, t0 + j, r0 - e, b0 - i};
        break;
    }
    // A control too small for its rows gives an empty card.
    if (card.Right < card.Left || card.Bottom < card.Top)
        return {};
    if (!fShowCard) {
        // Only the tab-side edge lies inside the control.
        card = card.Inflate(3, 3);
        // Takes the inflation back on the tab side, which leaves the other three edges 3 pixels
        // outside.
        switch (fTabOrientation) {
        case toTop:
            card.Top += 3;
            break;
        case toLeft:
            card.Left += 3;
            break;
        case toBottom:
            card.Bottom -= 3;
            break;
        case toRight:
            card.Right -= 3;
            break;
        }
    }
    return card;
}

TRect TRzCustomTabControl::PageRect() const {
    // Without a card the page is put just outside the control's top left corner.
    if (!fShowCard)
        return {-2, -2, -1, -1};
    // The page lies inside the front card, less its frame lines. For a card of 0, 20, 199, 149
    // with tabs on top and no shadow, the full frame gives 1, 21, 199, 149, and the card frame
    // alone gives 0, 21, 200, 150.
    TRect r = CardRect(0);
    if (fShowCardFrame && fShowFullFrame) {
        r.Left += 1;
        r.Top += 1;
        if (fTabOrientation == toTop && fTabSequence == tsStandard && fShowShadow) {
            r.Right -= 2;
            r.Bottom -= 2;
        }
    } else if (fShowCardFrame) {
        if (fTabOrientation == toTop)
            r.Top += 1;
        r.Right += 1;
        r.Bottom += 1;
    } else {
        if (!fShowFullFrame) {
            if (fTabOrientation == toLeft)
                r.Left -= 1;
            else if (fTabOrientation == toBottom)
                r.Bottom += 1;
            else if (fTabOrientation == toRight)
                r.Right += 1;
        }
        r.Right += 1;
        r.Bottom += 1;
    }
    return r;
}

int TRzCustomTabControl::ScrollOffset() const {
    if (fFirstVisibleTab < 0 || fFirstVisibleTab >= TabCount())
        return 0;
    const int g = RoundStyle() ? 2 : 0;
    const TRzTabData& tab = fTabs.Items(fFirstVisibleTab);
    // Chosen so that the first tab shown lands fMargin + g from the row's start: with margin 2, g
    // 2 and Left 100 the offset is 96 and the tab maps to 4. In reverse the tab's Right plays that
    // part, which also cancels the shift made by PlaceTabs.
    return fTabSequence == tsStandard ? tab.Left - g - fMargin : g + fMargin + tab.Right;
}

// In row coordinates X runs along the row and Y from the outer edge toward the card. Bottom and
// right tabs therefore mirror Y, and left tabs run X upward.
TPoint TRzCustomTabControl::MapToClient(TPoint point) const {
    const TRect r = TabRowRect();
    const int o = ScrollOffset();
    const int x = point.X;
    const int y = point.Y;
    const bool standard = fTabSequence == tsStandard;
    switch (fTabOrientation) {
    case toTop:
        return {x + (standard ? r.Left : r.Right) - o, y + r.Top};
    case toLeft:
        return {y + r.Left, (standard ? r.Bottom : r.Top) + o - x};
    case toBottom:
        return {x + (standard ? r.Left : r.Right) - o, r.Bottom - y};
    case toRight:
        return {r.Right - y, standard ? x + r.Top - o : r.Bottom + x - o};
    }
    return point;
}

// The tab's rectangle in row coordinates with its row indent and, for the selected
// round or square tab, its enlargement.
TRect TRzCustomTabControl::RowRect(int index) const {
    const TRzTabData& tab = fTabs.Items(index);
    const int indent = tab.Row * fRowIndent * (fTabSequence == tsReverse ? -1 : 1);
    TRect r{tab.Left + indent, tab.Top, tab.Right + indent, tab.Bottom};
    // Bottom stays, because that side meets the card.
    if (RoundStyle() && index == fTabIndex)
        r = {r.Left - 2, r.Top - 2, r.Right + 2, r.Bottom};
    return r;
}

TRect TRzCustomTabControl::TabDisplayRect(int index) const {
    const TRect r = RowRect(index);
    const TPoint a = MapToClient(r.TopLeft());
    const TPoint b = MapToClient(r.BottomRight());
    // The mapping can swap the corners, for example with tabs at the bottom, so the edges are put
    // in order again.
    return TRect{a.X, a.Y, b.X, b.Y}.Normalized();
}

// ---- Scrolling ----

int TRzCustomTabControl::AvailableRowLength() const {
    // The scroller is not subtracted here: UpdateScrollState asks whether the row fits without it,
    // and TabInView takes it off once scrolling is needed.
    int available = TabRowLength() - 2 * fMargin;
    if (fShowCloseButton)
        available -= CloseButtonLength() + 2;
    if (fShowMenuButton)
        available -= MenuButtonLength() + 2;
    return available;
}

void TRzCustomTabControl::UpdateScrollState() {
    const int first = FirstVisible();
    if (fMultiLine || first < 0) {
        fScrollingNeeded = false;
        return;
    }
    // The far end of the row is the last visible tab's Right, or in reverse the first one's,
    // thanks to the shift in PlaceTabs.
    const int end =
        fTabSequence == tsStandard ? fTabs.Items(LastVisible()).Right : fTabs.Items(first).Right;
    fScrollingNeeded = AvailableRowLength() < end;
}

bool TRzCustomTabControl::TabInView(int index) const {
    if (index < 0 || index >= TabCount() || !fTabs.Items(index).Visible)
        return false;
    if (!fScrollingNeeded)
        return true;
    // In view means wholly between the scroll offset and the scroller. With 200 available and an
    // offset of 50, a tab at 180..240 ends at 190 and is in view; one at 180..260 ends at 210 and
    // is not.
    const int available = AvailableRowLength() - 2 * ButtonLength();
    const int o = ScrollOffset();
    const TRzTabData& tab = fTabs.Items(index);
    if (fTabSequence == tsStandard)
        return tab.Left >= o && tab.Right - o <= available;
    return o >= tab.Right && o - tab.Left <= available;
}

void TRzCustomTabControl::ScrollTabs(bool forward) {
    const int old = fFirstVisibleTab;
    const int last = LastVisible();
    if (forward && fFirstVisibleTab < TabCount() - 1 && !TabInView(last)) {
        // ScrollOffset follows fFirstVisibleTab, so TabInView here asks whether the candidate
        // would fit if the row began with it. Hidden tabs are passed over, and if no candidate
        // fits the old start is restored.
        do
            ++fFirstVisibleTab;
        while (fFirstVisibleTab < TabCount() && !TabInView(fFirstVisibleTab));
        if (fFirstVisibleTab >= TabCount())
            fFirstVisibleTab = old;
        else
            RepaintTabs();
    } else if (!forward && fFirstVisibleTab > 0 && !TabInView(FirstVisible())) {
        do
            --fFirstVisibleTab;
        while (fFirstVisibleTab >= 0 && !TabInView(fFirstVisibleTab));
        if (fFirstVisibleTab < 0)
            fFirstVisibleTab = old;
        else
            RepaintTabs();
    }
    // The button sits on the selected tab, so it is hidden while that tab is scrolled out of view.
    if (fShowCloseButtonOnActiveTab && fActiveTabCloseButton)
        fActiveTabCloseButton->setVisible(fTabIndex >= 0 && TabInView(fTabIndex));
    // The event also comes when nothing moved. It is last because its handler may delete the
    // control.
    FireEvent(OnScrolledTabs, this);
}

bool TRzCustomTabControl::ScrollsForward(int half) const {
    // Half 0 (left or bottom) scrolls backward where the row runs rightward or upward.
    const bool zeroBackward = (fTabOrientation == toRight) == (fTabSequence == tsReverse);
    // With toTop and the standard sequence half 0 goes backward; with toRight it goes forward,
    // since that row runs downward.
    return (half == 0) != zeroBackward;
}

bool TRzCustomTabControl::CanScroll(bool forward) const {
    if (!forward)
        return fFirstVisibleTab != 0;
    const int last = LastVisible();
    return last >= 0 && !TabInView(last);
}

// ---- The layout step ----

void TRzCustomTabControl::UpdateLayout() {
    if (!fLayoutDirty)
        return;
    // Cleared before the work, so a nested call returns at once and a change made on the way can
    // ask for another layout.
    fLayoutDirty = false;
    CalcLayout();
    fRegionCache.Clear();
    const int remembered = fFirstVisibleTab;
    const int first = FirstVisible();
    // Must come before the search below, because TabInView accepts any visible tab until
    // fScrollingNeeded is set.
    UpdateScrollState();
    if (fScrollingNeeded) {
        // The first tab shown must be in view: forward from where it was, else backward.
        fFirstVisibleTab = std::max(remembered, 0);
        while (fFirstVisibleTab < TabCount() && !TabInView(fFirstVisibleTab))
            ++fFirstVisibleTab;
        if (fFirstVisibleTab >= TabCount()) {
            fFirstVisibleTab = remembered - 1;
            while (fFirstVisibleTab >= 0 && !TabInView(fFirstVisibleTab))
                --fFirstVisibleTab;
            if (fFirstVisibleTab < 0)
                fFirstVisibleTab = first;
        }
    } else {
        fFirstVisibleTab = first;
    }
    // Stays last: the reselection may delete this control.
    ReselectAfterLayout();
}

// ---- Auxiliary controls and pages ----

void TRzCustomTabControl::EnsureScroller() {
    // Created when first needed and kept; PlaceButtons moves it out of sight when the row fits
    // again.
    if (fScroller)
        return;
    fScroller = new TRzTabScroller(this);
    fScroller->SetFrameColor(AdjustedFlatColor());
    fScroller->OnUpRightClick = [this](QObject*) { ScrollTabs(ScrollsForward(1)); };
    fScroller->OnDownLeftClick = [this](QObject*) { ScrollTabs(ScrollsForward(0)); };
    fScroller->show();
}

void TRzCustomTabControl::PlaceButtons() {
    if (Loading())
        return;
    const TRect r = TabRowRect();
    const int m = fMargin;
    const int bl = ButtonLength();
    const int bd = ButtonDepth();
    const int sl = 2 * bl - 1;
    // From the row's end inward come the close button, the menu button and the scroller, each
    // button with a gap of 2. With both buttons 18 long, the menu button starts 20 pixels in and
    // the scroller 40.
    const int c = fShowCloseButton ? CloseButtonLength() + 2 : 0;
    const int mb = fShowMenuButton ? MenuButtonLength() + 2 : 0;
    const int s = fShowShadow ? -1 : 1;
    const bool standard = fTabSequence == tsStandard;
    // A control of length `length` whose row-end side lies `before` pixels from the row's end.
    auto place = [&](QWidget* control, int length, int before, int topEndAdjust) {
        int left = 0, top = 0;
        switch (fTabOrientation) {
        case toTop:
            // The row's end is on the right in the standard sequence and on the left in reverse.
            // topEndAdjust matters only here, where the shadow has already shortened the row.
            left = standard ? r.Right + topEndAdjust - length - m - before : r.Left + m + before;
            top = r.Bottom - bd - 2;
            break;
        case toLeft:
            left = r.Right - bd - 2;
            top = standard ? r.Top + m + before : r.Bottom - length - m + 1 - before;
            break;
        case toBottom:
            left = standard ? r.Right - length - m + 1 - before : r.Left + m + before;
            top = r.Top + 2;
            break;
        case toRight:
            left = r.Left + 2;
            top = standard ? r.Bottom - length - m + 1 - before : r.Top + m + before;
            break;
        }
        if (Horizontal())
            control->setGeometry(left, top, length, bd);
        else
            control->setGeometry(left, top, bd, length);
        control->update();
    };
    if (fShowCloseButton && fCloseButton)
        place(fCloseButton, bl, 0, fShowShadow ? -1 : 1);
    if (fShowMenuButton && fMenuButton)
        place(fMenuButton, bl, c, s);
    // The scroller must exist before it can be given its place.
    if (fScrollingNeeded)
        EnsureScroller();
    if (fScroller) {
        fScroller->SetOrientation(Horizontal() ? orHorizontal : orVertical);
        if (fScrollingNeeded) {
            place(fScroller, sl, c + mb, s);
        } else {
            // Out of sight, keeping its size.
            fScroller->move(-fScroller->width() - 1, -fScroller->height() - 1);
        }
    }
}

void TRzCustomTabControl::AlignControls() {
    const TDeletionGuard guard(this); // the layout's reselection may delete this control
    UpdateLayout();
    if (guard.Gone())
        return;
    // The places and the page rectangle depend on the row count and scroll state, so they follow
    // the layout.
    PlaceButtons();
    fLastPageRect = PageRect();
}

} // namespace controls
