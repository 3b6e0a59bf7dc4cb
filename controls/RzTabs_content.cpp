// What a tab holds: its image, its caption (several lines, horizontal or rotated, with an
// underlined accelerator), the text colour, the highlight bar, the focus rectangle and the
// place of the active-tab close button. Drawn inside the tab's clip region.
#include "controls/RzTabs.h"

namespace controls {

namespace {

// Alignment offset of an extent within a span: start, centre or end.
int AlignOffset(int alignment, int span, int extent) {
    // Alignments are plain numbers here: 1 is the centre, 2 the end, anything else the start. An
    // extent of 20 in a span of 50 gives 15, 30 or 0. When the extent is larger than the span the
    // offset turns negative, and the content sticks out on both sides or before the start.
    switch (alignment) {
    case 1:
        return (span - extent) / 2;
    case 2:
        return span - extent;
    default:
        return 0;
    }
}

// Moves the left and right (top and bottom) edges inward; negative values widen.
TRect Shrink(const TRect& r, int left, int top, int right, int bottom) {
    return {r.Left + left, r.Top + top, r.Right - right, r.Bottom - bottom};
}

} // namespace

// Reduces a tab's rectangle to the part its image and text may use, clear of slants, cut corners
// and borders. The insets are taken first and Offset then nudges the result without changing its
// size. DrawTabContent lays everything out in this rectangle.
TRect TRzCustomTabControl::ContentRect(const TRect& r) const {
    // The overlap depends on the tab's depth, which is its height for tabs at the top or bottom
    // and its width for tabs at the sides.
    const int ov = TabOverlapFor(Horizontal() ? r.Height() : r.Width());
    const int c = fCutCornerSize;
    const bool horizontalText = fTextOrientation == orHorizontal;
    const TRzTabOrientation o = fTabOrientation;
    TRect q = r;
    switch (fTabStyle) {
    case tsSingleSlant:
        q = Shrink(q, 1, 1, 1, 1);
        if (Horizontal()) {
            // The slanted end costs twice the overlap plus 2. For a tab from 0 to 100 with an
            // overlap of 8, the border leaves 1 to 99, the slant 1 to 81, and the shift gives 4 to
            // 84.
            q = Shrink(q, 0, 0, 2 * ov + 2, 0).Offset(3, 0);
            q = o == toTop ? Shrink(q, 0, 2, 0, 0) : Shrink(q, 0, 0, 0, 2).Offset(0, 1);
        } else {
            q = o == toLeft ? Shrink(q, 0, 2 * ov + 2, 0, 0).Offset(0, -2)
                            : Shrink(q, 0, 0, 0, 2 * ov + 2).Offset(0, 2);
            q = q.Offset(0, 1);
            q = o == toLeft ? Shrink(q, 2, 0, 0, 0) : Shrink(q, 0, 0, 2, 0).Offset(1, 0);
        }
        break;
    case tsDoubleSlant:
        if (Horizontal()) {
            // Both ends slant, so each gives up the overlap less 1. With an overlap of 8, 0 to 100
            // becomes 7 to 93 and then 8 to 94.
            q = Shrink(q, -1 + ov, 1, -1 + ov, 1).Offset(1, 0);
            q = o == toTop ? Shrink(q, 0, 2, 0, 0) : Shrink(q, 0, 0, 0, 2).Offset(0, 1);
        } else {
            q = Shrink(q, 1, -1 + ov, 1, -1 + ov);
            q = Shrink(q, 0, 0, 0, -2).Offset(0, 1);
            q = o == toLeft ? Shrink(q, 2, 0, 0, 0) : Shrink(q, 0, 0, 2, 0).Offset(1, 0);
        }
        break;
    case tsCutCorner:
        if (Horizontal()) {
            // The cut is avoided along one axis only. With a cut of 5, horizontal text loses 8 at
            // each side and 4 at the outer edge, whereas rotated text loses 4 at each side and 9
            // at the outer edge.
            q = horizontalText ? Shrink(q, c + 3, 1, c + 3, 1) : Shrink(q, 4, 1, 4, 1);
            const int inset = horizontalText ? 3 : c + 3;
            q = o == toTop ? Shrink(q, 0, inset, 0, 0) : Shrink(q, 0, 0, 0, inset).Offset(0, 1);
        } else {
            // For side tabs the roles swap: horizontal text keeps clear of the cut by moving in
            // from the outer edge, rotated text by giving up height at both ends.
            q = horizontalText ? Shrink(q, 1, 4, 1, 4) : Shrink(q, 1, c + 3, 1, c + 3);
            const int inset = horizontalText ? c + 5 : 5;
            q = o == toLeft ? Shrink(q, inset, 0, 0, 0) : Shrink(q, 0, 0, inset, 0).Offset(1, 0);
        }
        break;
    case tsRoundCorners:
    case tsSquareCorners:
        // The wider margin of 4 lies along the reading direction, the narrower one of 2 across it.
        q = horizontalText ? Shrink(q, 4, 2, 4, 2) : Shrink(q, 2, 4, 2, 4);
        break;
    case tsBackSlant:
        q = Shrink(q, 1, 1, 1, 1);
        if (Horizontal()) {
            // Mirrors the single slant: with the same numbers as there, the result is 16 to 96
            // instead of 4 to 84.
            q = Shrink(q, 2 * ov + 2, 0, 0, 0).Offset(-3, 0);
            q = o == toTop ? Shrink(q, 0, 2, 0, 0) : Shrink(q, 0, 0, 0, 2).Offset(0, -1);
        } else {
            q = o == toLeft ? Shrink(q, 0, 0, 0, 2 * ov + 2).Offset(0, 2)
                            : Shrink(q, 0, 2 * ov + 2, 0, 0).Offset(0, -2);
            q = q.Offset(0, -1);
            q = o == toLeft ? Shrink(q, 2, 0, 0, 0) : Shrink(q, 0, 0, 2, 0).Offset(1, 0);
        }
        break;
    }
    // Reserves a pixel on each side whether or not the tab has the focus, so the content does not
    // jump when focus changes.
    if (fShowFocusRect)
        q = Shrink(q, 1, 1, 1, 1);
    return q;
}

// Works in a fixed order: split the content rectangle between image and text, make room for the
// close button, draw the image, choose the colour and draw any highlight bar, then draw the
// caption. The bar comes before the caption so that the text stays on top of it.
void TRzCustomTabControl::DrawTabContent(TCanvas& canvas, int index, const TRect& r) {
    const TRzTabData& tab = fTabs.Items(index);
    const TRect c = ContentRect(r);
    const bool hasImage = fImages && tab.ImageIndex != -1;
    const int iw = hasImage ? fImages->Width() : 0;
    const int ih = hasImage ? fImages->Height() : 0;
    const int im = tab.ImageIndex != -1 ? fImageMargin : 0;
    // Both start as the whole content rectangle, and the image position then cuts them apart. With
    // content from 10 to 110, an image 16 wide on the left and a margin of 4, the image gets 10 to
    // 26 and the text 30 to 110.
    TRect text = c;
    TRect image = c;
    switch (fImagePosition) {
    case ipLeft:
        text.Left = c.Left + iw + im;
        image.Right = c.Left + iw;
        break;
    case ipTop:
        text.Top = c.Top + ih + im;
        image.Bottom = c.Top + ih;
        break;
    case ipRight:
        text.Right = c.Right - iw - im;
        image.Left = c.Right - iw;
        break;
    case ipBottom:
        text.Bottom = c.Bottom - ih - im;
        image.Top = c.Bottom - ih;
        break;
    // Here the text lies over the image, so both keep the whole rectangle.
    case ipBack:
    case ipStretch:
        break;
    }
    const bool standard = fTabSequence == tsStandard;
    const bool closeRoom =
        fShowCloseButtonOnActiveTab && index == fTabIndex && TextAgreesWithTabs();
    if (closeRoom) {
        // The text gives up the far end to the button; an image there moves away from it.
        const bool imageHasExtent = iw > 0 && ih > 0;
        // The button is at most 15 long in this direction, so 20 leaves a gap. On a standard top
        // tab whose content ends at 110, the text ends at 90 and the button starts at 95. The end
        // chosen in each case must match the one in PlaceActiveTabCloseButton.
        switch (fTabOrientation) {
        case toTop:
        case toBottom:
            (standard ? text.Right : text.Left) += standard ? -20 : 20;
            if (imageHasExtent && fImagePosition == ipLeft && !standard)
                image = image.Offset(20, 0);
            if (imageHasExtent && fImagePosition == ipRight && standard)
                image = image.Offset(-20, 0);
            break;
        case toLeft:
            (standard ? text.Top : text.Bottom) += standard ? 20 : -20;
            if (imageHasExtent && fImagePosition == ipTop && standard)
                image = image.Offset(0, 20);
            if (imageHasExtent && fImagePosition == ipBottom && !standard)
                image = image.Offset(0, -20);
            break;
        case toRight:
            (standard ? text.Bottom : text.Top) += standard ? -20 : 20;
            if (imageHasExtent && fImagePosition == ipTop && !standard)
                image = image.Offset(0, 20);
            if (imageHasExtent && fImagePosition == ipBottom && standard)
                image = image.Offset(0, -20);
            break;
        }
    }

    if (hasImage) {
        TPoint at = c.TopLeft();
        // Along the axis where the image rectangle was cut to the image's own size, alignment has
        // no effect; it works on the other axis. A picture 16 high, centred in content 20 high,
        // starts 2 below its top.
        if (fImagePosition != ipStretch)
            at = {image.Left + AlignOffset(fImageAlignment, image.Width(), iw),
                  image.Top + AlignOffset(fImageAlignmentVertical, image.Height(), ih)};
        // Without a separate disabled picture, the image list is told the enabled state and draws
        // the normal image accordingly; otherwise the picture itself is switched.
        if (tab.DisabledIndex == -1)
            fImages->Draw(canvas, at.X, at.Y, tab.ImageIndex, tab.Enabled);
        else
            fImages->Draw(canvas, at.X, at.Y, tab.Enabled ? tab.ImageIndex : tab.DisabledIndex);
    }

    // DoGetTextColor can supply a colour and set handled; if handled stays false, the fallback
    // chosen beside the call is used.
    bool handled = false;
    TColor color = platform::clBlack;
    TColor fallback;
    // The order of the tests sets the priority: an enabled tab under the mouse is treated as hot
    // even if it is the current one, and the current tab gets the selected colour even if it is
    // disabled.
    if (tab.Enabled && fHotTrack && index == fHotTab) {
        DoGetTextColor(index, tsHotTrack, handled, color);
        fallback = fHotTrackStyle != htsText          ? fTextColors.Selected()
                   : fHotTrackColorType == htctActual ? fHotTrackColor
                                                      : OppositeHueColor(fHotTrackColor, 140);
        if (fHotTrackStyle == htsTabBar)
            DrawHighlightBar(canvas, r,
                             fHotTrackColorSource == htcsTabColor ? ShadeDarker(tab.Color, 40)
                             : fHotTrackColorType == htctActual
                                 ? fHotTrackColor
                                 : OppositeHueColor(fHotTrackColor, 140));
    } else if (index == fTabIndex) {
        DoGetTextColor(index, tsSelected, handled, color);
        fallback = fTextColors.Selected();
        if (fHotTrack && fHotTrackStyle == htsTabBar)
            DrawHighlightBar(canvas, r, fTabColors.HighlightBar());
    } else if (tab.Enabled) {
        DoGetTextColor(index, tsUnselected, handled, color);
        fallback = fTextColors.Unselected();
    } else {
        DoGetTextColor(index, tsDisabled, handled, color);
        fallback = fTextColors.Disabled();
    }
    if (!handled)
        color = fallback;

    if (!tab.Caption.empty())
        DrawCaption(canvas, index, text, color);
    // The button is positioned while its tab is drawn, so it follows each change in the tab's
    // layout. It gets the full content rectangle, not the text's, which has already given up the
    // button's space.
    if (closeRoom)
        PlaceActiveTabCloseButton(c);
    if (fShowFocusRect && index == fTabIndex && hasFocus())
        DrawFocusRectangle(canvas, text);
}

void TRzCustomTabControl::DrawHighlightBar(TCanvas& canvas, const TRect& r, TColor color) {
    // Widened by a pixel so that the bar reaches the tab's border. For a top tab starting at y =
    // 10 it covers 9 to 15.
    TRect bar = r.Inflate(1, 1);
    switch (fTabOrientation) {
    case toTop:
        bar.Bottom = bar.Top + 6;
        break;
    case toLeft:
        bar.Right = bar.Left + 6;
        break;
    case toBottom:
        bar.Top = bar.Bottom - 4;
        break;
    case toRight:
        bar.Left = bar.Right - 4;
        break;
    }
    const platform::TBrush saved = canvas.Brush();
    canvas.Brush().Style = platform::bsSolid;
    canvas.Brush().Color = color;
    canvas.FillRect(bar);
    canvas.Brush() = saved;
}

// Places the block of lines first and then each line within it. For rotated text the measured cx
// is the thickness across the lines and cy the length along them. The rectangle is a copy, so the
// caller's stays valid for the focus rectangle.
void TRzCustomTabControl::DrawCaption(TCanvas& canvas, int index, TRect textRect, TColor color) {
    const TRzTabData& tab = fTabs.Items(index);
    const bool bold = fBoldCurrentTab && index == fTabIndex;
    const bool horizontal = fTextOrientation == orHorizontal;
    const platform::TFont savedFont = canvas.Font();
    const platform::TBrush savedBrush = canvas.Brush();
    canvas.Font() = TabFont(bold);
    canvas.Brush().Style = platform::bsClear;

    const TSize block = MeasureLines(tab.Caption, horizontal, bold);
    if (horizontal) {
        // A block 26 high in a space of 40 gets 7 above and 7 below.
        if (fTextAlignmentVertical == vaCenter)
            textRect = Shrink(textRect, 0, (textRect.Height() - block.cy) / 2, 0,
                              (textRect.Height() - block.cy) / 2);
        else if (fTextAlignmentVertical == vaBottom)
            textRect.Top = textRect.Bottom - block.cy;
    } else {
        // Rotated lines stack sideways, so the horizontal alignment moves the block as a whole.
        // Lines on right-hand tabs start at the right edge and on other tabs at the left, which is
        // why only the opposite alignment needs an edge moved.
        const int inset = (textRect.Width() - block.cx) / 2;
        if (fTextAlignment == haCenter)
            textRect = Shrink(textRect, inset, 0, inset, 0);
        else if (fTabOrientation == toRight && fTextAlignment == haLeft)
            textRect.Right = textRect.Left + block.cx;
        else if (fTabOrientation != toRight && fTextAlignment == haRight)
            textRect.Left = textRect.Right - block.cx;
    }

    int before = 0; // extent of the lines drawn so far, across the reading direction
    for (const std::string& line : SplitCaptionLines(tab.Caption)) {
        const TSize size = MeasureLines(line, horizontal, bold);
        TPoint at;
        if (horizontal) {
            at = {textRect.Left + AlignOffset(fTextAlignment, textRect.Width(), size.cx),
                  textRect.Top + before};
            before += size.cy;
        } else if (fTabOrientation == toRight) {
            // Text on right-hand tabs reads downward, so the next line lies to the left of the
            // previous one.
            at = {textRect.Right - before,
                  textRect.Top + AlignOffset(fTextAlignmentVertical, textRect.Height(), size.cy)};
            before += size.cx;
        } else {
            at = {textRect.Left + before,
                  textRect.Bottom -
                      AlignOffset(2 - fTextAlignmentVertical, textRect.Height(), size.cy)};
            before += size.cx;
        }
        DrawCaptionLine(canvas, line, at, color);
    }
    canvas.Font() = savedFont;
    canvas.Brush() = savedBrush;
}

// Splits a line at its first ampersand so that the accelerator can be drawn underlined. "E&xit"
// becomes "E", an underlined "x" and "it". A doubled ampersand stands for a literal one: "A && B"
// becomes "A &" and " B", with no underline. An ampersand at the very end is dropped.
void TRzCustomTabControl::DrawCaptionLine(TCanvas& canvas, const std::string& line, TPoint at,
                                          TColor color) {
    std::vector<std::pair<std::string, bool>> pieces; // text, underlined
    const size_t mark = line.find('&');
    if (mark == std::string::npos) {
        pieces.emplace_back(line, false);
    } else if (mark + 1 < line.size() && line[mark + 1] == '&') {
        pieces.emplace_back(line.substr(0, mark + 1), false);
        pieces.emplace_back(line.substr(mark + 2), false);
    } else {
        pieces.emplace_back(line.substr(0, mark), false);
        pieces.emplace_back(mark + 1 < line.size() ? line.substr(mark + 1, 1) : "", true);
        pieces.emplace_back(mark + 2 < line.size() ? line.substr(mark + 2) : "", false);
    }
    // A font that is underlined already keeps its underline for the whole line; only otherwise is
    // the style switched piece by piece.
    const bool wasUnderlined = canvas.Font().Style.Contains(platform::fsUnderline);
    canvas.Font().Color = platform::ColorToRGB(color);
    for (const auto& [text, underlined] : pieces) {
        if (underlined && !wasUnderlined)
            canvas.Font().Style.Include(platform::fsUnderline);
        else if (!wasUnderlined)
            canvas.Font().Style.Exclude(platform::fsUnderline);
        if (text.empty())
            continue;
        canvas.TextOut(at.X, at.Y, text);
        if (pieces.size() > 1) {
            const TSize size = canvas.TextExtent(text);
            // The extent's cx is the length along the text even when it is rotated, so it advances
            // right, down or up depending on the reading direction.
            if (fTextOrientation == orHorizontal)
                at.X += size.cx;
            else if (fTabOrientation == toRight)
                at.Y += size.cx;
            else
                at.Y -= size.cx;
        }
    }
    if (!wasUnderlined)
        canvas.Font().Style.Exclude(platform::fsUnderline);
}

void TRzCustomTabControl::PlaceActiveTabCloseButton(const TRect& c) {
    if (!fActiveTabCloseButton)
        return;
    const bool standard = fTabSequence == tsStandard;
    if (Horizontal()) {
        // Low tabs get a smaller button of 10 by 9. The amount subtracted below is half the
        // button's height, rounded down: content from 4 to 22 puts a 13 high button at 4 + 9 - 6 =
        // 7.
        const bool small = c.Height() < 13;
        const int w = small ? 10 : 15, h = small ? 9 : 13;
        const int top = c.Top + c.Height() / 2 - (small ? 4 : 6);
        fActiveTabCloseButton->setGeometry(standard ? c.Right - w : c.Left, top, w, h);
    } else {
        const bool small = c.Width() < 15;
        const int w = small ? 10 : 15, h = small ? 9 : 13;
        const int left = c.Left + c.Width() / 2 - (small ? 5 : 7);
        // Standard left-hand tabs and non-standard right-hand tabs have the button at the top, the
        // others at the bottom, matching the gap DrawTabContent leaves in the text.
        const bool atTop = (fTabOrientation == toLeft) == standard;
        fActiveTabCloseButton->setGeometry(left, atTop ? c.Top : c.Bottom - h, w, h);
    }
}

void TRzCustomTabControl::DrawFocusRectangle(TCanvas& canvas, TRect f) {
    // Negative insets widen the rectangle by a pixel so that the dotted line does not touch the
    // letters.
    if (Horizontal())
        f = Shrink(f, -1, 0, -1, -1);
    else
        f = Shrink(f, 0, -1, 0, -1);
    // Rounded styles pull in the edge farthest from the card, where the corners curve.
    if (RoundStyle()) {
        switch (fTabOrientation) {
        case toTop:
            f.Top += 1;
            break;
        case toLeft:
            f.Left += 2;
            break;
        case toBottom:
            f.Bottom -= 1;
            break;
        case toRight:
            f.Right -= 2;
            break;
        }
    }
    canvas.DrawFocusRect(f);
}

} // namespace controls
