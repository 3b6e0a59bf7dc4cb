/*
 * Maps cursor numbers to Qt cursors and keeps one application-wide override cursor in step with
 * the number last set. Lookups and replacements share one table, and an unknown number gives the
 * arrow.
 */
#include "platform/gui/Cursors.h"

#include <QCursor>
#include <QGuiApplication>
#include <map>

namespace platform {
namespace {

// Built on the first call rather than at program start, because a QCursor needs the GUI
// application to exist.
std::map<int, QCursor>& Table() {
    static std::map<int, QCursor> table{
        {crDefault, QCursor(Qt::ArrowCursor)},    {crNone, QCursor(Qt::BlankCursor)},
        {crArrow, QCursor(Qt::ArrowCursor)},      {crCross, QCursor(Qt::CrossCursor)},
        {crIBeam, QCursor(Qt::IBeamCursor)},      {crSizeNESW, QCursor(Qt::SizeBDiagCursor)},
        {crSizeNS, QCursor(Qt::SizeVerCursor)},   {crSizeNWSE, QCursor(Qt::SizeFDiagCursor)},
        {crSizeWE, QCursor(Qt::SizeHorCursor)},   {crUpArrow, QCursor(Qt::UpArrowCursor)},
        {crHourGlass, QCursor(Qt::WaitCursor)},   {crDrag, QCursor(Qt::DragMoveCursor)},
        {crNoDrop, QCursor(Qt::ForbiddenCursor)}, {crHSplit, QCursor(Qt::SplitHCursor)},
        {crVSplit, QCursor(Qt::SplitVCursor)},    {crMultiDrag, QCursor(Qt::DragCopyCursor)},
        {crNo, QCursor(Qt::ForbiddenCursor)},     {crAppStart, QCursor(Qt::BusyCursor)},
        {crHelp, QCursor(Qt::WhatsThisCursor)},   {crHandPoint, QCursor(Qt::PointingHandCursor)},
        {crSizeAll, QCursor(Qt::SizeAllCursor)},  {crRxHand, QCursor(Qt::PointingHandCursor)},
        {crRxDrag, QCursor(Qt::DragMoveCursor)},
    };
    return table;
}

int screenCursor = crDefault;

} // namespace

QCursor CursorById(int id) {
    const auto found = Table().find(id);
    return found != Table().end() ? found->second : QCursor(Qt::ArrowCursor);
}

void SetCursorById(int id, const QCursor& cursor) {
    Table()[id] = cursor;
}

void SetScreenCursor(int id) {
    // Setting the same number again does nothing, so a cursor replaced in the table meanwhile is
    // not picked up here.
    if (id == screenCursor)
        return;
    // Qt stacks override cursors, so the old one is popped before another is pushed and at most
    // one of ours is there. Going from crHourGlass to crDrag pops one and pushes one; going to
    // crDefault only pops, which lets the widgets' own cursors show.
    if (screenCursor != crDefault)
        QGuiApplication::restoreOverrideCursor();
    screenCursor = id;
    if (id != crDefault)
        QGuiApplication::setOverrideCursor(CursorById(id));
}

int ScreenCursor() {
    return screenCursor;
}

} // namespace platform
