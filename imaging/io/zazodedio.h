#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include <QMetaObject>

#include "imaging/codecs/zazodedio_params.h"
#include "imaging/core/hyiedefs.h"
#include "imaging/core/iebitmap.h"
#include "imaging/io/iefileformats.h"
#include "imaging/io/ieprintpreview.h"
#include "platform/gui/Color.h"
#include "platform/gui/Font.h"
#include "platform/rtl/Set.h"

namespace engine {
class TFFDecoder;
}

namespace platform {
class TBitmap;
class TCanvas;
class TImage;
class TStream;
struct TRect;
} // namespace platform

// The image I/O component: loads images into a TIEBitmap and saves them from it, through the
// format registry and the built-in codecs. It works on one image at a time: its own bitmap, the
// current image of an attached view, the picture of an attached image control, or a caller's
// bitmap. Every load fills Params; every save reads it.
//
// Jobs run on the caller's thread, or, with AsyncMode and an image the component does not own,
// on a worker of their own (one job at a time per component, in queue order). Their outcome is
// Aborting: False after a load or save that worked, True after one that was refused or failed.
// Events (OnProgress, OnFinishWork) are called on the job's thread, during the job; a worker
// job of a view with a parent widget posts them to the view instead, which calls its own
// handlers on the GUI thread.
namespace imaging {

class TIEView;
class TIEIOThread;
class TfIOPreviews;
class TIEDirectShow;
class TIETWainParams;
struct TIETWainGrab;
class TIEWia;
struct TIEBuiltinFormat;
struct TIEOpenDocuments;
struct TIEIOThreads;
enum TIEIOJobKind : uint8_t;
enum TIEIOJobImage : uint8_t;

// A picture made of drawing commands, as ImportMetafile rasterizes it.
class TIEMetafile {
public:
    virtual ~TIEMetafile() = default;
    // The picture's own size in pixels.
    virtual int32_t Width() const = 0;
    virtual int32_t Height() const = 0;
    // An enhanced metafile rather than an older one.
    virtual bool Enhanced() const = 0;
    // Draws the picture stretched to Rect.
    virtual void Draw(platform::TCanvas& Canvas, const platform::TRect& Rect) const = 0;
};

// Options of the save-parameters dialog.
enum TIOPreviewsParamsItems : uint8_t { ioppDefaultLockPreview, ioppApplyButton };
using TIOPreviewsParams = platform::Set<TIOPreviewsParamsItems>;

// The unit of measure of the component's dialogs.
enum TIEDialogsMeasureUnit : uint8_t { ieduInches };

// An acquisition source's image on its way in; setting Handled keeps the component from taking it.
using TIEAcquireBitmapEvent = std::function<void(void* Sender, TIEBitmap* Bitmap, bool& Handled)>;

class TZazodEdIO : public TIOParamsOwner {
public:
    TZazodEdIO();
    // Waits for the queued jobs (without aborting them); closes open multi-page documents;
    // removes its listener from an attached view; frees its own bitmap.
    virtual ~TZazodEdIO();
    TZazodEdIO(const TZazodEdIO&) = delete;
    TZazodEdIO& operator=(const TZazodEdIO&) = delete;

    // ---- the image worked on ----
    // The working image: the component's own, an attached view's, or the caller's.
    TIEBitmap* IEBitmap() const { return fIEBitmap; }
    bool OwnsIEBitmap() const { return fOwnedBitmap != nullptr; }
    // The platform bitmap of an attached image control or a view's legacy bitmap; nil otherwise.
    platform::TBitmap* Bitmap() const override { return fBitmap; }
    // The platform bitmap of the image: the one inside IEBitmap when it lives in one, else
    // Bitmap.
    virtual platform::TBitmap* GetBitmap();

