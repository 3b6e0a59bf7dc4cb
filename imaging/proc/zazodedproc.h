#pragma once

#include "imaging/core/hyiedefs.h"
#include "imaging/core/iebitmap.h"
#include "imaging/proc/ipdialogparams.h"
#include "platform/gui/Color.h"
#include "platform/gui/Font.h"
#include "platform/gui/Rect.h"
#include "platform/rtl/Set.h"
#include "platform/rtl/Stream.h"

#include <QMetaObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

class QObject;

namespace platform {
class TBitmap;
class TImage;
struct TPoint;
} // namespace platform

// The processing component: every image operation of the library runs through it. It works on
// one image: its own (after creation), the current image of an attached view, the picture of
// an attached image control (wrapped without a copy), or a caller's bitmap. Operations that
// change the image push an undo snapshot first when AutoUndo is set, tell the view or the
// control afterwards and end with OnProgress (100) and OnFinishWork.
//
// GUI thread only; events are called synchronously, during the operation.
namespace imaging {

class TIEMask;
class TIEView;
class TZazodEdView;

// What an undo entry holds; ordinals fixed.
enum TIEUndoSource : uint8_t {
    ieuUnknown,
    ieuImage,
    ieuSelection,
    ieuObject,
    ieuLayer,
    ieuFullLayer,
    ieuObjectsAndLayers,
};

enum TPRPreviewsParamsItems : uint8_t {
    prppDefaultLockPreview,
    prppShowResetButton,
    prppHardReset
};
using TPRPreviewsParams = platform::Set<TPRPreviewsParamsItems>;
using TIEPixelFormatSet = platform::Set<TIEPixelFormat>;

// Identifier of the registered clipboard format "ZAZODED RAW FORMAT" (0 until start-up).
inline uint32_t IERawClipboardFormat = 0;
// Start and stop procedures of the processing unit.
void IEProcStart();
void IEProcStop();

// Puts the layer records of Stream (from its start) back into the view's layers: each record
// to the first layer with its ID; records of removed layers are skipped and layers added since
// stay. A length that cannot be a whole record, or a record its layer refuses, ends the walk.
// Never raises; then the view's Update.
void IERestoreLayerRecords(TZazodEdView& View, platform::TStream& Stream);

class TZazodEdProc {
public:
    // With an Owner (the view that makes it), AutoUndo starts True. The Owner is not kept.
    explicit TZazodEdProc(QObject* Owner = nullptr);
    // Leaves an attached view's listeners; frees the undo entries and an own image.
    virtual ~TZazodEdProc();
    TZazodEdProc(const TZazodEdProc&) = delete;
    TZazodEdProc& operator=(const TZazodEdProc&) = delete;

    // ---- the image worked on ----
    // The image; nil only after SetAttachedBitmap (nil) with nothing attached.
    TIEBitmap* IEBitmap() const { return fImage; }
    bool OwnsImage() const { return fOwnedImage != nullptr; }
    TIEView* AttachedZazodEd() const { return fAttachedView; }
    // Works on the view's current image and hears of its changes and of its end (then it keeps
    // an own empty image); nil goes back to an own empty image.
    void SetAttachedZazodEd(TIEView* View);
    platform::TImage* AttachedTImage() const { return fAttachedImage; }
    // Works on the control's picture, wrapped; nil empties the image (a view's image too,
    // which the view then shows) and, while a view is attached, leaves the view for an own
    // empty image.
    void SetAttachedTImage(platform::TImage* Image);
    // Works on a caller's bitmap (not owned; it must outlive the attachment). Nil while a view
    // or a control is attached, or the component's own image, changes nothing.
    void SetAttachedBitmap(TIEBitmap* Bitmap);
    // Makes Bitmap (not owned) the image, dropping an own one and the wrapped platform bitmap;
    // the own image itself changes nothing.
    void SetIEBitmap(TIEBitmap* Bitmap);

    // The attached view's background, else the own value; the setter writes where it reads.
    platform::TColor Background() const;
    void SetBackground(platform::TColor Color);

