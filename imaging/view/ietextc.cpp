/*
 * Edits a text whose bytes each have an index into a shared list of counted format records. The
 * text and the index array must stay equally long and each index must name a record, so an edit
 * changes text, indices and counts together and then marks the layout stale from the first changed
 * byte. Buffers come in through LendBuffers, are repaired by Reset, and leave through TakeBuffers.
 * Records whose count falls to 0 stay in the list until DropUnusedFormats renumbers it. The free
 * functions convert records to and from their stored bytes and decide where a character starts and
 * ends, which the caret and deletion code rely on.
 */
#include "imaging/view/ietextc.h"

#include "platform/rtl/ByteOrder.h"
#include "platform/sys/Clipboard.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace imaging {
namespace {

// Windows-1252 characters of the bytes 0x80 to 0x9F; the five it leaves open stand for
// themselves.
constexpr std::array<uint16_t, 32> kCp1252High{
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// True for 0x80 to 0xBF, the bytes that can only continue a UTF-8 sequence.
bool IsContinuation(uint8_t b) {
    return (b & 0xC0) == 0x80;
}

// The UTF-8 encoding of a code point; empty for surrogates and values past U+10FFFF.
std::string EncodeUtf8(uint32_t Ch) {
    std::string out;
    if (Ch < 0x80) {
        out += char(Ch);
    } else if (Ch < 0x800) {
        out += char(0xC0 | (Ch >> 6));
        out += char(0x80 | (Ch & 0x3F));
    } else if (Ch < 0x10000) {
        // IETextCharLength does not accept an encoded surrogate, so its three bytes would read
        // back as three stray characters. Empty output makes InsertChar insert nothing.
        if (Ch >= 0xD800 && Ch <= 0xDFFF)
            return out;
        // U+20AC gives E2 82 AC: the top 4 bits are 2, the next six are 2 and the last six are
        // 0x2C.
        out += char(0xE0 | (Ch >> 12));
        out += char(0x80 | ((Ch >> 6) & 0x3F));
        out += char(0x80 | (Ch & 0x3F));
    } else if (Ch <= 0x10FFFF) {
        out += char(0xF0 | (Ch >> 18));
        out += char(0x80 | ((Ch >> 12) & 0x3F));
        out += char(0x80 | ((Ch >> 6) & 0x3F));
        out += char(0x80 | (Ch & 0x3F));
    }
    return out;
}

} // namespace

// ---- character formats ----

TIECharFormat IEEmptyCharFormat() {
    TIECharFormat format;
    // Records are compared as raw bytes, so the unset bytes and the tail of the face name need a
    // known value too.
    std::memset(&format, 0, sizeof format);
    return format;
}

bool IECharFormatsEqual(const TIECharFormat& A, const TIECharFormat& B) {
    // The record has no padding: its bytes after the use count are its fields.
    return std::memcmp(reinterpret_cast<const uint8_t*>(&A) + 4,
                       reinterpret_cast<const uint8_t*>(&B) + 4, kIECharFormatSize - 4) == 0;
}

std::string IECharFormatFace(const TIECharFormat& Format) {
    return std::string(reinterpret_cast<const char*>(Format.Face + 1), Format.Face[0]);
}

void IESetCharFormatFace(TIECharFormat& Format, std::string_view Name) {
    // Name[length] is the first byte dropped. If a two-byte character occupies bytes 254 and 255
    // of a 256-byte name, the cut at 255 would split it, so the loop steps back to 254 and drops
    // it whole.
    size_t length = std::min<size_t>(Name.size(), 255);
    // Cut on a character boundary: never leave a sequence's first bytes without its last.
    while (length < Name.size() && length > 0 && IsContinuation(uint8_t(Name[length])))
        --length;
    // The old name is wiped before the new one is copied, so Name must not point into Format.Face.
    // A leftover tail would make records with equal names compare as different.
    std::memset(Format.Face, 0, sizeof Format.Face);
    Format.Face[0] = uint8_t(length);
    std::memcpy(Format.Face + 1, Name.data(), length);
}

platform::TFont IECharFormatFont(const TIECharFormat& Format) {
    platform::TFont font;
    font.Name = IECharFormatFace(Format);
    font.Height = Format.Height;
    // Only the low four bits are style flags. Background, brush and alignment have no place in a
    // font and are left out.
    font.Style = platform::TFontStyles::FromBits(Format.Style & 0x0F);
    font.Color = Format.Color;
    return font;
}

// The offsets are the stored layout and must match IECharFormatFromBytes. The unset bytes are
// copied as well, so a record still compares equal after a round trip.
void IECharFormatToBytes(const TIECharFormat& Format, uint8_t* Out) {
    platform::PutLE32(Out, uint32_t(Format.UseCount));
    std::memcpy(Out + 4, Format.Face, 256);
    platform::PutLE32(Out + 260, uint32_t(Format.Height));
    Out[264] = Format.Style;
    std::memcpy(Out + 265, Format.Unset1, 3);
    platform::PutLE32(Out + 268, Format.Color);
    platform::PutLE32(Out + 272, Format.BackColor);
    Out[276] = Format.BrushStyle;
    Out[277] = Format.Alignment;
    std::memcpy(Out + 278, Format.Unset2, 2);
}

// Takes the values as stored, without range checks. The use count is whatever was saved until
// Reset recounts it.
TIECharFormat IECharFormatFromBytes(const uint8_t* In) {
    TIECharFormat format;
    format.UseCount = int32_t(platform::GetLE32(In));
    std::memcpy(format.Face, In + 4, 256);
    format.Height = int32_t(platform::GetLE32(In + 260));
    format.Style = In[264];
    std::memcpy(format.Unset1, In + 265, 3);
    format.Color = platform::GetLE32(In + 268);
    format.BackColor = platform::GetLE32(In + 272);
    format.BrushStyle = In[276];
    format.Alignment = In[277];
    std::memcpy(format.Unset2, In + 278, 2);
    return format;
}

TIETextMemoBlock IEParseTextMemoBlock(const uint8_t* Data, size_t Size) {
    TIETextMemoBlock block;
    // An empty block is not searched, so Data may then be null.
    const uint8_t* zero = Size ? static_cast<const uint8_t*>(std::memchr(Data, 0, Size)) : nullptr;
    const size_t textLength = zero ? size_t(zero - Data) : Size;
    block.Text.assign(reinterpret_cast<const char*>(Data), textLength);
    if (!zero)
        return block;
    const size_t recordBytes = Size - textLength - 1;
    // Division drops a partial record at the end. With 3 text bytes and 600 bytes after the zero,
    // 600 / 280 gives 2 records and the third text byte has none.
    const size_t records = std::min(textLength, recordBytes / kIECharFormatSize);
    block.Formats.reserve(records);
    for (size_t i = 0; i < records; ++i)
        block.Formats.push_back(IECharFormatFromBytes(zero + 1 + i * kIECharFormatSize));
    return block;
}

void IETextControlUnitInit() {
    IETextMemoClipboardFormat = platform::RegisterClipboardFormatA(kIETextMemoFormatName);
}

void IETextControlUnitFinal() {}

// ---- UTF-8 characters ----

int32_t IETextCharLength(std::string_view Text, int32_t Index) {
    const int32_t size = int32_t(Text.size());
    if (Index < 0 || Index >= size)
        return 1;
    const uint8_t b0 = uint8_t(Text[size_t(Index)]);
    int32_t length = 1;
    // The second byte's range is narrowed for four lead bytes: E0 and F0 exclude overlong forms,
    // ED excludes surrogates, and F4 excludes values past U+10FFFF.
    uint8_t low = 0x80, high = 0xBF; // the allowed range of the second byte
    // Starting at C2 leaves out C0 and C1, which could only begin overlong forms. They, stray
    // continuation bytes and F5 to FF keep length 1, like ASCII.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        low = b0 == 0xE0 ? 0xA0 : 0x80;
        high = b0 == 0xED ? 0x9F : 0xBF;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        low = b0 == 0xF0 ? 0x90 : 0x80;
        high = b0 == 0xF4 ? 0x8F : 0xBF;
    }
    // A sequence cut off by the end of the text counts as single bytes.
    if (length == 1 || Index + length > size)
        return 1;
    const uint8_t b1 = uint8_t(Text[size_t(Index) + 1]);
    if (b1 < low || b1 > high)
        return 1;
    for (int32_t k = 2; k < length; ++k)
        if (!IsContinuation(uint8_t(Text[size_t(Index + k)])))
            return 1;
    return length;
}

