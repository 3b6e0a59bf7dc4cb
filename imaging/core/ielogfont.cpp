/*
 * Reads and writes fields of the 60-byte font record in place and converts the record to and from
 * a platform font. Numbers go through GetLE and PutLE, so the bytes do not depend on the host's
 * byte order. The two conversions are not exact opposites, as the charset is carried only from
 * record to font.
 */
#include "imaging/core/ielogfont.h"

#include "imaging/core/ieannot.h"

#include <cstring>

#include "platform/gui/Font.h"
#include "platform/rtl/ByteOrder.h"

namespace imaging {

namespace {

constexpr int32_t kItalicAt = 20, kUnderlineAt = 21, kStrikeOutAt = 22, kOrientationAt = 12;
constexpr uint8_t kDefaultCharset = 1;

// The length of the longest prefix of Name within Limit bytes that does not split a UTF-8
// character.
size_t Utf8Prefix(const std::string& Name, size_t Limit) {
    if (Name.size() <= Limit)
        return Name.size();
    // Name[n] is the first byte left out. While it is a continuation byte (10xxxxxx), the cut
    // would split a character, so it moves back. With Limit 31 and a two-byte character at 30 and
    // 31, n becomes 30 and the whole character is dropped.
    size_t n = Limit;
    while (n > 0 && (uint8_t(Name[n]) & 0xC0) == 0x80)
        --n;
    return n;
}

} // namespace

int32_t TIELogFont::Height() const {
    return platform::GetLE<int32_t>(Bytes.data() + HeightAt);
}

void TIELogFont::SetHeight(int32_t Value) {
    platform::PutLE<int32_t>(Bytes.data() + HeightAt, Value);
}

int32_t TIELogFont::Escapement() const {
    return platform::GetLE<int32_t>(Bytes.data() + EscapementAt);
}

int32_t TIELogFont::Weight() const {
    return platform::GetLE<int32_t>(Bytes.data() + WeightAt);
}

std::string TIELogFont::FaceName() const {
    const char* face = reinterpret_cast<const char*>(Bytes.data() + FaceAt);
    // A name that fills all 32 bytes has no zero, so the search must stop at FaceSize.
    return std::string(face, strnlen(face, FaceSize));
}

void TIELogFont::SetFaceName(const std::string& Name) {
    // Clearing first removes the tail of a longer old name, which operator== would otherwise still
    // compare.
    std::memset(Bytes.data() + FaceAt, 0, FaceSize);
    std::memcpy(Bytes.data() + FaceAt, Name.data(), Utf8Prefix(Name, FaceSize - 1));
}

TIELogFont IELogFontFromFont(const platform::TFont& Font) {
    // The record starts as zeros, so fields not set below, such as width and quality, stay 0.
    TIELogFont lf;
    uint8_t* b = lf.Bytes.data();
    platform::PutLE<int32_t>(b + TIELogFont::HeightAt, Font.Height);
    platform::PutLE<int32_t>(b + TIELogFont::EscapementAt, Font.Orientation);
    platform::PutLE<int32_t>(b + kOrientationAt, Font.Orientation);
    platform::PutLE<int32_t>(b + TIELogFont::WeightAt,
                             Font.Style.Contains(platform::fsBold) ? 700 : 400);
    b[kItalicAt] = Font.Style.Contains(platform::fsItalic) ? 1 : 0;
    b[kUnderlineAt] = Font.Style.Contains(platform::fsUnderline) ? 1 : 0;
    b[kStrikeOutAt] = Font.Style.Contains(platform::fsStrikeOut) ? 1 : 0;
    b[TIELogFont::CharsetAt] = kDefaultCharset;
    lf.SetFaceName(Font.Name);
    return lf;
}

void IELogFontToFont(const TIELogFont& LogFont, platform::TFont& Font) {
    Font.Height = LogFont.Height();
    // Only the escapement is read back; the record's separate orientation is ignored.
    Font.Orientation = LogFont.Escapement();
    const uint8_t styles = IELogFontToFontStyles(LogFont.Bytes.data());
    // Built from an empty set, so styles the font had before do not survive.
    platform::TFontStyles set;
    const struct {
        uint8_t Bit;
        platform::TFontStyle Style;
    } map[] = {{iefsBold, platform::fsBold},
               {iefsItalic, platform::fsItalic},
               {iefsUnderline, platform::fsUnderline},
               {iefsStrikeOut, platform::fsStrikeOut}};
    for (const auto& m : map)
        if (styles & m.Bit)
            set.Include(m.Style);
    Font.Style = set;
    Font.Name = LogFont.FaceName();
    Font.Charset = LogFont.Charset();
}

} // namespace imaging
