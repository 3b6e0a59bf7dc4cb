// The layer record: one TIELayer with its ID and, optionally, its bitmap, as the undo lists
// keep it. Integers are little-endian; the ID is written as a GUID record (the first three
// fields little-endian, then eight bytes).
#include "imaging/view/ielayer.h"

#include "imaging/core/hyieutils_streams.h"
#include "imaging/core/iebitmap.h"
#include "imaging/view/ielayer_fields.h"

#include "platform/rtl/Stream.h"

#include <algorithm>
#include <utility>

namespace imaging {

namespace {

// Turns the ID between its RFC 4122 order (big-endian fields) and the GUID record's order
// (the first three fields little-endian); the swap is its own inverse.
std::array<uint8_t, 16> SwapGuidFields(const std::array<uint8_t, 16>& Id) {
    // The last eight bytes stay as they are, being single bytes in both orders. An ID starting 00
    // 11 22 33 44 55 66 77 comes out as 33 22 11 00 55 44 77 66.
    std::array<uint8_t, 16> out = Id;
    std::reverse(out.begin(), out.begin() + 4);
    std::reverse(out.begin() + 4, out.begin() + 6);
    std::reverse(out.begin() + 6, out.begin() + 8);
    return out;
}

[[noreturn]] void RaiseReadError() {
    throw platform::EReadError("Stream read error");
}

} // namespace

std::array<uint8_t, 16> TIELayer::RecordID() const {
    return SwapGuidFields(LayerID);
}

// Writes the fields in the exact order and widths that ReadFromStream expects, so a change here
// needs the same change there. The stream must allow seeking back, because the length in front is
// filled in last.
void TIELayer::WriteToStream(platform::TStream& Stream, bool WithBitmap) {
    const int64_t start = Stream.Position();
    // Placeholder: the length is known only once the name and the bitmap have been written.
    Stream.WriteLE<int32_t>(0);
    const std::array<uint8_t, 16> id = RecordID();
    Stream.WriteBuffer(id.data(), int64_t(id.size()));
    Stream.WriteLE<int32_t>(Width);
    Stream.WriteLE<int32_t>(Height);
    WriteBool(Stream, Visible);
    WriteBool(Stream, BoxVisible);
    WriteBool(Stream, Selectable);
    Stream.WriteLE<int32_t>(Transparency);
    Stream.WriteLE<int32_t>(PosX);
    Stream.WriteLE<int32_t>(PosY);
    for (const int32_t v :
         {DisplayRect.Left, DisplayRect.Top, DisplayRect.Right, DisplayRect.Bottom})
        Stream.WriteLE<int32_t>(v);
    WriteBool(Stream, ClipToBase);
    WriteBool(Stream, Locked);
    // Zero filler after the lens flag and after the two lens bytes. The reader skips the same 7
    // and 6 bytes without looking at them.
    const uint8_t reserved[7] = {};
    WriteBool(Stream, LensEnabled);
    Stream.WriteBuffer(reserved, 7);
    Stream.WriteLEDouble(LensRate);
    Stream.WriteLE<uint8_t>(LensShape);
    Stream.WriteLE<uint8_t>(LensSource);
    Stream.WriteBuffer(reserved, 6);
    Stream.WriteLE<uint8_t>(Operation);
    // The user data lives in this process only: its reference is not stored.
    Stream.WriteLE<int32_t>(0);
    Stream.WriteLE<uint8_t>(ResampleFilter);
    WriteBool(Stream, UseOwnFilter);
    IESaveStringToStream(Stream, Name);
    WriteBool(Stream, MaskLayer);
    WriteBool(Stream, ShadeOutside);
    Stream.WriteLEDouble(fRotate);
    Stream.WriteLEDouble(PivotX);
    Stream.WriteLEDouble(PivotY);
    // The reader learns from this flag whether a bitmap follows. No separate size is written here,
    // since the bitmap takes up the rest of the record.
    WriteBool(Stream, WithBitmap);
    if (WithBitmap)
        fBitmap->SaveRawToStream(&Stream);
    const int64_t end = Stream.Position();
    Stream.SetPosition(start);
    // The length counts its own four bytes: a record from position 100 to 350 stores 250. The
    // position then returns to the end, so that the next write follows the record.
    Stream.WriteLE<int32_t>(int32_t(end - start));
    Stream.SetPosition(end);
}

// Parses the whole record into locals and touches the layer only after the last check, so a
// damaged record raises while the layer still has its old state. The stream position is not put
// back in that case.
void TIELayer::ReadFromStream(platform::TStream& Stream) {
    const int64_t start = Stream.Position();
    const int64_t length = Stream.ReadLE<int32_t>();
    // The lower bound also turns away zero and negative lengths. The upper bound is measured from
    // the start because the length includes its own field: at start 100 in a stream of 300 bytes,
    // 200 is the largest accepted.
    if (length < RecordFixedSize || length > Stream.Size() - start)
        RaiseReadError();
    const int64_t end = start + length;
    TIELayerFields f;
    std::array<uint8_t, 16> id;
    Stream.ReadBuffer(id.data(), int64_t(id.size()));
    f.Width = Stream.ReadLE<int32_t>();
    f.Height = Stream.ReadLE<int32_t>();
    f.Visible = ReadBool(Stream);
    f.BoxVisible = ReadBool(Stream);
    f.Selectable = ReadBool(Stream);
    f.Transparency = Stream.ReadLE<int32_t>();
    f.PosX = Stream.ReadLE<int32_t>();
    f.PosY = Stream.ReadLE<int32_t>();
    // Kept apart from f, as are the rotation and the pivot, because ApplyTo does not carry them.
    platform::TRect display;
    display.Left = Stream.ReadLE<int32_t>();
    display.Top = Stream.ReadLE<int32_t>();
    display.Right = Stream.ReadLE<int32_t>();
    display.Bottom = Stream.ReadLE<int32_t>();
    f.ClipToBase = ReadBool(Stream);
    f.Locked = ReadBool(Stream);
    f.LensEnabled = ReadBool(Stream);
    Stream.Seek(7, platform::soCurrent);
    f.LensRate = Stream.ReadLEDouble();
    f.LensShape = Stream.ReadLE<uint8_t>();
    f.LensSource = Stream.ReadLE<uint8_t>();
    Stream.Seek(6, platform::soCurrent);
    f.Operation = Stream.ReadLE<uint8_t>();
    Stream.Seek(4, platform::soCurrent); // the user-data reference of the writing process
    f.ResampleFilter = ResampleFilterOf(Stream.ReadLE<uint8_t>());
    f.UseOwnFilter = ReadBool(Stream);
    const int64_t nameLength = Stream.ReadLE<int32_t>();
    // The name can only use what the record has beyond its fixed part. Checking before the resize
    // keeps a damaged length from asking for a huge allocation.
    if (nameLength < 0 || nameLength > length - RecordFixedSize)
        RaiseReadError();
    f.Name.resize(size_t(nameLength));
    Stream.ReadBuffer(f.Name.data(), nameLength);
    f.MaskLayer = ReadBool(Stream);
    f.ShadeOutside = ReadBool(Stream);
    const double rotate = Stream.ReadLEDouble();
    const double pivotX = Stream.ReadLEDouble();
    const double pivotY = Stream.ReadLEDouble();
    const bool withBitmap = ReadBool(Stream);
    // Decoded into a temporary, so a picture that fails to load leaves the layer's own bitmap
    // alone. A record without a bitmap also leaves that bitmap unchanged.
    TIEBitmap bitmap;
    if (withBitmap) {
        platform::TMemoryStream raw;
        // Everything up to the record's end is the picture. A set flag with no bytes left is an
        // error.
        const int64_t rawSize = end - Stream.Position();
        if (rawSize <= 0)
            RaiseReadError();
        raw.SetSize(rawSize);
        // The copy confines the loader to this record's bytes, whatever follows in the stream.
        Stream.ReadBuffer(raw.Memory(), rawSize);
        if (!bitmap.LoadRawFromStream(static_cast<const uint8_t*>(raw.Memory()), rawSize, nullptr))
            RaiseReadError();
    }
    // Ending before the record's end is accepted, and the surplus is skipped below. Reading beyond
    // it means the fields did not fit the stated length.
    if (Stream.Position() > end)
        RaiseReadError();

    // Everything read: the layer changes now.
    if (withBitmap)
        fBitmap->Assign(&bitmap);
    LayerID = SwapGuidFields(id);
    f.ApplyTo(*this);
    DisplayRect = display;
    SetRotate(rotate);
    PivotX = pivotX;
    PivotY = pivotY;
    // Moves to the end given by the length, so the next record is found even if this one holds
    // extra bytes.
    Stream.SetPosition(end);
}

} // namespace imaging

