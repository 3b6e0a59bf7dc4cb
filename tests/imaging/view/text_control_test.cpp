// The formatted text control, offscreen: its format records, typing and use counts, the
// format keys, line breaking measured with QFontMetrics, the clipboard's two formats and the
// memo block, and the mouse.
#include "imaging/view/ietextc.h"

#include "imaging/core/ielibrary.h"
#include "platform/gui/Bitmap.h"
#include "platform/gui/ChooseDialogs.h"
#include "platform/gui/Keys.h"

#include <QFontMetrics>
#include <QMimeData>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

using imaging::TIECharFormat;
using imaging::TIETextControl;

// The control is driven in two ways: Type and Key call its key methods directly and need no focus,
// while tests that send QTest events also cover the translation from Qt keys. Positions and widths
// can be read once something has laid the text out, which is what LayOut, a grab or CharAtPos is
// for.
class TextControlTest : public testing::Test {
protected:
    void SetUp() override {
        // Comes before the control is made and is paired with IEFinalize in TearDown.
        imaging::IEInitialize();
        fParent = std::make_unique<QWidget>();
        fParent->resize(400, 300);
        fControl = new TIETextControl(fParent.get());
        fControl->setGeometry(10, 10, 300, 200);
        fParent->show();
    }
    void TearDown() override {
        // The window owns the control as its Qt child and deletes it here, before the library is
        // shut down. fControl must not be used after this.
        fParent.reset();
        imaging::IEFinalize();
    }

    TIETextControl& Ctl() { return *fControl; }
    // Sends the text byte by byte, with a line feed going in as the Return key. It is meant for
    // plain ASCII; characters of several bytes go through InsertChar.
    void Type(const char* Text) {
        for (const char* p = Text; *p; ++p)
            if (*p == '\n')
                Key(platform::VK_RETURN);
            else
                Ctl().KeyPress(uint8_t(*p));
    }
    void Key(int32_t Code, imaging::TShiftState Shift = 0) { Ctl().KeyDown(Code, Shift); }
    // Looks a byte of the text up in two steps: the index list names the record, and the record
    // list holds it. Index counts bytes, not characters. The reference points into the control's
    // own list and is good until that list changes.
    const TIECharFormat& FormatOf(int32_t Index) {
        return Ctl().Formats()[size_t(Ctl().FormatIndices()[size_t(Index)])];
    }
    // Lays the text out into Width x Height on a scratch bitmap.
    void LayOut(int32_t Width, int32_t Height = 200) {
        // Ten pixels larger than the area each way, so the area lies wholly inside the bitmap.
        platform::TBitmap bitmap(Width + 10, Height + 10);
        imaging::TIECanvas canvas(bitmap.Canvas(), false);
        Ctl().LayOutAndDraw(canvas, 0, 0, Width, Height);
    }
    // Measured with the control's own font, so expected positions are worked out at run time and
    // do not depend on the fonts of the machine.
    int Advance(const char* Text) {
        return QFontMetrics(Ctl().Font.ToQFont()).horizontalAdvance(QString::fromUtf8(Text));
    }

    std::unique_ptr<QWidget> fParent;
    // Owned by fParent.
    TIETextControl* fControl = nullptr;
};

