// The save-parameters dialog: its page set, captions, activation and the form's own handlers.

#include "imaging/proc/iopreviews.h"

#include "imaging/codecs/zazodedio_params.h"
#include "imaging/core/hyieutils_shadows.h"
#include "imaging/core/ielibrary.h"
#include "imaging/io/iefileformats.h"
#include "imaging/io/zazodedio.h"
#include "imaging/proc/zazodedproc.h"
#include "imaging/view/zazodedview.h"

#include "platform/gui/Bitmap.h"
#include "platform/gui/Dialogs.h"
#include "platform/gui/Font.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QTabWidget>

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <utility>
#include <vector>

namespace imaging {

namespace {

// The page bit and the file types of each format, in page order.
struct TFormatPage {
    // A format with one file type repeats it in both slots; JPEG 2000 uses both, so JP2 and J2K
    // lead to the same page.
    uint16_t Bit;
    TIEFileFormat Types[2];
};
// FormActivate indexes this table by TIOPreviewsFormat, so the rows must keep that enum's order
// and cover each value below ipfNone.
constexpr TFormatPage kFormatPages[] = {
    {ppJPEG, {iefJPEG, iefJPEG}}, {ppTIFF, {iefTIFF, iefTIFF}}, {ppGIF, {iefGIF, iefGIF}},
    {ppBMP, {iefBMP, iefBMP}},    {ppPCX, {iefPCX, iefPCX}},    {ppPNG, {iefPNG, iefPNG}},
    {ppTGA, {iefTGA, iefTGA}},    {ppJ2000, {iefJP2, iefJ2K}},
};

// The pages are made JPEG, JPEG simplified, TIFF, TIFF simplified, GIF, GIF simplified, then
// one page each for BMP, PCX, PNG, TGA and JPEG 2000.
constexpr size_t kFirstSinglePage = 6;

std::string Word(uint8_t Id, TMsgLanguage Language) {
    return IEGetLanguageWord(Id, Language);
}

} // namespace

TfIOPreviews::TfIOPreviews(QWidget* Owner)
    : QDialog(Owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowCloseButtonHint) {
    // Comes first because the code below already uses the views and buttons.
    BuildForm();
    // The views' components write the progress of a preview into the bar.
    const auto progress = [this](void*, int32_t Percent) { ZazodEd1Progress(Percent); };
    for (TZazodEdView* view : {ZazodEd1, ZazodEd2}) {
        view->SetOnProgress(progress);
        // "MS Sans Serif" 8, window text colour, no style.
        view->GetAttachedIO()->SetPreviewFont(platform::TFont());
        // A preview is no edit the user could undo.
        view->GetAttachedProc()->AutoUndo = false;
    }
    // The link runs one way: ZazodEd2 follows the zoom and position of ZazodEd1.
    ZazodEd1->OnViewChange = [this](TZazodEdView*, int32_t) { ZazodEd1ViewChange(); };
    Button4->setEnabled(false);
}

TfIOPreviews::~TfIOPreviews() = default;

// Runs a handler and reports a std::exception through the platform instead of letting it travel on
// into Qt's event loop. Exceptions of other types pass through.
void TfIOPreviews::Guard(const std::function<void()>& Handler) {
    try {
        Handler();
    } catch (const std::exception& e) {
        platform::HandleException(e);
    }
}

// Stores the page set, adding under ppAuto the page of the file's own type: ppAuto with an iefJ2K
// file becomes ppAuto plus ppJ2000. The result is false when ppAuto ends up alone, as happens
// without Params or with a type that has no page. FormActivate reads the set later, so it must be
// called before the dialog is shown.
bool TfIOPreviews::SetPreviewPages(uint16_t Pages) {
    fPages = Pages;
    if ((Pages & ppAuto) && Params) {
        for (const TFormatPage& page : kFormatPages)
            if (Params->FileType == page.Types[0] || Params->FileType == page.Types[1])
                fPages |= page.Bit;
    }
    return fPages != ppAuto;
}

// Sets the texts by word number in three shapes: with a colon, plain, or with a space on both
// sides for group titles. Labels and check boxes are resized afterwards because the length of a
// word changes with the language.
void TfIOPreviews::LocalizeCaptions(TMsgLanguage Language) {
    const auto colon = [Language](uint8_t Id) {
        return QString::fromStdString(Word(Id, Language) + ":");
    };
    const auto plain = [Language](uint8_t Id) {
        return QString::fromStdString(Word(Id, Language));
    };
    const auto spaced = [Language](uint8_t Id) {
        return QString::fromStdString(" " + Word(Id, Language) + " ");
    };
    struct TCaption {
        std::vector<QLabel*> Labels;
        uint8_t Id;
    };
    setWindowTitle(plain(37));
    for (const TCaption& c : {
             TCaption{{Label1}, 1},
             TCaption{{Label2}, 2},
             TCaption{{Label23, Label72}, 38},
             TCaption{{Label26}, 39},
             TCaption{{Label27}, 40},
             TCaption{{Label57, Label71, Label7}, 49},
             TCaption{{Label66}, 123},
             TCaption{{Label5, Label81, Label37, Label43, Label56}, 47},
             TCaption{{Label6, Label20}, 48},
             TCaption{{Label12, Label64}, 51},
             TCaption{{Label13, Label65}, 52},
             TCaption{{Label14}, 53},
             TCaption{{Label15}, 54},
             TCaption{{Label8}, 56},
             TCaption{{Label10}, 57},
             TCaption{{Label19, Label82, Label21, Label87, Label38, Label44, Label49, Label62}, 58},
             TCaption{{Label34}, 60},
             TCaption{{Label35, Label54, Label63}, 62},
             TCaption{{Label31}, 63},
             TCaption{{Label32}, 64},
             TCaption{{Label33}, 65},
             TCaption{{Label55}, 66},
         }) {
        for (QLabel* label : c.Labels) {
            label->setText(colon(c.Id));
            label->adjustSize();
        }
    }
    Label16->setText(plain(55));
    Label16->adjustSize();
    for (QLabel* label : OriginalSizeTitles) {
        label->setText(colon(43));
        label->adjustSize();
    }
    for (QLabel* label : CompressedSizeTitles) {
        label->setText(colon(44));
        label->adjustSize();
    }
    Button1->setText(plain(3));
    Button2->setText(plain(4));
    Button3->setText(plain(0));
    Button4->setText(plain(120));
    chkLockPreview->setText(plain(5));
    chkLockPreview->adjustSize();
    CheckBox2->setText(plain(42));
    CheckBox3->setText(plain(46));
    CheckBox1->setText(colon(47));
    CheckBox4->setText(colon(59));
    CheckBox5->setText(colon(61));
    CheckBox6->setText(plain(61));
    for (QCheckBox* check : {CheckBox1, CheckBox2, CheckBox3, CheckBox4, CheckBox5, CheckBox6})
        check->adjustSize();
    for (QGroupBox* group : {GroupBox5, GroupBox2, GroupBox3})
        group->setTitle(spaced(45));
    GroupBox1->setTitle(spaced(50));
    fCancelCaption = "&" + Word(4, Language);
    fCaption = windowTitle();
}

// Both heights scale with the screen and are truncated, not rounded: at 96 dpi the page control
// gets 121 (from 121.9999968) and the dialog 360.
void TfIOPreviews::SetSimplifiedHeights(int32_t Dpi) {
    PageControl1->resize(PageControl1->width(), int(std::trunc(1.2708333 * Dpi)));
    setFixedHeight(int(std::trunc(3.75 * Dpi)));
}

// Maps a format to its tab. Only JPEG, TIFF and GIF have a separate simplified page; the other
// formats share one page between both modes, and ipfNone gives null.
QWidget* TfIOPreviews::PageOf(TIOPreviewsFormat Format) const {
    switch (Format) {
    case ipfJPEG:
        return Simplified ? TabSheetJPEG2 : TabSheetJPEG1;
    case ipfTIFF:
        return Simplified ? TabSheetTIFF2 : TabSheetTIFF1;
    case ipfGIF:
        return Simplified ? TabSheetGIF2 : TabSheetGIF1;
    case ipfBMP:
        return TabSheetBMP1;
    case ipfPCX:
        return TabSheetPCX1;
    case ipfPNG:
        return TabSheetPNG1;
    case ipfTGA:
        return TabSheetTGA1;
    case ipfJ2000:
        return TabSheetJ20001;
    case ipfNone:
        break;
    }
    return nullptr;
}

// Finds the format by asking PageOf for each one until the current tab matches. The answer
// therefore depends on Simplified: a page belonging to the other mode counts as ipfNone.
TIOPreviewsFormat TfIOPreviews::ActiveFormat() const {
    // With no page shown (an empty page set) there is no active format.
    if (!PageControl1->isTabVisible(PageControl1->currentIndex()))
        return ipfNone;
    const QWidget* current = PageControl1->currentWidget();
    for (int format = ipfJPEG; format < ipfNone; ++format)
        if (current && PageOf(TIOPreviewsFormat(format)) == current)
            return TIOPreviewsFormat(format);
    return ipfNone;
}

// Each show clears fActivated, so a dialog shown again goes through FormActivate again.
void TfIOPreviews::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    fActivated = false;
    // Activation runs once the window is up, as the form's activation event does.
    QMetaObject::invokeMethod(
        this, [this] { Guard([this] { FormActivate(); }); }, Qt::QueuedConnection);
}