    TIEView* AttachedZazodEd() const { return fAttachedView; }
    // The attachment setters below first wait for the queued jobs, which work on the image the
    // component leaves: each job ends on the image it started with, and the caller may free
    // that image once the setter returns.
    //
    // Works on the view's current image and hears of its changes and its destruction (then it
    // keeps an own empty bitmap); nil goes back to an own empty bitmap.
    void SetAttachedZazodEd(TIEView* View);
    platform::TImage* AttachedTImage() const { return fAttachedImage; }
    // Works on the control's picture; nil empties the image (a view's image too, which the
    // view then shows) and, while a view is attached, leaves the view for an own empty image.
    void SetAttachedTImage(platform::TImage* Image);
    // Works on a caller's bitmap (not owned; it must outlive the attachment). Nil while a view
    // or image control is attached, or the component's own image, does nothing.
    void SetAttachedIEBitmap(TIEBitmap* Bitmap);
    // Makes Bitmap (not owned) the working image, dropping an own one; the own image itself
    // changes nothing.
    void ReplaceIEBitmap(TIEBitmap* Bitmap);

    // The attached view's background (read on the GUI thread), else the own value; setting it
    // while a view is attached changes nothing.
    platform::TColor Background() const;
    void SetBackground(platform::TColor Value);
    bool NativePixelFormat() const { return fParams->NativePixelFormat; }
    void SetNativePixelFormat(bool Value) { fParams->NativePixelFormat = Value; }
    uint8_t DefaultDitherMethod() const { return fDefaultDitherMethod; }
    void SetDefaultDitherMethod(uint8_t Method);

    TIOParamsVals& Params() { return *fParams; }

    TMsgLanguage MsgLanguage = msSystem;
    TIEDialogsMeasureUnit DialogsMeasureUnit = ieduInches;
    // JPEG, TIFF and PCX stream saves write a stream header; their stream loads expect one.
    bool StreamHeaders = false;
    // Equalise the horizontal and vertical resolution after a load, by resampling.
    bool AutoAdjustDPI = false;
    // Resample filtered (fast linear, 24 bits) instead of nearest for that.
    bool FilteredAdjustDPI = false;
    // Abort request and outcome of the last job. While a job runs on a worker only that worker
    // touches it: WaitThreads(true) hands its request over through the job queue, and the job
    // takes it at its next progress step (CheckAbort).
    bool Aborting = false;
    // Jobs on a shared image (attached view, caller's bitmap) run on workers: job methods
    // return at once (Integer ones answer -1). A load reads into a bitmap of its own, handed
    // over to the shared image on the GUI thread before the view hears of it; a save reads the
    // shared image, which nobody may change meanwhile (an attached view that frees, replaces or
    // leaves its current image waits for the jobs first). The caller keeps stream arguments
    // alive until the job ends and starts no job of this component from another thread.
    bool AsyncMode = false;

    // The proxy of URL loads ("host:port"; empty: none, not even the environment's) and its
    // credentials, sent to the proxy only.
    std::string ProxyAddress, ProxyUser, ProxyPassword;

    // ---- asynchronous jobs ----
    // True on the thread of one of this component's jobs.
    bool IsInsideAsyncThread() const;
    // Jobs queued or running.
    int32_t ThreadCount();
    // Wakes every queued job that waits at the gate of the queue, under the queue's lock: the
    // job whose turn it is goes on, the others wait again.
    void ResumeThreads();
    // Waits until every queued job has ended, waking the waiting jobs as it goes; SetAbort first
    // asks them to stop, and leaves Aborting set. On the GUI thread it serves the jobs' calls
    // into the GUI meanwhile. Inside a job: nothing.
    void WaitThreads(bool SetAbort);
    // On the thread that runs a job: takes an abort request of WaitThreads into Aborting, and
    // answers Aborting. The progress records of the jobs call it at every step.
    bool CheckAbort();
    // Calls Call with the attached view: at once, or, from a job's worker, posted to the GUI
    // thread in order with the job's view messages (dropped when the view has gone).
    void WithView(const std::function<void(TIEView&)>& Call);
    // Runs Work, a job's change of the attached view, on the GUI thread and waits for it. The
    // component works on the view's current image meanwhile, as a job on the GUI thread does,
    // and follows the view's changes without waiting for its jobs (the running one among them).
    // A load's own bitmap then takes the view's current image, which its handover gives back.
    void RunViewWork(const std::function<void()>& Work);
    // The record's resolution changes, passed to the attached view through WithView.
    void SetViewResolutionX(int32_t Value) override;
    void SetViewResolutionY(int32_t Value) override;