TEST_F(TextControlTest, FormatRecordBytesAndEquality) {
    TIECharFormat f = imaging::IEEmptyCharFormat();
    f.UseCount = 7;
    imaging::IESetCharFormatFace(f, "Sans");
    f.Height = -12;
    f.Style = 5;
    f.Color = 0x00112233;
    f.BackColor = 0x00445566;
    f.BrushStyle = 1;
    f.Alignment = 3;
    uint8_t bytes[280];
    // Filled with a value that is not expected anywhere in the record, so a byte the writer skips
    // is noticed.
    std::memset(bytes, 0xEE, sizeof bytes);
    imaging::IECharFormatToBytes(f, bytes);
    // The count 7 in four bytes, lowest first, then the length of the face name and its letters.
    const uint8_t head[] = {7, 0, 0, 0, 4, 'S', 'a', 'n', 's', 0};
    EXPECT_EQ(0, std::memcmp(bytes, head, sizeof head));
    // The name field runs from byte 4 to 259, a length byte and room for 255 more. What follows
    // the four letters, from byte 9 on, must be zero.
    for (int i = 9; i < 260; ++i)
        ASSERT_EQ(0, bytes[i]) << i;
    // Numbers are stored lowest byte first: -12 becomes F4 FF FF FF, and the colour 0x00112233
    // becomes 33 22 11 00. The style takes one byte and three of filling. The tail is 20 bytes,
    // which brings the record to 260 + 20 = 280.
    const uint8_t tail[] = {0xF4, 0xFF, 0xFF, 0xFF, 5,    0, 0, 0, 0x33, 0x22,
                            0x11, 0,    0x66, 0x55, 0x44, 0, 1, 3, 0,    0};
    EXPECT_EQ(0, std::memcmp(bytes + 260, tail, sizeof tail));
    const TIECharFormat back = imaging::IECharFormatFromBytes(bytes);
    // The whole structure is compared, so the unused bytes must also survive the round trip.
    EXPECT_EQ(0, std::memcmp(&back, &f, sizeof f));

    TIECharFormat other = f;
    // The use count is bookkeeping and does not make two formats differ, whereas a byte of Unset2,
    // set below, does.
    other.UseCount = 1;
    EXPECT_TRUE(imaging::IECharFormatsEqual(f, other));
    other.Unset2[1] = 1;
    EXPECT_FALSE(imaging::IECharFormatsEqual(f, other));

    // A face longer than 255 bytes is cut before a split character.
    std::string longFace(254, 'a');
    longFace += "\xC3\xA9";
    imaging::IESetCharFormatFace(f, longFace);
    EXPECT_EQ(254, f.Face[0]);
    EXPECT_EQ(0, f.Face[255]);
}

TEST_F(TextControlTest, TypingUsesOneFormatAndDeletingEmptiesIt) {
    Type("abc");
    ASSERT_EQ("abc", Ctl().Text());
    ASSERT_EQ(1u, Ctl().Formats().size());
    EXPECT_EQ(3, Ctl().Formats()[0].UseCount);
    for (int i = 0; i < 3; ++i)
        Key(platform::VK_BACK);
    EXPECT_EQ("", Ctl().Text());
    // The record stays in the list with a count of 0 after its last character has gone.
    // DropUnusedFormats is what removes it.
    ASSERT_EQ(1u, Ctl().Formats().size());
    EXPECT_EQ(0, Ctl().Formats()[0].UseCount);
    Ctl().DropUnusedFormats();
    EXPECT_TRUE(Ctl().Formats().empty());
    Key(platform::VK_BACK); // nothing left: no change, no crash
    EXPECT_EQ(0, Ctl().CaretIndex());
}

TEST_F(TextControlTest, MultiByteCharactersMoveAndDeleteWhole) {
    Ctl().InsertChar(0xE9);   // é
    Ctl().InsertChar(0x20AC); // €
    ASSERT_EQ("\xC3\xA9\xE2\x82\xAC", Ctl().Text());
    // Use counts go by bytes: two for the first character and three for the second.
    EXPECT_EQ(5, Ctl().Formats()[0].UseCount);
    Key(platform::VK_LEFT);
    EXPECT_EQ(2, Ctl().CaretIndex());
    // The second character takes bytes 2 to 4, so 4 is not a place for the caret and it moves back
    // to 2. In the same way 1 lies inside the first character and becomes 0.
    Ctl().SetCaretIndex(4); // inside the euro sign: its start
    EXPECT_EQ(2, Ctl().CaretIndex());
    Ctl().SetCaretIndex(1);
    EXPECT_EQ(0, Ctl().CaretIndex());
    Ctl().SetCaretIndex(2);
    Key(platform::VK_BACK);
    EXPECT_EQ("\xE2\x82\xAC", Ctl().Text());
    // The backspace took both bytes of the first character, and the count went from 5 to 3.
    EXPECT_EQ(3, Ctl().Formats()[0].UseCount);
    // A stray byte is one Windows-1252 character.
    EXPECT_EQ(0x20ACu, imaging::IETextCharCode("\x80", 0));
    // 0xC3 announces a two-byte character, but 'x' cannot be its second byte, so the first stands
    // alone.
    EXPECT_EQ(1, imaging::IETextCharLength("\xC3x", 0));
}