// Prepares the dialog for one showing: chooses the tabs and the active page, fills the compression
// lists, loads the parameters into the controls and makes the first preview. fActivated stays
// false until nearly the end, which keeps Button1Click from writing back values that are not
// loaded yet.
void TfIOPreviews::FormActivate() {
    if (fActivated)
        return;
    // SpeedButton1Click does its work only while this is true.
    fUpdating = true;
    chkLockPreview->setChecked(DefaultLockPreview);
    // The manual preview button is of use only without the lock; with it, changes start a preview
    // themselves.
    Button3->setEnabled(!chkLockPreview->isChecked());
    {
        // Hiding tabs and choosing the current one would send tab signals before the parameters
        // are loaded. They are held back in this block, and PageControl1Change is called directly
        // further down.
        const QSignalBlocker blocker(PageControl1);
        PageControl1->hide();
        for (int i = 0; i < PageControl1->count(); ++i)
            PageControl1->setTabVisible(i, false);
        // Null without Params or when the type is not found; then no page counts as the file's
        // own.
        const TIEFileFormatInfo* row = Params ? IEFileFormatInfoByType(Params->FileType) : nullptr;
        QWidget* active = nullptr;
        QWidget* firstVisible = nullptr;
        for (int format = ipfJPEG; format < ipfNone; ++format) {
            const uint16_t bit = kFormatPages[format].Bit;
            QWidget* page = PageOf(TIOPreviewsFormat(format));
            const bool visible = (fPages & ppAll) || (fPages & bit);
            PageControl1->setTabVisible(PageControl1->indexOf(page), visible);
            if (visible && !firstVisible)
                firstVisible = page;
            // There is no break, so if several visible pages match the file type, the last one
            // wins.
            if (visible && row && (row->DialogPages & bit))
                active = page;
        }
        // Without a page of the file's own format the first shown page is the active one.
        if (!active)
            active = firstVisible;
        if (active)
            PageControl1->setCurrentWidget(active);
        if (Simplified) {
            // The size rows of the BMP, PCX, PNG, TGA and JPEG 2000 pages move up.
            const std::array<std::array<QLabel*, 5>, 2> values = {
                {{Label40, Label46, Label51, Label59, Label68},
                 {Label42, Label48, Label53, Label61, Label70}}};
            const std::vector<QLabel*>* titles[] = {&OriginalSizeTitles, &CompressedSizeTitles};
            for (int row = 0; row < 2; ++row) {
                // The rows land at 61 + 3 = 64 and 77 + 3 = 80.
                const int y = (row == 0 ? 61 : 77) + 3;
                for (QLabel* value : values[row])
                    value->move(value->x(), y);
                // The title lists follow the order in which pages are made, so starting at index 6
                // skips the JPEG, TIFF and GIF pages, which have simplified versions of their own.
                for (size_t page = kFirstSinglePage; page < titles[row]->size(); ++page)
                    (*titles[row])[page]->move((*titles[row])[page]->x(), y);
            }
            // At 96 dpi this is 301, truncated from 301.9999968.
            chkLockPreview->move(chkLockPreview->x(), int(std::trunc(3.1458333 * IEScreenDPIY)));
            for (QWidget* hidden : std::initializer_list<QWidget*>{
                     Label54, Panel1, GroupBox3, Label63, Panel5, Label64, Edit13, Label65, Edit14,
                     Label71, ComboBox15})
                hidden->hide();
        }
        ComboBox2->clear();
        ComboBox2->addItems({"UNCOMPRESSED", "CCITT1D", "G3FAX1D", "G3FAX2D", "G4FAX"});
        // LZW sits in the middle of the list, so its absence shifts what follows: JPEG has index 6
        // with it and 5 without. Code that turns an index into a compression must allow for both.
        if (HasTIFFLZW())
            ComboBox2->addItem("LZW");
        ComboBox2->addItems({"JPEG", "PACKBITS", "ZIP"});
        // Copied from ComboBox2 so that an index means the same compression in both lists.
        ComboBox16->clear();
        for (int i = 0; i < ComboBox2->count(); ++i)
            ComboBox16->addItem(ComboBox2->itemText(i));
    }
    for (TZazodEdView* view : {ZazodEd1, ZazodEd2})
        view->SetChessboardParams(12, view->ChessboardBrushStyle());
    PageControl1->show();
    if (Params) {
        LoadWorkingParams();
        ShowWorkingParams();
    }
    ZazodEd1->ZoomToFit();
    QCoreApplication::processEvents();
    // Loads the parameters once more for the page now current and leaves Button4 disabled when
    // there are Params.
    PageControl1Change();
    fActivated = true;
    // One preview whatever the lock.
    UpdatePreview();
}

