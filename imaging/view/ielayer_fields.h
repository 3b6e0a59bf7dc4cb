#pragma once

#include "imaging/core/hyiedefs.h"

#include "platform/rtl/Stream.h"

#include <cstdint>
#include <string>

// The layer properties both stored layer formats carry, read completely before a layer takes
// them, and the byte-level helpers those formats share.
namespace imaging {

class TIELayer;

struct TIELayerFields {
    int32_t Width = 0, Height = 0;
    bool Visible = true, BoxVisible = true, Selectable = true;
    int32_t Transparency = 255, PosX = 0, PosY = 0;
    bool ClipToBase = false, Locked = false;
    bool LensEnabled = false;
    double LensRate = 2.0;
    uint8_t LensShape = 0, LensSource = 1;
    uint8_t Operation = 0;
    TResampleFilter ResampleFilter = rfNone;
    bool UseOwnFilter = false;
    std::string Name;
    bool MaskLayer = false, ShadeOutside = false;

    // The layer's current values.
    static TIELayerFields Of(const TIELayer& Layer);
    void ApplyTo(TIELayer& Layer) const;
};

inline void WriteBool(platform::TStream& Stream, bool Value) {
    Stream.WriteLE<uint8_t>(Value ? 1 : 0);
}
inline bool ReadBool(platform::TStream& Stream) {
    return Stream.ReadLE<uint8_t>() != 0;
}
// A stored filter ordinal; one outside the known filters reads as rfNone.
inline TResampleFilter ResampleFilterOf(uint8_t Ordinal) {
    return Ordinal <= rfProjectWB ? TResampleFilter(Ordinal) : rfNone;
}

} // namespace imaging