TEST_F(TextControlTest, ShiftF1AndF2ResizeSelectedFontsAndTheTypingFormat) {
    struct Case {
        int32_t Height;
        int32_t Key;
        int32_t Expected;
    };
    // F1 makes the font smaller and F2 larger by size, whatever the sign: -12 goes to -11 and -1
    // to -2. The size stops at 1 on both sides of zero, so the sign is not lost. A height of 0
    // becomes 1 with either key.
    const Case cases[] = {{1, platform::VK_F1, 1},    {-1, platform::VK_F1, 1},
                          {-1, platform::VK_F2, -2},  {0, platform::VK_F1, 1},
                          {0, platform::VK_F2, 1},    {12, platform::VK_F2, 13},
                          {-12, platform::VK_F1, -11}};
    for (const Case& c : cases) {
        Ctl().Font.Height = c.Height;
        Ctl().LendBuffers("ab", {}, {});
        // With no formats lent, Reset builds one record from the control's font. This is how the
        // height set just above reaches the text, so the font has to be set first.
        Ctl().Reset();
        Ctl().SetSelection(0, 2);
        QTest::keyClick(&Ctl(), c.Key == platform::VK_F1 ? Qt::Key_F1 : Qt::Key_F2,
                        Qt::ShiftModifier);
        EXPECT_EQ(c.Expected, FormatOf(0).Height) << c.Height << " key " << c.Key;
        EXPECT_EQ(c.Expected, FormatOf(1).Height);
        EXPECT_EQ(c.Expected, Ctl().CurrentFormat.Height);
    }
}

TEST_F(TextControlTest, AlignmentKeysSetTheCaretParagraph) {
    const struct {
        Qt::Key Key;
        uint8_t Align;
    } cases[] = {{Qt::Key_L, 0}, {Qt::Key_E, 2}, {Qt::Key_R, 1}, {Qt::Key_J, 3}};
    for (const auto& c : cases) {
        // The bytes are a 0, b 1, line feed 2, c 3, d 4, line feed 5, e 6 and f 7. The paragraph
        // of the caret is 3 to 5, because a line feed belongs to the paragraph it closes.
        Ctl().LendBuffers("ab\ncd\nef", {}, {});
        Ctl().Reset();
        Ctl().SetCaretIndex(4); // inside "cd"
        // Right alignment first, so that the case for the L key, whose result is 0, has something
        // to change.
        QTest::keyClick(&Ctl(), Qt::Key_R, Qt::ControlModifier);
        QTest::keyClick(&Ctl(), c.Key, Qt::ControlModifier);
        EXPECT_EQ(0, FormatOf(2).Alignment); // the line feed before the paragraph
        for (int i = 3; i <= 5; ++i)         // "cd" and its closing line feed
            EXPECT_EQ(c.Align, FormatOf(i).Alignment) << i;
        EXPECT_EQ(0, FormatOf(6).Alignment);
        EXPECT_EQ(c.Align, Ctl().CurrentFormat.Alignment);
    }
}

TEST_F(TextControlTest, StyleKeysFollowTheFirstSelectedCharacter) {
    Ctl().CurrentFormat.Style = 1; // bold
    Type("a");
    Ctl().CurrentFormat.Style = 0;
    Type("b");
    Ctl().SetSelection(0, 2);
    QTest::keyClick(&Ctl(), Qt::Key_B, Qt::ControlModifier);
    // The first selected character is bold, so the key turns bold off for the whole selection,
    // although the second was not bold. With italic the first has none, and the key turns it on
    // for both.
    EXPECT_EQ(0, FormatOf(0).Style);
    EXPECT_EQ(0, FormatOf(1).Style);
    QTest::keyClick(&Ctl(), Qt::Key_I, Qt::ControlModifier);
    EXPECT_EQ(2, FormatOf(0).Style);
    EXPECT_EQ(2, FormatOf(1).Style);
    // With a selection the style keys leave the typing format alone, unlike Shift+F1 and Shift+F2.
    EXPECT_EQ(0, Ctl().CurrentFormat.Style);
    Ctl().SetCaretIndex(2); // no selection: only the typing format changes
    QTest::keyClick(&Ctl(), Qt::Key_U, Qt::ControlModifier);
    EXPECT_EQ(4, Ctl().CurrentFormat.Style);
    EXPECT_EQ(2, FormatOf(1).Style);
}

