// The save-parameters dialog's working copy: read from the parameter record, shown in the
// controls of the active page, written back by OK and Apply.

#include "imaging/proc/iopreviews.h"

#include "imaging/codecs/zazodedio_params.h"
#include "imaging/core/hyieutils_numeric.h"
#include "imaging/core/hyieutils_text.h"
#include "imaging/core/iebitmap.h"
#include "imaging/io/iefileformats.h"
#include "imaging/io/zazodedio_globals.h"
#include "imaging/view/zazodedview.h"

#include "platform/rtl/Round.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>

#include <algorithm>
#include <cmath>
#include <span>

namespace imaging {

namespace {

// The colours lists' entries as bits and samples, by page.
constexpr TIEColorsChoice kTIFFColors[] = {{1, 1}, {4, 1}, {8, 1}, {16, 1}, {8, 3}};
// Entries of ComboBox17, the colours list of the simplified TIFF page. It has no 16-bit gray, so
// it parts from kTIFFColors after position 2: three samples of 8 bits are position 3 here and
// position 4 there. A position from one list must not be looked up in the other.
constexpr TIEColorsChoice kTIFF2Colors[] = {{1, 1}, {4, 1}, {8, 1}, {8, 3}};
// Positions 3 and 4 stand for the same pair of bits and samples, so the mapping is not one to one:
// IEPreviewColorsPosition turns that pair back into 3.
constexpr TIEColorsChoice kBMPColors[] = {{1, 1}, {4, 1}, {8, 1}, {8, 3}, {8, 3}};
constexpr TIEColorsChoice kPCXColors[] = {{1, 1}, {4, 1}, {8, 1}, {8, 3}};
constexpr TIEColorsChoice kPaletteColors[] = {{1, 1}, {8, 1}, {8, 3}};

// GIF has no table and would fall into the three-entry default, so the caller has to answer it
// first. The default serves PNG, TGA and JPEG 2000, the same group that IEPreviewColorsPosition
// treats together.
std::span<const TIEColorsChoice> ColorsList(TIOPreviewsFormat Format) {
    switch (Format) {
    case ipfTIFF:
        return kTIFFColors;
    case ipfBMP:
        return kBMPColors;
    case ipfPCX:
        return kPCXColors;
    default:
        return kPaletteColors;
    }
}

// The list position of "16M" in the TIFF colours list.
constexpr int32_t kTIFFTrueColor = 4;
// Position of the entry with 8 bits and one sample in kTIFFColors; it has to move with the table
// if entries are added before it.
constexpr int32_t kTIFFGray256 = 2;
// The photometric values are TIFF's own numbers, and the index of ComboBox3 is used as the value
// without a table. A test for this value or above therefore also takes in YCbCr (6) and CIELAB
// (8).
constexpr uint8_t kPhotometricCMYK = 5;
// The TIFF compression codes of the list after "G4FAX", and the code PACKBITS.
constexpr int32_t kTIFFLZW = 5, kTIFFJPEG = 7, kTIFFPackBits = 8, kTIFFZIP = 9;

std::string Number(int64_t Value) {
    return IEIntToStr(Value);
}

void SetText(QLineEdit* Edit, const std::string& Text) {
    Edit->setText(QString::fromStdString(Text));
}

std::string TextOf(const QLineEdit* Edit) {
    return Edit->text().toStdString();
}

} // namespace

// Turns a list position into bits and samples. The position is clamped, so the -1 of a combo box
// without a selection gives the first entry and a position past the end gives the last. For GIF
// the position is the bit depth less one: 0 gives 1 bit, 7 gives 8 bits, with one sample.
TIEColorsChoice IEPreviewColorsChoice(TIOPreviewsFormat Format, int32_t Position) {
    if (Format == ipfGIF)
        return {std::clamp(Position, 0, 7) + 1, 1};
    const auto list = ColorsList(Format);
    return list[size_t(std::clamp<int32_t>(Position, 0, int32_t(list.size()) - 1))];
}

// The way back from bits and samples to a list position, choosing the nearest entry where the pair
// has none of its own. For example 8 bits and one sample give 2 for BMP but 1 for PNG, and 4 bits
// and one sample, which the PNG list lacks, also give 1 there.
int32_t IEPreviewColorsPosition(TIOPreviewsFormat Format, int32_t BitsPerSample,
                                int32_t SamplesPerPixel) {
    if (Format == ipfGIF)
        return std::clamp(BitsPerSample - 1, 0, 7);
    if (Format == ipfPNG || Format == ipfTGA || Format == ipfJ2000) {
        if (SamplesPerPixel == 1)
            return BitsPerSample == 1 ? 0 : 1;
        return 2;
    }
    // TIFF's list has the 16-bit gray entry at 3, which pushes true colour to 4; in the BMP and
    // PCX lists true colour is 3. One sample of 16 bits thus gives 3 in TIFF as gray, and 3 in BMP
    // or PCX as true colour.
    const int32_t trueColor = Format == ipfTIFF ? kTIFFTrueColor : 3;
    if (SamplesPerPixel == 1) {
        if (BitsPerSample <= 1)
            return 0;
        if (BitsPerSample <= 4)
            return 1;
        if (BitsPerSample <= 8)
            return 2;
        if (BitsPerSample == 16 && Format == ipfTIFF)
            return 3;
    }
    // 3 samples of 8 bits (BMP also of 5) and whatever has no entry of its own.
    return trueColor;
}

// Tells whether an LZW encoder is installed. The compression lists have an LZW entry only then,
// and the entries after it move down by one, so both index conversions below ask this on every
// call.
bool TfIOPreviews::HasTIFFLZW() {
    return IETIFFLZWEncoder != nullptr;
}

// Codes 0 to 4 are their own index and LZW is index 5 when it is there. The codes 7 to 9 close the
// gap left by code 6: with LZW they become 6 to 8, without it 5 to 7. A code that has no entry,
// such as 6, gives index 0.
int32_t TfIOPreviews::TIFFCompressionToIndex(int32_t Compression) {
    const int32_t lzw = HasTIFFLZW() ? 1 : 0;
    if (Compression >= 0 && Compression <= 4)
        return Compression;
    if (Compression == kTIFFLZW)
        return lzw ? kTIFFLZW : 6; // shown as "PACKBITS" without the LZW entry
    if (Compression >= kTIFFJPEG && Compression <= kTIFFZIP)
        return Compression - 2 + lzw;
    return 0;
}

// The inverse of TIFFCompressionToIndex for the entries the list has. Index 6 is code 7 (JPEG)
// with LZW, from 6 + 2 - 1, but code 8 (PACKBITS) without it, from 6 + 2 - 0. No selection (-1)
// and indexes past the end give code 0.
int32_t TfIOPreviews::IndexToTIFFCompression(int32_t Index) {
    const int32_t lzw = HasTIFFLZW() ? 1 : 0;
    if (Index >= 0 && Index <= 4)
        return Index;
    if (lzw && Index == kTIFFLZW)
        return kTIFFLZW;
    if (Index >= 5 + lzw && Index <= 7 + lzw)
        return Index + 2 - lzw;
    return 0;
}

// Fills the working copy from the parameter record, which must be set because it is dereferenced
// without a test. The fields of every format are taken, not just those of the active page, so the
// user can change pages and find values there. No control is touched here; ShowWorkingParams does
// that.
void TfIOPreviews::LoadWorkingParams() {
    const TIOParamsVals& p = *Params;
    TIOPreviewsWorkingCopy& w = fWork;
    w.JPEGQuality = p.JPEGQuality;
    w.JPEGColorSpace = p.JPEGColorSpace;
    w.JPEGDCTMethod = p.JPEGDCTMethod;
    w.JPEGOptimizeCoding = p.JPEGOptimizeCoding;
    w.JPEGSmoothing = p.JPEGSmoothing;
    w.JPEGProgressive = p.JPEGProgressive;
    w.TIFFCompression = p.TIFFCompression;
    w.TIFFImageIndex = p.TIFFImageIndex;
    w.TIFFPhotometric = p.TIFFPhotometric;
    w.TIFFXPosition = p.TIFFXPosition;
    w.TIFFYPosition = p.TIFFYPosition;
    w.TIFFDocumentName = p.TIFFDocumentName;
    w.TIFFImageDescription = p.TIFFImageDescription;
    w.TIFFPageName = p.TIFFPageName;
    w.TIFFPageNumber = p.TIFFPageNumber;
    w.TIFFPageCount = p.TIFFPageCount;
    w.BitsPerSample = p.BitsPerSample;
    w.SamplesPerPixel = p.SamplesPerPixel;
    w.GIFImageIndex = p.GIFImageIndex;
    w.GIFHasTransparentColor = p.GIFHasTransparentColor;
    w.GIFTransparentColor = p.GIFTransparentColor;
    w.GIFInterlaced = p.GIFInterlaced;
    w.GIFBackground = p.GIFBackground;
    w.GIFDelayTime = p.GIFDelayTime;
    w.GIFFrameLeft = p.GIFFrameLeft;
    w.GIFFrameTop = p.GIFFrameTop;
    w.BMPCompression = p.BMPCompression;
    // BMP, PCX, PNG and TGA keep a list position of their own, so a choice on one of these pages
    // leaves the others alone. TIFF and GIF instead share the plain BitsPerSample of the working
    // copy. All of them start from the same pair in the record.
    w.BMPColors = IEPreviewColorsPosition(ipfBMP, p.BitsPerSample, p.SamplesPerPixel);
    w.PCXCompression = p.PCXCompression;
    w.PCXColors = IEPreviewColorsPosition(ipfPCX, p.BitsPerSample, p.SamplesPerPixel);
    w.PNGColors = IEPreviewColorsPosition(ipfPNG, p.BitsPerSample, p.SamplesPerPixel);
    w.PNGBackground = p.PNGBackground;
    w.PNGRowFilter = p.PNGRowFilter;
    w.PNGInterlaced = p.PNGInterlaced;
    w.PNGCompressionLevel = p.PNGCompressionLevel;
    w.TGAColors = IEPreviewColorsPosition(ipfTGA, p.BitsPerSample, p.SamplesPerPixel);
    w.TGAKeyColor = p.TGAKeyColor;
    w.TGARunLength = p.TGARunLength;
    w.TGAJobName = p.TGAJobName;
    w.TGAImageID = p.TGAImageID;
    w.J2000Rate = p.J2000Rate;
    w.J2000ColorSpace = p.J2000ColorSpace;
}

// TIFF colours that agree with the photometric: CMYK, YCbCr and CIELAB are "16M", other
// non-gray ones are not "B/W", gray ones are "B/W" for one bit and "256" otherwise.
void TfIOPreviews::ShowTIFFColorsAndPhotometric() {
    const uint8_t photometric = fWork.TIFFPhotometric;
    // First the entry for the bits and samples, then the photometric may overrule it. With
    // photometric 2 and one bit, position 0 becomes 4; with photometric 3 and 8 bits of one
    // sample, position 2 stays.
    int32_t colours = IEPreviewColorsPosition(ipfTIFF, fWork.BitsPerSample, fWork.SamplesPerPixel);
    if (photometric >= kPhotometricCMYK)
        colours = kTIFFTrueColor;
    else if (photometric >= 2 && colours == 0)
        colours = kTIFFTrueColor;
    else if (photometric <= 1)
        colours = fWork.BitsPerSample == 1 ? 0 : kTIFFGray256;
    // A photometric beyond the list shows as entry 0, while the working copy keeps its value until
    // ComboBox2Click reads the controls again.
    ComboBox3->setCurrentIndex(photometric < ComboBox3->count() ? photometric : 0);
    ComboBox4->setCurrentIndex(colours);
}

// Puts the working copy into the controls of the active page alone, in its simplified or its full
// form. Values out of a list's range are replaced for display. For TIFF the working copy itself
// can also change, so that it agrees with the compression shown.
void TfIOPreviews::ShowWorkingParams() {
    // The handlers return at once while this is false. Without it, setting the first control would
    // run a handler that reads the whole page, and the old contents of the controls not yet set
    // would overwrite the working copy.
    fUpdating = false;
    TIOPreviewsWorkingCopy& w = fWork;
    const bool simplified = Simplified;
    switch (ActiveFormat()) {
    case ipfJPEG:
        if (simplified) {
            TrackBar2->setValue(w.JPEGQuality);
            Edit16->setText(QString::number(w.JPEGQuality));
        } else {
            TrackBar13->setValue(w.JPEGQuality);
            Edit22->setText(QString::number(w.JPEGQuality));
            ComboBox1->setCurrentIndex(w.JPEGDCTMethod <= 2 ? w.JPEGDCTMethod : 0);
            Edit23->setValue(w.JPEGSmoothing);
            ComboBox13->setCurrentIndex(w.JPEGColorSpace < 5 ? w.JPEGColorSpace : 0);
            CheckBox2->setChecked(w.JPEGOptimizeCoding);
            CheckBox3->setChecked(w.JPEGProgressive);
        }
        break;
    case ipfTIFF:
        if (simplified) {
            // The simplified page keeps compression and colours consistent: codes 1 to 4 go with
            // one bit and one sample, JPEG with three samples of 8 bits. ComboBox16Change holds to
            // the same pairs when the user edits.
            if (w.TIFFCompression >= 1 && w.TIFFCompression <= 4) {
                w.BitsPerSample = 1;
                w.SamplesPerPixel = 1;
            } else if (w.TIFFCompression == kTIFFJPEG) {
                w.BitsPerSample = 8;
                w.SamplesPerPixel = 3;
            }
            ComboBox16->setCurrentIndex(TIFFCompressionToIndex(w.TIFFCompression));
            // The round trip brings the code into line with the list. Code 6 has no entry and
            // comes back as 0; LZW without an encoder shows as index 6 and comes back as 8,
            // PACKBITS.
            w.TIFFCompression = uint8_t(IndexToTIFFCompression(ComboBox16->currentIndex()));
            int32_t colours = IEPreviewColorsPosition(ipfTIFF, w.BitsPerSample, w.SamplesPerPixel);
            // Converts a position of the full TIFF list into one of the simplified list: 0 to 2
            // stay, 16-bit gray (3) is shown as the 8-bit entry 2, and true colour (4) becomes 3.
            ComboBox17->setCurrentIndex(colours == 3 ? 2 : std::min(colours, 3));
        } else {
            ComboBox2->setCurrentIndex(TIFFCompressionToIndex(w.TIFFCompression));
            // What OK writes is the entry shown (a code the list has not shows as another).
            w.TIFFCompression = uint8_t(IndexToTIFFCompression(ComboBox2->currentIndex()));
            Edit1->setValue(w.TIFFImageIndex);
            ShowTIFFColorsAndPhotometric();
            SetText(Edit2, Number(w.TIFFXPosition));
            SetText(Edit3, Number(w.TIFFYPosition));
            SetText(Edit4, w.TIFFDocumentName);
            SetText(Edit5, w.TIFFImageDescription);
            SetText(Edit6, w.TIFFPageName);
            SetText(Edit7, Number(w.TIFFPageNumber));
            SetText(Edit8, Number(w.TIFFPageCount));
        }
        break;
    case ipfGIF: {
        // GIF always has one sample, so the samples of the record play no part; 8 bits give
        // position 7.
        const int32_t colours = IEPreviewColorsPosition(ipfGIF, w.BitsPerSample, 1);
        if (simplified) {
            ComboBox18->setCurrentIndex(colours);
        } else {
            Edit9->setValue(w.GIFImageIndex);
            ComboBox5->setCurrentIndex(colours);
            CheckBox4->setChecked(w.GIFHasTransparentColor);
            Label34->setEnabled(w.GIFHasTransparentColor);
            Panel3->setEnabled(w.GIFHasTransparentColor);
            Panel3->SetColor(IERGB2TColor(w.GIFTransparentColor));
            CheckBox5->setChecked(w.GIFInterlaced);
            Panel4->SetColor(IERGB2TColor(w.GIFBackground));
            SetText(Edit12, Number(w.GIFDelayTime));
            SetText(Edit10, Number(w.GIFFrameLeft));
            SetText(Edit11, Number(w.GIFFrameTop));
        }
        break;
    }
    case ipfBMP:
        ComboBox6->setCurrentIndex(w.BMPCompression ? 1 : 0);
        ComboBox7->setCurrentIndex(w.BMPColors);
        break;
    case ipfPCX:
        ComboBox8->setCurrentIndex(w.PCXCompression ? 1 : 0);
        ComboBox9->setCurrentIndex(w.PCXColors);
        break;
    case ipfPNG:
        ComboBox10->setCurrentIndex(w.PNGColors);
        Panel1->SetColor(IERGB2TColor(w.PNGBackground));
        // A filter above 2 shows as entry 0 without changing the working copy.
        ComboBox11->setCurrentIndex(w.PNGRowFilter <= 2 ? w.PNGRowFilter : 0);
        CheckBox6->setChecked(w.PNGInterlaced);
        ComboBox12->setCurrentIndex(std::clamp(w.PNGCompressionLevel, 0, 9));
        break;
    case ipfTGA:
        ComboBox14->setCurrentIndex(w.TGAColors);
        Panel5->SetColor(IERGB2TColor(w.TGAKeyColor));
        CheckBox1->setChecked(w.TGARunLength);
        SetText(Edit13, w.TGAJobName);
        SetText(Edit14, w.TGAImageID);
        break;
    case ipfJ2000: {
        // The slider and the edit hold thousandths of the rate, so 0.25 shows as 250. Rounding
        // matters because the product of a decimal fraction and 1000 can land just beside the
        // whole number.
        const int32_t rate = int32_t(platform::Round(w.J2000Rate * 1000));
        TrackBar1->setValue(rate);
        Edit15->setText(QString::number(rate));
        ComboBox15->setCurrentIndex(w.J2000ColorSpace <= 2 ? w.J2000ColorSpace : 1);
        break;
    }
    case ipfNone:
        break;
    }
    // The source's bytes in memory: row length times height, in 64 bits.
    if (TIEBitmap* source = ZazodEd1->GetImageBitmap()) {
        const QString original =
            QString::number(int64_t(source->RowLen()) * source->Height()) + " bytes";
        // The labels of all pages are set together, since the source's size does not depend on the
        // format; changing the page then needs no new text. With rows of 3000 bytes and a height
        // of 2000 they read "6000000 bytes".
        for (QLabel* label : {Label4, Label74, Label11, Label78, Label28, Label84, Label40, Label46,
                              Label51, Label59, Label68})
            label->setText(original);
    }
    // Must stay last: from here on a change in a control counts as the user's and goes into the
    // working copy.
    fUpdating = true;
}

// Reads the colours list of the TIFF page for the bits and samples it stands for.
static void TakeTIFFColors(TIOPreviewsWorkingCopy& W, int32_t Position) {
    const TIEColorsChoice c = IEPreviewColorsChoice(ipfTIFF, Position);
    W.BitsPerSample = c.Bits;
    W.SamplesPerPixel = c.Samples;
}

// Writes the active format's fields and its FileType into the record and leaves the fields of the
// other formats as they were, so edits made on another page are not stored by this call. With
// ipfNone nothing is written.
void TfIOPreviews::WriteWorkingParams() {
    TIOParamsVals& p = *Params;
    const TIOPreviewsWorkingCopy& w = fWork;
    // The pages that keep a list position need it turned back into bits and samples, because the
    // record has just one such pair for all formats.
    const auto colours = [&p](TIOPreviewsFormat Format, int32_t Position) {
        const TIEColorsChoice c = IEPreviewColorsChoice(Format, Position);
        p.BitsPerSample = c.Bits;
        p.SamplesPerPixel = c.Samples;
    };
    switch (ActiveFormat()) {
    case ipfJPEG:
        p.JPEGQuality = w.JPEGQuality;
        p.JPEGColorSpace = w.JPEGColorSpace;
        // A method outside the three of the list is not written, and the record keeps the one it
        // has.
        if (w.JPEGDCTMethod <= 2)
            p.JPEGDCTMethod = w.JPEGDCTMethod;
        p.JPEGOptimizeCoding = w.JPEGOptimizeCoding;
        p.JPEGSmoothing = w.JPEGSmoothing;
        p.JPEGProgressive = w.JPEGProgressive;
        p.FileType = iefJPEG;
        break;
    case ipfTIFF:
        p.TIFFCompression = w.TIFFCompression;
        p.SetImageIndex(w.TIFFImageIndex);
        p.TIFFPhotometric = w.TIFFPhotometric;
        p.TIFFXPosition = w.TIFFXPosition;
        p.TIFFYPosition = w.TIFFYPosition;
        p.TIFFDocumentName = w.TIFFDocumentName;
        p.TIFFImageDescription = w.TIFFImageDescription;
        p.TIFFPageName = w.TIFFPageName;
        p.TIFFPageNumber = w.TIFFPageNumber;
        p.TIFFPageCount = w.TIFFPageCount;
        // TIFF stores the pair directly and not by list position, since CMYK uses 4 samples of 8
        // bits and no entry of the list stands for that.
        p.SamplesPerPixel = w.SamplesPerPixel;
        p.BitsPerSample = w.BitsPerSample;
        p.FileType = iefTIFF;
        break;
    case ipfGIF:
        p.SetImageIndex(w.GIFImageIndex);
        p.GIFFrameLeft = w.GIFFrameLeft;
        p.GIFFrameTop = w.GIFFrameTop;
        p.GIFDelayTime = w.GIFDelayTime;
        p.GIFHasTransparentColor = w.GIFHasTransparentColor;
        p.GIFTransparentColor = w.GIFTransparentColor;
        p.GIFInterlaced = w.GIFInterlaced;
        p.GIFBackground = w.GIFBackground;
        p.BitsPerSample = w.BitsPerSample;
        p.FileType = iefGIF;
        break;
    case ipfBMP:
        p.BMPCompression = w.BMPCompression;
        colours(ipfBMP, w.BMPColors);
        p.FileType = iefBMP;
        break;
    case ipfPCX:
        p.PCXCompression = w.PCXCompression;
        colours(ipfPCX, w.PCXColors);
        p.FileType = iefPCX;
        break;
    case ipfPNG:
        colours(ipfPNG, w.PNGColors);
        p.PNGBackground = w.PNGBackground;
        p.PNGInterlaced = w.PNGInterlaced;
        p.PNGRowFilter = w.PNGRowFilter;
        p.PNGCompressionLevel = w.PNGCompressionLevel;
        p.FileType = iefPNG;
        break;
    case ipfTGA:
        colours(ipfTGA, w.TGAColors);
        p.TGAKeyColor = w.TGAKeyColor;
        p.TGARunLength = w.TGARunLength;
        p.TGAJobName = w.TGAJobName;
        p.TGAImageID = w.TGAImageID;
        p.FileType = iefTGA;
        break;
    case ipfJ2000:
        p.BitsPerSample = 8;
        // This page has no colours list; the samples follow from the colour space, one for colour
        // space 0 and three for the others, at 8 bits each.
        p.SamplesPerPixel = w.J2000ColorSpace == 0 ? 1 : 3;
        p.J2000ColorSpace = w.J2000ColorSpace;
        p.J2000Rate = w.J2000Rate;
        p.FileType = iefJ2K;
        break;
    case ipfNone:
        break;
    }
}

// ---- the handlers that edit the working copy ----

void TfIOPreviews::TrackBar13Change() {
    if (!fUpdating)
        return;
    TIOPreviewsWorkingCopy& w = fWork;
    // Taken from the text of the spin box; text that is not a number counts as 0.
    const int32_t smoothing = IEStrToIntDef(Edit23->text().toStdString(), 0);
    const int32_t quality = TrackBar13->value();
    const auto space = uint8_t(std::max(0, ComboBox13->currentIndex()));
    const auto dct = uint8_t(std::max(0, ComboBox1->currentIndex()));
    // Stops when the controls agree with the working copy, so that a signal without a real change
    // does not reach WorkChanged.
    if (quality == w.JPEGQuality && space == w.JPEGColorSpace && dct == w.JPEGDCTMethod &&
        CheckBox2->isChecked() == w.JPEGOptimizeCoding && smoothing == w.JPEGSmoothing &&
        CheckBox3->isChecked() == w.JPEGProgressive)
        return;
    w.JPEGQuality = quality;
    w.JPEGColorSpace = space;
    w.JPEGDCTMethod = dct;
    w.JPEGOptimizeCoding = CheckBox2->isChecked();
    w.JPEGSmoothing = smoothing;
    w.JPEGProgressive = CheckBox3->isChecked();
    {
        // Without the blocker setText would emit a change of the edit and lead back through
        // Edit22Change while this handler is still running.
        const QSignalBlocker blocker(Edit22);
        Edit22->setText(QString::number(quality));
    }
    WorkChanged();
}

// Passes a typed quality to the slider and lets TrackBar13Change do the rest. The slider limits
// the number to its range, and the handler then writes the limited value back into the edit. Empty
// or non-numeric text counts as 50.
void TfIOPreviews::Edit22Change() {
    if (!fUpdating)
        return;
    const int32_t quality = IEStrToIntDef(TextOf(Edit22), 50);
    const int32_t smoothing = IEStrToIntDef(Edit23->text().toStdString(), 0);
    if (quality == fWork.JPEGQuality && smoothing == fWork.JPEGSmoothing)
        return;
    {
        const QSignalBlocker blocker(TrackBar13);
        // Blocked so that TrackBar13Change runs once, by the call below, and not a second time
        // through the slider's signal.
        TrackBar13->setValue(quality);
    }
    TrackBar13Change();
}

// The simplified page's counterpart of TrackBar13Change. Quality is the one JPEG value shown
// there, so the other JPEG fields keep what was loaded.
void TfIOPreviews::TrackBar2Change() {
    if (!fUpdating || TrackBar2->value() == fWork.JPEGQuality)
        return;
    fWork.JPEGQuality = TrackBar2->value();
    {
        const QSignalBlocker blocker(Edit16);
        Edit16->setText(QString::number(fWork.JPEGQuality));
    }
    WorkChanged();
}

// Works with TrackBar2Change as Edit22Change does with TrackBar13Change. The value is left for
// that handler to store; storing it here would make its test for an unchanged quality return
// before WorkChanged.
void TfIOPreviews::Edit16Change() {
    if (!fUpdating)
        return;
    const int32_t quality = IEStrToIntDef(TextOf(Edit16), 50);
    if (quality == fWork.JPEGQuality)
        return;
    {
        const QSignalBlocker blocker(TrackBar2);
        TrackBar2->setValue(quality);
    }
    TrackBar2Change();
}

// Reads rate and colour space together; a slider value of 250 is stored as 0.25. There is no test
// for unchanged values, so a call that passes the fUpdating test always reaches WorkChanged.
void TfIOPreviews::TrackBar1Change() {
    if (!fUpdating)
        return;
    fWork.J2000Rate = TrackBar1->value() / 1000.0;
    fWork.J2000ColorSpace = uint8_t(std::max(0, ComboBox15->currentIndex()));
    {
        const QSignalBlocker blocker(Edit15);
        Edit15->setText(QString::number(platform::Round(fWork.J2000Rate * 1000)));
    }
    WorkChanged();
}

void TfIOPreviews::Edit15Change() {
    if (!fUpdating)
        return;
    // Text that is not a number counts as 1000, a rate of 1.0. Dividing by 1000.0 exactly as
    // TrackBar1Change does lets the comparison below find an unchanged rate without a tolerance.
    const double rate = IEStrToIntDef(TextOf(Edit15), 1000) / 1000.0;
    if (rate == fWork.J2000Rate)
        return;
    {
        const QSignalBlocker blocker(TrackBar1);
        TrackBar1->setValue(int32_t(std::trunc(rate * 1000)));
    }
    TrackBar1Change();
}

// Reads the whole full TIFF page. Sender matters for two lists only: the photometric (ComboBox3)
// and the colours (ComboBox4) limit each other, and the one the user changed wins while the other
// is adapted. From another sender both stay as they are.
void TfIOPreviews::ComboBox2Click(QObject* Sender) {
    if (!fUpdating)
        return;
    TIOPreviewsWorkingCopy& w = fWork;
    {
        // Both lists are set below. Unblocked, the first change could call back with the other
        // list still at its old entry.
        const QSignalBlocker photometricBlocker(ComboBox3);
        const QSignalBlocker coloursBlocker(ComboBox4);
        int32_t photometric = ComboBox3->currentIndex();
        int32_t colours = ComboBox4->currentIndex();
        if (Sender == ComboBox3) {
            // The colours follow the photometric: gray (0 or 1) keeps "B/W" and otherwise takes
            // 256, RGB (2) and values from CMYK up take "16M", palette (3) takes 256. Going from
            // "16M" to photometric 1 thus moves the colours from 4 to 2.
            if (photometric <= 1 && colours != 0)
                colours = kTIFFGray256;
            else if (photometric == 2 || photometric >= kPhotometricCMYK)
                colours = kTIFFTrueColor;
            else if (photometric == 3)
                colours = kTIFFGray256;
        } else if (Sender == ComboBox4) {
            // The photometric follows the colours: one bit needs a gray one, so 2 becomes 1 while
            // 0 stays; 4 bits mean palette (3); with 256 colours gray stays and RGB or anything
            // above 3 becomes palette. The 16-bit gray and "16M" entries leave it alone.
            if (colours == 0)
                photometric = std::min(photometric, 1);
            else if (colours == 1)
                photometric = 3;
            else if (colours == kTIFFGray256)
                photometric = std::min(photometric == 2 ? 3 : photometric, 3);
        }
        ComboBox3->setCurrentIndex(photometric);
        ComboBox4->setCurrentIndex(colours);
    }
    w.TIFFCompression = uint8_t(IndexToTIFFCompression(ComboBox2->currentIndex()));
    w.TIFFPhotometric = uint8_t(std::max(0, ComboBox3->currentIndex()));
    // CMYK shows as "16M", but that entry would give three samples, so its four are set here and
    // the list is not asked.
    if (w.TIFFPhotometric == kPhotometricCMYK) {
        w.BitsPerSample = 8;
        w.SamplesPerPixel = 4;
    } else {
        TakeTIFFColors(w, ComboBox4->currentIndex());
    }
    w.TIFFImageIndex = Edit1->value();
    w.TIFFXPosition = IEStrToIntDef(TextOf(Edit2), 0);
    w.TIFFYPosition = IEStrToIntDef(TextOf(Edit3), 0);
    w.TIFFDocumentName = TextOf(Edit4);
    w.TIFFImageDescription = TextOf(Edit5);
    w.TIFFPageName = TextOf(Edit6);
    w.TIFFPageNumber = IEStrToIntDef(TextOf(Edit7), 0);
    w.TIFFPageCount = IEStrToIntDef(TextOf(Edit8), 0);
    WorkChanged();
}

// Handles the simplified TIFF page, where not every compression fits every colour depth. If the
// compression was changed, the colours are adapted to it; if the colours were changed, a
// compression that no longer fits falls back to code 0.
void TfIOPreviews::ComboBox16Change(QObject* Sender) {
    if (!fUpdating)
        return;
    TIOPreviewsWorkingCopy& w = fWork;
    const QSignalBlocker compressionBlocker(ComboBox16);
    const QSignalBlocker coloursBlocker(ComboBox17);
    int32_t code = IndexToTIFFCompression(ComboBox16->currentIndex());
    if (Sender == ComboBox16) {
        if (code >= 1 && code <= 4) {
            ComboBox17->setCurrentIndex(0);
            w.TIFFPhotometric = 1;
        } else if (code == kTIFFJPEG) {
            ComboBox17->setCurrentIndex(3);
            w.TIFFPhotometric = 6;
        }
    }
    // Looked up in this page's own table: position 3 is true colour here, while
    // IEPreviewColorsChoice would read it as 16-bit gray.
    const TIEColorsChoice c = kTIFF2Colors[size_t(std::clamp(ComboBox17->currentIndex(), 0, 3))];
    w.BitsPerSample = c.Bits;
    w.SamplesPerPixel = c.Samples;
    // Example: code 4 is chosen and the user then picks position 2, 8 bits. One-bit compression
    // cannot hold that, so code and list go back to 0. JPEG is dropped in the same way for
    // anything but three samples of 8 bits.
    if ((c.Bits > 1 && code >= 1 && code <= 4) ||
        (code == kTIFFJPEG && (c.Bits != 8 || c.Samples != 3))) {
        code = 0;
        ComboBox16->setCurrentIndex(0);
    }
    w.TIFFCompression = uint8_t(code);
    WorkChanged();
}

// Reads the full GIF page; list index 7 means 8 bits. The transparent and background colours are
// missing here because the panel clicks write them straight into the working copy.
void TfIOPreviews::ComboBox5Click() {
    if (!fUpdating)
        return;
    TIOPreviewsWorkingCopy& w = fWork;
    w.BitsPerSample = ComboBox5->currentIndex() + 1;
    w.GIFInterlaced = CheckBox5->isChecked();
    w.GIFImageIndex = Edit9->value();
    w.GIFDelayTime = IEStrToIntDef(TextOf(Edit12), 0);
    w.GIFFrameLeft = IEStrToIntDef(TextOf(Edit10), 0);
    w.GIFFrameTop = IEStrToIntDef(TextOf(Edit11), 0);
    w.GIFHasTransparentColor = CheckBox4->isChecked();
    // The transparent colour can be picked only while transparency is on; its value is kept when
    // it is switched off.
    Label34->setEnabled(w.GIFHasTransparentColor);
    Panel3->setEnabled(w.GIFHasTransparentColor);
    WorkChanged();
}

void TfIOPreviews::ComboBox18Change() {
    if (!fUpdating)
        return;
    fWork.BitsPerSample = ComboBox18->currentIndex() + 1;
    WorkChanged();
}

// Takes both BMP lists whichever one changed. An index of -1 is harmless for the colours, since
// IEPreviewColorsChoice clamps it when the position is used.
void TfIOPreviews::ComboBox6Change() {
    if (!fUpdating)
        return;
    fWork.BMPColors = ComboBox7->currentIndex();
    fWork.BMPCompression = ComboBox6->currentIndex() != 0 ? 1 : 0;
    WorkChanged();
}

void TfIOPreviews::ComboBox8Change() {
    if (!fUpdating)
        return;
    fWork.PCXColors = ComboBox9->currentIndex();
    fWork.PCXCompression = ComboBox8->currentIndex() != 0;
    WorkChanged();
}

// Reads the PNG page except for the background, which Panel1Click stores. The maximum with 0 turns
// a missing selection into the first entry, which matters for the row filter because -1 as uint8_t
// would become 255.
void TfIOPreviews::ComboBox10Change() {
    if (!fUpdating)
        return;
    fWork.PNGColors = ComboBox10->currentIndex();
    fWork.PNGInterlaced = CheckBox6->isChecked();
    fWork.PNGRowFilter = uint8_t(std::max(0, ComboBox11->currentIndex()));
    fWork.PNGCompressionLevel = std::max(0, ComboBox12->currentIndex());
    WorkChanged();
}

// Reads the TGA page except for the key colour, which Panel5Click stores. The texts are taken as
// typed, with no limit on their length.
void TfIOPreviews::ComboBox14Click() {
    if (!fUpdating)
        return;
    fWork.TGAColors = ComboBox14->currentIndex();
    fWork.TGARunLength = CheckBox1->isChecked();
    fWork.TGAJobName = TextOf(Edit13);
    fWork.TGAImageID = TextOf(Edit14);
    WorkChanged();
}

} // namespace imaging
