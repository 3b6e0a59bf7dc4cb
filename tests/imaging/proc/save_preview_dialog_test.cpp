// The save-parameters dialog, driven offscreen from inside its modal loop.

#include "imaging/support/IOTestSupport.h"
#include "support/TestSupport.h"

#include "imaging/codecs/zazodedio_params.h"
#include "imaging/core/hyieutils_numeric.h"
#include "imaging/core/ielibrary.h"
#include "imaging/core/iepaldlg.h"
#include "imaging/io/iefileformats.h"
#include "imaging/io/zazodedio.h"
#include "imaging/io/zazodedio_globals.h"
#include "imaging/proc/iopreviews.h"
#include "imaging/view/zazodedview.h"

#include "platform/gui/ChooseDialogs.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Stream.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>

#include <cstdlib>
#include <functional>
#include <string>

using namespace imaging;

namespace {

// A colour ramp over the image with a few hard edges.
void FillRamp(TIEBitmap& Bitmap, int32_t Width, int32_t Height) {
    // The first channel climbs with x and the third with y, while the middle one jumps between 200
    // and 40 on a checkerboard of 8 by 8 squares. At width 96 the last column gets 95 * 255 / 96 =
    // 252, so the ramp stops just short of 255.
    Bitmap.Allocate(Width, Height, ie24RGB);
    for (int32_t y = 0; y < Height; ++y)
        for (int32_t x = 0; x < Width; ++x)
            Bitmap.WritePixel24(x, y,
                                {uint8_t(x * 255 / Width), uint8_t((x / 8 + y / 8) % 2 ? 200 : 40),
                                 uint8_t(y * 255 / Height)});
}

// Fixture around one component whose bitmap holds the ramp. Tests set parameters on fIO, call Run
// to drive a real modal dialog, then check what the dialog wrote back to fIO.
class SavePreviewDialog : public test::ImagingIOTest {
protected:
    void SetUp() override {
        ImagingIOTest::SetUp();
        // Gives the starting image that the tests rely on: 96 by 64 at 24 bits. The expected
        // preview width of 96 and the uncompressed size of 96 * 3 * 64 bytes come from here.
        FillRamp(*fIO.IEBitmap(), 96, 64);
    }

    // Opens the dialog through DoPreviews and runs Body once it is activated; Body closes it
    // (the dialog is cancelled when it does not). Answers DoPreviews' answer.
    bool Run(uint16_t Pages, const std::function<void(TfIOPreviews&)>& Body) {
        // Cleared on entry because a test may call Run several times; afterwards it tells whether
        // this call got as far as the preview handler.
        fShown = false;
        // Body is held by reference, which works because the modal loop runs inside DoPreviews,
        // before Run returns. The next Run installs a fresh handler over this one.
        fIO.OnIOPreview = [this, &Body](void*, TfIOPreviews* Form) {
            fShown = true;
            // A zero timer fires only once an event loop turns, so the work lands inside the
            // dialog's own modal loop. With Form as its context object the timer is dropped if the
            // form goes away first.
            QTimer::singleShot(0, Form, [Form, &Body] {
                // Body may inspect the preview straight away, since it starts only after
                // activation has finished or the wait has given up with a test failure.
                EXPECT_TRUE(test::ProcessEventsUntil([Form] { return Form->Activated(); }));
                Body(*Form);
                // Without this a Body that leaves the dialog open would keep the modal loop, and
                // so the test, running forever.
                if (Form->isVisible())
                    Form->reject();
            });
        };
        return fIO.DoPreviews(Pages);
    }

    // Lives through the whole test, so parameters, language and layout flags set for one Run are
    // still in force for the next unless the test changes them.
    TZazodEdIO fIO;
    bool fShown = false;
};

// Reads the visible text of a control through its Qt base type, so one table can mix labels,
// buttons and group boxes. Check boxes and push buttons both go through QAbstractButton; another
// kind of widget yields an empty string.
std::string Caption(const QWidget* W) {
    if (const auto* label = qobject_cast<const QLabel*>(W))
        return label->text().toStdString();
    if (const auto* button = qobject_cast<const QAbstractButton*>(W))
        return button->text().toStdString();
    if (const auto* group = qobject_cast<const QGroupBox*>(W))
        return group->title().toStdString();
    return {};
}

} // namespace

