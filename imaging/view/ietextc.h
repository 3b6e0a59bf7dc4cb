#pragma once

#include "imaging/core/iegdiplus.h"
#include "imaging/view/zazodedview.h"
#include "platform/gui/Canvas.h"
#include "platform/gui/Font.h"

#include <QWidget>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QFont;
class QMimeData;

namespace platform {
class TBitmap;
class TTimer;
} // namespace platform

// The formatted text control: multi-line text in which every character carries its own format
// (font, size, style, colours, paragraph alignment). It wraps lines at blanks inside margins
// given in percent of its size, aligns paragraphs, keeps a caret and a selection, takes the
// keyboard, the mouse and the clipboard, and draws itself or, through LayOutAndDraw, onto any
// canvas (the vector layer draws memo objects that way).
//
// Text is UTF-8: a character is a code point; a byte that starts no valid sequence is the
// Windows-1252 character of that byte. The per-character arrays (format indices, the layout
// cache) and the clipboard's format records run per byte, each byte of a sequence repeating
// its character's entry; use counts therefore count bytes. Indices into the text (caret,
// selection) always lie on character boundaries. GUI thread only.
namespace imaging {

// Paragraph alignments of TIECharFormat::Alignment and TextAlign.
constexpr uint8_t ietaLeft = 0, ietaRight = 1, ietaCenter = 2, ietaJustify = 3;

// One character format, 280 bytes as memos, object streams and the clipboard store it (written
// through IECharFormatToBytes, little-endian). Built records hold 0 in every byte that is not
// set (the unused tail of the face name included).
struct TIECharFormat {
    int32_t UseCount;   // the number of text bytes that use this record
    uint8_t Face[256];  // font face: length byte, then up to 255 bytes of UTF-8
    int32_t Height;     // font height; negative is the character height in pixels
    uint8_t Style;      // bit 0 bold, 1 italic, 2 underline, 3 strike-out
    uint8_t Unset1[3];  //
    uint32_t Color;     // font colour (TColor)
    uint32_t BackColor; // background colour (TColor)
    uint8_t BrushStyle; // background brush style (platform::TBrushStyle)
    uint8_t Alignment;  // ietaLeft .. ietaJustify
    uint8_t Unset2[2];  //
};
static_assert(sizeof(TIECharFormat) == 280, "TIECharFormat is stored as 280 bytes");
constexpr size_t kIECharFormatSize = sizeof(TIECharFormat);

// An all-zero record.
TIECharFormat IEEmptyCharFormat();
// Equal over bytes 4 to 279 (everything but the use count).
bool IECharFormatsEqual(const TIECharFormat& A, const TIECharFormat& B);
// The face name, and setting it: cut to 255 bytes on a character boundary, the rest zeroed.
std::string IECharFormatFace(const TIECharFormat& Format);
void IESetCharFormatFace(TIECharFormat& Format, std::string_view Name);
// The platform font of a record (face, height, style, colour).
platform::TFont IECharFormatFont(const TIECharFormat& Format);
// The record's 280 bytes, little-endian, and back (Out/In hold at least 280 bytes).
void IECharFormatToBytes(const TIECharFormat& Format, uint8_t* Out);
TIECharFormat IECharFormatFromBytes(const uint8_t* In);

// The clipboard format "ZAZODED TEXTMEMO": the text's bytes, a zero byte, then one 280-byte
// record per text byte. Its number is registered by IETextControlUnitInit (0 before).
constexpr const char* kIETextMemoFormatName = "ZAZODED TEXTMEMO";
inline uint32_t IETextMemoClipboardFormat = 0;

// A memo block taken apart: the text up to the first zero byte (all of it when there is
// none) and the whole records that follow it, at most one per text byte; text bytes past the
// last record have none.
struct TIETextMemoBlock {
    std::string Text;
    std::vector<TIECharFormat> Formats;
};
TIETextMemoBlock IEParseTextMemoBlock(const uint8_t* Data, size_t Size);

// Start-up slot: registers "ZAZODED TEXTMEMO". The stop procedure does nothing.
void IETextControlUnitInit();
void IETextControlUnitFinal();

// The number of bytes of the character starting at Index of Text (1 to 4; 1 at the end).
int32_t IETextCharLength(std::string_view Text, int32_t Index);
// The code point of the character starting at Index (a stray byte's Windows-1252 character).
uint32_t IETextCharCode(std::string_view Text, int32_t Index);

class TIETextControl : public QWidget {
    Q_OBJECT

public:
    explicit TIETextControl(QWidget* Parent = nullptr);
    ~TIETextControl() override;