void TfIOPreviews::resizeEvent(QResizeEvent* Event) {
    QDialog::resizeEvent(Event);
    FormResize();
}

// Fits the background picture to the form and paints it anew at that size. Styles other than 1
// (striped) and 2 (noise) clear the picture.
void TfIOPreviews::FormResize() {
    Image1->setGeometry(0, 0, width(), height());
    if (IEDialogsBackground != 1 && IEDialogsBackground != 2) {
        Image1->setPixmap(QPixmap());
        return;
    }
    platform::TBitmap background;
    if (IEDialogsBackground == 1)
        IEPaintStripedBackground(&background, width(), height());
    else
        IEPaintNoiseBackground(&background, width(), height());
    Image1->setPixmap(QPixmap::fromImage(background.Image().copy()));
}

// From here until PageControl1Change sets the flag again, SpeedButton1Click does nothing.
void TfIOPreviews::PageControl1Changing() {
    fUpdating = false;
}

// Loads the working values before showing them, then previews if the lock is on. Without Params
// only the flag is set.
void TfIOPreviews::PageControl1Change() {
    fUpdating = true;
    if (!Params)
        return;
    LoadWorkingParams();
    ShowWorkingParams();
    if (chkLockPreview->isChecked())
        UpdatePreview();
    // Kept last, so that a WorkChanged call made while the controls are filled would not leave the
    // button enabled.
    Button4->setEnabled(false);
}