TEST_F(TextControlTest, FontAndColourDialogsOnlyWithManyFormats) {
    int fontRuns = 0, colorRuns = 0;
    // The runners take the place of real dialogs, which would wait for a user. They are shared by
    // the whole program and count into local variables here, so the old ones have to be put back
    // before the test ends.
    auto oldFont = platform::SetFontDialogRunner([&](platform::TFont& f) {
        ++fontRuns;
        f.Name = "Serif";
        f.Height = -20;
        return true;
    });
    auto oldColor = platform::SetColorDialogRunner([&](platform::TColor& c) {
        ++colorRuns;
        c = 0x0000FF;
        return true;
    });
    Type("ab");
    Ctl().SetSelection(0, 1);
    // With a single format for the whole text neither key may open its dialog.
    Ctl().SetSingleFormat(true);
    QTest::keyClick(&Ctl(), Qt::Key_F, Qt::ControlModifier);
    QTest::keyClick(&Ctl(), Qt::Key_G, Qt::ControlModifier);
    EXPECT_EQ(0, fontRuns + colorRuns);
    Ctl().SetSingleFormat(false);
    QTest::keyClick(&Ctl(), Qt::Key_F, Qt::ControlModifier);
    QTest::keyClick(&Ctl(), Qt::Key_G, Qt::ControlModifier);
    EXPECT_EQ(1, fontRuns);
    EXPECT_EQ(1, colorRuns);
    EXPECT_EQ("Serif", imaging::IECharFormatFace(FormatOf(0)));
    EXPECT_EQ(-20, FormatOf(0).Height);
    // The colour dialog sets the background colour, not the colour of the letters.
    EXPECT_EQ(0x0000FFu, FormatOf(0).BackColor);
    // The second character was outside the selection and keeps its font.
    EXPECT_NE(-20, FormatOf(1).Height);
    EXPECT_EQ(-20, Ctl().CurrentFormat.Height);
    platform::SetFontDialogRunner(oldFont);
    platform::SetColorDialogRunner(oldColor);
}

TEST_F(TextControlTest, LinesBreakAfterTheLastBlankElseBeforeTheOverflow) {
    // The area is the width less 2; a line ends when the next character's right end + 2
    // would reach it.
    const int wide = Advance("aaa bbb ") + Advance("c") + 2 + 2; // "c" would reach the area
    Ctl().LendBuffers("aaa bbb ccc", {}, {});
    Ctl().Reset();
    LayOut(wide);
    // The right end of "c" plus 2 comes to exactly the area, and reaching it is enough to break.
    // The line ends after the blank at index 7, so "ccc" moves down whole from index 8.
    EXPECT_EQ(Ctl().CharPos(0).Y, Ctl().CharPos(7).Y);
    EXPECT_GT(Ctl().CharPos(8).Y, Ctl().CharPos(7).Y);
    EXPECT_EQ(1, Ctl().CharPos(8).X);

    Ctl().LendBuffers("abcdefgh", {}, {});
    Ctl().Reset();
    // The area is this width less 2, so the right end of "e" plus 2 just reaches it. With no blank
    // to go back to, the break falls directly before "e".
    LayOut(Advance("abcd") + Advance("e") + 4);
    EXPECT_EQ(Ctl().CharPos(0).Y, Ctl().CharPos(3).Y);
    EXPECT_EQ(1, Ctl().CharPos(4).X); // no blank: "e" starts the next line
    EXPECT_GT(Ctl().CharPos(4).Y, Ctl().CharPos(3).Y);

    // An area narrower than any character: one character a line, and the layout ends.
    LayOut(3, 2000);
    // Each line takes at least one character even when none fits; without that rule the layout
    // could not advance.
    for (int i = 1; i < 8; ++i) {
        EXPECT_EQ(1, Ctl().CharPos(i).X);
        EXPECT_GT(Ctl().CharPos(i).Y, Ctl().CharPos(i - 1).Y);
    }
    // Codes below 31 measure as blanks.
    Ctl().LendBuffers("a\tb", {}, {});
    Ctl().Reset();
    LayOut(300);
    EXPECT_EQ(Advance(" "), Ctl().CharWidth(1));
    // The tab takes up the width of one blank and does not jump to a tab stop.
    EXPECT_EQ(Ctl().CharPos(0).X + Advance("a") + Advance(" "), Ctl().CharPos(2).X);
}