TEST_F(SavePreviewDialog, PageSetsAddTheFileTypesPageAndRefuseOnlyTheBareAutomaticBit) {
    struct Case {
        uint16_t Pages;
        TIEFileFormat FileType;
        uint16_t Set;
        bool Show;
    };
    TfIOPreviews form;
    TIOParamsVals params(nullptr);
    // The form reads FileType through this pointer, so changing params between cases is enough and
    // one form, never shown, serves the whole table.
    form.Params = &params;
    // The automatic bit adds the page of the file type; without that bit the type adds nothing, as
    // ppJPEG with a PNG type shows. Refusal depends on the result being exactly ppAuto: ppAuto |
    // ppGIF with a PSD type is accepted, and so is an empty set of 0.
    for (const Case c : {
             Case{ppAuto, iefJPEG, ppAuto | ppJPEG, true},
             Case{ppAuto, iefTIFF, ppAuto | ppTIFF, true},
             Case{ppAuto, iefGIF, ppAuto | ppGIF, true},
             Case{ppAuto, iefPCX, ppAuto | ppPCX, true},
             Case{ppAuto, iefBMP, ppAuto | ppBMP, true},
             Case{ppAuto, iefPNG, ppAuto | ppPNG, true},
             Case{ppAuto, iefTGA, ppAuto | ppTGA, true},
             Case{ppAuto, iefJP2, ppAuto | ppJ2000, true},
             Case{ppAuto, iefJ2K, ppAuto | ppJ2000, true},
             Case{ppAuto, iefPSD, ppAuto, false},
             Case{ppAuto, iefUnknown, ppAuto, false},
             Case{ppAuto | ppGIF, iefPSD, ppAuto | ppGIF, true},
             Case{ppJPEG, iefPNG, ppJPEG, true},
             Case{ppAll, iefUnknown, ppAll, true},
             Case{0, iefUnknown, 0, true},
         }) {
        params.FileType = c.FileType;
        EXPECT_EQ(form.SetPreviewPages(c.Pages), c.Show) << c.Pages << " " << c.FileType;
        EXPECT_EQ(form.PreviewPages(), c.Set) << c.Pages << " " << c.FileType;
    }
}

TEST_F(SavePreviewDialog, WithNothingToShowTheDialogStaysHiddenAndTheAnswerIsFalse) {
    // PSD has no page of its own, so ppAuto gains nothing and DoPreviews gives up before it calls
    // the preview handler.
    fIO.Params().FileType = iefPSD;
    EXPECT_FALSE(Run(ppAuto, [](TfIOPreviews&) {}));
    EXPECT_FALSE(fShown);
    // A handler that takes over answers True without a dialog.
    fIO.OnDoPreviews = [](void*, bool& Handled) { Handled = true; };
    // ppAll would normally open the dialog, so a false fShown here shows that the handler's True
    // cut the call short.
    EXPECT_TRUE(Run(ppAll, [](TfIOPreviews&) {}));
    EXPECT_FALSE(fShown);
}

TEST_F(SavePreviewDialog, ActivationShowsTheRequestedPagesAndMakesOnePreviewWhateverTheLock) {
    struct Case {
        uint16_t Pages;
        TIEFileFormat FileType;
        bool Simplified;
        bool Lock;
        TIOPreviewsFormat Active;
        int VisibleTabs;
        TIEFileFormat Written; // the FileType OK writes
    };
    // Active is the page chosen at activation and Written the type that OK derives from it. The
    // two types can differ: a JP2 file comes back as J2K because they share one page, and a JPEG
    // file with only the GIF and BMP pages comes back as GIF.
    for (const Case c : {
             Case{ppAll, iefPNG, false, false, ipfPNG, 8, iefPNG},
             Case{ppAll, iefJP2, true, true, ipfJ2000, 8, iefJ2K},
             Case{ppAuto, iefTIFF, false, true, ipfTIFF, 1, iefTIFF},
             Case{ppJPEG | ppGIF, iefGIF, true, false, ipfGIF, 2, iefGIF},
             // No page of the file's format: the first page shown.
             Case{ppGIF | ppBMP, iefJPEG, false, false, ipfGIF, 2, iefGIF},
             // No page at all: nothing to preview, OK writes nothing.
             Case{0, iefPSD, false, false, ipfNone, 0, iefPSD},
         }) {
        fIO.Params().FileType = c.FileType;
        fIO.SimplifiedParamsDialogs = c.Simplified;
        // An empty set leaves Lock Preview off, so each case states its flag afresh and does not
        // inherit the one before.
        fIO.PreviewsParams =
            c.Lock ? TIOPreviewsParams{ioppDefaultLockPreview} : TIOPreviewsParams{};
        Run(c.Pages, [&](TfIOPreviews& f) {
            EXPECT_EQ(f.ActiveFormat(), c.Active) << c.Pages;
            // One preview is counted even with the lock off and even when no format is active.
            EXPECT_EQ(f.PreviewCount(), 1) << c.Pages;
            EXPECT_EQ(f.chkLockPreview->isChecked(), c.Lock);
            // With the lock on, the manual preview button has no use and is disabled. The Apply
            // button checked next is disabled in both cases, because nothing has been changed yet.
            EXPECT_EQ(f.Button3->isEnabled(), !c.Lock);
            EXPECT_FALSE(f.Button4->isEnabled());
            int visible = 0;
            for (int i = 0; i < f.PageControl1->count(); ++i)
                visible += f.PageControl1->isTabVisible(i);
            EXPECT_EQ(visible, c.VisibleTabs) << c.Pages;
            // A result view of width 1 stands for no preview; a real one has the width of the
            // source.
            EXPECT_EQ(f.ZazodEd2->ImageWidth(), c.Active == ipfNone ? 1 : 96);
            f.Button1->click();
        });
        EXPECT_EQ(fIO.Params().FileType, c.Written) << c.Pages;
    }
}

