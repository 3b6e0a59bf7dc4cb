/*
 * Turns bitmaps by quarter and half turns and mirrors them, copying pixels to new places without
 * interpolation. The public functions reduce an angle or direction to a TMove, MoveInto allocates
 * the destination for it, and Remap fills that by looking up the source pixel for each destination
 * pixel. In-place variants go through a temporary bitmap in MoveInPlace, which leaves alpha to its
 * caller. Positive angles turn counter-clockwise.
 */
#include "imaging/core/zazodedproc_routines_geometry.h"

#include <cmath>
#include <cstring>

namespace imaging {

namespace {

enum class TMove { TurnCW, TurnCCW, HalfTurn, MirrorH, MirrorV };

// The leftmost pixel is the highest bit: X = 10 reads byte 1 with mask 0x20.
bool GetBit(const uint8_t* Row, int32_t X) {
    return Row[X >> 3] & (0x80 >> (X & 7));
}
void SetBit(uint8_t* Row, int32_t X) {
    Row[X >> 3] |= uint8_t(0x80 >> (X & 7));
}

// Dest(x, y) := Source(Map(x, y)) for every pixel of the allocated Dest: single bits for ie1g,
// whole pixels of their byte size for every other format.
template <typename Map> void Remap(TIEBitmap& Source, TIEBitmap& Dest, Map SourceOf) {
    const TIERowTable rows(Source);
    const int32_t bits = Source.BitCount();
    const int32_t bytes = bits / 8;
    const int32_t width = Dest.Width();
    for (int32_t y = 0; y < Dest.Height(); ++y) {
        uint8_t* out = Dest.GetScanline(y);
        if (bits == 1) {
            // SetBit can only turn bits on, so the row has to start out as zeros.
            std::memset(out, 0, size_t(Dest.RowLen()));
            for (int32_t x = 0; x < width; ++x) {
                const auto [sx, sy] = SourceOf(x, y);
                if (GetBit(rows[sy], sx))
                    SetBit(out, x);
            }
        } else {
            for (int32_t x = 0; x < width; ++x) {
                const auto [sx, sy] = SourceOf(x, y);
                std::memcpy(out + size_t(x) * bytes, rows[sy] + size_t(sx) * bytes, size_t(bytes));
            }
        }
    }
}

// Writes Source moved into Dest (allocated anew in Source's format, palette copied).
bool MoveInto(TIEBitmap& Source, TIEBitmap& Dest, TMove Move) {
    // Source and Dest must be different bitmaps, as Remap still reads Source while it writes Dest.
    const int32_t w = Source.Width(), h = Source.Height();
    const bool turn = Move == TMove::TurnCW || Move == TMove::TurnCCW;
    if (!Dest.Allocate(turn ? h : w, turn ? w : h, Source.PixelFormat()))
        return false;
    Source.CopyPaletteTo(&Dest);
    using P = std::pair<int32_t, int32_t>;
    switch (Move) {
    case TMove::TurnCW:
        // With a 3 x 2 source the result is 2 x 3, and its pixel (0, 0) comes from (0, 1): the
        // bottom-left corner moves to the top left.
        Remap(Source, Dest, [&](int32_t x, int32_t y) { return P{y, h - 1 - x}; });
        break;
    case TMove::TurnCCW:
        Remap(Source, Dest, [&](int32_t x, int32_t y) { return P{w - 1 - y, x}; });
        break;
    case TMove::HalfTurn:
        Remap(Source, Dest, [&](int32_t x, int32_t y) { return P{w - 1 - x, h - 1 - y}; });
        break;
    case TMove::MirrorH:
        Remap(Source, Dest, [&](int32_t x, int32_t y) { return P{w - 1 - x, y}; });
        break;
    case TMove::MirrorV:
        Remap(Source, Dest, [&](int32_t x, int32_t y) { return P{x, h - 1 - y}; });
        break;
    }
    return true;
}

// Moves the bitmap's pixels in place; its own alpha channel stays as it is.
bool MoveInPlace(TIEBitmap& Bitmap, TMove Move) {
    if (Bitmap.IsEmpty())
        return true;
    TIEBitmap moved;
    if (!MoveInto(Bitmap, moved, Move))
        return false;
    // Full is put back after AssignImage, so a move leaves the flag as it was.
    const bool full = Bitmap.Full;
    Bitmap.AssignImage(&moved);
    Bitmap.Full = full;
    return true;
}

// The quarter or half turn of a multiple of 90 degrees; false for 0 and for other angles.
bool TurnOf(double Angle, TMove& Move) {
    if (!IEIsMultipleOf90(Angle))
        return false;
    // fmod keeps the sign of the angle, hence the pairs of cases: 450 gives 90 and -450 gives -90.
    // Reducing first also keeps the value within int32_t.
    switch (int32_t(std::fmod(std::trunc(Angle), 360.0))) {
    case 90:
    case -270:
        Move = TMove::TurnCCW;
        return true;
    case 270:
    case -90:
        Move = TMove::TurnCW;
        return true;
    case 180:
    case -180:
        Move = TMove::HalfTurn;
        return true;
    default:
        return false;
    }
}

} // namespace

void IERotate90CW(TIEBitmap& Source, TIEBitmap& Dest) {
    MoveInto(Source, Dest, TMove::TurnCW);
}
void IERotate90CCW(TIEBitmap& Source, TIEBitmap& Dest) {
    MoveInto(Source, Dest, TMove::TurnCCW);
}
void IERotate90CW8(TIEBitmap& Source, TIEBitmap& Dest) {
    MoveInto(Source, Dest, TMove::TurnCW);
}
void IERotate90CCW8(TIEBitmap& Source, TIEBitmap& Dest) {
    MoveInto(Source, Dest, TMove::TurnCCW);
}

bool IEIsMultipleOf90(double Angle) {
    return std::isfinite(Angle) && Angle == std::trunc(Angle) && std::fmod(Angle, 90.0) == 0;
}

bool IERotateInto(TIEBitmap& Source, TIEBitmap& Dest, double Angle) {
    if (!IEIsMultipleOf90(Angle))
        return false;
    TMove move;
    if (!TurnOf(Angle, move)) {
        // A multiple of 360, 0 included, has no turn and becomes a plain assignment.
        Dest.Assign(&Source);
        return true;
    }
    return MoveInto(Source, Dest, move);
}

bool IERotateAnyFormat(TIEBitmap& Bitmap, double Angle) {
    if (!IEIsMultipleOf90(Angle))
        return false;
    TMove move;
    return !TurnOf(Angle, move) || MoveInPlace(Bitmap, move);
}

// Unlike IERotateAnyFormat, answers false for an angle without a turn, such as 0 or 360, as well
// as for a failed move.
bool IERotate1Bit(TIEBitmap& Bitmap, double Angle) {
    TMove move;
    return TurnOf(Angle, move) && MoveInPlace(Bitmap, move);
}

bool IERotateShear24(TIEBitmap& Bitmap, double Angle) {
    if (Angle == 0)
        return true;
    if (Bitmap.PixelFormat() != ie24RGB)
        return IERotate1Bit(Bitmap, Angle);
    // In thousandths of a degree, brought into -45..45 by quarter turns.
    if (!std::isfinite(Angle))
        return false;
    // Digits past the thousandths are dropped, so 90.0004 counts as 90.
    double rest = std::fmod(std::trunc(Angle * 1000), 360000.0) / 1000;
    int32_t counterClockwise = 0;
    // For 270 this loop runs three times and leaves 0, which means three counter-clockwise turns;
    // 30 stays 30.
    while (rest > 45) {
        ++counterClockwise;
        rest -= 90;
    }
    while (rest < -45) {
        --counterClockwise;
        rest += 90;
    }
    // An angle with a remainder is refused here, before a pixel has been moved.
    if (rest != 0)
        return false;
    for (; counterClockwise > 0; --counterClockwise)
        if (!MoveInPlace(Bitmap, TMove::TurnCCW))
            return false;
    for (; counterClockwise < 0; ++counterClockwise)
        if (!MoveInPlace(Bitmap, TMove::TurnCW))
            return false;
    return true;
}

void IEFlipBitmap(TIEBitmap& Bitmap, int32_t Direction) {
    if (Direction != 0 && Direction != 1)
        return;
    const TMove move = Direction == 0 ? TMove::MirrorH : TMove::MirrorV;
    if (!MoveInPlace(Bitmap, move))
        return;
    // MoveInPlace does not touch the alpha channel, so it is mirrored separately, and only once
    // the pixels have moved, to keep the two aligned.
    if (Bitmap.HasAlphaChannel())
        MoveInPlace(*Bitmap.EnsureAlphaChannel(), move);
}

} // namespace imaging