TEST_F(TextControlTest, AlignmentOffsetsAndJustification) {
    const int width = 200, area = width - 2;
    Ctl().LendBuffers("ab\nc", {}, {});
    Ctl().Reset();
    Ctl().SetCaretIndex(0);
    Ctl().SetParagraphAlign(imaging::ietaRight);
    LayOut(width);
    // The text ends one pixel short of the area. If "ab" were 20 wide, its left would be 1 + 198 -
    // 20 - 1 = 178.
    EXPECT_EQ(1 + area - Advance("ab") - 1, Ctl().CharPos(0).X);
    Ctl().SetParagraphAlign(imaging::ietaCenter);
    LayOut(width);
    // Half of the room left over, in whole pixels: for a text 20 wide, (198 - 20 - 1) / 2 = 88, so
    // x is 89.
    EXPECT_EQ(1 + (area - Advance("ab") - 1) / 2, Ctl().CharPos(0).X);
    EXPECT_EQ(1, Ctl().CharPos(3).X); // the next paragraph stays left

    // Justified: every line but the paragraph's last fills the area.
    const int wide = Advance("aa bb ") + Advance("c") + 4;
    Ctl().LendBuffers("aa bb cc", {}, {});
    Ctl().Reset();
    Ctl().SetParagraphAlign(imaging::ietaJustify);
    LayOut(wide);
    const int areaWide = wide - 2;
    const int rightEnd = Advance("aa bb"); // the line's blank is not counted
    // Justifying scales the positions on the line by one factor, the area over the text's right
    // end plus 1, without the blank the line was broken at.
    const double stretch = double(areaWide) / (rightEnd + 1);
    EXPECT_EQ(1 + int(std::lround(Advance("aa ") * stretch)), Ctl().CharPos(3).X);
    EXPECT_EQ(1, Ctl().CharPos(6).X);
    EXPECT_EQ(1 + Advance("c"), Ctl().CharPos(7).X); // the last line is not stretched
}

TEST_F(TextControlTest, ZoomScalesPositionsAndAutoHeightGrowsTheControl) {
    Ctl().LendBuffers("ab\ncd", {}, {});
    Ctl().Reset();
    Ctl().Zoom = 2.0;
    LayOut(100);
    // The left margin of one pixel is scaled along with the text.
    EXPECT_EQ(2, Ctl().CharPos(0).X);
    EXPECT_EQ(2 * (1 + Advance("a")), Ctl().CharPos(1).X);
    const QFontMetrics metrics(Ctl().Font.ToQFont());
    const int line = metrics.ascent() + metrics.descent();
    // Index 3 is "c", the first character of the second line. Its top is the margin plus one line
    // height, doubled by the zoom.
    EXPECT_EQ(2 * (1 + line), Ctl().CharPos(3).Y);

    // Five lines in a control two lines high: it grows to hold them all and the caret's.
    Ctl().Zoom = 1.0;
    Ctl().AutoHeight = true;
    Ctl().LendBuffers("a\nb\nc\nd\ne", {}, {});
    Ctl().Reset();
    Ctl().resize(100, 2 * line);
    // The height is adjusted when the control is drawn, so grab comes before the check. The same
    // picture serves for the background test below.
    const QImage shown = Ctl().grab().toImage();
    EXPECT_EQ(5 * line + 2, Ctl().height());
    // Nothing given to show through a clear frame brush: the window colour.
    const platform::TColor window = platform::ColorToRGB(platform::clWindow);
    // The colour holds red in its lowest byte, then green and blue. The pixel (90, 1) is far to
    // the right of the single letter on the first line.
    EXPECT_EQ(QColor(int(window & 0xFF), int(window >> 8 & 0xFF), int(window >> 16 & 0xFF)),
              shown.pixelColor(90, 1));
    Ctl().SetCaretIndex(Ctl().TextLength());
    Ctl().InsertChar('\n');
    Ctl().grab();
    // The line feed at the end opens an empty sixth line for the caret, and that line counts
    // towards the height.
    EXPECT_EQ(6 * line + 2, Ctl().height());
}

