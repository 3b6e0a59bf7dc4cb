/*
 * Keeps a view layer's state: its bitmap, display settings and user data, and the mapping between
 * client and layer pixels. fBitmap is the bitmap the layer shows, while fOwnedBitmap is set only
 * if the layer must free it, so the two are changed together. The mapping goes through the owner
 * view for zoom and through the ratio of display size to bitmap size.
 */
#include "imaging/view/ielayer.h"

#include "imaging/core/iebitmap.h"
#include "imaging/view/zazodedview.h"

#include <QUuid>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace imaging {

namespace {

// floor(A * B / C) in 64-bit integers (C > 0).
int32_t MulDivFloor(int64_t A, int64_t B, int64_t C) {
    const int64_t n = A * B;
    int64_t q = n / C;
    // Integer division rounds toward zero, so a negative quotient with a remainder needs one less:
    // -7 / 2 gives -3, corrected to -4.
    if ((n % C != 0) && (n < 0))
        --q;
    return int32_t(q);
}

} // namespace

TIELayer::TIELayer(TZazodEdView* Owner, bool Share, TIEBitmap* Bitmap) : fOwner(Owner) {
    const QByteArray id = QUuid::createUuid().toRfc4122();
    // The RFC 4122 form is 16 bytes long, exactly the size of LayerID.
    std::memcpy(LayerID.data(), id.constData(), LayerID.size());
    if (Share) {
        fBitmap = Bitmap;
    } else {
        fOwnedBitmap = std::make_unique<TIEBitmap>();
        if (Bitmap) {
            fOwnedBitmap->ChangeLocation(Bitmap->Location());
            fOwnedBitmap->Allocate(Bitmap->Width(), Bitmap->Height(), Bitmap->PixelFormat());
        }
        fBitmap = fOwnedBitmap.get();
    }
    SetDefaults();
}

TIELayer::~TIELayer() {
    FreeUserData();
}

void TIELayer::FreeUserData() {
    // A size of 0 marks a pointer that belongs to the caller; it is forgotten, not freed.
    if (UserDataSize > 0)
        std::free(UserData);
    UserData = nullptr;
    UserDataSize = 0;
}

void TIELayer::SetUserDataBytes(const void* Bytes, int32_t Size) {
    // The old block goes first, so Bytes must not point into the layer's present user data.
    FreeUserData();
    if (Size <= 0)
        return;
    UserData = std::malloc(size_t(Size));
    if (!UserData)
        throw std::bad_alloc();
    std::memcpy(UserData, Bytes, size_t(Size));
    // Set only once the block is filled; if the allocation throws, the layer is left with no user
    // data and size 0.
    UserDataSize = Size;
}

// Leaves the bitmap and LayerID alone, but frees the user data.
void TIELayer::SetDefaults() {
    Width = Height = 0;
    fRotate = 0;
    PivotX = PivotY = 0.5;
    Visible = BoxVisible = Selectable = true;
    Locked = ClipToBase = MaskLayer = ShadeOutside = false;
    Transparency = 255;
    PosX = PosY = 0;
    Operation = 0;
    LensEnabled = false;
    LensRate = 2.0;
    LensShape = 0;
    LensSource = 1;
    Name.clear();
    FreeUserData();
    DisplayRect = DrawRect = SrcRect = platform::TRect{};
    RotatedCorners = {};
}