TEST_F(SavePreviewDialog, SimplifiedLayoutFollowsTheScreenResolution) {
    fIO.Params().FileType = iefBMP;
    fIO.SimplifiedParamsDialogs = true;
    Run(ppAll, [](TfIOPreviews& f) {
        // The pixel figures hold at 96 dots per inch. The exact product is 121.99, so rounding to
        // nearest in the layout code would give 122 and fail here.
        EXPECT_EQ(f.PageControl1->height(), 121); // Trunc(1.2708333 x 96), not 122
        EXPECT_EQ(f.height(), 360);
        EXPECT_EQ(f.width(), 527);
        EXPECT_EQ(f.chkLockPreview->y(), 301);
        EXPECT_EQ(f.PageControl1->currentWidget(), f.TabSheetBMP1);
        EXPECT_EQ(f.Label40->y(), 64);
        EXPECT_EQ(f.Label42->y(), 80);
        // isHidden is true only for a widget hidden explicitly. isVisible would prove nothing,
        // since controls on a page that is not current are invisible anyway.
        for (QWidget* hidden : {static_cast<QWidget*>(f.Panel1), static_cast<QWidget*>(f.Edit13),
                                static_cast<QWidget*>(f.ComboBox15)})
            EXPECT_TRUE(hidden->isHidden());
        for (QWidget* page : {f.TabSheetJPEG1, f.TabSheetTIFF1, f.TabSheetGIF1})
            EXPECT_FALSE(f.PageControl1->isTabVisible(f.PageControl1->indexOf(page)));
    });
    fIO.SimplifiedParamsDialogs = false;
    // The full layout of the same dialog: the page control is 96 pixels taller, and Panel1 is no
    // longer hidden even though the BMP page is the current one.
    Run(ppAll, [](TfIOPreviews& f) {
        EXPECT_EQ(f.PageControl1->height(), 217);
        EXPECT_EQ(f.height(), 425);
        EXPECT_EQ(f.chkLockPreview->y(), 398);
        EXPECT_FALSE(f.Panel1->isHidden());
    });
}

TEST_F(SavePreviewDialog, CaptionsComeFromTheWordTableInTheComponentsLanguage) {
    for (const TMsgLanguage language : {msEnglish, msGerman}) {
        fIO.MsgLanguage = language;
        fIO.SimplifiedParamsDialogs = false;
        Run(ppAll, [language](TfIOPreviews& f) {
            // Expected texts are looked up in the same table the dialog uses, so this test checks
            // which word goes to which control, not the wording itself.
            const auto word = [language](uint8_t Id) { return IEGetLanguageWord(Id, language); };
            EXPECT_EQ(f.windowTitle().toStdString(), word(37));
            struct Expect {
                const QWidget* Control;
                std::string Text;
            };
            // The decoration is part of the expectation: some captions take a colon and group
            // titles take a space on both sides. CheckBox5 and CheckBox6 share word 61 and differ
            // only by the colon.
            for (const Expect& e : {
                     Expect{f.Label1, word(1) + ":"},
                     Expect{f.Label2, word(2) + ":"},
                     Expect{f.Button1, word(3)},
                     Expect{f.Button2, word(4)},
                     Expect{f.Button3, word(0)},
                     Expect{f.Button4, word(120)},
                     Expect{f.chkLockPreview, word(5)},
                     Expect{f.Label72, word(38) + ":"},
                     Expect{f.Label66, word(123) + ":"},
                     Expect{f.Label16, word(55)},
                     Expect{f.CheckBox5, word(61) + ":"},
                     Expect{f.CheckBox6, word(61)},
                     Expect{f.CheckBox1, word(47) + ":"},
                     Expect{f.GroupBox5, " " + word(45) + " "},
                     Expect{f.GroupBox1, " " + word(50) + " "},
                     Expect{f.OriginalSizeTitles.back(), word(43) + ":"},
                     Expect{f.CompressedSizeTitles.front(), word(44) + ":"},
                 })
                EXPECT_EQ(Caption(e.Control), e.Text);
            // The ampersand makes the first letter a keyboard shortcut. The palette dialog's
            // button shows the same form, "&Cancel", in the colour panel test.
            EXPECT_EQ(f.CancelCaption(), "&" + word(4));
            // List items and page captions stay as they are.
            EXPECT_EQ(f.ComboBox6->itemText(0), "UNCOMPRESSED");
            EXPECT_EQ(f.PageControl1->tabText(f.PageControl1->indexOf(f.TabSheetJ20001)),
                      "JPEG2000");
        });
    }
    // Anchors the table itself with one literal text, and makes sure that German is not just the
    // English words again, which would let the loop above pass without a translation.
    EXPECT_EQ(IEGetLanguageWord(37, msEnglish), "Parameters Preview");
    EXPECT_NE(IEGetLanguageWord(4, msGerman), IEGetLanguageWord(4, msEnglish));
}