    // The progress procedure of the component's jobs: every progress record they hand to a codec
    // calls it, and DoFinishWork calls it with 100. DoProgress of this component until a client
    // puts another in its place; nil reports nothing. Called on the job's thread.
    std::function<void(void* Sender, int32_t Percent)> ProgressProc;
    std::function<void(void* Sender, int32_t Percent)> OnProgress;
    std::function<void(void* Sender)> OnFinishWork;

    // ---- the save-parameters dialog ----
    TIOPreviewsParams PreviewsParams;
    bool SimplifiedParamsDialogs = true;
    // The dialog's font; the setter copies it.
    const platform::TFont& PreviewFont() const { return fPreviewFont; }
    void SetPreviewFont(const platform::TFont& Font) { fPreviewFont = Font; }
    // Takes over DoPreviews when it sets Handled.
    std::function<void(void* Sender, bool& Handled)> OnDoPreviews;
    // Called with the dialog just before it is shown.
    std::function<void(void* Sender, TfIOPreviews* Form)> OnIOPreview;
    // Shows the save-parameters dialog with the pages of Pages (bits of TfIOPreviews'
    // SetPreviewPages) over the image, which it leaves as it is: an image neither ie24RGB nor
    // ie1g is previewed through an ie24RGB copy. True when the user closed it with OK, Params
    // then holding the chosen format and parameters. False without an image, or when Pages
    // name no page.
    virtual bool DoPreviews(uint16_t Pages);

    // ---- loading and saving ----
    // By the lower-case extension; built-in formats through their codec, others through their
    // registry row; http, https and ftp addresses through LoadFromURL. Raises the open error of a
    // missing file for the formats whose file load opens before the job.
    void LoadFromFile(const std::string& FileName);
    // Downloads an http, https or ftp address (IEDownloadURL, with the proxy settings above)
    // and loads it by content. A download that fails or is aborted loads nothing: Aborting and
    // the finish notification.
    void LoadFromURL(const std::string& URL);
    // By content first (IEFindFileFormat), else by extension.
    void LoadFromFileAuto(const std::string& FileName);
    void LoadFromFileFormat(const std::string& FileName, TIEFileFormat FileType);
    // By content from the stream's position.
    void LoadFromStream(platform::TStream& Stream);
    // Code 0 detects as LoadFromStream.
    void LoadFromStreamFormat(platform::TStream& Stream, TIEFileFormat FileType);
    // Reads a memory block of the caller's (not copied); FileType 0 detects.
    void LoadFromBuffer(const void* Buffer, int64_t Size, TIEFileFormat FileType);
    // By the lower-case extension. The file is written beside the target under a temporary
    // name and renamed over it only when the save worked; otherwise an old file stays.
    void SaveToFile(const std::string& FileName);
    void SaveToStream(platform::TStream& Stream, TIEFileFormat FileType);
    // Header-only reads into Params; the image is not touched; failures give FileType 0.
    void ParamsFromFile(const std::string& FileName);
    void ParamsFromFileFormat(const std::string& FileName, TIEFileFormat FileType);
    void ParamsFromStream(platform::TStream& Stream);
    void ParamsFromStreamFormat(platform::TStream& Stream, TIEFileFormat FileType);

    // BMP.
    void LoadFromFileBMP(const std::string& FileName);
    void LoadFromStreamBMP(platform::TStream& Stream);
    void SaveToFileBMP(const std::string& FileName);
    void SaveToStreamBMP(platform::TStream& Stream);

    // JPEG. Stream loads take a leading "JFIF" stream header when there is one; stream saves
    // write one with StreamHeaders. Saves first bring the metadata markers of Params up to date.
    void LoadFromFileJPEG(const std::string& FileName);
    void LoadFromStreamJPEG(platform::TStream& Stream);
    void SaveToFileJPEG(const std::string& FileName);
    void SaveToStreamJPEG(platform::TStream& Stream);

    // TIFF: the page TIFFImageIndex (TIFFSubImageIndex, TIFFTileIndex) of Params; its alpha
    // becomes the image's alpha channel. With StreamHeaders a stream load expects the "TIFF"
    // stream header (else Aborting, nothing read) and leaves the stream after the image. They
    // answer the reader's page count (also when the page asked for is past the last), 0 when
    // nothing was read, -1 when queued.
    int32_t LoadFromFileTIFF(const std::string& FileName);
    int32_t LoadFromStreamTIFF(platform::TStream& Stream);
    // TIFF saves (one page, the compression and layout of Params); stream saves write a "TIFF"
    // stream header with StreamHeaders.
    void SaveToFileTIFF(const std::string& FileName);
    void SaveToStreamTIFF(platform::TStream& Stream);