uint32_t IETextCharCode(std::string_view Text, int32_t Index) {
    if (Index < 0 || Index >= int32_t(Text.size()))
        return 0;
    const uint8_t b0 = uint8_t(Text[size_t(Index)]);
    const int32_t length = IETextCharLength(Text, Index);
    // Length 1 means ASCII or a stray byte. Stray 0x80 becomes U+20AC through the table, while
    // stray 0xE9 is already its own code, U+00E9.
    if (length == 1)
        return b0 >= 0x80 && b0 <= 0x9F ? kCp1252High[b0 - 0x80] : b0;
    // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for 2, 3 or 4 bytes. For E2 82 AC
    // the code grows from 2 to 0x82 to 0x20AC.
    uint32_t code = b0 & (0x7F >> length);
    for (int32_t k = 1; k < length; ++k)
        code = code << 6 | (uint8_t(Text[size_t(Index + k)]) & 0x3F);
    return code;
}

// ---- the buffers ----

void TIETextControl::LendBuffers(std::string Text, std::vector<int32_t> Indices,
                                 std::vector<TIECharFormat> Formats) {
    // Nothing is checked here, and the caret and selection still belong to the previous text, so
    // no edit may come before Reset.
    fText = std::move(Text);
    fIndices = std::move(Indices);
    fFormats = std::move(Formats);
}