TEST_F(TextControlTest, FixedLineHeightKeepsTheTextInsideItsLine) {
    Ctl().TextBrush = {platform::clWhite, platform::bsSolid};
    Ctl().Font.Color = platform::clBlack;
    Ctl().FixedLineHeight = 30;
    Ctl().LendBuffers("MM\nMM", {}, {});
    Ctl().Reset();
    platform::TBitmap bitmap(60, 80);
    bitmap.Canvas().Brush().Color = platform::clWhite;
    bitmap.Canvas().FillRect({0, 0, 60, 80});
    imaging::TIECanvas canvas(bitmap.Canvas(), false);
    Ctl().LayOutAndDraw(canvas, 0, 0, 60, 80);
    // The first line covers rows 1 to 30, so the second begins at 1 + 30 = 31 and ends at row 60.
    EXPECT_EQ(31, Ctl().CharPos(3).Y);
    // The start values lie outside the bitmap. If nothing were drawn, inkBottom would stay at -1
    // and the last check would fail.
    int inkTop = 80, inkBottom = -1;
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 60; ++x)
            if (bitmap.Canvas().Pixel(x, y) != platform::clWhite) {
                inkTop = std::min(inkTop, y);
                inkBottom = std::max(inkBottom, y);
            }
    EXPECT_GE(inkTop, 1);     // nothing above the first line
    EXPECT_LT(inkBottom, 61); // nothing below the second
    EXPECT_GT(inkBottom, 31); // the second line is drawn in its own place
}

TEST_F(TextControlTest, AbsurdFontHeightsAreBounded) {
    TIECharFormat huge = imaging::IEEmptyCharFormat();
    huge.Height = -9000000;
    Ctl().LendBuffers("ab", {0, 0}, {huge});
    Ctl().Reset();
    LayOut(100);
    EXPECT_GT(Ctl().CharWidth(0), 0);
    // Passed on as it stands, the height of nine million would give far wider characters, so this
    // shows that it was limited.
    EXPECT_LT(Ctl().CharWidth(0), 10000);
}

TEST_F(TextControlTest, SelectionIsDrawnInComplementedColours) {
    Ctl().TextBrush = {platform::clWhite, platform::bsSolid};
    Ctl().Font.Color = platform::clBlack;
    Ctl().LendBuffers("MM", {}, {});
    Ctl().Reset();
    Ctl().SetSelection(0, 1);
    platform::TBitmap bitmap(100, 40);
    // Green is neither the text brush nor the font colour, so the last check can tell where the
    // control has painted nothing.
    bitmap.Canvas().Brush().Color = platform::RGB(0, 255, 0);
    bitmap.Canvas().FillRect({0, 0, 100, 40});
    imaging::TIECanvas canvas(bitmap.Canvas(), false);
    Ctl().LayOutAndDraw(canvas, 0, 0, 100, 40);
    const int y = Ctl().CharPos(0).Y + 1;
    // Column 1 of each cell: background on the first text row (no glyph there).
    EXPECT_EQ(platform::clBlack, bitmap.Canvas().Pixel(Ctl().CharPos(0).X, y));
    // The second character is not selected and keeps the white of the text brush, while the
    // selected cell before it has turned black.
    EXPECT_EQ(platform::clWhite, bitmap.Canvas().Pixel(Ctl().CharPos(1).X, y));
    EXPECT_EQ(platform::RGB(0, 255, 0), bitmap.Canvas().Pixel(90, 38));
}

