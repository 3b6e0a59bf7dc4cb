#pragma once

#include "imaging/core/hyiedefs.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// Drawing a rectangle of a TIEBitmap of any pixel format into a rectangle of an ie24RGB
// destination: nearest pixel through row and column tables or, on request, through a
// resampling filter; with the source's display window, contrast and channel offsets, its alpha
// channel and a global transparency, and one of the 38 combine operations. The calls are
// TIEBitmap::RenderToTIEBitmap, RenderToTBitmap, DrawToTIEBitmap and DrawToTBitmap.
namespace imaging {

class TIEBitmap;

// Tables a caller keeps between calls of the same geometry and source size (FreeTables False).
// The column and row tables cover the whole destination rectangle from its origin: entry i is
// the source column of destination column DstX + i (DstX after clamping), likewise rows.
struct TIERenderTables {
    std::vector<uint8_t*> DestRows;
    std::vector<int32_t> ColumnTable;
    std::vector<int32_t> RowTable;
};

struct TIERenderParams {
    // An ie24RGB bitmap; any other destination format draws nothing.
    TIEBitmap* Dest = nullptr;
    // Tables handed in, as windows into the caller's tables; empty: built here. DestRows holds
    // one address per destination row (the destination's height); the column and row tables
    // are read from the destination rectangle's origin. A table that is too short or holds an
    // address or source index out of range is not used: the call builds its own.
    std::span<uint8_t* const> DestRows;
    std::span<const int32_t> ColumnTable;
    std::span<const int32_t> RowTable;
    // Left, top, right, bottom, inclusive: only destination pixels inside are drawn. Unset:
    // unlimited.
    std::optional<std::array<int32_t, 4>> UpdateRect;
    int32_t DstX = 0, DstY = 0, DstWidth = 0, DstHeight = 0;
    int32_t SrcX = 0, SrcY = 0, SrcWidth = 0, SrcHeight = 0;
    // Blend by the source's alpha channel (when it has one that is not Full).
    bool EnableAlpha = true;
    // With EnableAlpha: blend by this ie8g plane of the source's size, in place of the source's
    // own alpha channel (which stays as it is); nil: the source's own.
    TIEBitmap* Alpha = nullptr;
    // The caller's promise that the destination rows are alike: a destination row whose source
    // row repeats the previous one is copied from the previous destination row (ie1g, ie24RGB
    // and ie32RGB sources).
    bool DuplicateRows = false;
    // Global opacity, 255 opaque; clamped into 0..255.
    int32_t Transparency = 255;
    TResampleFilter Filter = rfNone;
    // False: the tables built here are stored into KeptTables (when given) for the caller.
    bool FreeTables = true;
    TIERenderTables* KeptTables = nullptr;
    // Combine operation 0..37 (ie24RGB, ie32RGB and ieRGB48 sources only).
    uint8_t Operation = 0;
};

// Opacity o in 0..255 of a new value n over an old value d: alpha 255 draws the value itself.
inline uint8_t IEBlendByte(int32_t n, int32_t d, int32_t o) {
    return uint8_t((n * o + d * (255 - o) + 127) / 255);
}

} // namespace imaging