    // Icons (saves write the leading ICOImageSizes entries of positive width), cursors (no
    // save), anymaps and wireless bitmaps.
    void LoadFromFileICO(const std::string& FileName);
    void LoadFromStreamICO(platform::TStream& Stream);
    void SaveToFileICO(const std::string& FileName);
    void SaveToStreamICO(platform::TStream& Stream);
    void LoadFromFileCUR(const std::string& FileName);
    void LoadFromStreamCUR(platform::TStream& Stream);
    void LoadFromFilePXM(const std::string& FileName);
    void LoadFromStreamPXM(platform::TStream& Stream);
    void SaveToFilePXM(const std::string& FileName);
    void SaveToStreamPXM(platform::TStream& Stream);
    void LoadFromFileWBMP(const std::string& FileName);
    void LoadFromStreamWBMP(platform::TStream& Stream);
    void SaveToFileWBMP(const std::string& FileName);
    void SaveToStreamWBMP(platform::TStream& Stream);
    // Photoshop documents. Loads with PSDReadLayers and an attached TZazodEdView put the
    // layers into the view; saves with an attached view write its layers.
    void LoadFromFilePSD(const std::string& FileName);
    void LoadFromStreamPSD(platform::TStream& Stream);
    void SaveToFilePSD(const std::string& FileName);
    void SaveToStreamPSD(platform::TStream& Stream);
    // GIF. Loads show frame GIFImageIndex as an animation player would: frames 0 to that one
    // drawn in turn on the logical screen with their disposal; they answer the frame count.
    int32_t LoadFromFileGIF(const std::string& FileName);
    int32_t LoadFromStreamGIF(platform::TStream& Stream);
    void SaveToFileGIF(const std::string& FileName);
    void SaveToStreamGIF(platform::TStream& Stream);
    // PC Paintbrush. With StreamHeaders, stream saves write a "PCX2" stream header and stream
    // loads expect one ("PCX2", or the older 4-byte kind). Saves write an ie24RGB copy of
    // images that are neither ie24RGB nor ie1g.
    void LoadFromFilePCX(const std::string& FileName);
    void LoadFromStreamPCX(platform::TStream& Stream);
    void SaveToFilePCX(const std::string& FileName);
    void SaveToStreamPCX(platform::TStream& Stream);
    // PNG. Loads end with Background := PNGBackground; the file load first sets PNGBackground
    // from Background, the colour kept when the file names none. An alpha channel is saved.
    void LoadFromFilePNG(const std::string& FileName);
    void LoadFromStreamPNG(platform::TStream& Stream);
    void SaveToFilePNG(const std::string& FileName);
    void SaveToStreamPNG(platform::TStream& Stream);
    // Targa: the alpha channel is loaded and saved; saves write an ie24RGB
    // copy of images that are neither ie24RGB nor ie1g.
    void LoadFromFileTGA(const std::string& FileName);
    void LoadFromStreamTGA(platform::TStream& Stream);
    void SaveToFileTGA(const std::string& FileName);
    void SaveToStreamTGA(platform::TStream& Stream);
    // Multi-page PC Paintbrush: loads read page DCXImageIndex; saves insert the image as page
    // DCXImageIndex (past the last: appended), file saves keeping the pages already there.
    void LoadFromFileDCX(const std::string& FileName);
    void LoadFromStreamDCX(platform::TStream& Stream);
    void SaveToFileDCX(const std::string& FileName);
    void SaveToStreamDCX(platform::TStream& Stream);
    // JPEG 2000 files (JP2) and bare code streams (J2K); saves write an ie24RGB
    // copy of images that are neither ie24RGB nor ie1g.
    void LoadFromFileJP2(const std::string& FileName);
    void LoadFromStreamJP2(platform::TStream& Stream);
    void SaveToFileJP2(const std::string& FileName);
    void SaveToStreamJP2(platform::TStream& Stream);
    void LoadFromFileJ2K(const std::string& FileName);
    void LoadFromStreamJ2K(platform::TStream& Stream);
    void SaveToFileJ2K(const std::string& FileName);
    void SaveToStreamJ2K(platform::TStream& Stream);
    // Camera RAW (no save). When a registered format has taken the extension "RAW", the stream
    // load reads that format instead.
    void LoadFromFileRAW(const std::string& FileName);
    void LoadFromStreamRAW(platform::TStream& Stream);
    // DICOM (no save); the file's resolution is kept as it stands.
    void LoadFromFileDICOM(const std::string& FileName);
    void LoadFromStreamDICOM(platform::TStream& Stream);
    // Rasterizes Metafile into IEBitmap at Width x Height: a negative side follows the picture's
    // aspect, both negative take its own size, a 0 side does nothing; the longer side is capped
    // at IEMetafileMaxSize. The picture is drawn over Background; WithAlpha makes the pixels it
    // leaves untouched transparent. No finish notification.
    void ImportMetafile(const TIEMetafile& Metafile, int64_t Width, int64_t Height, bool WithAlpha);
    // ImportMetafile of a file, then the finish notification. This platform has no metafile
    // player: the call aborts.
    void ImportMetafileFromFile(const std::string& FileName, int64_t Width, int64_t Height,
                                bool WithAlpha);
    // PostScript and PDF pages (no loads).
    void SaveToFilePS(const std::string& FileName);
    void SaveToStreamPS(platform::TStream& Stream);
    void SaveToFilePDF(const std::string& FileName);
    void SaveToStreamPDF(platform::TStream& Stream);
    // Finish a multi-page document held open on its stream (the PDF one with the document
    // information of Params), then free the stream; nothing when none is open.
    void ClosePSFile();
    void ClosePDFFile();

