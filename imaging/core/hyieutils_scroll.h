#pragma once

#include <cstdint>

class QWidget;

// The view's scroll-bar and mouse-wheel settings, and the calls through which the view sets its
// scroll bars. GUI thread only.
namespace imaging {

// How one scroll bar of the view scrolls.
class TIEScrollBarParams {
public:
    // Amount scrolled by an arrow click: -1 one scroll unit, otherwise that many units.
    int32_t LineStep = -1;
    // Amount scrolled by a click on the bar: -1 one client page, otherwise that many units.
    int32_t PageStep = -1;
    // Dragging the thumb scrolls the view while it moves.
    bool Tracking = true;
};

// What a notch of the mouse wheel does in the view.
class TIEMouseWheelParams {
public:
    bool InvertDirection = false;
    // 0 nothing, 1 scroll, 2 zoom.
    uint8_t Action = 2;
    // 0 Value is absolute, 1 Value is a percentage.
    uint8_t Variation = 1;
    // Step of each wheel notch.
    int32_t Value = 8;
    // 0 zoom about the centre, otherwise about the mouse position.
    uint8_t ZoomPosition = 0;
};

// Which bar: the horizontal or vertical bar of a scroll area, the handle itself being a scroll
// bar, or both bars of a scroll area.
inline constexpr int32_t SB_HORZ = 0;
inline constexpr int32_t SB_VERT = 1;
inline constexpr int32_t SB_CTL = 2;
inline constexpr int32_t SB_BOTH = 3;

// Fields of TScrollInfo that a call sets.
inline constexpr uint32_t SIF_RANGE = 0x1;
inline constexpr uint32_t SIF_PAGE = 0x2;
inline constexpr uint32_t SIF_POS = 0x4;
inline constexpr uint32_t SIF_ALL = SIF_RANGE | SIF_PAGE | SIF_POS;

// Arrows of IEEnableScrollBar.
inline constexpr uint32_t ESB_ENABLE_BOTH = 0;
inline constexpr uint32_t ESB_DISABLE_LTUP = 1;
inline constexpr uint32_t ESB_DISABLE_RTDN = 2;
inline constexpr uint32_t ESB_DISABLE_BOTH = 3;

struct TScrollInfo {
    uint32_t fMask = 0;
    int32_t nMin = 0;
    int32_t nMax = 0;
    uint32_t nPage = 0;
    int32_t nPos = 0;
};

// The wrappers drive the bars of a QAbstractScrollArea (Bar SB_HORZ, SB_VERT) or a QScrollBar
// itself (SB_CTL); any other handle is refused (False, or position 0). Each bar keeps its range,
// page and position as set, the position within the range, so that a change of the page alone
// keeps the range and the position. Qt is given the range Min .. Max - max(Page - 1, 0), the
// page (at most the range's size) and the position within that range. A position the user
// scrolled to counts as set. Redraw is not needed (Qt repaints what changes), and Flat is
// ignored: there is one kind of scroll bar.

// Sets the range; answers False when there is no such bar.
bool IESetScrollRange(QWidget* Handle, int32_t Bar, int32_t MinPos, int32_t MaxPos, bool Redraw,
                      bool Flat);
// Sets the fields Info.fMask names; answers the bar's position afterwards (0 without a bar).
int32_t IESetScrollInfo(QWidget* Handle, int32_t Bar, const TScrollInfo& Info, bool Redraw,
                        bool Flat);
// Sets the position; answers the position before (0 without a bar).
int32_t IESetScrollPos(QWidget* Handle, int32_t Bar, int32_t Pos, bool Redraw, bool Flat);
// Sets the page size alone.
void IESetScrollPage(QWidget* Handle, int32_t Bar, int32_t Page, bool Redraw, bool Flat);
// Enables (ESB_ENABLE_BOTH) or disables (ESB_DISABLE_BOTH) the bar or, with SB_BOTH, both bars;
// answers True when a bar changed. One arrow alone cannot be disabled: such a request changes
// nothing and answers False.
bool IEEnableScrollBar(QWidget* Handle, int32_t Bar, uint32_t Arrows, bool Flat);
// Shows or hides the bar or, with SB_BOTH, both bars, whatever their range; answers False
// without a bar.
bool IEShowScrollBar(QWidget* Handle, int32_t Bar, bool Show, bool Flat);

} // namespace imaging
