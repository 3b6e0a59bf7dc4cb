#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace platform {
class TFont;
}

// The 60-byte character-font record that vector objects and their streams carry (and that the
// image annotations hold at offset 48 of their attribute block): little-endian int32 height,
// width, escapement and orientation, int32 weight, then the bytes italic, underline,
// strike-out, charset, out precision, clip precision, quality, pitch and family, and a 32-byte
// face name that ends at its first zero byte. A value type.
namespace imaging {

struct TIELogFont {
    static constexpr int32_t Size = 60;
    static constexpr int32_t FaceSize = 32;
    static constexpr int32_t HeightAt = 0, EscapementAt = 8, WeightAt = 16, CharsetAt = 23,
                             QualityAt = 26, FaceAt = 28;

    std::array<uint8_t, Size> Bytes{};

    int32_t Height() const;
    void SetHeight(int32_t Value);
    // Rotation of the text in tenths of a degree, counter-clockwise.
    int32_t Escapement() const;
    int32_t Weight() const;
    uint8_t Charset() const { return Bytes[CharsetAt]; }
    void SetCharset(uint8_t Value) { Bytes[CharsetAt] = Value; }
    // The face name up to its first zero byte (all 32 bytes when there is none).
    std::string FaceName() const;
    // Stores at most 31 bytes, cut on a UTF-8 character boundary, the rest zeros.
    void SetFaceName(const std::string& Name);

    friend bool operator==(const TIELogFont&, const TIELogFont&) = default;
};

// The record of a platform font: height, escapement and orientation from the font, weight 700
// for bold else 400, italic, underline and strike-out from its style, charset 1, the face name;
// every other byte 0.
TIELogFont IELogFontFromFont(const platform::TFont& Font);
// The platform font of a record: Height, Orientation (the escapement), style, face name and
// character set; the colour is left as Font has it.
void IELogFontToFont(const TIELogFont& LogFont, platform::TFont& Font);

} // namespace imaging