void TIETextControl::TakeBuffers(std::string& Text, std::vector<int32_t>& Indices,
                                 std::vector<TIECharFormat>& Formats) {
    // The caller gets one index per text byte even if Reset was not run after lending.
    fIndices.resize(fText.size(), 0);
    Text = std::move(fText);
    Indices = std::move(fIndices);
    Formats = std::move(fFormats);
    // A moved-from string or vector has unspecified content, so each is emptied before Reset
    // relies on its size.
    fText.clear();
    fIndices.clear();
    fFormats.clear();
    Reset();
}

TIECharFormat TIETextControl::BuildFormat() const {
    // Starting from zeros lets IECharFormatsEqual match this record against others built the same
    // way.
    TIECharFormat format = IEEmptyCharFormat();
    IESetCharFormatFace(format, Font.Name);
    format.Height = Font.Height;
    format.Style = uint8_t(Font.Style.Bits() & 0x0F);
    format.Color = Font.Color;
    format.BackColor = TextBrush.Color;
    format.BrushStyle = uint8_t(TextBrush.Style);
    format.Alignment = TextAlign;
    return format;
}

void TIETextControl::Reset() {
    fCaret = fSelStart = fSelEnd = fPressIndex = 0;
    const size_t length = fText.size();
    // Index 0 must name a record as soon as there is text. An empty text can do without one.
    if (fFormats.empty() && length > 0)
        fFormats.push_back(BuildFormat());
    fIndices.resize(length, 0);
    // Indices that name no record (a damaged memo) take the first; the use counts are
    // recounted from what the indices say.
    for (int32_t& index : fIndices)
        if (index < 0 || size_t(index) >= fFormats.size())
            index = 0;
    for (TIECharFormat& format : fFormats)
        format.UseCount = 0;
    // Must follow the index repair above, or a bad index would reach outside the list.
    for (int32_t index : fIndices)
        ++fFormats[size_t(index)].UseCount;
    // Font caches are looked up by record number, and the list behind those numbers may be a new
    // one.
    InvalidateFontCaches();
    MarkStale(0);
    CurrentFormat = BuildFormat();
    update();
}

// ---- caret and selection ----

int32_t TIETextControl::PrevCharStart(int32_t Index) const {
    if (Index <= 0)
        return 0;
    // Looks for a sequence of exactly k bytes that ends at Index, longest first. In 61 E2 82 AC
    // with Index 4, k = 4 finds a one-byte character at 0 and k = 3 finds the right start, 1.
    // Without a match the previous byte stands alone.
    for (int32_t k = 4; k >= 2; --k)
        if (Index - k >= 0 && IETextCharLength(fText, Index - k) == k)
            return Index - k;
    return Index - 1;
}

int32_t TIETextControl::CharBoundary(int32_t Index) const {
    Index = std::clamp(Index, 0, TextLength());
    int32_t start = 0;
    // Walks from the start of the text, so the cost grows with Index. For 61 E2 82 AC and Index 3
    // the starts visited are 0 and 1, and the answer is 1.
    for (int32_t next = 0; next <= Index && next < TextLength();) {
        start = next;
        next += IETextCharLength(fText, next);
    }
    return Index == TextLength() ? Index : start;
}