    // ---- the buffers ----

    // Lends the control a text with its per-byte format indices and its format list (a memo
    // object's); the control owns them until TakeBuffers. Run Reset afterwards.
    void LendBuffers(std::string Text, std::vector<int32_t> Indices,
                     std::vector<TIECharFormat> Formats);
    // Hands the buffers back; the control is left with empty ones (Reset runs).
    void TakeBuffers(std::string& Text, std::vector<int32_t>& Indices,
                     std::vector<TIECharFormat>& Formats);
    const std::string& Text() const { return fText; }
    int32_t TextLength() const { return int32_t(fText.size()); }
    const std::vector<int32_t>& FormatIndices() const { return fIndices; }
    const std::vector<TIECharFormat>& Formats() const { return fFormats; }

    // Caret and selection at 0; the index array filled to the length with 0 (indices outside
    // the list become 0); without a format list, one record built from the control's font,
    // text background and TextAlign for all of a non-empty text; use counts recounted from
    // the indices; the layout stale; the current format built like that record.
    void Reset();

    // ---- caret, selection, current format ----

    int32_t CaretIndex() const { return fCaret; }
    // Moves the caret (clamped, onto a character boundary) and clears the selection.
    void SetCaretIndex(int32_t Index);
    int32_t SelStart() const { return fSelStart; }
    int32_t SelEnd() const { return fSelEnd; }
    bool HasSelection() const { return fSelStart < fSelEnd; }
    // Selects [Start, End) in either order (clamped); the caret goes to End.
    void SetSelection(int32_t Start, int32_t End);
    bool InsertMode() const { return fInsertMode; }
    // The typing format: what the next typed character takes.
    TIECharFormat CurrentFormat = IEEmptyCharFormat();

    // ---- editing ----

    // Inserts the character (code point) at the caret with the current format.
    void InsertChar(uint32_t Ch);
    // Inserts UTF-8 text at the caret, each character with the current format.
    void InsertText(std::string_view Text);
    // Gives text byte Index the format: an equal record of the list or an appended copy with
    // use count 0; the record's use count goes up by one.
    void UseFormat(int32_t Index, const TIECharFormat& Format);
    // Deletes the character starting at Index (nothing at or past the end); answers Index.
    int32_t DeleteChar(int32_t Index);
    void DeleteSelection();
    // Copies the record of the character at Index clamped to the text; nothing on empty text.
    void FormatAt(int32_t Index, TIECharFormat& Format) const;
    // Removes records that no byte uses and renumbers the indices.
    void DropUnusedFormats();

    void SetParagraphAlign(uint8_t Align);
    // Face, height, style and colour of Font to the selection and the current format.
    void ApplyFont(const platform::TFont& Font);
    void SetBackColor(platform::TColor Color);
    // Bit 0 bold, 1 italic, 2 underline.
    void ToggleStyle(uint8_t Bit);
    void GrowFont();
    void ShrinkFont();
    void CopyToClipboard();
    void PasteFromClipboard();
    // Puts the selection on Data: plain text with CR LF line ends, and the memo block.
    void SaveSelectionTo(QMimeData& Data) const;
    // Inserts what Data holds, the memo block before plain text.
    void PasteFrom(const QMimeData& Data);

    // ---- look ----

    platform::TFont Font;
    platform::TBrush TextBrush; // text background of built formats and single-format mode
    platform::TPen FramePen{platform::clBlack, 1, platform::psClear, platform::pmCopy};
    platform::TBrush FrameBrush{platform::clWhite, platform::bsClear};
    uint8_t TextAlign = ietaLeft;
    bool SingleFormat() const { return fSingleFormat; }
    void SetSingleFormat(bool Value);
    bool AutoHeight = false;
    int32_t LineSpacing = 0;
    int32_t FixedLineHeight = 0; // 0: each line as high as its fonts
    double MarginLeft = 0, MarginTop = 0, MarginRight = 0, MarginBottom = 0; // percent
    double Zoom = 1.0;
    // On: the colours the canvas holds are used instead of the formats' (the alpha pass of
    // memo drawing).
    bool AlphaPass = false;
    // The picture under the control (a view's back buffer, positioned at the parent's
    // origin), shown through a frame brush that is not solid. Not owned; nullptr for none.
    platform::TBitmap* SeeThrough = nullptr;

    // ---- drawing ----