    // Writes FileName anew with the image as program source text. Modes 0 to 2 describe the
    // image encoded as FileType: 0 a Pascal constant, 1 a C array, 2 Base64 lines; mode 3 draws
    // an ie24RGB image with characters; other modes write an empty file. An encode that fails
    // or gives no bytes writes no file and leaves Aborting set.
    void SaveToSourceText(const std::string& FileName, TIEFileFormat FileType, int32_t Mode);

    // AVI video through the media engine's decoder. OpenAVIFile answers the frame count of the
    // first video stream (0 and Aborting when the file is no AVI or has no video); LoadFromAVI
    // loads frame Index of the open file (VideoFrameCount, VideoFrameDelay in milliseconds,
    // BitsPerSample and SamplesPerPixel as the frame's layout gives them, the default
    // resolution) and always ends with the finish notification: an index outside the frames
    // loads nothing.
    int32_t OpenAVIFile(const std::string& FileName);
    void LoadFromAVI(int32_t Index);
    void CloseAVIFile();

    // ---- printing ----
    // Kept for printing code, which this program does not have.
    TResampleFilter PrintingFilter = rfFastLinear;
    bool ResetPrinter = true;
    TIOPrintPreviewParams PrintPreviewParams;

    // ---- acquisition ----
    // An acquisition source hands over Bitmap (the source's; copied). Nothing without an image
    // or when OnAcquireBitmap handles it; otherwise Params is pointed at the component's
    // parameter record, for the source to fill, and the image becomes a copy of Bitmap
    // (resampled to equal resolutions with AutoAdjustDPI) and is shown.
    virtual void ReceiveAcquiredBitmap(TIEBitmap& Bitmap, TIOParamsVals*& Params);
    // Fires OnAcquireBitmap.
    void DoAcquireBitmapEvent(TIEBitmap& Bitmap, bool& Handled);
    TIEAcquireBitmapEvent OnAcquireBitmap;
    // The record of an acquisition session in progress (not owned); only a client sets it, as
    // no acquisition runs here.
    TIETWainGrab* AcquisitionRecord = nullptr;
    // Forgets the session's record.
    virtual void ClearSessionRecord();
    // The scanner parameters, living as long as the component.
    TIETWainParams& TWainParams() { return *fTWainParams; }
    // The scanner-event object, made on first use, its progress going to WIAProgress.
    virtual TIEWia* GetWIAParams();
    // ProgressProc with Percent; False (stop) once Aborting is set.
    bool WIAProgress(int32_t Percent);
    // The video-graph holder, made on first use; an attached view becomes its notify window
    // with the messages 0x1F59 (new frame) and 0x1F5A (graph event).
    virtual TIEDirectShow* GetDShowParams();
    // Gives the holder the view again when the view's window is another than the stored one.
    void SyncDShowNotifyWindow();
    // Disconnects and frees an open media file; nothing when none is open.
    void CloseMediaFile();