void TIELayer::Assign(TIELayer* Source) {
    // Assigning a layer to itself would free the user data before copying it. LayerID is not
    // copied, so stored records keep finding their own layer.
    if (!Source || Source == this)
        return;
    Width = Source->Width;
    Height = Source->Height;
    // The pixels go into the bitmap this layer shows; if that one is shared, its owner sees the
    // change.
    if (fBitmap && Source->fBitmap)
        fBitmap->Assign(Source->fBitmap);
    Visible = Source->Visible;
    BoxVisible = Source->BoxVisible;
    Selectable = Source->Selectable;
    Transparency = Source->Transparency;
    PosX = Source->PosX;
    PosY = Source->PosY;
    DisplayRect = Source->DisplayRect;
    ClipToBase = Source->ClipToBase;
    Locked = Source->Locked;
    LensEnabled = Source->LensEnabled;
    LensRate = Source->LensRate;
    LensShape = Source->LensShape;
    LensSource = Source->LensSource;
    Operation = Source->Operation;
    FreeUserData();
    if (Source->UserDataSize > 0 && Source->UserData) {
        UserData = std::malloc(size_t(Source->UserDataSize));
        if (UserData) {
            std::memcpy(UserData, Source->UserData, size_t(Source->UserDataSize));
            UserDataSize = Source->UserDataSize;
        }
    } else {
        // With no size there is no block to copy, so both layers hold the caller's pointer.
        UserData = Source->UserData;
    }
    ResampleFilter = Source->ResampleFilter;
    UseOwnFilter = Source->UseOwnFilter;
    Name = Source->Name;
    MaskLayer = Source->MaskLayer;
    ShadeOutside = Source->ShadeOutside;
}

void TIELayer::ShareBitmap(TIEBitmap* Bitmap) {
    // Frees an own bitmap at once, so Bitmap must not be the one this layer owns.
    fOwnedBitmap.reset();
    fBitmap = Bitmap;
}

void TIELayer::TakeOwnEmptyBitmap() {
    fOwnedBitmap = std::make_unique<TIEBitmap>();
    fBitmap = fOwnedBitmap.get();
}

int32_t TIELayer::GetWidth() const {
    return Width > 0 ? Width : (fBitmap ? fBitmap->Width() : 0);
}

int32_t TIELayer::GetHeight() const {
    return Height > 0 ? Height : (fBitmap ? fBitmap->Height() : 0);
}

void TIELayer::SetRotate(double Value) {
    // Other angles are kept as given: 720 becomes 0, but 450 stays 450.
    fRotate = std::fmod(Value, 360.0) == 0 ? 0 : Value;
}

int32_t TIELayer::ClientToLayerX(int32_t X) const {
    const int32_t display = GetWidth();
    if (display == 0 || !fBitmap)
        return 0;
    // PosX is in background pixels and the zoom in percent: position 30 at zoom 50 shifts the
    // layer by 15 client pixels.
    const int32_t b = fOwner->ClientToBitmapX(X - int32_t(PosX * fOwner->ZoomX() / 100));
    // The floor keeps points left of the layer outside it: with a 100 pixel bitmap shown 200 wide,
    // -1 gives -1, where truncation would give 0, the first column. The result is not clamped to
    // the bitmap.
    return MulDivFloor(b, fBitmap->Width(), display);
}

int32_t TIELayer::ClientToLayerY(int32_t Y) const {
    const int32_t display = GetHeight();
    if (display == 0 || !fBitmap)
        return 0;
    const int32_t b = fOwner->ClientToBitmapY(Y - int32_t(PosY * fOwner->ZoomY() / 100));
    return MulDivFloor(b, fBitmap->Height(), display);
}

int32_t TIELayer::LayerToClientX(int32_t X) const {
    const int32_t width = fBitmap ? fBitmap->Width() : 0;
    // The reverse scaling: column 25 of that bitmap lies at 25 * 200 / 100 = 50. Without a bitmap
    // width to divide by, X passes unscaled.
    const int32_t b = width > 0 ? MulDivFloor(X, GetWidth(), width) : X;
    return fOwner->BitmapToClientX(b) + int32_t(PosX * fOwner->ZoomX() / 100);
}

int32_t TIELayer::LayerToClientY(int32_t Y) const {
    const int32_t height = fBitmap ? fBitmap->Height() : 0;
    const int32_t b = height > 0 ? MulDivFloor(Y, GetHeight(), height) : Y;
    return fOwner->BitmapToClientY(b) + int32_t(PosY * fOwner->ZoomY() / 100);
}

} // namespace imaging