TEST(SavePreviewColors, ListPositionsAndBitsAgreeAsEachPageReadsThem) {
    struct Case {
        TIOPreviewsFormat Format;
        int32_t Bits, Samples, Position;
    };
    // Depths between two list entries go up to the next one: TIFF with 5 bits lands on position 2,
    // as 8 bits does. GIF has an entry per bit, so 5 bits gives 4, and 12 bits stops at the last
    // position, 7. With three samples PNG ignores the bits and gives 2.
    for (const Case c : {
             Case{ipfTIFF, 1, 1, 0}, Case{ipfTIFF, 2, 1, 1}, Case{ipfTIFF, 4, 1, 1},
             Case{ipfTIFF, 5, 1, 2}, Case{ipfTIFF, 8, 1, 2}, Case{ipfTIFF, 16, 1, 3},
             Case{ipfTIFF, 8, 3, 4}, Case{ipfBMP, 8, 3, 3},  Case{ipfBMP, 5, 3, 3},
             Case{ipfBMP, 16, 1, 3}, Case{ipfPCX, 4, 1, 1},  Case{ipfPNG, 1, 1, 0},
             Case{ipfPNG, 4, 1, 1},  Case{ipfPNG, 16, 1, 1}, Case{ipfPNG, 8, 3, 2},
             Case{ipfPNG, 1, 3, 2},  Case{ipfTGA, 8, 4, 2},  Case{ipfGIF, 5, 1, 4},
             Case{ipfGIF, 12, 1, 7},
         })
        EXPECT_EQ(IEPreviewColorsPosition(c.Format, c.Bits, c.Samples), c.Position)
            << int(c.Format) << " " << c.Bits << "/" << c.Samples;
    struct Choice {
        TIOPreviewsFormat Format;
        int32_t Position, Bits, Samples;
    };
    // The way back is not an exact inverse. PNG position 1 always reads as 8 bits, although 4 and
    // 16 bits also map to it, and BMP position 4 yields 8 bits by 3 samples, which the first table
    // places at 3.
    for (const Choice c : {
             Choice{ipfTIFF, 3, 16, 1},
             Choice{ipfTIFF, 4, 8, 3},
             Choice{ipfBMP, 4, 8, 3},
             Choice{ipfBMP, 1, 4, 1},
             Choice{ipfPCX, 2, 8, 1},
             Choice{ipfPNG, 1, 8, 1},
             Choice{ipfTGA, 0, 1, 1},
             Choice{ipfGIF, 3, 4, 1},
         }) {
        const TIEColorsChoice got = IEPreviewColorsChoice(c.Format, c.Position);
        EXPECT_EQ(got.Bits, c.Bits) << int(c.Format) << " " << c.Position;
        EXPECT_EQ(got.Samples, c.Samples) << int(c.Format) << " " << c.Position;
    }
}

TEST_F(SavePreviewDialog, TheTIFFListHoldsLZWOnlyWhileItsEncoderIsSet) {
    // The encoder is a process-wide function pointer, so it is kept here and must be put back
    // before other tests need LZW.
    const TTIFFLZWCompressor encoder = IETIFFLZWEncoder;
    ASSERT_NE(encoder, nullptr);
    struct Case {
        int32_t Code, WithLZW, WithoutLZW;
    };
    // Without LZW the entries after it move up by one: code 7 goes from 6 to 5 and code 9 from 8
    // to 7. Code 5 itself then falls on 6, where code 8 sits. Codes 6 and 10 have no entry and
    // fall back to 0.
    for (const Case c : {Case{0, 0, 0}, Case{4, 4, 4}, Case{5, 5, 6}, Case{6, 0, 0}, Case{7, 6, 5},
                         Case{8, 7, 6}, Case{9, 8, 7}, Case{10, 0, 0}}) {
        IETIFFLZWEncoder = encoder;
        EXPECT_EQ(TfIOPreviews::TIFFCompressionToIndex(c.Code), c.WithLZW) << c.Code;
        IETIFFLZWEncoder = nullptr;
        EXPECT_EQ(TfIOPreviews::TIFFCompressionToIndex(c.Code), c.WithoutLZW) << c.Code;
    }
    // The loop has left the encoder null, so this dialog is built without the LZW entry.
    fIO.Params().FileType = iefTIFF;
    fIO.Params().TIFFCompression = 5;
    fIO.SimplifiedParamsDialogs = false;
    Run(ppAll, [](TfIOPreviews& f) {
        EXPECT_EQ(f.ComboBox2->count(), 8);
        EXPECT_EQ(f.ComboBox16->count(), 8);
        EXPECT_EQ(f.ComboBox2->currentText(), "PACKBITS");
        f.Button1->click();
    });
    // OK stores the entry that was displayed, so the requested 5 comes back as 8, the code for
    // PACKBITS.
    EXPECT_EQ(fIO.Params().TIFFCompression, 8);
    // Restored before the second dialog, which is expected to list nine entries and keep 5 as LZW.
    IETIFFLZWEncoder = encoder;
    fIO.Params().TIFFCompression = 5;
    Run(ppAll, [](TfIOPreviews& f) {
        EXPECT_EQ(f.ComboBox2->count(), 9);
        EXPECT_EQ(f.ComboBox2->currentText(), "LZW");
    });
}

