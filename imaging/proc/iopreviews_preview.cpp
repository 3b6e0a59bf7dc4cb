// The save-parameters dialog's preview: the image encoded with the chosen parameters, its size,
// and the result shown beside the source; and the colour panels.

#include "imaging/proc/iopreviews.h"

#include "imaging/codecs/zazodedio_params.h"
#include "imaging/core/hyieutils_numeric.h"
#include "imaging/core/hyieutils_streams.h"
#include "imaging/core/iepaldlg.h"
#include "imaging/io/iefileformats.h"
#include "imaging/io/zazodedio.h"
#include "imaging/proc/zazodedproc.h"
#include "imaging/view/zazodedview.h"

#include "platform/gui/ChooseDialogs.h"
#include "platform/gui/Cursors.h"
#include "platform/rtl/Stream.h"

#include <QCursor>
#include <QLabel>
#include <QProgressBar>

#include <exception>
#include <vector>

namespace imaging {

namespace {

// The bits and samples of the colours list position of Format's page.
void ColoursInto(TIOParamsVals& Params, TIOPreviewsFormat Format, int32_t Position) {
    const TIEColorsChoice c = IEPreviewColorsChoice(Format, Position);
    Params.BitsPerSample = c.Bits;
    Params.SamplesPerPixel = c.Samples;
}

} // namespace

// JPEG, TIFF and GIF have a simplified and a full page and so two labels; both are set, whichever
// page is showing. With ipfNone the list stays empty and nothing happens.
void TfIOPreviews::ShowCompressedSize(TIOPreviewsFormat Format, const QString& Text) {
    std::vector<QLabel*> labels;
    switch (Format) {
    case ipfJPEG:
        labels = {Label25, Label76};
        break;
    case ipfTIFF:
        labels = {Label18, Label80};
        break;
    case ipfGIF:
        labels = {Label30, Label86};
        break;
    case ipfBMP:
        labels = {Label42};
        break;
    case ipfPCX:
        labels = {Label48};
        break;
    case ipfPNG:
        labels = {Label53};
        break;
    case ipfTGA:
        labels = {Label61};
        break;
    case ipfJ2000:
        labels = {Label70};
        break;
    case ipfNone:
        break;
    }
    for (QLabel* label : labels)
        label->setText(Text);
}

// Encodes the source with the working copy's values and shows the outcome in ZazodEd2. It does
// nothing until the dialog is activated. MakePreview reports failure by false or by an exception,
// and both lead to PreviewFailed, after which the progress bar and the cursor are still restored.
void TfIOPreviews::UpdatePreview() {
    if (!fActivated)
        return;
    const TIOPreviewsFormat format = ActiveFormat();
    const QCursor cursorBefore = cursor();
    setCursor(platform::CursorById(platform::crHourGlass));
    ZazodEd1->GetAttachedIO()->SetDefaultDitherMethod(DitherMethod);
    // A JPEG or JPEG 2000 preview leaves the offset at 50 and the divisor at 2, so both are reset
    // before the next one starts.
    fProgressOffset = 0;
    fProgressDivisor = 1;
    ++fPreviewCount;
    bool made = false;
    try {
        // Both streams live for this attempt only; what remains of it is the image in ZazodEd2 and
        // the size in the labels.
        platform::TMemoryStream memory;
        TNulStream counter;
        made = MakePreview(format, memory, counter);
    } catch (const std::exception&) {
        made = false;
    }
    if (made)
        setWindowTitle(fCaption);
    else
        PreviewFailed(format);
    ProgressBar1->setValue(0);
    setCursor(cursorBefore);
    ZazodEd1ViewChange();
}

// Clears the result image as well as the size, so that the picture of an earlier, successful
// preview is not taken for the present one.
void TfIOPreviews::PreviewFailed(TIOPreviewsFormat Format) {
    ShowCompressedSize(Format, "---");
    ZazodEd2->ResetToBlank();
    ZazodEd2->Update();
    setWindowTitle(IEPreviewFailedCaption);
}

// Copies the active format's values into the parameters of the source's own IO object, not into
// the dialog's record, then encodes. Returns false when saving or loading was aborted. With
// ipfNone it returns true without encoding anything.
bool TfIOPreviews::MakePreview(TIOPreviewsFormat Format, platform::TMemoryStream& Memory,
                               platform::TStream& Counter) {
    TZazodEdIO& source = *ZazodEd1->GetAttachedIO();
    TZazodEdIO& result = *ZazodEd2->GetAttachedIO();
    TIOParamsVals& p = source.Params();
    const TIOPreviewsWorkingCopy& w = fWork;
    // The size is shown before the abort test; after an abort PreviewFailed replaces it with
    // dashes.
    const auto sized = [&](platform::TStream& Stream) {
        ShowCompressedSize(Format, QString::number(Stream.Size()) + " bytes");
        return !source.Aborting;
    };
    // JPEG and JPEG 2000 show the image decoded from the encoding: saving runs the progress
    // bar to 50, loading from 50 to 100.
    const auto decoded = [&](void (TZazodEdIO::*Save)(platform::TStream&),
                             void (TZazodEdIO::*Load)(platform::TStream&)) {
        fProgressDivisor = 2;
        (source.*Save)(Memory);
        if (!sized(Memory))
            return false;
        // Saving leaves the position at the end of the data, so loading has to start from a
        // rewound stream.
        Memory.SetPosition(0);
        fProgressOffset = 50;
        (result.*Load)(Memory);
        return !result.Aborting;
    };
    // The other formats count the encoding's bytes and show the source reduced.
    const auto counted = [&](void (TZazodEdIO::*Save)(platform::TStream&)) {
        (source.*Save)(Counter);
        if (!sized(Counter))
            return false;
        CopySourceIntoResult();
        // Must come before ReduceResult, which takes the bits and samples from the result's
        // parameters to find the number of colours.
        result.Params().Assign(p);
        return true;
    };
    switch (Format) {
    case ipfJPEG:
        p.JPEGQuality = w.JPEGQuality;
        p.JPEGColorSpace = w.JPEGColorSpace;
        p.JPEGDCTMethod = w.JPEGDCTMethod;
        p.JPEGOptimizeCoding = w.JPEGOptimizeCoding;
        p.JPEGSmoothing = w.JPEGSmoothing;
        p.JPEGProgressive = w.JPEGProgressive;
        return decoded(&TZazodEdIO::SaveToStreamJPEG, &TZazodEdIO::LoadFromStreamJPEG);
    case ipfJ2000:
        p.J2000Rate = w.J2000Rate;
        p.J2000ColorSpace = w.J2000ColorSpace;
        p.BitsPerSample = 8;
        p.SamplesPerPixel = 3;
        return decoded(&TZazodEdIO::SaveToStreamJ2K, &TZazodEdIO::LoadFromStreamJ2K);
    case ipfTIFF: {
        // The LZW coder functions come from the dialog's record when there is one, so that the
        // preview encodes with the same coder.
        if (Params) {
            p.TIFFLZWDecoder = Params->TIFFLZWDecoder;
            p.TIFFLZWEncoder = Params->TIFFLZWEncoder;
        }
        p.TIFFCompression = w.TIFFCompression;
        p.TIFFPhotometric = w.TIFFPhotometric;
        p.SamplesPerPixel = w.SamplesPerPixel;
        p.BitsPerSample = w.BitsPerSample;
        if (!counted(&TZazodEdIO::SaveToStreamTIFF))
            return false;
        // 8-bit gray is shown by a gray conversion and needs no palette. Other photometrics below
        // 5 go through the palette reduction, one-bit gray among them. From CMYK (5) up the copy
        // is shown unreduced.
        if (w.BitsPerSample == 8 && w.SamplesPerPixel == 1 && w.TIFFPhotometric <= 1) {
            ZazodEd2->GetAttachedProc()->ConvertToGray();
            result.Params().FilePalette.clear();
        } else if (w.TIFFPhotometric < 5) {
            ReduceResult(true);
        }
        return true;
    }
    case ipfGIF:
        p.BitsPerSample = w.BitsPerSample;
        p.SamplesPerPixel = 1;
        p.GIFInterlaced = w.GIFInterlaced;
        if (!counted(&TZazodEdIO::SaveToStreamGIF))
            return false;
        // The palette made here is also what GIFPanelClick offers for the transparent and
        // background colours.
        ReduceResult(true);
        return true;
    case ipfBMP:
        p.BMPCompression = w.BMPCompression;
        ColoursInto(p, ipfBMP, w.BMPColors);
        if (!counted(&TZazodEdIO::SaveToStreamBMP))
            return false;
        ReduceResult(false);
        return true;
    case ipfPCX:
        p.PCXCompression = w.PCXCompression;
        ColoursInto(p, ipfPCX, w.PCXColors);
        if (!counted(&TZazodEdIO::SaveToStreamPCX))
            return false;
        ReduceResult(false);
        return true;
    case ipfPNG:
        ColoursInto(p, ipfPNG, w.PNGColors);
        p.PNGInterlaced = w.PNGInterlaced;
        p.PNGRowFilter = w.PNGRowFilter;
        p.PNGCompressionLevel = w.PNGCompressionLevel;
        if (!counted(&TZazodEdIO::SaveToStreamPNG))
            return false;
        ReduceResult(true);
        return true;
    case ipfTGA:
        ColoursInto(p, ipfTGA, w.TGAColors);
        p.TGARunLength = w.TGARunLength;
        if (!counted(&TZazodEdIO::SaveToStreamTGA))
            return false;
        ReduceResult(true);
        return true;
    case ipfNone:
        break;
    }
    return true;
}

void TfIOPreviews::CopySourceIntoResult() {
    try {
        ZazodEd2->Assign(ZazodEd1);
    } catch (const std::exception&) {
        setWindowTitle(IEPreviewFailedCaption);
    }
}

// Brings the copied source down to the colours the format would store. With Palette the colours
// used are kept in FilePalette for the colour panels; without it the image alone is converted.
// Counts outside 1 to 256 mean no reduction.
void TfIOPreviews::ReduceResult(bool Palette) {
    TIOParamsVals& params = ZazodEd2->GetAttachedIO()->Params();
    const int32_t colours = IEColorsFromBits(params.BitsPerSample, params.SamplesPerPixel);
    const bool fits = colours >= 1 && colours <= 256;
    TZazodEdProc& proc = *ZazodEd2->GetAttachedProc();
    if (!Palette) {
        if (fits)
            proc.ConvertTo(colours, DitherMethod);
        return;
    }
    // Cleared even when no reduction follows: an empty palette tells BackgroundPanelClick to open
    // the general colour dialog, so entries of an earlier state must not remain.
    params.FilePalette.clear();
    if (!fits)
        return;
    params.FilePalette.resize(size_t(colours));
    proc.ConvertToPalette(colours, params.FilePalette, DitherMethod);
}

// ---- the colour panels ----

bool TfIOPreviews::ChooseFromPalette(int32_t Count, platform::TColor& Color) {
    const std::vector<TIERGBPixel>& palette = ZazodEd2->GetAttachedIO()->Params().FilePalette;
    TZazodEdPaletteDialog dialog(this);
    dialog.SetCancelCaption(fCancelCaption);
    dialog.SetPalette(palette, Count);
    if (!dialog.Execute())
        return false;
    Color = dialog.ChosenColor();
    return true;
}

void TfIOPreviews::GIFPanelClick(TIEColorPanel* Panel, TIERGBPixel& Target) {
    if (!fUpdating)
        return;
    // The palette is a product of the preview, so one is made first if none is there yet.
    if (ZazodEd2->GetAttachedIO()->Params().FilePalette.empty())
        UpdatePreview();
    platform::TColor colour = Panel->Color();
    if (!ChooseFromPalette(IEColorsFromBits(fWork.BitsPerSample, 1), colour))
        return;
    Panel->SetColor(colour);
    Target = IETColor2RGB(colour);
    WorkChanged();
}

// Offers the palette's colours when the preview was reduced to one, and the general colour dialog
// when it was not. Target is a field of the working copy; it and the panel change together, and
// neither does on cancel.
void TfIOPreviews::BackgroundPanelClick(TIEColorPanel* Panel, int32_t Bits, int32_t Samples,
                                        TIERGBPixel& Target) {
    if (!fUpdating)
        return;
    platform::TColor colour = Panel->Color();
    const bool chosen = ZazodEd2->GetAttachedIO()->Params().FilePalette.empty()
                            ? platform::ExecuteColorDialog(colour, this)
                            : ChooseFromPalette(IEColorsFromBits(Bits, Samples), colour);
    if (!chosen)
        return;
    Panel->SetColor(colour);
    Target = IETColor2RGB(colour);
    WorkChanged();
}

void TfIOPreviews::Panel3Click() {
    GIFPanelClick(Panel3, fWork.GIFTransparentColor);
}

void TfIOPreviews::Panel4Click() {
    GIFPanelClick(Panel4, fWork.GIFBackground);
}

void TfIOPreviews::Panel1Click() {
    // The bits come from the page's own list position, because the BitsPerSample of the working
    // copy belongs to the TIFF and GIF pages. Position 1, for example, gives 8 bits and one
    // sample.
    const TIEColorsChoice c = IEPreviewColorsChoice(ipfPNG, fWork.PNGColors);
    BackgroundPanelClick(Panel1, c.Bits, c.Samples, fWork.PNGBackground);
}

void TfIOPreviews::Panel5Click() {
    const TIEColorsChoice c = IEPreviewColorsChoice(ipfTGA, fWork.TGAColors);
    BackgroundPanelClick(Panel5, c.Bits, c.Samples, fWork.TGAKeyColor);
}

} // namespace imaging
