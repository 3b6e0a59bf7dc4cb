// In-place editing of text and memo objects, offscreen: F2 opens the editor over the object,
// typing changes it, Enter and Escape end it, AutoSize follows QFontMetrics, and an object
// that is not editable never shows an editor.
#include "imaging/view/zazodedvect.h"

#include "imaging/core/iebitmap.h"
#include "imaging/core/ielibrary.h"
#include "imaging/view/ietextc.h"
#include "imaging/view/zazodedvect_textedit.h"
#include "platform/gui/Keys.h"

#include <QFontMetrics>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace {

using imaging::TIEVObject;
using imaging::TZazodEdVect;

// Fixture holding one view over a 400 x 300 image. Tests add an object, open its editor with F2,
// then send keys straight to the editor widget and read the result back from the object's record.
// The three counters record the view's events, so a missing or doubled notification fails a test.
class VectTextEditTest : public testing::Test {
protected:
    void SetUp() override {
        imaging::IEInitialize();
        fParent = std::make_unique<QWidget>();
        // The parent widget owns the view, so fView is a plain pointer that must not be deleted
        // here.
        fView = new TZazodEdVect(fParent.get());
        fView->SetScrollBars(imaging::ssNone);
        fView->resize(404, 304);
        fParent->resize(440, 340);
        fView->GetImageBitmap()->Allocate(400, 300, imaging::ie24RGB);
        fView->Update();
        fParent->show();
        fView->OnActivateTextEdit = [this](TZazodEdVect*) { ++fActivated; };
        fView->OnDeactivateTextEdit = [this](TZazodEdVect*) { ++fDeactivated; };
        fView->OnVectorialChanged = [this](TZazodEdVect*) { ++fChanged; };
    }
    void TearDown() override {
        // Destroys the view along with its parent while the library is still initialised;
        // finalising has to come last.
        fParent.reset();
        imaging::IEFinalize();
    }

    // A text or memo object at (20, 30)-(120, 60), selected.
    int32_t AddObject(imaging::TIEVObjectKind Kind, const std::string& Text, bool AutoSize) {
        TIEVObject source;
        // Copies only the values part of the template record, so every field not set below keeps
        // the view's default.
        static_cast<imaging::TIEVObjectValues&>(source) =
            *fView->GetObjectRecord(imaging::IEV_TEMPLATE);
        source.Kind = Kind;
        source.X1 = 20;
        source.Y1 = 30;
        source.X2 = 120;
        source.Y2 = 60;
        source.Text = Text;
        source.AutoSize = AutoSize;
        source.BitmapIndex = -1;
        const int32_t hobj = fView->AddObjectFromTemplate(source);
        // F2 acts on the selected object, so each new one is selected at once.
        fView->SelectObject(hobj);
        return hobj;
    }
    TIEVObject& Record(int32_t hobj) { return *fView->GetObjectRecord(hobj); }
    // Finds the editor among the viewport's children, hidden or not, and gives null if none
    // exists. Tests therefore check isHidden() as well.
    imaging::TIEEdit* Edit() { return fView->viewport()->findChild<imaging::TIEEdit*>(); }
    imaging::TIETextControl* Memo() {
        return fView->viewport()->findChild<imaging::TIETextControl*>();
    }
    void F2() { QTest::keyClick(fView, Qt::Key_F2); }

    std::unique_ptr<QWidget> fParent;
    TZazodEdVect* fView = nullptr;
    int fActivated = 0, fDeactivated = 0, fChanged = 0;
};

TEST_F(VectTextEditTest, EnterCommitsTheTypedText) {
    const int32_t hobj = AddObject(imaging::vokText, "abc", false);
    F2();
    ASSERT_TRUE(fView->IsEditingText());
    ASSERT_NE(nullptr, Edit());
    EXPECT_FALSE(Edit()->isHidden());
    EXPECT_EQ(QStringLiteral("abc"), Edit()->text());
    // At the default zoom the editor covers the object's box: 120 - 20 = 100 wide and 60 - 30 = 30
    // high.
    EXPECT_EQ(QRect(fView->BitmapToClientX(20), fView->BitmapToClientY(30), 100, 30),
              Edit()->geometry());
    EXPECT_EQ(1, fActivated);
    // Adding and selecting the object may already have raised change events, so only the
    // difference from here on is compared.
    const int changedBefore = fChanged;
    // Moves the cursor to the end without selecting, so the typed letters are appended instead of
    // replacing "abc".
    Edit()->end(false);
    QTest::keyClicks(Edit(), "de");
    QTest::keyClick(Edit(), Qt::Key_Tab); // neither typed nor an end of editing
    EXPECT_TRUE(fView->IsEditingText());
    QTest::keyClick(Edit(), Qt::Key_Return);
    EXPECT_FALSE(fView->IsEditingText());
    EXPECT_TRUE(Edit()->isHidden());
    EXPECT_EQ("abcde", Record(hobj).Text);
    EXPECT_EQ(120, Record(hobj).X2); // no AutoSize: the box stays
    EXPECT_EQ(1, fDeactivated);
    EXPECT_EQ(changedBefore + 2, fChanged); // the commit, then Enter
}

TEST_F(VectTextEditTest, EscapeUndoesTheLastChangeAndCommits) {
    const int32_t hobj = AddObject(imaging::vokText, "abc", false);
    F2();
    Edit()->end(false);
    QTest::keyClicks(Edit(), "xyz");
    EXPECT_EQ(QStringLiteral("abcxyz"), Edit()->text());
    // One Escape takes back all three typed letters together, not just the last, and still closes
    // the editor.
    QTest::keyClick(Edit(), Qt::Key_Escape);
    EXPECT_FALSE(fView->IsEditingText());
    EXPECT_EQ("abc", Record(hobj).Text);
    EXPECT_EQ(1, fDeactivated);
}