namespace imaging {

// Must list the same members as ApplyTo, or a value is lost on the way through. The ID, display
// rectangle, rotation, pivot and bitmap are not part of the set.
TIELayerFields TIELayerFields::Of(const TIELayer& L) {
    TIELayerFields f;
    f.Width = L.Width;
    f.Height = L.Height;
    f.Visible = L.Visible;
    f.BoxVisible = L.BoxVisible;
    f.Selectable = L.Selectable;
    f.Transparency = L.Transparency;
    f.PosX = L.PosX;
    f.PosY = L.PosY;
    f.ClipToBase = L.ClipToBase;
    f.Locked = L.Locked;
    f.LensEnabled = L.LensEnabled;
    f.LensRate = L.LensRate;
    f.LensShape = L.LensShape;
    f.LensSource = L.LensSource;
    f.Operation = L.Operation;
    f.ResampleFilter = L.ResampleFilter;
    f.UseOwnFilter = L.UseOwnFilter;
    f.Name = L.Name;
    f.MaskLayer = L.MaskLayer;
    f.ShadeOutside = L.ShadeOutside;
    return f;
}

// Assigns the members directly, without setters or a repaint, and leaves what the set does not
// hold as it was.
void TIELayerFields::ApplyTo(TIELayer& L) const {
    L.Width = Width;
    L.Height = Height;
    L.Visible = Visible;
    L.BoxVisible = BoxVisible;
    L.Selectable = Selectable;
    L.Transparency = Transparency;
    L.PosX = PosX;
    L.PosY = PosY;
    L.ClipToBase = ClipToBase;
    L.Locked = Locked;
    L.LensEnabled = LensEnabled;
    L.LensRate = LensRate;
    L.LensShape = LensShape;
    L.LensSource = LensSource;
    L.Operation = Operation;
    L.ResampleFilter = ResampleFilter;
    L.UseOwnFilter = UseOwnFilter;
    L.Name = Name;
    L.MaskLayer = MaskLayer;
    L.ShadeOutside = ShadeOutside;
}

} // namespace imaging