void TIETextControl::SetCaretIndex(int32_t Index) {
    fCaret = CharBoundary(Index);
    fSelStart = fSelEnd = 0;
    PlaceCaret();
}

void TIETextControl::SetSelection(int32_t Start, int32_t End) {
    Start = CharBoundary(Start);
    End = CharBoundary(End);
    fSelStart = std::min(Start, End);
    fSelEnd = std::max(Start, End);
    // The caret takes End as given, not the larger bound: selecting from 5 back to 2 leaves it at
    // the left edge.
    fCaret = End;
    PlaceCaret();
    update();
}

// ---- editing ----

void TIETextControl::UseFormat(int32_t Index, const TIECharFormat& Format) {
    // Counts the new use only. A byte that already had a record must be released by the caller
    // first, as ChangeFormats does. Records with count 0 are matched too and come back into use.
    size_t k = 0;
    while (k < fFormats.size() && !IECharFormatsEqual(fFormats[k], Format))
        ++k;
    if (k == fFormats.size()) {
        fFormats.push_back(Format);
        // The copy brings along the count of its source, which says nothing about this list.
        fFormats.back().UseCount = 0;
    }
    fIndices[size_t(Index)] = int32_t(k);
    ++fFormats[k].UseCount;
}

void TIETextControl::InsertText(std::string_view Text) {
    if (Text.empty())
        return;
    fText.insert(size_t(fCaret), Text);
    // The zeros are uncounted placeholders that keep the arrays equally long until UseFormat sets
    // the real index. The selection is not touched, so replacing it needs DeleteSelection first.
    fIndices.insert(fIndices.begin() + fCaret, Text.size(), 0);
    for (size_t k = 0; k < Text.size(); ++k)
        UseFormat(fCaret + int32_t(k), CurrentFormat);
    MarkStale(fCaret);
    fCaret += int32_t(Text.size());
}

void TIETextControl::InsertChar(uint32_t Ch) {
    InsertText(EncodeUtf8(Ch));
}

// Index must be the start of a character. Neither the caret nor the selection is adjusted, which
// is left to the caller.
int32_t TIETextControl::DeleteChar(int32_t Index) {
    if (Index < 0 || Index >= TextLength())
        return Index;
    const int32_t length = IETextCharLength(fText, Index);
    for (int32_t k = 0; k < length; ++k) {
        // The counts go down before the erase, while the indices still tell which records were
        // used.
        TIECharFormat& format = fFormats[size_t(fIndices[size_t(Index + k)])];
        format.UseCount = std::max(0, format.UseCount - 1);
    }
    fText.erase(size_t(Index), size_t(length));
    fIndices.erase(fIndices.begin() + Index, fIndices.begin() + Index + length);
    MarkStale(Index);
    return Index;
}

// Meant for a non-empty selection: with both ends at 0 nothing is erased, but the caret still
// moves to 0.
void TIETextControl::DeleteSelection() {
    for (int32_t i = fSelStart; i < fSelEnd; ++i) {
        TIECharFormat& format = fFormats[size_t(fIndices[size_t(i)])];
        format.UseCount = std::max(0, format.UseCount - 1);
    }
    fText.erase(size_t(fSelStart), size_t(fSelEnd - fSelStart));
    fIndices.erase(fIndices.begin() + fSelStart, fIndices.begin() + fSelEnd);
    MarkStale(fSelStart);
    fCaret = fSelStart;
    fSelStart = fSelEnd = 0;
}

void TIETextControl::FormatAt(int32_t Index, TIECharFormat& Format) const {
    if (fText.empty())
        return;
    // An index at the end of the text gives the last byte's record.
    Format = fFormats[size_t(fIndices[size_t(std::clamp(Index, 0, TextLength() - 1))])];
}

void TIETextControl::DropUnusedFormats() {
    // Maps old record numbers to new ones. Use counts 3, 0, 2 give 0, 0, 1 and two records are
    // kept; the unused entry's 0 is never looked up as long as the counts are right.
    std::vector<int32_t> renumbered(fFormats.size(), 0);
    size_t kept = 0;
    for (size_t k = 0; k < fFormats.size(); ++k) {
        if (fFormats[k].UseCount == 0)
            continue;
        renumbered[k] = int32_t(kept);
        // Packing in place works because kept never exceeds k, so no unread record is overwritten.
        fFormats[kept++] = fFormats[k];
    }
    fFormats.resize(kept);
    for (int32_t& index : fIndices)
        index = renumbered[size_t(index)];
    InvalidateFontCaches();
}