    // ---- settings ----
    bool AutoUndo;
    bool AutoConvertFormat = true;
    // Entries kept on each stack; 0 switches undo off. Lowering it drops nothing until the
    // next push.
    int32_t UndoLimit = 1;
    // Stored for the processing dialogs, which this library does not show.
    TMsgLanguage MsgLanguage = msSystem;
    TPRPreviewsParams PreviewsParams{prppShowResetButton, prppHardReset};
    const platform::TFont& PreviewFont() const { return fPreviewFont; }
    void SetPreviewFont(const platform::TFont& Font) { fPreviewFont = Font; }
    TIPDialogParams& DialogParams() { return *fDialogParams; }

    // ---- events ----
    std::function<void(void* Sender, int32_t Percent)> OnProgress;
    std::function<void(void* Sender)> OnFinishWork;
    std::function<void(void* Sender, TIEUndoSource Source)> OnSaveUndo;
    std::function<void(void* Sender)> OnPreview;

    // ---- the frame every operation shares ----
    // False without an image; re-wraps an attached platform bitmap, then CheckPixelFormat.
    bool PrepareImage(TIEPixelFormatSet Formats);
    // True when Formats is empty or holds the image's format; else, with AutoConvertFormat, the
    // image is converted to the first accepted format of its preference row (or, failing that,
    // the highest accepted ordinal) and the answer is whether that worked.
    bool CheckPixelFormat(TIEPixelFormatSet Formats);
    // The area an operation works on: the whole image (X2, Y2 exclusive) and Mask nil, answer
    // False, unless a view with a selection is attached: then the selection's box (exclusive),
    // its mask and polygon, True.
    virtual bool GetSelectionArea(int32_t& X1, int32_t& Y1, int32_t& X2, int32_t& Y2,
                                  TIEMask*& Mask, int32_t& PolyCount,
                                  const platform::TPoint*& PolyPoints);
    // With AutoUndo the snapshot of the image as it stands, then PrepareImage (Formats); an
    // operation refused for its format answers False before the snapshot. Work is the image itself
    // (rectangle the area) or, for a selection, a new bitmap of the selection's box (rectangle 0,
    // 0, its size) that EndSelectionWork copies back. Owned by the caller until EndSelectionWork.
    // False, the operation not to run, also when the selection's bitmap finds no storage.
    bool BeginSelectionWork(TIEPixelFormatSet Formats, int32_t& X1, int32_t& Y1, int32_t& X2,
                            int32_t& Y2, const std::string& Caption,
                            std::unique_ptr<TIEBitmap>& Work, TIEMask*& Mask);
    // Copies a separate Work back through the mask (alpha too when it is not Full; the image's
    // alpha then is not Full), frees it, then UpdateTarget.
    void EndSelectionWork(std::unique_ptr<TIEBitmap> Work, TIEMask* Mask);
    // The image's work area: the work bitmap or the image.
    TIEBitmap* WorkImage(const std::unique_ptr<TIEBitmap>& Work) const {
        return Work ? Work.get() : fImage;
    }
    // Shows the change: a wrapped platform bitmap loses the alpha channel (not merged); a view
    // updates and hears NotifyImageChanged; a control repaints.
    void UpdateTarget();
    // OnProgress (100), then OnFinishWork.
    virtual void DoFinishWork();