TEST_F(TextControlTest, ClipboardCarriesPlainTextAndTheMemoBlock) {
    Type("a\nb");
    Ctl().SetSelection(0, 3);
    QMimeData data;
    Ctl().SaveSelectionTo(data);
    // The plain text has its line feed turned into a carriage return and line feed, whereas the
    // memo block below keeps the single line feed.
    EXPECT_EQ(QStringLiteral("a\r\nb"), data.text());
    const QByteArray block = data.data(QStringLiteral("ZAZODED TEXTMEMO"));
    // The text and its closing zero byte take 4 bytes, followed by one record of 280 bytes for
    // each byte of text: 844 in all.
    ASSERT_EQ(4 + 3 * 280, block.size());
    EXPECT_EQ(QByteArray("a\nb\0", 4), block.left(4));
    uint8_t record[280];
    for (int i = 0; i < 3; ++i) {
        imaging::IECharFormatToBytes(FormatOf(i), record);
        EXPECT_EQ(0, std::memcmp(record, block.constData() + 4 + i * 280, 280)) << i;
    }
    // record still holds the last one read. The use count is written out too, and it is 3 because
    // all three bytes share one format.
    EXPECT_EQ(3, imaging::IECharFormatFromBytes(record).UseCount);

    // Through the system clipboard; a paste prefers the memo format over plain text.
    Ctl().CopyToClipboard();
    TIECharFormat bold = FormatOf(0);
    bold.Style = 1;
    QMimeData both;
    both.setText(QStringLiteral("zzz"));
    QByteArray memo("xy\0", 3);
    memo.append(QByteArray(2 * 280, '\0'));
    imaging::IECharFormatToBytes(bold, reinterpret_cast<uint8_t*>(memo.data()) + 3);
    // The second record follows the three text bytes and the first record: 3 + 280 = 283.
    imaging::IECharFormatToBytes(bold, reinterpret_cast<uint8_t*>(memo.data()) + 283);
    both.setData(QStringLiteral("ZAZODED TEXTMEMO"), memo);
    Ctl().SetCaretIndex(3);
    Ctl().PasteFrom(both);
    // "xy" came from the memo block. Had the plain text been preferred, "zzz" would be here.
    EXPECT_EQ("a\nbxy", Ctl().Text());
    EXPECT_EQ(1, FormatOf(3).Style);
    EXPECT_EQ(1, FormatOf(4).Style);

    QTest::keyClick(&Ctl(), Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(&Ctl(), Qt::Key_V, Qt::ControlModifier); // the copy of "a\nb"
    EXPECT_EQ("a\nba\nbxy", Ctl().Text());
}

TEST_F(TextControlTest, ShortMemoBlockTakesWholeRecordsOnly) {
    TIECharFormat red = imaging::IEEmptyCharFormat();
    red.Color = 0xFF;
    red.Height = -11;
    QByteArray memo("abc\0", 4);
    // Of these 380 bytes the first 280 make a full record. The other 100 are not enough for a
    // second one and are dropped.
    memo.append(QByteArray(280 + 100, '\0')); // one record and part of another
    imaging::IECharFormatToBytes(red, reinterpret_cast<uint8_t*>(memo.data()) + 4);
    const imaging::TIETextMemoBlock block = imaging::IEParseTextMemoBlock(
        reinterpret_cast<const uint8_t*>(memo.constData()), size_t(memo.size()));
    EXPECT_EQ("abc", block.Text);
    ASSERT_EQ(1u, block.Formats.size());

    // Copied before the paste, to compare with the characters that arrive without a record of
    // their own.
    const TIECharFormat typing = Ctl().CurrentFormat;
    QMimeData data;
    data.setData(QStringLiteral("ZAZODED TEXTMEMO"), memo);
    Ctl().PasteFrom(data);
    EXPECT_EQ("abc", Ctl().Text());
    EXPECT_EQ(0xFFu, FormatOf(0).Color);
    EXPECT_TRUE(imaging::IECharFormatsEqual(typing, FormatOf(1)));
    EXPECT_TRUE(imaging::IECharFormatsEqual(typing, FormatOf(2)));

    // Without a zero byte everything is text and there are no records.
    const uint8_t bare[] = {'x', 'y'};
    const imaging::TIETextMemoBlock plain = imaging::IEParseTextMemoBlock(bare, 2);
    EXPECT_EQ("xy", plain.Text);
    EXPECT_TRUE(plain.Formats.empty());
}

TEST_F(TextControlTest, ResetRepairsLentIndicesAndCounts) {
    TIECharFormat a = imaging::IEEmptyCharFormat(), b = a;
    a.Height = -10;
    b.Height = -20;
    a.UseCount = 99;
    // With two records the valid indices are 0 and 1, so 7 and -3 are both replaced by 0. The
    // first record is then used twice and the second once, and the lent count of 99 is thrown
    // away.
    Ctl().LendBuffers("xyz", {1, 7, -3}, {a, b});
    Ctl().Reset();
    EXPECT_EQ((std::vector<int32_t>{1, 0, 0}), Ctl().FormatIndices());
    EXPECT_EQ(2, Ctl().Formats()[0].UseCount);
    EXPECT_EQ(1, Ctl().Formats()[1].UseCount);

    // No list: one record of the control's font for the whole text; none for empty text.
    Ctl().Font.Height = -17;
    Ctl().LendBuffers("hello", {}, {});
    Ctl().Reset();
    ASSERT_EQ(1u, Ctl().Formats().size());
    EXPECT_EQ(5, Ctl().Formats()[0].UseCount);
    EXPECT_EQ(-17, Ctl().Formats()[0].Height);
    std::string text;
    std::vector<int32_t> indices;
    std::vector<TIECharFormat> formats;
    // Hands the text and both lists back to the caller, after which the control has no formats
    // left.
    Ctl().TakeBuffers(text, indices, formats);
    EXPECT_EQ("hello", text);
    EXPECT_EQ(5u, indices.size());
    EXPECT_TRUE(Ctl().Formats().empty());
}

TEST_F(TextControlTest, KeysMoveTheCaretAndShiftExtendsTheSelection) {
    Type("one two  three");
    Key(platform::VK_LEFT, imaging::ssCtrl);
    // "three" starts at byte 9 of 14. The next step left, with Shift, goes to the start of "two"
    // at 4 and selects from there to 9.
    EXPECT_EQ(9, Ctl().CaretIndex());
    Key(platform::VK_LEFT, imaging::ssCtrl | imaging::ssShift);
    EXPECT_EQ(4, Ctl().CaretIndex());
    EXPECT_EQ(4, Ctl().SelStart());
    EXPECT_EQ(9, Ctl().SelEnd());
    Key(platform::VK_RIGHT, imaging::ssCtrl);
    // Going right stops at the end of "two", not at the start of the next word. Without Shift the
    // selection is dropped.
    EXPECT_EQ(7, Ctl().CaretIndex());
    EXPECT_FALSE(Ctl().HasSelection());
    Key(platform::VK_HOME);
    EXPECT_EQ(0, Ctl().CaretIndex());
    Key(platform::VK_END, imaging::ssShift);
    EXPECT_EQ(14, Ctl().SelEnd());
    Type("X"); // typing replaces the selection
    EXPECT_EQ("X", Ctl().Text());
    Type("\nlonger line");
    Key(platform::VK_UP);
    EXPECT_EQ(1, Ctl().CaretIndex()); // the nearest place on the short line above
    Key(platform::VK_INSERT);
    Key(platform::VK_HOME);
    Type("Y");
    // Insert switched to overwriting and Home went to the start of the first line, so "Y" takes
    // the place of "X".
    EXPECT_EQ("Y\nlonger line", Ctl().Text()); // overwrite mode
    QTest::keyClick(&Ctl(), Qt::Key_Tab);      // neither typed nor a focus move
    EXPECT_EQ("Y\nlonger line", Ctl().Text());
    // Bytes 2 to 8 are "longer " with its blank. The Return puts one line feed in their place,
    // which leaves the caret at 3.
    Ctl().SetSelection(2, 9);
    Key(platform::VK_RETURN); // replaces the selection, as typing does
    EXPECT_EQ("Y\n\nline", Ctl().Text());
    EXPECT_EQ(3, Ctl().CaretIndex());
    EXPECT_FALSE(Ctl().HasSelection());
}

TEST_F(TextControlTest, MouseSelectsAndDoubleClickTakesTheWord) {
    Type("hello world  next");
    // The positions read below come from the layout, so one must exist first.
    Ctl().CharAtPos(0, 0); // lays the text out
    int moved = 0;
    Ctl().OnCursorMoved = [&](TIETextControl*) { ++moved; };
    const int y = Ctl().CharPos(0).Y + 2;
    // One pixel into the "r" of "world", which covers bytes 6 to 10. The double click has to
    // select 6 to 11, leaving out the blank, with the caret at its end.
    const int inWorld = Ctl().CharPos(8).X + 1;
    QTest::mouseDClick(&Ctl(), Qt::LeftButton, {}, QPoint(inWorld, y));
    EXPECT_EQ(6, Ctl().SelStart());
    EXPECT_EQ(11, Ctl().SelEnd());
    EXPECT_EQ(11, Ctl().CaretIndex());
    // A double click consists of several mouse events, so the exact number of calls is left open.
    EXPECT_GE(moved, 1);

    QTest::mousePress(&Ctl(), Qt::LeftButton, {}, QPoint(Ctl().CharPos(2).X, y));
    EXPECT_EQ(2, Ctl().CaretIndex());
    EXPECT_FALSE(Ctl().HasSelection());
    // Shift keeps the place of the press before it, 2, as the fixed end and carries the selection
    // on to 13.
    QTest::mousePress(&Ctl(), Qt::LeftButton, Qt::ShiftModifier,
                      QPoint(Ctl().CharPos(13).X + 1, y));
    EXPECT_EQ(2, Ctl().SelStart());
    EXPECT_EQ(13, Ctl().SelEnd());
    // The button goes up again: the application's button state outlives this control, and a
    // held button puts later views into quick drawing.
    QTest::mouseRelease(&Ctl(), Qt::LeftButton, Qt::ShiftModifier,
                        QPoint(Ctl().CharPos(13).X + 1, y));
}

} // namespace