TEST_F(SavePreviewDialog, NonNumericTextsCountAsTheirDefaultsAndHandlersWaitForUpdating) {
    fIO.SimplifiedParamsDialogs = false;
    fIO.Params().FileType = iefJPEG;
    Run(ppAll, [](TfIOPreviews& f) {
        // Text that is not a number counts as quality 50, and the handler writes that value back
        // to the edit and the slider, so the three stay in step. It also counts as a change, which
        // enables Apply.
        f.Edit22->setText("abc");
        EXPECT_EQ(f.WorkingCopy().JPEGQuality, 50);
        EXPECT_EQ(f.TrackBar13->value(), 50);
        EXPECT_EQ(f.Edit22->text(), "50");
        EXPECT_TRUE(f.Button4->isEnabled());
        // While not updating, a handler changes nothing.
        f.PageControl1Changing();
        f.TrackBar13->setValue(90);
        EXPECT_EQ(f.WorkingCopy().JPEGQuality, 50);
        // Completing a page change switches updating on again, so handlers on the new page take
        // effect.
        f.PageControl1->setCurrentWidget(f.TabSheetJ20001);
        EXPECT_TRUE(f.Updating());
        // The rate is shown in thousandths: the default 1.0 puts the slider at 1000, and a slider
        // at 250 gives a rate of 0.25 and the text 250.
        f.Edit15->setText("rate");
        EXPECT_EQ(f.WorkingCopy().J2000Rate, 1.0);
        EXPECT_EQ(f.TrackBar1->value(), 1000);
        f.TrackBar1->setValue(250);
        EXPECT_EQ(f.WorkingCopy().J2000Rate, 0.25);
        EXPECT_EQ(f.Edit15->text(), "250");
    });
}

TEST_F(SavePreviewDialog, CancelLeavesParamsApplyWritesAndLeavingAPageDropsChanges) {
    fIO.SimplifiedParamsDialogs = false;
    // A reference to the component's live parameters, so the checks inside the dialog see at once
    // whether Apply has written to them.
    TIOParamsVals& p = fIO.Params();
    p.FileType = iefPNG;
    p.JPEGQuality = 80;
    p.PNGInterlaced = false;
    EXPECT_FALSE(Run(ppAll, [](TfIOPreviews& f) {
        // This alters only the dialog's working copy; Cancel throws it away, so p stays as it was.
        f.CheckBox6->setChecked(true);
        f.Button2->click();
    }));
    EXPECT_FALSE(p.PNGInterlaced);
    EXPECT_EQ(p.FileType, iefPNG);

    fIO.PreviewsParams = {ioppApplyButton};
    Run(ppAll, [&p](TfIOPreviews& f) {
        EXPECT_FALSE(f.Button4->isHidden());
        f.CheckBox6->setChecked(true);
        EXPECT_TRUE(f.Button4->isEnabled());
        // Apply writes the parameters but keeps the dialog open, and it disables itself until the
        // next change.
        f.Button4->click();
        EXPECT_TRUE(f.isVisible());
        EXPECT_FALSE(f.Button4->isEnabled());
        EXPECT_TRUE(p.PNGInterlaced);
        // A change on the JPEG page, then another page: the change is gone.
        f.PageControl1->setCurrentWidget(f.TabSheetJPEG1);
        f.TrackBar13->setValue(20);
        EXPECT_EQ(f.WorkingCopy().JPEGQuality, 20);
        // Leaving the page reloads the working copy from the component, so the unsaved 20 is lost
        // and the slider returns to 80 on the way back.
        f.PageControl1->setCurrentWidget(f.TabSheetBMP1);
        f.PageControl1->setCurrentWidget(f.TabSheetJPEG1);
        EXPECT_EQ(f.TrackBar13->value(), 80);
        f.Button2->click();
    });
    EXPECT_EQ(p.JPEGQuality, 80);
    EXPECT_EQ(p.FileType, iefPNG);
}