    // ---- undo and redo ----
    // Two stacks of snapshots, each bounded by UndoLimit; entries are owned by the component,
    // outlive attachment changes and go with it. Snapshots by source: ieuImage a file-backed
    // copy of the image whose UndoTag notes the attached view's current layer (-1 without a
    // view); ieuSelection the attached view's selection stream; ieuLayer one layer record per
    // layer of the attached view, without pixels; ieuFullLayer the same with the current
    // layer's pixels; ieuObject an attached vector layer's "IEV" stream; ieuObjectsAndLayers
    // its layers (raw bitmaps) and objects stream. Without the attachment a source needs, and
    // for ieuUnknown, no entry.
    //
    // Pushes a snapshot of Source, then calls OnSaveUndo (also when nothing was pushed);
    // nothing at all with UndoLimit 0 or, for an image, when PrepareImage fails. An image
    // under 2 x 2 pixels, or one whose copy finds no storage, pushes no entry: the operation
    // that asked goes on without it.
    virtual void SaveUndo(TIEUndoSource Source);
    // With a prepared image of at least 2 x 2 pixels: SaveUndo, and the caption of the entry
    // it pushed (none when it pushed nothing).
    void SaveUndoCaptioned(const std::string& Caption, TIEUndoSource Source);
    // Pushes the same snapshot as SaveUndo on the redo stack; no event.
    virtual void SaveRedo(TIEUndoSource Source);
    // UndoAt (0, SaveRedoFirst).
    virtual void Undo(bool SaveRedoFirst);
    // Restores the undo entry Position places from the newest (0 the newest); the entry stays.
    // With SaveRedoFirst, SaveRedo (the entry's source) runs before. Nothing when PrepareImage
    // fails or Position is out of range. A restore whose attachment has gone changes nothing;
    // layer records restore as IERestoreLayerRecords does.
    virtual void UndoAt(int32_t Position, bool SaveRedoFirst);
    // RedoAt (0).
    virtual void Redo();
    // UndoAt on the redo stack, saving nothing first.
    virtual void RedoAt(int32_t Position);
    // Removes the undo entry Position places from the newest; out of range: nothing.
    void ClearUndoAt(int32_t Position);
    // Removes the newest redo entry, if any.
    virtual void ClearOneRedo();
    void ClearAllUndo() { ClearStack(fUndo); }
    void ClearAllRedo() { ClearStack(fRedo); }
    int32_t UndoCount() const { return int32_t(fUndo.size()); }
    // Entries ever pushed on the undo stack: whether a SaveUndo pushed one, even when the
    // limit kept the count the same.
    uint64_t UndoPushCount() const { return fUndoPushes; }
    int32_t RedoCount() const { return int32_t(fRedo.size()); }
    // By list index, 0 the oldest; ieuUnknown / "" / nil out of range.
    TIEUndoSource GetUndoSource(int32_t Index) const;
    std::string GetUndoCaption(int32_t Index) const;
    // The snapshot of an ieuImage entry, nil for others.
    const TIEBitmap* GetUndoImage(int32_t Index) const;

    // ---- resampling ----
    // Replaces the image by a resampled copy of NewWidth x NewHeight (see ResampleTo for the
    // sizes); undo caption "Resample " + the arguments. Both sizes negative, or no room for the
    // copy: nothing happens.
    void Resample(int32_t NewWidth, int32_t NewHeight, TResampleFilter Filter);
    // Writes a resampled copy into Dest (reallocated) and leaves the image alone, unless Dest is
    // the image: then it takes the copy, as Resample does without undo or update. A size of -1
    // keeps the aspect ratio from the other, 0 the image's size, other values their absolute
    // value; at least 1. Nothing for an empty image or both sizes negative.
    void ResampleTo(TIEBitmap& Dest, int32_t NewWidth, int32_t NewHeight, TResampleFilter Filter);

    // ---- colour operations ----
    // The image as ie24RGB reduced to NumColors: below 3 an ie1g image (DitherMethod 0 ordered
    // dither, else a threshold at the average luma), up to 1024 a quantized ie24RGB image,
    // above that the pixels stay. Undo caption "ConvertTo " + NumColors.
    void ConvertTo(int32_t NumColors, uint8_t DitherMethod);
    // ConvertTo that also gives the palette (at most Palette's size is written: black and white
    // for the 1-bit result). NumColors 0 does nothing. Undo caption "ConvertToPalette".
    void ConvertToPalette(int32_t NumColors, std::span<TIERGBPixel> Palette, uint8_t DitherMethod);
    // The work area's luma in every channel; only ie24RGB pixels change. Undo caption
    // "ConvertToGray".
    void ConvertToGray();
    // The whole image filled with Background; undo caption "Clear".
    void Clear();
    // The work area filled with Color (ie1g: set where its red is non-zero); undo caption "Fill".
    void Fill(const TIERGBPixel& Color);