    // Lays out and draws the text into Width x Height (unzoomed) at (Left, Top) of Canvas;
    // Zoom scales the drawing. The layout cache holds Canvas positions afterwards.
    void LayOutAndDraw(TIECanvas& Canvas, int32_t Left, int32_t Top, int32_t Width, int32_t Height);
    // Marks the whole layout stale and repaints.
    void Update();

    // The layout cache of text byte Index (0 .. length): its position (-1 while not laid
    // out), its width and its line's height.
    platform::TPoint CharPos(int32_t Index) const;
    int32_t CharWidth(int32_t Index) const;
    // The caret's position and height in client pixels, as last laid out.
    platform::TPoint CaretPos() const { return fCaretPos; }
    int32_t CaretHeight() const { return fCaretHeight; }

    // ---- input, as the system's handlers ----

    // Key is a system key code (platform/gui/Keys.h); a handler that takes the key sets it 0.
    void KeyDown(int32_t& Key, TShiftState Shift);
    // A typed character (code point).
    void KeyPress(uint32_t Ch);
    void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
    void MouseMove(TShiftState Shift, int32_t X, int32_t Y);
    void DblClick();
    // The text byte under a client point.
    int32_t CharAtPos(int32_t X, int32_t Y);

    // Fires when the caret moves by the mouse.
    std::function<void(TIETextControl* Sender)> OnCursorMoved;
    // Fires after the control's own key handling with the key still set (the owner's
    // key-down handler); may set Key 0 so that no character is typed.
    std::function<void(TIETextControl* Sender, int32_t& Key, TShiftState Shift)> OnKeyDown;

protected:
    void paintEvent(QPaintEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;
    void mouseDoubleClickEvent(QMouseEvent* Event) override;
    void focusInEvent(QFocusEvent* Event) override;
    void focusOutEvent(QFocusEvent* Event) override;
    bool focusNextPrevChild(bool Next) override;

private:
    struct Line {
        int32_t Start, End; // text bytes [Start, End)
        int32_t Top, Height, Ascent;
        int32_t Offset; // horizontal offset from the text origin
        double Stretch; // 1 unless justified
    };
    struct FontCache;

    TIECharFormat BuildFormat() const;
    FontCache& CacheOf(int32_t FormatIndex) const;
    void InvalidateFontCaches() const;
    void MarkStale(int32_t From);
    // Lays the text out into the unzoomed size; answers False when auto-height grew the
    // control (the layout then stopped).
    bool LayOut(int32_t Left, int32_t Top, int32_t Width, int32_t Height);
    void Draw(TIECanvas& Canvas, int32_t Left, int32_t Top, int32_t Width, int32_t Height);
    void EnsureLayout();
    // Answers True when the control grew.
    bool GrowTo(int32_t UnzoomedHeight);
    int32_t LineOf(int32_t Index) const;
    void PlaceCaret();
    void MoveCaret(int32_t NewCaret, bool Extend);
    // Changes every byte of [Start, End) through Change, keeping use counts.
    void ChangeFormats(int32_t Start, int32_t End,
                       const std::function<void(TIECharFormat&)>& Change);
    void ResizeHeight(int32_t Start, int32_t End, int32_t Step);
    int32_t PrevCharStart(int32_t Index) const;
    // Index clamped to the text and moved back to the start of its character.
    int32_t CharBoundary(int32_t Index) const;
    bool RunShortcut(int32_t Key, TShiftState Shift);
    void StartCaretBlink();

    std::string fText;
    std::vector<int32_t> fIndices;
    std::vector<TIECharFormat> fFormats;
    int32_t fCaret = 0;
    int32_t fSelStart = 0, fSelEnd = 0;
    bool fInsertMode = true;
    bool fSingleFormat = false;
    int32_t fPressIndex = 0;

    // The layout cache, one entry per text byte plus one for the end.
    std::vector<int32_t> fX, fY, fW, fH;
    std::vector<Line> fLines;
    bool fLaidOut = false;
    platform::TRect fLayoutArea{}; // the text area, unzoomed, relative to the box
    platform::TPoint fCaretPos{};
    int32_t fCaretHeight = 0;

    mutable std::vector<std::unique_ptr<FontCache>> fFontCaches;
    mutable std::unique_ptr<FontCache> fSingleCache;

    std::unique_ptr<platform::TBitmap> fBack;
    platform::TTimer* fBlink = nullptr;
    bool fCaretShown = false;
    bool fCaretOn = false;
};

} // namespace imaging