// Each page's OK, saved through the real writer and read back by a peer.
TEST_F(SavePreviewDialog, OKWritesTheActivePageAndTheFileTypeThePeersReadTheSavedFile) {
    // One row per page: Choose sets the controls, and Program then reads the saved file. Expected
    // only has to occur somewhere in the output, so a row can check a single property, such as
    // PackBits for TIFF.
    struct Case {
        const char* Name;
        TIOPreviewsFormat Page;
        std::function<void(TfIOPreviews&)> Choose;
        TIEFileFormat FileType;
        const char* Extension;
        QString Program;
        QStringList Arguments; // the file's path is appended
        QString Expected;      // contained in the peer's output
    };
    // Prints format, mode, interlace and compression, with 0 and an empty text where the file has
    // none. "BMP P 0 1" thus means a palette image, not interlaced, with BMP compression 1, which
    // is 8-bit RLE.
    const QString pillow =
        "import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
        "print(im.format, im.mode, im.info.get('interlace', 0), im.info.get('compression', ''))";
    const std::vector<Case> cases = {
        {"JPEG",
         ipfJPEG,
         [](TfIOPreviews& f) {
             f.Edit22->setText("35");
             f.CheckBox3->setChecked(true);
         },
         iefJPEG,
         "jpg",
         "identify",
         {"-format", "%Q %[interlace]"},
         "35 JPEG"},
        {"TIFF",
         ipfTIFF,
         [](TfIOPreviews& f) {
             f.ComboBox2->setCurrentText("PACKBITS");
             f.ComboBox4->setCurrentText("256");
             f.ComboBox3->setCurrentIndex(1);
             f.Edit4->setText("scan");
         },
         iefTIFF,
         "tif",
         "tiffinfo",
         {},
         "PackBits"},
        {"GIF",
         ipfGIF,
         [](TfIOPreviews& f) { f.ComboBox5->setCurrentText("16"); },
         iefGIF,
         "gif",
         "identify",
         {"-format", "%[colors] %m"},
         "GIF"},
        {"BMP",
         ipfBMP,
         [](TfIOPreviews& f) {
             f.ComboBox7->setCurrentText("256");
             f.ComboBox6->setCurrentText("RLE");
         },
         iefBMP,
         "bmp",
         "/usr/bin/python3",
         {"-c", pillow},
         "BMP P 0 1"},
        {"PCX",
         ipfPCX,
         [](TfIOPreviews& f) { f.ComboBox9->setCurrentText("B/W"); },
         iefPCX,
         "pcx",
         "/usr/bin/python3",
         {"-c", pillow},
         "PCX 1"},
        {"PNG",
         ipfPNG,
         [](TfIOPreviews& f) {
             f.ComboBox10->setCurrentText("B/W");
             f.CheckBox6->setChecked(true);
         },
         iefPNG,
         "png",
         "/usr/bin/python3",
         {"-c", pillow},
         "PNG 1 1"},
        {"TGA",
         ipfTGA,
         [](TfIOPreviews& f) {
             f.ComboBox14->setCurrentText("16M");
             f.CheckBox1->setChecked(true);
         },
         iefTGA,
         "tga",
         "/usr/bin/python3",
         {"-c", pillow},
         "TGA RGB 0 tga_rle"},
        {"JPEG 2000",
         ipfJ2000,
         [](TfIOPreviews& f) {
             // The first entry gives a single component, which opj_dump reports as numcomps=1. The
             // edit holds thousandths, so 100 means a rate of 0.1.
             f.ComboBox15->setCurrentIndex(0);
             f.Edit15->setText("100");
         },
         iefJ2K,
         "j2k",
         "opj_dump",
         {"-i"},
         "numcomps=1"},
    };
    fIO.SimplifiedParamsDialogs = false;
    for (const Case& c : cases) {
        // Defaults are restored for each case so that choices from an earlier page cannot leak in.
        // The unknown file type ensures that the type checked afterwards was written by OK.
        fIO.Params().SetDefaultParams();
        fIO.Params().FileType = iefUnknown;
        EXPECT_TRUE(Run(ppAll, [&c](TfIOPreviews& f) {
            // Indexed by c.Page, so the order must match the values of TIOPreviewsFormat.
            const QWidget* pages[] = {f.TabSheetJPEG1, f.TabSheetTIFF1, f.TabSheetGIF1,
                                      f.TabSheetBMP1,  f.TabSheetPCX1,  f.TabSheetPNG1,
                                      f.TabSheetTGA1,  f.TabSheetJ20001};
            f.PageControl1->setCurrentWidget(const_cast<QWidget*>(pages[c.Page]));
            c.Choose(f);
            f.Button1->click();
        })) << c.Name;
        EXPECT_EQ(fIO.Params().FileType, c.FileType) << c.Name;
        const std::string path = Path(QString("saved.") + c.Extension);
        fIO.SaveToFile(path);
        // A fatal check, since the peer would have no sound file to read after an aborted save.
        ASSERT_FALSE(fIO.Aborting) << c.Name;
        const QString out = QString::fromUtf8(
            test::RunPeer(c.Program, QStringList(c.Arguments) << QString::fromStdString(path)));
        EXPECT_TRUE(out.contains(c.Expected)) << c.Name << ": " << out.toStdString();
    }
    // The JPEG 2000 case runs last, so its rate is still in the parameters here.
    EXPECT_EQ(fIO.Params().J2000Rate, 0.1);
}

