// The tab control's painting: background, tab shapes and their regions, plain, coloured and
// gradient tab fills, the cards with the gap under the selected tab, and the soft shadow.
#include "controls/DeletionGuard.h"
#include "controls/RzGrafx.h"
#include "controls/RzTabs.h"

#include <QPaintEvent>

namespace controls {

namespace {

// Draw commands: a flat list of integers.
enum : int {
    cmdPen = 0,         // the pen takes the current outline colour
    // cmdPen and cmdNothing take no operands and the commands after them take two.
    // ExecuteDrawCommands tells them apart by value, so a new command's number decides how many
    // integers are skipped after it.
    cmdNothing = 1,     //
    cmdResetColor = 2,  // (kind, index): the outline colour back to the adjusted flat colour
    cmdMoveTo = 3,      // (x, y)
    cmdLineTo = 4,      // (x, y), end pixel excluded
    cmdShadowDark = 5,  // (x, y): shadow line, both ends included, weight 30
    cmdShadowLight = 6, // (x, y): the same with weight 15
};

void Add(std::vector<int>& commands, int command, TPoint p) {
    commands.insert(commands.end(), {command, p.X, p.Y});
}
void AddPoints(std::vector<int>& commands, int command, std::initializer_list<TPoint> points) {
    for (const TPoint& p : points)
        Add(commands, command, p);
}
// Outline commands written as a path: Pen() takes the outline colour, Move() and Line().
class OutlinePath {
public:
    explicit OutlinePath(std::vector<int>& commands) : fCommands(commands) {}
    OutlinePath& Pen() {
        fCommands.push_back(cmdPen);
        return *this;
    }
    OutlinePath& Move(TPoint p) {
        Add(fCommands, cmdMoveTo, p);
        return *this;
    }
    OutlinePath& Line(std::initializer_list<TPoint> points) {
        AddPoints(fCommands, cmdLineTo, points);
        return *this;
    }

private:
    std::vector<int>& fCommands;
};

TPoint Shift(TPoint p, int dx, int dy) {
    return {p.X + dx, p.Y + dy};
}

// How many points each style's outline has.
size_t ShapePointCount(TRzTabStyle style, bool soft) {
    // These counts must agree with the lists in TabShape, since DrawTab throws when they differ.
    // Soft corners turn a slanted corner into two points, so tsDoubleSlant grows from 4 to 6.
    switch (style) {
    case tsSingleSlant:
    case tsBackSlant:
        return soft ? 6 : 5;
    case tsDoubleSlant:
        return soft ? 6 : 4;
    case tsCutCorner:
        return 5;
    case tsRoundCorners:
        return 6;
    case tsSquareCorners:
        return 4;
    }
    return 0;
}

} // namespace

// ---- Shapes and regions ----

std::vector<TPoint> TRzCustomTabControl::TabShape(int index) const {
    // The shape is laid out as if the tab stood upright, from the left end of its base round to
    // the right end. With a row rectangle from (0, 0) to (100, 20), tsDoubleSlant gives (0, 20),
    // (20, 0), (80, 0), (100, 20), and with soft corners (0, 20), (18, 2), (24, 0), (76, 0), (82,
    // 2), (100, 20).
    const TRect r = RowRect(index);
    const int l = r.Left, t = r.Top, rt = r.Right, b = r.Bottom, h = b - t;
    const int c = fCutCornerSize;
    std::vector<TPoint> points;
    switch (fTabStyle) {
    case tsSingleSlant:
        points = fSoftCorners
                     ? std::vector<TPoint>{{l, b},          {l, t + 2},          {l + 2, t},
                                           {rt - h - 4, t}, {rt - h + 2, t + 2}, {rt, b}}
                     : std::vector<TPoint>{{l, b}, {l, t + 2}, {l + 2, t}, {rt - h, t}, {rt, b}};
        break;
    case tsDoubleSlant:
        points = fSoftCorners
                     ? std::vector<TPoint>{{l, b},          {l + h - 2, t + 2},  {l + h + 4, t},
                                           {rt - h - 4, t}, {rt - h + 2, t + 2}, {rt, b}}
                     : std::vector<TPoint>{{l, b}, {l + h, t}, {rt - h, t}, {rt, b}};
        break;
    case tsCutCorner:
        points = {{l, b}, {l, t}, {rt - c, t}, {rt, t + c}, {rt, b}};
        break;
    case tsRoundCorners:
        points = {{l, b}, {l, t + 2}, {l + 2, t}, {rt - 2, t}, {rt, t + 2}, {rt, b}};
        break;
    case tsBackSlant:
        points = fSoftCorners
                     ? std::vector<TPoint>{{l, b},      {l + h - 2, t + 2}, {l + h + 4, t},
                                           {rt - 2, t}, {rt, t + 2},        {rt, b}}
                     : std::vector<TPoint>{{l, b}, {l + h, t}, {rt - 2, t}, {rt, t + 2}, {rt, b}};
        break;
    case tsSquareCorners:
        points = {{l, b}, {l, t}, {rt, t}, {rt, b}};
        break;
    }
    // Row coordinates become client coordinates only here, so one set of formulas serves every
    // orientation.
    for (TPoint& p : points)
        p = MapToClient(p);
    return points;
}

const TRegion* TRzCustomTabControl::TabRegion(int index, const TRect& r) {
    // The rectangle is the whole cache key, while the polygon also depends on the tab style, the
    // soft corners and the cut size. A cached region therefore fits only as long as those settings
    // stay as they were.
    if (const TRegion* cached = fRegionCache.Lookup(r))
        return cached;
    const std::vector<TPoint> shape = TabShape(index);
    if (shape.size() < 3)
        return nullptr;
    return &fRegionCache.Add(r, TRegion::Polygon(shape));
}

// ---- Paint ----

void TRzCustomTabControl::paintEvent(QPaintEvent* event) {
    // A hot-tracking repaint covers only the tab row; anything larger paints the shadow too.
    fPaintingPartial = fPartialRepaint && QRegion(platform::ToQRect(TabRowRect().Inflate(1, 1)))
                                              .contains(event->region().boundingRect());
    TCustomControl::paintEvent(event);
    fPaintingPartial = false;
}

void TRzCustomTabControl::Paint(TCanvas& canvas) {
    const TDeletionGuard guard(this); // the layout's reselection may delete this control
    // After this call no member may be touched until the guard has confirmed that the control
    // still exists.
    UpdateLayout();
    if (guard.Gone())
        return;
    const TRect client{0, 0, width(), height()};
    bool handled = false;
    DoPaintBackground(canvas, client, handled);
    if (!handled) {
        if (fTransparent) {
            CopyParentBackground(this, canvas, false);
        } else {
            canvas.Brush().Style = platform::bsSolid;
            canvas.Brush().Color = BackgroundColor();
            canvas.FillRect(client);
        }
    }
    PlaceButtons();
    DrawTabsAndCards(canvas);
}

// Paints from back to front, each later shape covering part of the earlier ones: the tabs of the
// farther rows with their cards, then the front row, the selected tab, and last the card of row 0.
void TRzCustomTabControl::DrawTabsAndCards(TCanvas& canvas) {
    const int count = TabCount();
    if (count > 0) {
        // The walk below goes down through the indices and wraps round, so it starts just before
        // the front row's first visible tab and ends on that tab. With 6 tabs and firstOfFront 2
        // the order is 1, 0, 5, 4, 3, 2; with firstOfFront 0 or -1 it is 5 down to 0.
        int firstOfFront = -1;
        for (int i = 0; i < count && firstOfFront < 0; ++i)
            if (fTabs.Items(i).Visible && fTabs.Items(i).Row == 0)
                firstOfFront = i;
        // Farther rows first, within a row higher indices first.
        const int start = firstOfFront <= 0 ? count - 1 : firstOfFront - 1;
        // backRow is the row whose card is still to come. With 3 rows it starts at 2; the first
        // tab of row 1 brings out card 2, and the first tab of row 0 brings out card 1.
        int backRow = fRowCount - 1;
        for (int step = 0, i = start; step < count; ++step, i = (i + count - 1) % count) {
            const TRzTabData& tab = fTabs.Items(i);
            if (!tab.Visible || !TabInView(i) || i < fFirstVisibleTab || i == fTabIndex)
                continue;
            if (tab.Row < backRow && backRow > 0) {
                DrawCard(canvas, backRow);
                backRow = tab.Row;
            }
            DrawTab(canvas, i);
        }
        // When the loop drew no tab of row 0, for instance because the selected tab is the only
        // one there, nothing has triggered card 1 yet.
        if (backRow == 1)
            DrawCard(canvas, 1);
        if (fTabIndex >= 0 && fTabIndex < count && fTabIndex >= fFirstVisibleTab &&
            TabInView(fTabIndex))
            DrawTab(canvas, fTabIndex);
    }
    DrawCard(canvas, 0);
}

void TRzCustomTabControl::DrawTab(TCanvas& canvas, int index) {
    const TRect r = TabDisplayRect(index);
    if (r.Intersect(canvas.ClipRect()).IsEmpty())
        return;
    // The region confines the fill and the content to the tab's shape. SaveDC and RestoreDC
    // bracket it so that the clip ends with this tab, also when the drawing throws.
    if (const TRegion* region = TabRegion(index, r)) {
        const int saved = canvas.SaveDC();
        if (saved <= 0)
            throw ERzTabControlError("Error saving device context");
        canvas.SelectClipRegion(region);
        try {
            PaintTabBackground(canvas, index, r);
            DrawTabContent(canvas, index, r);
        } catch (...) {
            canvas.RestoreDC(saved);
            throw;
        }
        canvas.RestoreDC(saved);
    }
    // The outline follows once the clip is undone, so the tab's own region cannot cut into it.
    const std::vector<TPoint> shape = TabShape(index);
    if (shape.size() != ShapePointCount(fTabStyle, fSoftCorners))
        throw ERzTabControlError("Incorrect number of points in tab shape");
    // Kind 0 goes with a tab index, while DrawCard passes kind 1 with a row. The colour is reset
    // first because cmdPen copies whatever outline colour is current.
    std::vector<int> commands{cmdResetColor, 0, index, cmdPen};
    Add(commands, cmdMoveTo, shape.front());
    // No line leads back to the first point, so the base stays open towards the card. As end
    // pixels are excluded, each corner is drawn by the line that starts there, and the last point
    // itself stays unpainted.
    for (size_t i = 1; i < shape.size(); ++i)
        Add(commands, cmdLineTo, shape[i]);
    ExecuteDrawCommands(canvas, commands);
}

void TRzCustomTabControl::PaintTabBackground(TCanvas& canvas, int index, const TRect& r) {
    bool handled = false;
    DoPaintTabBackground(canvas, index, handled, r);
    if (handled)
        return;
    const TRzTabData& tab = fTabs.Items(index);
    TColor base, light, dark;
    if (fUseColoredTabs) {
        base = tab.Color;
        light = ShadeLighter(base, 20);
        dark = ColorsAlike(light, platform::clWhite) ? platform::clBtnFace : ShadeDarker(base, 40);
    } else {
        base = Color();
        light = fTabColors.Unselected();
        dark = fTabColors.Shadow();
    }
    if (fHotTrack && fHotTrackStyle == htsTab && index == fHotTab) {
        // With htcsTabColor the hot tab keeps its light shade and only the dark one is deepened.
        // The other sources replace both, and outside htctActual the hue is first turned to its
        // opposite.
        if (fHotTrackColorSource == htcsTabColor) {
            dark = ShadeDarker(dark, 30);
        } else if (fHotTrackColorType == htctActual) {
            light = ShadeLighter(fHotTrackColor, 60);
            dark = fHotTrackColor;
        } else {
            dark = OppositeHueColor(fHotTrackColor, 140);
            light = ShadeLighter(dark, 60);
        }
    }
    canvas.Brush().Style = platform::bsSolid;
    // The selected tab is filled flat with the colour DrawCard uses by default, so tab and card
    // read as one surface, and hot tracking does not show in this fill.
    if (index == fTabIndex) {
        canvas.Brush().Color = base;
        canvas.FillRect(r);
    } else if (fUseGradients && ScreenHasFullColor()) {
        // Bottom and right tabs take the two colours in reverse, so that the gradient mirrors with
        // the tab and the shade facing the card stays the same.
        const bool lightFirst = fTabOrientation == toTop || fTabOrientation == toLeft;
        DrawGradient(canvas, r, Horizontal() ? gdHorizontalEnd : gdVerticalEnd,
                     lightFirst ? light : dark, lightFirst ? dark : light, 1);
    } else {
        canvas.Brush().Color = light;
        canvas.FillRect(r);
    }
}

// ---- Cards ----

void TRzCustomTabControl::DrawCard(TCanvas& canvas, int row) {
    TRect c = CardRect(row);
    if (c == TRect{})
        return;
    // The frame runs on the pixels at Right and Bottom themselves, while FillRect stops short of
    // its right and bottom edges. A card with Right 200 is therefore filled up to 201 to reach the
    // frame line at x = 200.
    if (fShowCard) {
        c.Right += 1;
        c.Bottom += 1;
    }
    bool handled = false;
    DoPaintCardBackground(canvas, row, handled, c);
    if (!handled) {
        canvas.Brush().Style = platform::bsSolid;
        canvas.Brush().Color = fUseColoredTabs && fTabIndex >= 0 && fTabIndex < TabCount()
                                   ? fTabs.Items(fTabIndex).Color
                                   : Color();
        canvas.FillRect(c);
    }
    if (fShowCardFrame) {
        std::vector<int> commands{cmdResetColor, 1, row};
        AddCardFrameCommands(row, commands);
        ExecuteDrawCommands(canvas, commands);
    }
}

void TRzCustomTabControl::AddShadowCommands(const TRect& card, std::vector<int>& commands) const {
    if (fPaintingPartial)
        return;
    const TPoint p2{card.Right, card.Top}, p3{card.Right, card.Bottom}, p4{card.Left, card.Bottom};
    // For a card from (0, 20) to (200, 100) the dark line runs from (199, 21) down to (199, 99)
    // and left to (0, 99); the light one lies a pixel farther out, at x = 200 and y = 100. The
    // shadowed frames stay 2 pixels inside the right and bottom edges to leave these lines free.
    Add(commands, cmdMoveTo, Shift(p2, -1, 1));
    Add(commands, cmdShadowDark, Shift(p3, -1, -1));
    Add(commands, cmdShadowDark, Shift(p4, 0, -1));
    Add(commands, cmdMoveTo, Shift(p2, -1, 0));
    // The last step goes back over the dark line's left end. Shades do not add up there, because
    // each is mixed from the parent's pixels: the later, lighter one stays.
    AddPoints(commands, cmdShadowLight, {p2, p3, p4, Shift(p4, 0, -1)});
}

void TRzCustomTabControl::AddCardFrameCommands(int row, std::vector<int>& commands) const {
    const TRect card = CardRect(row);
    const TPoint p1{card.Left, card.Top}, p2{card.Right, card.Top}, p3{card.Right, card.Bottom},
        p4{card.Left, card.Bottom};
    const bool shadowed = fTabOrientation == toTop && fTabSequence == tsStandard && fShowShadow;
    const bool gap = row == 0 && fTabIndex >= 0 && fTabIndex < TabCount() && TabInView(fTabIndex);
    OutlinePath path(commands);
    path.Pen();
    if (!gap) {
        if (shadowed) {
            path.Move(p1).Line({Shift(p2, -2, 0), Shift(p3, -2, -2), Shift(p4, 0, -2), p1});
            AddShadowCommands(card, commands);
        } else {
            path.Move(p1).Line({p2});
            if (fShowFullFrame)
                path.Line({p3, p4, p1});
        }
        return;
    }
    // The base of the selected tab is left out of the card's tab-side edge.
    const TRect sel = RowRect(fTabIndex);
    // Since a line leaves out its end pixel, a line to q1 stops on sel.Left, and the next one
    // starts on sel.Right. With Left 10 and Right 60, measured along the row, pixels 11 to 59 stay
    // open.
    const TPoint q1 = MapToClient({sel.Left + 1, sel.Bottom});
    const TPoint q2 = MapToClient({sel.Right, sel.Bottom});
    const bool full = fShowFullFrame;
    if (!RoundStyle()) {
        switch (fTabOrientation) {
        case toTop:
            if (shadowed) {
                path.Move(p1).Line({q1}).Move(q2).Line({Shift(p2, -2, 0)});
                if (full)
                    path.Line({Shift(p3, -2, -2), Shift(p4, 0, -2), Shift(p1, 0, -1)});
                AddShadowCommands(card, commands);
            } else if (full) {
                path.Move(p1).Line({q1}).Move(q2).Line({p2, p3, p4, p1});
            } else {
                path.Move(p1).Line({q1}).Move(q2).Line({Shift(p2, 1, 0)});
            }
            break;
        case toLeft:
            // Without the full frame the edge next to the tabs is drawn one pixel outside the
            // card, here at p4.X - 1; the bottom and right cases do likewise.
            if (full)
                path.Move(p1).Line({p2, p3, p4, q1}).Move(q2).Line({p1});
            else
                path.Move(Shift(p4, -1, 0))
                    .Line({Shift(q1, -1, 0)})
                    .Move(Shift(q2, -1, 0))
                    .Line({Shift(p1, -1, -1)});
            break;
        // Walking clockwise, the bottom edge runs from right to left and so meets q2 before q1.
        case toBottom:
            if (full)
                path.Move(p1)
                    .Line({p2, p3, Shift(q2, -1, 0)})
                    .Move({q1.X - 1, q2.Y})
                    .Line({p4, p1});
            else
                path.Move(Shift(p3, 0, 1))
                    .Line({Shift(q2, -1, 1)})
                    .Move({q1.X - 1, q2.Y + 1})
                    .Line({Shift(p4, -1, 1)});
            break;
        case toRight:
            if (full)
                path.Move(p1).Line({p2, q1}).Move(q2).Line({p3, p4, p1});
            else
                path.Move(Shift(p2, 1, 0))
                    .Line({Shift(q1, 1, 0)})
                    .Move(Shift(q2, 1, 0))
                    .Line({Shift(p3, 1, 1)});
            break;
        }
        return;
    }
    // Round and square tabs: the selected tab is 2 pixels larger, and its corner pixel on
    // the card edge is set on its own for tabs on top.
    auto cornerPixel = [&] { path.Move(q2).Line({q2, Shift(q2, 1, 0)}); };
    switch (fTabOrientation) {
    case toTop:
        if (shadowed) {
            path.Pen()
                .Move(Shift(p4, 0, -2))
                .Line({p1, q1})
                .Move(q2)
                .Line({Shift(p2, -2, 0), Shift(p3, -2, -2), Shift(p4, -1, -2)});
            AddShadowCommands(card, commands);
            path.Pen();
            cornerPixel();
        } else if (full) {
            path.Move(p4).Pen().Line({p1, q1}).Move(q2).Line({p2, p3, Shift(p4, -1, 0)});
            cornerPixel();
        } else {
            path.Pen().Move(p1).Line({q1}).Move(q2).Line({Shift(p2, 1, 0)});
            cornerPixel();
        }
        break;
    case toLeft:
        if (full)
            path.Move(p4).Pen().Line({q1}).Move(q2).Line({p1, p2, p3, Shift(p4, -1, 0)});
        else
            path.Move(Shift(p4, -1, 0))
                .Pen()
                .Line({Shift(q1, -1, 0)})
                .Move(Shift(q2, -1, 0))
                .Line({Shift(p1, -1, 0)});
        break;
    case toBottom:
        if (full)
            path.Move(p4)
                .Pen()
                .Line({p1, p2, p3, Shift(q2, -1, 0)})
                .Move(Shift(q1, -1, 0))
                .Line({p4});
        else
            path.Pen()
                .Move(Shift(p3, 0, 1))
                .Line({Shift(q2, -1, 1)})
                .Move({q1.X - 1, q2.Y + 1})
                .Line({Shift(p4, -1, 1)});
        break;
    case toRight:
        if (full)
            path.Move(p4)
                .Pen()
                .Line({p1, Shift(p2, 1, 0)})
                .Move(p2)
                .Line({q1})
                .Move(q2)
                .Line({p3, Shift(p4, -1, 0)});
        else
            path.Pen()
                .Move(Shift(p2, 1, 0))
                .Line({Shift(q1, 1, 0)})
                .Move(Shift(q2, 1, 0))
                .Line({Shift(p3, 1, 1)});
        break;
    }
}

void TRzCustomTabControl::ExecuteDrawCommands(TCanvas& canvas, const std::vector<int>& commands) {
    auto arity = [](int command) { return command <= cmdNothing ? 0 : 2; };
    auto isShadow = [](int command) {
        return command == cmdShadowDark || command == cmdShadowLight;
    };
    // A shadow line runs from the pen to (x, y), both ends included.
    auto shadowLine = [](TPoint from, int x, int y) {
        // Shadow lines also run right to left, and a QRect built from swapped corners would be
        // empty. From (199, 99) to (0, 99) this gives 200 by 1 pixels.
        return QRect(QPoint(std::min(from.X, x), std::min(from.Y, y)),
                     QPoint(std::max(from.X, x), std::max(from.Y, y)));
    };
    // The shadow darkens what lies behind the control, not the card: only the parent's
    // pixels under the shadow lines are needed.
    QRegion shadowArea;
    // This first pass draws nothing: it follows the pen as the second pass will, to learn where
    // the shadow falls before the parent's picture is fetched once.
    TPoint pen = canvas.PenPos();
    for (size_t i = 0; i < commands.size(); i += 1 + size_t(arity(commands[i]))) {
        if (arity(commands[i]) == 0)
            continue;
        const int x = commands[i + 1], y = commands[i + 2];
        if (isShadow(commands[i]))
            shadowArea += shadowLine(pen, x, y);
        // The operands of cmdResetColor are a kind and an index, not a position.
        if (commands[i] != cmdResetColor)
            pen = {x, y};
    }
    const QImage behind = shadowArea.isEmpty() ? QImage() : ParentBackgroundImage(this, shadowArea);

    TColor outline = AdjustedFlatColor();
    for (size_t i = 0; i < commands.size(); i += 1 + size_t(arity(commands[i]))) {
        const int command = commands[i];
        const int x = arity(command) ? commands[i + 1] : 0;
        const int y = arity(command) ? commands[i + 2] : 0;
        switch (command) {
        case cmdPen:
            canvas.Pen().Color = outline;
            canvas.Pen().Style = platform::psSolid;
            canvas.Pen().Width = 1;
            canvas.Pen().Mode = platform::pmCopy;
            break;
        case cmdResetColor:
            outline = AdjustedFlatColor();
            break;
        case cmdMoveTo:
            canvas.MoveTo(x, y);
            break;
        case cmdLineTo:
            canvas.LineTo(x, y);
            break;
        case cmdShadowDark:
        case cmdShadowLight: {
            const uint8_t weight = command == cmdShadowDark ? 30 : 15;
            // Clipping to the picture keeps the pixel reads inside it; a line wholly outside is
            // skipped.
            const QRect line = shadowLine(canvas.PenPos(), x, y) & behind.rect();
            if (!line.isEmpty()) {
                QImage blended(line.size(), QImage::Format_RGB32);
                for (int py = 0; py < line.height(); ++py)
                    for (int px = 0; px < line.width(); ++px)
                        blended.setPixel(
                            px, py,
                            platform::ToPixel(MixColors(
                                platform::clBlack,
                                platform::FromPixel(behind.pixel(line.x() + px, line.y() + py)),
                                weight)));
                canvas.DrawQImage(line.x(), line.y(), blended);
            }
            // Drawing an image does not move the pen, so the end point is set by hand for the next
            // line, even when this one was clipped away.
            canvas.MoveTo(x, y);
            break;
        }
        default:
            break;
        }
    }
}

} // namespace controls