    // ---- rotation ----
    // Turns the image by Angle degrees (counter-clockwise), any format; 0 does nothing.
    // Background 0xFFFFFFFF (-1) is Background(). Without Antialias, or for formats other than
    // ie24RGB and ie1g, the nearest-neighbour engine; ie24RGB with AntialiasMode 1 (bilinear) or
    // 2 (bicubic) at an angle that is not a multiple of 90 the interpolating engine; otherwise
    // the shears (blended with Antialias). An alpha channel turns by the matching engine with
    // background 0. Undo caption "Rotate " + the angle (up to 15 significant digits).
    void Rotate(double Angle, bool Antialias, uint8_t AntialiasMode, platform::TColor Background);

    // ---- crop and canvas ----
    // Keeps the inclusive rectangle X1..X2, Y1..Y2 (alpha too), cut to the image; the whole
    // image or an empty cut does nothing. Undo caption "Crop".
    void Crop(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);
    // Crop with Right and Bottom inclusive.
    void CropToRect(const platform::TRect& Rect);
    // Crops to the box of non-zero alpha without an undo entry; a fully transparent image stays.
    void CropTransparentBorder();
    // A canvas of NewWidth x NewHeight (each at least 1; the same size does nothing) with the
    // content placed by the alignments (0 left/top, 1 centre, 2 right/bottom), new areas
    // Background and FillAlpha (below 255 an alpha channel is made). An image below 2 x 2 is
    // first filled with Background. Undo caption "ImageResize " + NewWidth + "," + NewHeight.
    void ImageResize(int32_t NewWidth, int32_t NewHeight, uint8_t HorizAlign, uint8_t VertAlign,
                     int32_t FillAlpha);

private:
    // One snapshot: an image copy (ieuImage) or a stream (every other source).
    struct TUndoEntry {
        std::unique_ptr<TIEBitmap> Image;
        std::unique_ptr<platform::TMemoryStream> Stream;
        TIEUndoSource Source;
        std::string Caption;
    };
    using TUndoStack = std::vector<TUndoEntry>;

    void TakeOwnImage();
    // The format CheckPixelFormat converts the image to; none when it would refuse.
    std::optional<TIEPixelFormat> ConversionTarget(TIEPixelFormatSet Formats) const;
    void RemoveViewListener();
    void ForgetTImage();
    void ViewChanged(int32_t Event);
    // Drops the oldest entries while the stack holds UndoLimit or more, then appends.
    void Push(TUndoStack& Stack, TUndoEntry Entry);
    // Pushes a snapshot of Source when it has one; the count of undo pushes tells whether.
    void PushSnapshot(TUndoStack& Stack, TIEUndoSource Source);
    std::unique_ptr<TIEBitmap> ImageSnapshot();
    std::unique_ptr<platform::TMemoryStream> StreamSnapshot(TIEUndoSource Source);
    void RestoreAt(TUndoStack& Stack, int32_t Position, bool SaveRedoFirst);
    void Restore(TUndoEntry& Entry);
    void RestoreImage(TIEBitmap& Snapshot);
    static void ClearStack(TUndoStack& Stack);
    // Allocates Dest at the size ResampleTo gives; false when nothing is to happen.
    bool AllocateResampled(TIEBitmap& Dest, int32_t NewWidth, int32_t NewHeight);
    // Resamples the image into the allocated Dest, with progress.
    void ResampleAllocated(TIEBitmap& Dest, TResampleFilter Filter);
    void Progress(void* Sender, int32_t Percent);

    std::unique_ptr<TIEBitmap> fOwnedImage;
    TIEBitmap* fImage = nullptr;
    platform::TBitmap* fBitmap = nullptr; // the wrapped platform bitmap
    TIEView* fAttachedView = nullptr;
    int32_t fViewListener = -1;
    platform::TImage* fAttachedImage = nullptr;
    QMetaObject::Connection fImageDestroyed;
    platform::TColor fBackground = 0;
    platform::TFont fPreviewFont;
    std::unique_ptr<TIPDialogParams> fDialogParams;
    TUndoStack fUndo;
    TUndoStack fRedo;
    uint64_t fUndoPushes = 0;
};

} // namespace imaging