TEST_F(SavePreviewDialog, TheJPEGPreviewIsTheDecodingOfTheBytesItCounted) {
    fIO.SimplifiedParamsDialogs = true;
    fIO.Params().FileType = iefJPEG;
    fIO.Params().JPEGQuality = 30;
    Run(ppAuto, [this](TfIOPreviews& f) {
        // The same encoding once more, for Pillow.
        TZazodEdIO& source = *f.ZazodEd1->GetAttachedIO();
        platform::TMemoryStream bytes;
        source.SaveToStreamJPEG(bytes);
        EXPECT_EQ(f.Label76->text(), QString::number(bytes.Size()) + " bytes");
        // The uncompressed size is row bytes times height. A row of 96 * 3 = 288 bytes is already
        // a multiple of 4, so alignment adds nothing.
        EXPECT_EQ(f.Label74->text(), QString::number(96 * 3 * 64) + " bytes");
        const std::string path = Path("preview.jpg");
        platform::TFileStream file(path, platform::fmCreate);
        // Writing left the position at the end; the copy has to start at the first byte.
        bytes.SetPosition(0);
        file.CopyFrom(bytes, bytes.Size());
        const QByteArray peer = test::PillowRGB(path);
        const QByteArray ours = test::BitmapRGB(*f.ZazodEd2->GetImageBitmap());
        // Fatal because the loop below indexes both arrays by the length of the first.
        ASSERT_EQ(peer.size(), ours.size());
        int worst = 0;
        for (qsizetype i = 0; i < peer.size(); ++i)
            worst = std::max(worst, std::abs(int(uint8_t(peer[i])) - int(uint8_t(ours[i]))));
        // Two JPEG decoders may round differently, so up to 2 levels per channel are allowed. A
        // preview that showed the uncompressed source would be much further off at quality 30.
        EXPECT_LE(worst, 2);
    });
}

TEST_F(SavePreviewDialog, TheTIFFSizeIsTheLengthOfTheFileSavedWithTheseParameters) {
    fIO.SimplifiedParamsDialogs = false;
    fIO.Params().FileType = iefTIFF;
    QString shown;
    Run(ppAuto, [&shown](TfIOPreviews& f) {
        f.ComboBox2->setCurrentText("LZW");
        f.ComboBox4->setCurrentText("256");
        // Nobody set this list: choosing 256 colours moved it to the palette entry.
        EXPECT_EQ(f.ComboBox3->currentText(), "RGBPALETTE");
        f.Button3->click();
        // Copied out because the label belongs to the dialog, while the comparison needs the file
        // saved after it closes.
        shown = f.Label18->text();
        // The result shows the source reduced to 256 colours with a palette.
        EXPECT_EQ(f.ZazodEd2->GetAttachedIO()->Params().FilePalette.size(), 256u);
        f.Button1->click();
    });
    const std::string path = Path("sized.tif");
    // OK has stored the previewed parameters in fIO, so this save uses the same settings the
    // dialog measured.
    fIO.SaveToFileTIFF(path);
    EXPECT_EQ(shown, QString::number(QFileInfo(QString::fromStdString(path)).size()) + " bytes");
}

TEST_F(SavePreviewDialog, AFailingPreviewIsCaughtAndTheParametersStillApply) {
    fIO.SimplifiedParamsDialogs = false;
    fIO.Params().FileType = iefTIFF;
    fIO.Params().TIFFCompression = 5;
    // An LZW encoder that fails the way a writer's error does.
    fIO.Params().TIFFLZWEncoder = [](const uint8_t*, int64_t, platform::TStream&,
                                     TIETIFFLZWEncoderState*&) {
        // Thrown during the preview made at activation, so Body starts with the failure already
        // handled.
        throw platform::Exception("Error on creating TIFF");
    };
    EXPECT_TRUE(Run(ppAuto, [](TfIOPreviews& f) {
        EXPECT_EQ(f.windowTitle(), IEPreviewFailedCaption);
        // A failed preview leaves the view at width 1, as with no preview at all, and the progress
        // bar, cursor and size label go back to their idle state.
        EXPECT_EQ(f.ZazodEd2->ImageWidth(), 1);
        EXPECT_EQ(f.ProgressBar1->value(), 0);
        EXPECT_EQ(f.cursor().shape(), Qt::ArrowCursor);
        EXPECT_EQ(f.Label18->text(), "---");
        // Another compression previews again, and the caption comes back.
        f.ComboBox2->setCurrentText("ZIP");
        f.Button3->click();
        EXPECT_NE(f.windowTitle(), IEPreviewFailedCaption);
        EXPECT_EQ(f.ZazodEd2->ImageWidth(), 96);
        f.Button1->click();
    }));
    // The code for ZIP. OK answers True and stores the new choice although the first preview
    // failed.
    EXPECT_EQ(fIO.Params().TIFFCompression, 9);
}