void TIETextControl::ChangeFormats(int32_t Start, int32_t End,
                                   const std::function<void(TIECharFormat&)>& Change) {
    for (int32_t i = Start; i < End; ++i) {
        // Works on a copy, because other bytes may share the record and must keep their format.
        TIECharFormat changed = fFormats[size_t(fIndices[size_t(i)])];
        Change(changed);
        TIECharFormat& old = fFormats[size_t(fIndices[size_t(i)])];
        if (IECharFormatsEqual(changed, old))
            continue;
        // Done before UseFormat, which may append to the list and so invalidate this reference.
        old.UseCount = std::max(0, old.UseCount - 1);
        UseFormat(i, changed);
    }
    // Runs for an empty range too, so a command without a selection still changes the typing
    // format.
    Change(CurrentFormat);
    MarkStale(Start);
    update();
}

void TIETextControl::SetParagraphAlign(uint8_t Align) {
    int32_t start = fCaret, end = fCaret;
    // Comparing single bytes is enough, since a line feed never occurs inside a multi-byte
    // sequence. In "ab\ncd\n" with the caret at 4 the range becomes 3 to 6.
    while (start > 0 && fText[size_t(start - 1)] != '\n')
        --start;
    while (end < TextLength() && fText[size_t(end)] != '\n')
        ++end;
    // The line feed that closes the paragraph goes with it: a line takes its alignment from
    // its last character.
    if (end < TextLength())
        ++end;
    ChangeFormats(start, end, [Align](TIECharFormat& f) { f.Alignment = Align; });
}

void TIETextControl::ApplyFont(const platform::TFont& NewFont) {
    // Background and alignment are left alone, so each character keeps its own.
    ChangeFormats(fSelStart, fSelEnd, [&NewFont](TIECharFormat& f) {
        IESetCharFormatFace(f, NewFont.Name);
        f.Height = NewFont.Height;
        f.Style = uint8_t(NewFont.Style.Bits() & 0x0F);
        f.Color = NewFont.Color;
    });
}

void TIETextControl::SetBackColor(platform::TColor Color) {
    ChangeFormats(fSelStart, fSelEnd, [Color](TIECharFormat& f) { f.BackColor = Color; });
}

void TIETextControl::ToggleStyle(uint8_t Bit) {
    const uint8_t mask = uint8_t(1u << Bit);
    if (!HasSelection()) {
        CurrentFormat.Style ^= mask;
        return;
    }
    TIECharFormat first = CurrentFormat;
    FormatAt(fSelStart, first);
    // The first selected character decides for all, and its whole style byte is applied: if it is
    // bold (1) and Bit is 1, every selected byte gets style 3, whatever it had before.
    const uint8_t style = first.Style ^ mask;
    const TIECharFormat current = CurrentFormat;
    ChangeFormats(fSelStart, fSelEnd, [style](TIECharFormat& f) { f.Style = style; });
    // ChangeFormats has also altered the typing format, which a toggle on a selection is meant to
    // leave alone.
    CurrentFormat = current;
}

void TIETextControl::ResizeHeight(int32_t Start, int32_t End, int32_t Step) {
    // Step 1 grows (away from 0), -1 shrinks (towards 0); a height reaching 0 becomes 1.
    ChangeFormats(Start, End, [Step](TIECharFormat& f) {
        // The sign is respected: growing turns 12 into 13 and -12 into -13. Shrinking -1 reaches 0
        // and ends as 1, so the height changes from negative to positive there.
        if (f.Height > 0)
            f.Height += Step;
        else if (f.Height < 0)
            f.Height -= Step;
        if (f.Height == 0)
            f.Height = 1;
    });
}

void TIETextControl::GrowFont() {
    ResizeHeight(fSelStart, fSelEnd, 1);
}

void TIETextControl::ShrinkFont() {
    ResizeHeight(fSelStart, fSelEnd, -1);
}

void TIETextControl::SetSingleFormat(bool Value) {
    fSingleFormat = Value;
    // This is the control's own Update, not QWidget's update: the switch affects the layout, so a
    // repaint alone would not do.
    Update();
}

} // namespace imaging