// Called after an edit of the working values: previews at once under the lock, and in either case
// enables Button4, since there is now something to apply.
void TfIOPreviews::WorkChanged() {
    if (chkLockPreview->isChecked()) {
        UpdatePreview();
        ZazodEd2->Paint();
    }
    Button4->setEnabled(true);
}

// Zoom and origin change under one paint lock, so that ZazodEd2 is not painted with the new zoom
// at the old origin.
void TfIOPreviews::ZazodEd1ViewChange() {
    ZazodEd2->BeginPaintLock();
    ZazodEd2->SetZoom(ZazodEd1->ZoomX());
    ZazodEd2->SetViewOrigin(ZazodEd1->ViewX(), ZazodEd1->ViewY());
    ZazodEd2->EndPaintLock();
}

// Maps a component's percentage onto a part of the bar, so that one preview can consist of several
// steps. With a divisor of 2 and an offset of 50, 75 percent gives trunc(37.5) + 50 = 87. The
// divisor must not be zero.
void TfIOPreviews::ZazodEd1Progress(int32_t Percent) {
    const int value = int(std::trunc(double(Percent) / fProgressDivisor)) + fProgressOffset;
    if (value == ProgressBar1->value())
        return;
    // The bar paints itself at once on every new value, which would cost a fast preview a
    // fifth of its time: it takes the value unpainted and is painted at most every 40 ms.
    ProgressBar1->setUpdatesEnabled(false);
    ProgressBar1->setValue(value);
    ProgressBar1->setUpdatesEnabled(true);
    // The timer is invalid before its first start, so the first new value is painted at once. A
    // value that comes too soon is still stored in the bar and appears with the next paint.
    if (!fProgressPainted.isValid() || fProgressPainted.hasExpired(40)) {
        ProgressBar1->repaint();
        fProgressPainted.start();
    }
}

// Writes the working values back, but only after activation has filled them in.
void TfIOPreviews::Button1Click() {
    if (Params && fActivated)
        WriteWorkingParams();
}

void TfIOPreviews::Button3Click() {
    UpdatePreview();
}

// Applies the values as Button1 does, then stays disabled until WorkChanged reports another edit.
void TfIOPreviews::Button4Click() {
    Button1Click();
    Button4->setEnabled(false);
}

// Handles a switch of the preview lock: turning it on previews immediately, to catch up with edits
// made while it was off, and disables the manual button.
void TfIOPreviews::SpeedButton1Click() {
    if (!fUpdating)
        return;
    if (chkLockPreview->isChecked())
        UpdatePreview();
    Button3->setEnabled(!chkLockPreview->isChecked());
}

} // namespace imaging