TEST_F(SavePreviewDialog, ImagesOfOtherFormatsArePreviewedThroughACopyAndKeepTheirData) {
    TIEBitmap& image = *fIO.IEBitmap();
    image.Allocate(40, 30, ieRGB48);
    for (int32_t y = 0; y < 30; ++y)
        for (int32_t x = 0; x < 40; ++x) {
            uint16_t* px = reinterpret_cast<uint16_t*>(image.GetScanline(y)) + x * 3;
            // The values use the full 16 bits: at x = 39 this is 62446, or 0xF3EE. A trip through
            // 8 bits per channel would lose the low byte, so an exact match later proves that the
            // original was not converted.
            px[0] = uint16_t(x * 1601 + 7);
            px[1] = uint16_t(y * 2001 + 3);
            px[2] = uint16_t(x * y + 1);
        }
    fIO.Params().FileType = iefPNG;
    Run(ppAuto, [](TfIOPreviews& f) {
        // The dialog works on a 24-bit copy, while fIO keeps its 48-bit image.
        EXPECT_EQ(f.ZazodEd1->GetImageBitmap()->PixelFormat(), ie24RGB);
        EXPECT_EQ(f.ZazodEd2->ImageWidth(), 40);
        f.Button1->click();
    });
    // Must hold before the cast below, which reads the row as three 16-bit values per pixel.
    ASSERT_EQ(fIO.IEBitmap()->PixelFormat(), ieRGB48);
    // The last pixel of the last row: x = 39, y = 29.
    const uint16_t* px = reinterpret_cast<uint16_t*>(fIO.IEBitmap()->GetScanline(29)) + 39 * 3;
    EXPECT_EQ(px[0], 39 * 1601 + 7);
    EXPECT_EQ(px[1], 29 * 2001 + 3);
    EXPECT_EQ(px[2], 39 * 29 + 1);
}

TEST_F(SavePreviewDialog, ColourPanelsPickFromThePaletteOrTheColourDialog) {
    fIO.SimplifiedParamsDialogs = false;
    fIO.Params().FileType = iefGIF;
    // Replaces the system colour dialog for the whole process with one that accepts a fixed colour
    // at once. The former runner is returned and put back at the end of the test.
    const platform::TColorDialogRunner before =
        platform::SetColorDialogRunner([](platform::TColor& Color) {
            Color = platform::RGB(10, 20, 30);
            return true;
        });
    Run(ppAll, [](TfIOPreviews& f) {
        f.ComboBox5->setCurrentText("B/W");
        f.CheckBox4->setChecked(true);
        // The palette dialog of the preview's two entries: the second is picked.
        QTimer::singleShot(0, [] {
            auto* dialog = dynamic_cast<TZazodEdPaletteDialog*>(QApplication::activeModalWidget());
            ASSERT_TRUE(dialog);
            EXPECT_EQ(dialog->findChild<QPushButton*>()->text().toStdString(), "&Cancel");
            // The pointer is moved to the spot before the click there. The point (20, 5) lies on
            // the second entry, which the checks below compare with palette[1].
            QMouseEvent move(QEvent::MouseMove, QPointF(20, 5), QPointF(20, 5), Qt::NoButton,
                             Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(dialog, &move);
            for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
                QMouseEvent e(type, QPointF(20, 5), QPointF(20, 5), Qt::LeftButton,
                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                              Qt::NoModifier);
                QApplication::sendEvent(dialog, &e);
            }
        });
        f.Panel3Click();
        const std::vector<TIERGBPixel>& palette = f.ZazodEd2->GetAttachedIO()->Params().FilePalette;
        // Lock Preview is off: the palette is the one of the preview made at activation.
        ASSERT_EQ(palette.size(), 256u);
        EXPECT_EQ(f.WorkingCopy().GIFTransparentColor, palette[1]);
        EXPECT_EQ(f.Panel3->Color(), IERGB2TColor(palette[1]));
        // The PNG page at "16M" previews without a palette: the colour dialog chooses.
        f.PageControl1->setCurrentWidget(f.TabSheetPNG1);
        f.ComboBox10->setCurrentText("16M");
        // With the lock off, choosing 16M does not renew the preview, so the button must do it
        // before the panel is clicked. Otherwise the choice of dialog would rest on an older
        // result.
        f.Button3->click();
        f.Panel1Click();
        f.Button1->click();
    });
    platform::SetColorDialogRunner(before);
    // The pixel holds blue, green, red in that order, so RGB(10, 20, 30) becomes {30, 20, 10}.
    const TIERGBPixel chosen{30, 20, 10};
    EXPECT_EQ(fIO.Params().PNGBackground, chosen);
    // OK was pressed on the PNG page, so its type replaces the GIF type set at the start.
    EXPECT_EQ(fIO.Params().FileType, iefPNG);
}
