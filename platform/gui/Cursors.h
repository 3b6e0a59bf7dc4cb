#pragma once

class QCursor;

namespace platform {

// Cursor ids with the system's numbers, and the two that the interface controls install.
constexpr int crDefault = 0;
constexpr int crNone = -1;
constexpr int crArrow = -2;
constexpr int crCross = -3;
constexpr int crIBeam = -4;
constexpr int crSizeNESW = -6;
constexpr int crSizeNS = -7;
constexpr int crSizeNWSE = -8;
constexpr int crSizeWE = -9;
constexpr int crUpArrow = -10;
constexpr int crHourGlass = -11;
constexpr int crDrag = -12;
constexpr int crNoDrop = -13;
constexpr int crHSplit = -14;
constexpr int crVSplit = -15;
constexpr int crMultiDrag = -16;
constexpr int crNo = -18;
constexpr int crAppStart = -19;
constexpr int crHelp = -20;
constexpr int crHandPoint = -21;
constexpr int crSizeAll = -22;
constexpr int crRxHand = 14000; // the slider's hand over its thumb
constexpr int crRxDrag = 14001; // the drag cursor of tab dragging

// The cursor of an id; an id nobody installed gives the arrow. GUI thread only.
QCursor CursorById(int id);
// Installs or replaces the cursor of an id.
void SetCursorById(int id, const QCursor& cursor);
// The application-wide cursor over every window (crDefault: each widget's own again).
void SetScreenCursor(int id);
int ScreenCursor();

} // namespace platform
