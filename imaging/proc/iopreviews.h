#pragma once

#include "imaging/core/hyiedefs.h"

#include "platform/gui/Color.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QFrame>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {
class TMemoryStream;
class TStream;
} // namespace platform

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSlider;
class QSpinBox;
class QTabWidget;
class QWidget;

// The save-parameters dialog of the I/O component: the image unchanged beside a preview of it
// saved in one of eight formats (JPEG, TIFF, GIF, BMP, PCX, PNG, TGA, JPEG 2000), its size in
// memory and in the file, and one page of parameters per format. OK and Apply write the active
// page's parameters into the I/O component's record and set its FileType; nothing is saved
// here. GUI thread only; no exception leaves one of its event handlers.
namespace imaging {

class TIOParamsVals;
class TZazodEdView;

// Page bits of SetPreviewPages (the format bits equal the registry rows' DialogPages bits).
constexpr uint16_t ppAll = 0x1;
constexpr uint16_t ppAuto = 0x2;
constexpr uint16_t ppJPEG = 0x4;
constexpr uint16_t ppTIFF = 0x8;
constexpr uint16_t ppGIF = 0x10;
constexpr uint16_t ppBMP = 0x20;
constexpr uint16_t ppPCX = 0x40;
constexpr uint16_t ppPNG = 0x80;
constexpr uint16_t ppTGA = 0x100;
constexpr uint16_t ppJ2000 = 0x200;

// The caption the form takes when a preview cannot be made.
inline constexpr const char* IEPreviewFailedCaption =
    "Result can not be shown but parameters may be entered";

// A flat coloured panel that reports clicks.
class TIEColorPanel : public QFrame {
public:
    explicit TIEColorPanel(QWidget* Parent);
    platform::TColor Color() const { return fColor; }
    void SetColor(platform::TColor Color);
    std::function<void()> OnClick;

protected:
    void mouseReleaseEvent(QMouseEvent* Event) override;

private:
    platform::TColor fColor = 0;
};

// The fields the pages edit; filled from the parameters when a page shows and written back by
// OK and Apply. Colours of the BMP, PCX, PNG and TGA pages are kept as their list positions.
struct TIOPreviewsWorkingCopy {
    int32_t JPEGQuality = 80;
    uint8_t JPEGColorSpace = 2;
    uint8_t JPEGDCTMethod = 0;
    bool JPEGOptimizeCoding = false;
    int32_t JPEGSmoothing = 0;
    bool JPEGProgressive = false;
    uint8_t TIFFCompression = 0;
    int32_t TIFFImageIndex = 0;
    uint8_t TIFFPhotometric = 2;
    int32_t TIFFXPosition = 0, TIFFYPosition = 0;
    std::string TIFFDocumentName, TIFFImageDescription, TIFFPageName;
    int32_t TIFFPageNumber = -1, TIFFPageCount = -1;
    int32_t BitsPerSample = 8, SamplesPerPixel = 3;
    int32_t GIFImageIndex = 0;
    bool GIFHasTransparentColor = false;
    TIERGBPixel GIFTransparentColor{0, 0, 0};
    bool GIFInterlaced = false;
    TIERGBPixel GIFBackground{0, 0, 0};
    int32_t GIFDelayTime = 0, GIFFrameLeft = 0, GIFFrameTop = 0;
    uint8_t BMPCompression = 0;
    int32_t BMPColors = 3;
    bool PCXCompression = true;
    int32_t PCXColors = 3;
    int32_t PNGColors = 2;
    TIERGBPixel PNGBackground{0, 0, 0};
    uint8_t PNGRowFilter = 0;
    bool PNGInterlaced = false;
    int32_t PNGCompressionLevel = 5;
    int32_t TGAColors = 2;
    TIERGBPixel TGAKeyColor{0, 0, 0};
    bool TGARunLength = true;
    std::string TGAJobName, TGAImageID;
    double J2000Rate = 1.0;
    uint8_t J2000ColorSpace = 1;
};

// The formats of the dialog's pages, in page order.
enum TIOPreviewsFormat : uint8_t {
    ipfJPEG,
    ipfTIFF,
    ipfGIF,
    ipfBMP,
    ipfPCX,
    ipfPNG,
    ipfTGA,
    ipfJ2000,
    ipfNone,
};

// Bits and samples of a colours list position of a page, and the position showing them.
struct TIEColorsChoice {
    int32_t Bits, Samples;
};
TIEColorsChoice IEPreviewColorsChoice(TIOPreviewsFormat Format, int32_t Position);
int32_t IEPreviewColorsPosition(TIOPreviewsFormat Format, int32_t BitsPerSample,
                                int32_t SamplesPerPixel);

class TfIOPreviews : public QDialog {
public:
    // FormCreate: builds the controls at their places; Apply disabled, dither method 1.
    explicit TfIOPreviews(QWidget* Owner = nullptr);
    ~TfIOPreviews() override;

