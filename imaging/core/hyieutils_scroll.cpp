/*
 * Keeps a range, page and position for a Qt scroll bar as a dynamic property on the bar itself,
 * and derives from them the range, page step and value Qt is given. The setters for range,
 * position and page all end in IESetScrollInfo, which reads the stored state, replaces the fields
 * named by the mask and applies the result. Enabling and showing bypass that state and act on the
 * widgets directly.
 */
#include "imaging/core/hyieutils_scroll.h"

#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QVariant>
#include <algorithm>
#include <vector>

namespace imaging {

namespace {

// The values a bar keeps as set, stored on the QScrollBar itself.
struct TBarState {
    int32_t Min = 0;
    int32_t Max = 0;
    int32_t Page = 0;
    int32_t Pos = 0;

    // The range Qt is given: the highest position shows the last page whole.
    int32_t QtMax() const {
        // With Min 0, Max 99 and Page 10 the top is 99 - 9 = 90. A Page of 0 or 1 leaves 99, and a
        // Page of 200 gives -100, which the clamp lifts to Min. 64-bit arithmetic keeps extreme
        // ranges from overflowing.
        const int64_t top = int64_t(Max) - std::max<int64_t>(int64_t(Page) - 1, 0);
        return int32_t(std::clamp<int64_t>(top, Min, std::max(Min, Max)));
    }
    int32_t QtPage() const { return int32_t(std::clamp<int64_t>(Page, 0, int64_t(Max) - Min + 1)); }
};

constexpr const char* kStateProperty = "ieScrollState";

QScrollBar* ScrollBar(QWidget* handle, int32_t bar) {
    if (bar == SB_CTL)
        return qobject_cast<QScrollBar*>(handle);
    auto* area = qobject_cast<QAbstractScrollArea*>(handle);
    if (!area)
        return nullptr;
    if (bar == SB_HORZ)
        return area->horizontalScrollBar();
    if (bar == SB_VERT)
        return area->verticalScrollBar();
    return nullptr;
}

// SB_BOTH names the two bars of a scroll area; the other codes one bar.
std::vector<QScrollBar*> ScrollBars(QWidget* handle, int32_t bar) {
    std::vector<QScrollBar*> bars;
    for (int32_t one :
         bar == SB_BOTH ? std::vector<int32_t>{SB_HORZ, SB_VERT} : std::vector<int32_t>{bar})
        if (QScrollBar* found = ScrollBar(handle, one))
            bars.push_back(found);
    return bars;
}

TBarState ReadState(const QScrollBar& bar) {
    const QList<int> stored = bar.property(kStateProperty).value<QList<int>>();
    TBarState state;
    // A bar without the property yields an empty list. A stored position of 95 in 0..99 with page
    // 10 shows as 90; while the bar still stands there the 95 is kept, and a later page of 1
    // brings it back.
    if (stored.size() == 4) {
        state = {stored[0], stored[1], stored[2], stored[3]};
        // A position the user scrolled to since the last call counts as set.
        if (bar.value() != std::clamp(state.Pos, state.Min, state.QtMax()))
            state.Pos = bar.value();
    } else {
        state.Min = bar.minimum();
        state.Page = bar.pageStep();
        // Inverts QtMax for a bar not set through these calls before: a maximum of 90 with page
        // step 10 gives 99.
        state.Max = int32_t(
            std::min<int64_t>(int64_t(bar.maximum()) + std::max(state.Page - 1, 0), INT32_MAX));
        state.Pos = bar.value();
    }
    return state;
}

void Apply(QScrollBar& bar, TBarState state) {
    // Min 5 with Max 3 becomes 5..5, which keeps the bounds of the clamps below in order.
    state.Max = std::max(state.Min, state.Max);
    state.Pos = std::clamp(state.Pos, state.Min, state.Max);
    bar.setProperty(kStateProperty,
                    QVariant::fromValue(QList<int>{state.Min, state.Max, state.Page, state.Pos}));
    // The range goes first because setValue clamps to the range in force: going from 0..10 to
    // 0..100 with position 50 would otherwise stop at 10.
    bar.setRange(state.Min, state.QtMax());
    bar.setPageStep(state.QtPage());
    bar.setValue(std::clamp(state.Pos, state.Min, state.QtMax()));
}

} // namespace

bool IESetScrollRange(QWidget* Handle, int32_t Bar, int32_t MinPos, int32_t MaxPos, bool Redraw,
                      bool Flat) {
    const TScrollInfo info{.fMask = SIF_RANGE, .nMin = MinPos, .nMax = MaxPos};
    if (!ScrollBar(Handle, Bar))
        return false;
    IESetScrollInfo(Handle, Bar, info, Redraw, Flat);
    return true;
}

int32_t IESetScrollInfo(QWidget* Handle, int32_t Bar, const TScrollInfo& Info, bool /*Redraw*/,
                        bool /*Flat*/) {
    QScrollBar* bar = ScrollBar(Handle, Bar);
    if (!bar)
        return 0;
    TBarState state = ReadState(*bar);
    if (Info.fMask & SIF_RANGE) {
        state.Min = Info.nMin;
        state.Max = Info.nMax;
    }
    if (Info.fMask & SIF_PAGE)
        state.Page = int32_t(std::min<uint32_t>(Info.nPage, INT32_MAX));
    if (Info.fMask & SIF_POS)
        state.Pos = Info.nPos;
    Apply(*bar, state);
    return bar->value();
}

int32_t IESetScrollPos(QWidget* Handle, int32_t Bar, int32_t Pos, bool Redraw, bool Flat) {
    QScrollBar* bar = ScrollBar(Handle, Bar);
    if (!bar)
        return 0;
    const int32_t previous = bar->value();
    IESetScrollInfo(Handle, Bar, {.fMask = SIF_POS, .nPos = Pos}, Redraw, Flat);
    return previous;
}

void IESetScrollPage(QWidget* Handle, int32_t Bar, int32_t Page, bool Redraw, bool Flat) {
    // Without the max, a Page of -1 would become 4294967295, be capped at INT32_MAX and leave an
    // ordinary range a single position.
    const TScrollInfo info{.fMask = SIF_PAGE, .nPage = uint32_t(std::max(Page, 0))};
    IESetScrollInfo(Handle, Bar, info, Redraw, Flat);
}

bool IEEnableScrollBar(QWidget* Handle, int32_t Bar, uint32_t Arrows, bool /*Flat*/) {
    if (Arrows != ESB_ENABLE_BOTH && Arrows != ESB_DISABLE_BOTH)
        return false;
    const bool enable = Arrows == ESB_ENABLE_BOTH;
    bool changed = false;
    for (QScrollBar* bar : ScrollBars(Handle, Bar)) {
        changed = changed || bar->isEnabled() != enable;
        bar->setEnabled(enable);
    }
    return changed;
}

bool IEShowScrollBar(QWidget* Handle, int32_t Bar, bool Show, bool /*Flat*/) {
    const Qt::ScrollBarPolicy policy = Show ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
    if (Bar == SB_CTL) {
        auto* bar = qobject_cast<QScrollBar*>(Handle);
        if (bar)
            bar->setVisible(Show);
        return bar != nullptr;
    }
    auto* area = qobject_cast<QAbstractScrollArea*>(Handle);
    // SB_CTL has returned above, so only the single bars and SB_BOTH pass; SB_BOTH differs from
    // both codes tested below and therefore sets both policies.
    if (!area || Bar < SB_HORZ || Bar > SB_BOTH)
        return false;
    if (Bar != SB_VERT)
        area->setHorizontalScrollBarPolicy(policy);
    if (Bar != SB_HORZ)
        area->setVerticalScrollBarPolicy(policy);
    return true;
}

} // namespace imaging