TEST_F(VectTextEditTest, AutoSizeFollowsTheTextWidth) {
    fView->SetZoom(200);
    const int32_t hobj = AddObject(imaging::vokText, "ab", true);
    F2();
    // The editor's font is measured at zoom 200, so pixel widths are halved to get bitmap units.
    // While editing, the box keeps room for one extra "M": a text of 30 pixels and an M of 14
    // would give X2 = 20 + 22 = 42.
    const QFontMetrics metrics(Edit()->font());
    const int m = metrics.horizontalAdvance(QChar('M'));
    EXPECT_EQ(20 + int((metrics.horizontalAdvance("ab") + m) / 2.0), Record(hobj).X2);
    Edit()->end(false);
    QTest::keyClicks(Edit(), "cdef");
    EXPECT_EQ(20 + int((metrics.horizontalAdvance("abcdef") + m) / 2.0), Record(hobj).X2);
    QTest::keyClick(Edit(), Qt::Key_Return);
    // Ending the edit drops the spare "M", leaving the box as wide as the text alone.
    EXPECT_EQ(20 + int(metrics.horizontalAdvance("abcdef") / 2.0), Record(hobj).X2);
}

TEST_F(VectTextEditTest, MemoEditsItsBuffersAndTakesTheControlHeight) {
    for (const bool autoSize : {false, true}) {
        const int32_t hobj = AddObject(imaging::vokMemo, "one", autoSize);
        // The memo of the previous round stays in the view, so the selection is cleared to leave
        // just the new object selected.
        fView->UnselectAll();
        fView->SelectObject(hobj);
        F2();
        ASSERT_TRUE(fView->IsEditingText());
        // This reference is used again after the edit ends, which relies on the control being
        // hidden then and not destroyed.
        imaging::TIETextControl& memo = *Memo();
        EXPECT_FALSE(memo.isHidden());
        EXPECT_EQ("one", memo.Text());
        EXPECT_TRUE(Record(hobj).Text.empty()); // lent to the control
        // The memo control includes both corner pixels, hence 101 x 31 where the text editor has
        // 100 x 30.
        EXPECT_EQ(QRect(fView->BitmapToClientX(20), fView->BitmapToClientY(30), 101, 31),
                  memo.geometry());
        // Puts the caret behind the three letters of "one", so the new lines follow them.
        memo.SetCaretIndex(3);
        for (const char* line : {"\ntwo", "\nthree", "\nfour"}) {
            for (const char* p = line; *p; ++p) {
                int32_t key = platform::VK_RETURN;
                if (*p == '\n')
                    memo.KeyDown(key, 0);
                else
                    memo.KeyPress(uint8_t(*p));
            }
        }
        memo.grab(); // paints, and with AutoSize grows
        const int grown = memo.height();
        // Escape in a memo keeps what was typed, unlike in a text object.
        QTest::keyClick(&memo, Qt::Key_Escape);
        EXPECT_FALSE(fView->IsEditingText());
        EXPECT_TRUE(memo.isHidden());
        const TIEVObject& r = Record(hobj);
        EXPECT_EQ("one\ntwo\nthree\nfour", r.Text);
        // Each character has its own format index. All 18 characters, line breaks included, share
        // the single format, so its use count is 18.
        ASSERT_EQ(r.Text.size(), r.CharFormatIndex.size());
        ASSERT_EQ(1u, r.CharFormats.size());
        EXPECT_EQ(int32_t(r.Text.size()), r.CharFormats[0].UseCount);
        if (autoSize) {
            EXPECT_GT(grown, 31);
            // The new bottom is Y1 plus the control's height at zoom 100: a control grown to 64
            // pixels would give 94.
            EXPECT_EQ(30 + grown, r.Y2);
        } else {
            EXPECT_EQ(60, r.Y2);
        }
    }
}

TEST_F(VectTextEditTest, AnObjectThatIsNotEditableShowsNoEditor) {
    for (const auto kind : {imaging::vokText, imaging::vokMemo}) {
        const int32_t hobj = AddObject(kind, "x", false);
        Record(hobj).TextEditable = false;
        fView->UnselectAll();
        fView->SelectObject(hobj);
        F2();
        EXPECT_FALSE(fView->IsEditingText());
        EXPECT_EQ(-1, fView->EditedHandle());
        // Either no editor was ever created or it exists but is hidden; both count as not shown.
        EXPECT_TRUE(!Edit() || Edit()->isHidden());
        EXPECT_TRUE(!Memo() || Memo()->isHidden());
    }
    EXPECT_EQ(0, fActivated);
}

TEST_F(VectTextEditTest, ViewChangesEndOrFollowTheEdit) {
    const int32_t hobj = AddObject(imaging::vokText, "abc", false);
    F2();
    fView->SetZoom(200); // the editor follows the object
    EXPECT_EQ(QRect(fView->BitmapToClientX(20), fView->BitmapToClientY(30), 200, 60),
              Edit()->geometry());
    // Changes the text without any key event, so the commit has to take it from the control.
    Edit()->setText("changed");
    fView->SetMouseInteract(imaging::IEMI(imaging::miZoom)); // ends the edit, committing
    EXPECT_FALSE(fView->IsEditingText());
    EXPECT_EQ("changed", Record(hobj).Text);
}

} // namespace