    // ---- what the opener sets before showing the form ----
    // The record the pages edit and OK writes (not owned; it must outlive the form).
    TIOParamsVals* Params = nullptr;
    bool DefaultLockPreview = false;
    bool Simplified = false;
    uint8_t DitherMethod = 1;
    // Stores the page set; with ppAuto also the page of Params' FileType. False when the set
    // is exactly {ppAuto}: the form is then not to be shown.
    bool SetPreviewPages(uint16_t Pages);
    uint16_t PreviewPages() const { return fPages; }
    // The texts from the dialog word table of Language (list items and page captions stay).
    void LocalizeCaptions(TMsgLanguage Language);
    // Moves the page control's and the form's heights to Trunc(1.2708333 x Dpi) and
    // Trunc(3.75 x Dpi): the simplified layout.
    void SetSimplifiedHeights(int32_t Dpi);
    const std::string& CancelCaption() const { return fCancelCaption; }

    // ---- the handlers of the form (each returns at once while not updating) ----
    void FormActivate();
    void FormResize();
    void PageControl1Changing();
    void PageControl1Change();
    void ZazodEd1ViewChange();
    void ZazodEd1Progress(int32_t Percent);
    void Button1Click();
    void Button3Click();
    void Button4Click();
    void SpeedButton1Click();
    void ComboBox2Click(QObject* Sender);
    void ComboBox16Change(QObject* Sender);
    void ComboBox5Click();
    void ComboBox18Change();
    void ComboBox6Change();
    void ComboBox8Change();
    void ComboBox10Change();
    void ComboBox14Click();
    void TrackBar13Change();
    void Edit22Change();
    void TrackBar2Change();
    void Edit16Change();
    void TrackBar1Change();
    void Edit15Change();
    void Panel3Click();
    void Panel4Click();
    void Panel1Click();
    void Panel5Click();

    // Makes the preview of the active page (after activation only): sizes into the size labels,
    // the result into ZazodEd2. A writer or reader that fails leaves ZazodEd2 empty and the
    // form captioned IEPreviewFailedCaption; the parameters can still be applied.
    void UpdatePreview();
    void LoadWorkingParams();
    void ShowWorkingParams();
    // The TIFF list holds "LZW" while the library's TIFF LZW encoder is set.
    static bool HasTIFFLZW();
    static int32_t TIFFCompressionToIndex(int32_t Compression);
    static int32_t IndexToTIFFCompression(int32_t Index);

    // The format of the active page; ipfNone while no page is shown.
    TIOPreviewsFormat ActiveFormat() const;
    const TIOPreviewsWorkingCopy& WorkingCopy() const { return fWork; }
    bool Activated() const { return fActivated; }
    bool Updating() const { return fUpdating; }
    // Number of previews made since the form was created.
    int32_t PreviewCount() const { return fPreviewCount; }