    // Vector and layer files (iefIEV, iefLYR, iefALL). The file form reads into an attached view
    // of the class the format needs (objects and both: a vector view; layers: any image view),
    // else through a temporary one whose flattened image, objects drawn on it, becomes the
    // image; objects make the image their extent first. The stream form works only with a view
    // of that class attached and does nothing otherwise. Params.FileType := FileType; a file
    // or stream that does not read leaves Aborting set.
    void LoadFromFileVectorial(const std::string& FileName, TIEFileFormat FileType);
    void LoadFromStreamVectorial(platform::TStream& Stream, TIEFileFormat FileType);

    // Headerless pixels into IEBitmap as it stands (size and pixel format set by the caller),
    // laid out as Params' RawPixels fields say; the resolution is left alone.
    void LoadFromFileRawPixels(const std::string& FileName);
    void LoadFromStreamRawPixels(platform::TStream& Stream);

    // ---- the steps jobs share ----
    // Makes the attached view or image control show the new image, then tells the view.
    void Update();
    // The progress procedure until a client replaces ProgressProc: OnProgress, from a job of a
    // view with a parent widget posted to the view.
    virtual void DoProgress(void* Sender, int32_t Percent);
    // ProgressProc with 100, then OnFinishWork.
    virtual void DoFinishWork();
    // Passes the resolution to the attached view.
    virtual void SetViewDPI(int32_t DpiX, int32_t DpiY);
    // A resolution below 2 becomes IEDefaultDPIX / IEDefaultDPIY.
    void FixDefaultDPI();
    // Resamples the image so that both resolutions become equal: the smaller side of
    // Params.Width / Height grows or shrinks. Nothing for equal or non-positive resolutions, an
    // empty image, or a new side outside 1..2^31-1.
    void AdjustDPI();
    // The pre-check of every job: False without an image; wraps Bitmap; True for an empty set
    // or when the image's pixel format is in it.
    bool PrepareBitmap(std::initializer_list<TIEPixelFormat> Formats = {});

private:
    // The queueing rule of every job method: False when the job is to run now on the calling
    // thread; else the job is queued on a worker of its own and True is answered.
    bool QueueJob(TIEIOJobKind Kind, TIEIOJobImage Image, std::function<void()> Job);
    void RunJob(TIEIOThread* Job);
    void JoinEndedThreads();
    TIEIOThread* CurrentJob() const;
    // A worker load's own bitmap: taken on the GUI thread at the start, handed over (its storage
    // swapped with the shared image's) by Update, left unused at the end; it keeps the storage
    // it got in the swap for the next load.
    void BeginJobImage(TIEIOJobImage Image);
    void HandOverJobImage();
    void EndJobImage();
    // The image to work on from now on (the handover target while a worker load holds its own).
    void SetWorkImage(TIEBitmap* Image);
    // From a job with a TZazodEdView that has a parent widget: posts Message to it and answers
    // True.
    bool PostViewMessage(int32_t Message, int32_t WParam);

    bool DecodeAVIFrame(int32_t Index, platform::TBitmap& Frame);
    void LoadAVIFrame(int32_t Index);

    TIEProgressRecord NewProgress(bool WithEvent);
    void SetOwnBitmap(std::unique_ptr<TIEBitmap> Bitmap);
    // Waits for the queued jobs before the component moves off the current image (an attachment
    // setter, the attached view's change or end).
    void FinishJobsOnImage();
    void DetachView();
    void DetachImage();
    void AttachedViewChange(int32_t Event);
    void RefuseJob(bool Finish);

    // The format's own stream load or save: its per-format method where that adds a stream
    // header or hands the stream to another format, else the skeleton.
    void LoadBuiltinStream(const TIEBuiltinFormat& Format, platform::TStream& Stream);
    void SaveBuiltinStream(const TIEBuiltinFormat& Format, platform::TStream& Stream);
    void LoadBuiltinFile(const TIEBuiltinFormat& Format, const std::string& FileName);
    // The load skeleton; without a stream it opens FileName itself (and names Params after it
    // before the view is updated).
    void SyncLoadBuiltinStream(const TIEBuiltinFormat& Format, platform::TStream* Stream,
                               const std::string* FileName);
    void LoadRegisteredFile(const TIEFileFormatInfo& Row, const std::string& FileName);
    void LoadRegisteredStream(const TIEFileFormatInfo& Row, platform::TStream& Stream,
                              const std::string& FileName);
    void SaveBuiltinFile(const TIEBuiltinFormat& Format, const std::string& FileName);
    void SyncSaveBuiltinStream(const TIEBuiltinFormat& Format, platform::TStream& Stream);
    // SyncSaveBuiltinStream behind a 12-byte stream header: Magic, four zero bytes, the length
    // of what follows (left 0 after an abort unless LengthWhenAborted); the stream is left
    // after the image.
    void SaveBuiltinStreamWithHeader(const TIEBuiltinFormat& Format, platform::TStream& Stream,
                                     const char (&Magic)[5], bool LengthWhenAborted = true);
    // Reads what may be a stream header (kIEStreamHeaderSize bytes) into Header; answers the
    // bytes read. A read that raises fails the load: Aborting and the finish notification, then
    // the exception passes on.
    int64_t ReadStreamHeader(platform::TStream& Stream, uint8_t* Header);
    // Loads the image behind the stream header read at Start, seen as ending where the header's
    // length says, and leaves the stream there; a length outside the stream is refused.
    void LoadBehindStreamHeader(const TIEBuiltinFormat& Format, platform::TStream& Stream,
                                int64_t Start, const uint8_t* Header);
    void WriteBuiltin(const TIEBuiltinFormat& Format, platform::TStream& Stream);
    // An ie24RGB copy of the image when To24 and it is neither ie24RGB nor ie1g; else nil.
    std::unique_ptr<TIEBitmap> SaveCopy(bool To24);
    void SaveRegistered(const TIEFileFormatInfo& Row, platform::TStream& Stream);
    void SaveRegisteredFile(const TIEFileFormatInfo& Row, const std::string& FileName);
    void ReadParams(TIEFileFormat FileType, platform::TStream& Stream);

    friend TIEOpenDocuments& IEOpenDocuments(TZazodEdIO& IO);
    friend void IESetReaderResult(TZazodEdIO& IO, int32_t Result);

    std::unique_ptr<TIEIOThreads> fThreads;
    std::unique_ptr<TIETWainParams> fTWainParams;
    std::unique_ptr<TIEWia> fWia;
    std::unique_ptr<TIEDirectShow> fDShow, fMediaFile;
    std::unique_ptr<engine::TFFDecoder> fAVI;
    int32_t fAVIStream = -1, fAVIFrameCount = 0;
    // The frame the next decode gives without seeking; -1 when not known.
    int32_t fAVINextFrame = -1;
    std::unique_ptr<TIEBitmap> fJobImage;
    // The job's bitmap's ImageChanges when the load began.
    uint32_t fJobImageChanges = 0;
    TIEBitmap* fJobShared = nullptr;
    // Calls of RunViewWork for a job running on the GUI thread (read there only).
    int32_t fJobViewWork = 0;
    std::unique_ptr<TIOParamsVals> fParams;
    // What the reader of the load running on this thread answered, for the load methods that
    // pass it on.
    int32_t fReaderResult = 0;
    std::unique_ptr<TIEOpenDocuments> fOpenDocuments;
    std::unique_ptr<TIEBitmap> fOwnedBitmap;
    TIEBitmap* fIEBitmap = nullptr;
    platform::TBitmap* fBitmap = nullptr;
    TIEView* fAttachedView = nullptr;
    int32_t fViewListener = -1;
    platform::TImage* fAttachedImage = nullptr;
    QMetaObject::Connection fImageDestroyed;
    platform::TColor fBackground = 0;
    uint8_t fDefaultDitherMethod = 1;
    platform::TFont fPreviewFont;
};

} // namespace imaging