    // ---- the controls ----
    QLabel *Image1, *Label1, *Label2;
    TZazodEdView *ZazodEd1, *ZazodEd2;
    QProgressBar* ProgressBar1;
    QTabWidget* PageControl1;
    QPushButton *Button1, *Button2, *Button3, *Button4;
    QCheckBox* chkLockPreview;
    QWidget *TabSheetJPEG1, *TabSheetJPEG2, *TabSheetTIFF1, *TabSheetTIFF2, *TabSheetGIF1,
        *TabSheetGIF2, *TabSheetBMP1, *TabSheetPCX1, *TabSheetPNG1, *TabSheetTGA1, *TabSheetJ20001;
    // JPEG
    QLabel *Label23, *Label26, *Label27, *Label57, *Label72;
    QLineEdit *Edit22, *Edit16;
    QSlider *TrackBar13, *TrackBar2;
    QSpinBox* Edit23;
    QComboBox *ComboBox1, *ComboBox13;
    QCheckBox *CheckBox2, *CheckBox3;
    QGroupBox* GroupBox5;
    // TIFF
    QLabel *Label5, *Label6, *Label7, *Label19, *Label12, *Label13, *Label14, *Label15, *Label16,
        *Label8, *Label10, *Label81, *Label82;
    QComboBox *ComboBox2, *ComboBox3, *ComboBox4, *ComboBox16, *ComboBox17;
    QSpinBox* Edit1;
    QLineEdit *Edit2, *Edit3, *Edit4, *Edit5, *Edit6, *Edit7, *Edit8;
    QGroupBox* GroupBox1;
    // GIF
    QLabel *Label20, *Label21, *Label34, *Label35, *Label31, *Label32, *Label33, *Label87,
        *LabelDelayUnit;
    QSpinBox* Edit9;
    QComboBox *ComboBox5, *ComboBox18;
    QCheckBox *CheckBox4, *CheckBox5;
    TIEColorPanel *Panel3, *Panel4;
    QLineEdit *Edit10, *Edit11, *Edit12;
    QGroupBox* GroupBox2;
    // BMP, PCX
    QLabel *Label37, *Label38, *Label43, *Label44;
    QComboBox *ComboBox6, *ComboBox7, *ComboBox8, *ComboBox9;
    // PNG
    QLabel *Label49, *Label54, *Label55, *Label56;
    QComboBox *ComboBox10, *ComboBox11, *ComboBox12;
    TIEColorPanel* Panel1;
    QCheckBox* CheckBox6;
    QGroupBox* GroupBox3;
    // TGA
    QLabel *Label62, *Label63, *Label64, *Label65;
    QComboBox* ComboBox14;
    TIEColorPanel* Panel5;
    QCheckBox* CheckBox1;
    QLineEdit *Edit13, *Edit14;
    // JPEG 2000
    QLabel *Label66, *Label71;
    QLineEdit* Edit15;
    QSlider* TrackBar1;
    QComboBox* ComboBox15;
    // Size labels ("Original size" value, "Compressed size" value) and their titles, by page.
    QLabel *Label4, *Label25, *Label74, *Label76, *Label11, *Label18, *Label78, *Label80, *Label28,
        *Label30, *Label84, *Label86, *Label40, *Label42, *Label46, *Label48, *Label51, *Label53,
        *Label59, *Label61, *Label68, *Label70;
    std::vector<QLabel*> OriginalSizeTitles, CompressedSizeTitles;

protected:
    void showEvent(QShowEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;

private:
    void BuildForm();
    void BuildJPEGPages();
    void BuildTIFFPages();
    void BuildGIFPages();
    void BuildSinglePages();
    void Connect();
    // The page of a format in the current mode.
    QWidget* PageOf(TIOPreviewsFormat Format) const;
    void ShowTIFFColorsAndPhotometric();
    // The tail of every handler that changed the working copy.
    void WorkChanged();
    // Runs Handler; an exception that escapes it is reported by the application's handler
    // instead of leaving the Qt event handler (a failing preview is caught before it).
    void Guard(const std::function<void()>& Handler);
    // Encodes into Memory (JPEG, JPEG 2000) or Counter (the others) and fills ZazodEd2; false
    // when a writer or reader aborted.
    bool MakePreview(TIOPreviewsFormat Format, platform::TMemoryStream& Memory,
                     platform::TStream& Counter);
    // ZazodEd2 as ZazodEd1's image reduced to the colours of its parameters, with a new
    // palette (Palette) or without one.
    void ReduceResult(bool Palette);
    void CopySourceIntoResult();
    void ShowCompressedSize(TIOPreviewsFormat Format, const QString& Text);
    void PreviewFailed(TIOPreviewsFormat Format);
    // The palette dialog over ZazodEd2's palette (Count entries); true with Color set when the
    // user picked an entry.
    bool ChooseFromPalette(int32_t Count, platform::TColor& Color);
    // The GIF panels' click and the PNG and TGA backgrounds' click; Target is the working
    // colour the panel shows.
    void GIFPanelClick(TIEColorPanel* Panel, TIERGBPixel& Target);
    void BackgroundPanelClick(TIEColorPanel* Panel, int32_t Bits, int32_t Samples,
                              TIERGBPixel& Target);
    void WriteWorkingParams();

    uint16_t fPages = 0;
    std::string fCancelCaption = "&Cancel";
    QString fCaption = "Parameters preview";
    bool fUpdating = false;
    bool fActivated = false;
    int32_t fProgressOffset = 0;
    int32_t fProgressDivisor = 1;
    int32_t fPreviewCount = 0;
    QElapsedTimer fProgressPainted;
    TIOPreviewsWorkingCopy fWork;
};

} // namespace imaging
