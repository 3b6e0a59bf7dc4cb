#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The image annotations of TIFF tag 32932 (marks with named data blocks: embedded images,
// lines through points, texts) as a list of marks, and the tag's byte layout in both
// directions. Kept in the I/O parameter record; one thread at a time.
namespace imaging {

class TIEBitmap;
class TIOParamsVals;

// Font style bits of a character-font record.
constexpr uint8_t iefsBold = 1, iefsItalic = 2, iefsUnderline = 4, iefsStrikeOut = 8;

// The style set of the 60-byte character-font record at Font (height at 0, weight at 16,
// italic, underline and strike-out bytes at 20 to 22): bold when the weight is 700 or more.
// Nil gives the empty set.
uint8_t IELogFontToFontStyles(const uint8_t* Font);

// One mark.
class TIEImagingObject {
public:
    TIEImagingObject();
    ~TIEImagingObject();

    // The mark type: the first 32-bit value of the attribute block.
    int32_t MarkType() const;
    // The height of the character-font record at offset 48 of the attribute block.
    int32_t FontHeight() const;
    void SetFontHeight(int32_t Height);

    // Kept and written back unchanged.
    std::array<uint8_t, 164> Attributes{};
    std::vector<std::array<int32_t, 2>> Points; // x, y
    std::optional<std::string> Text;
    std::unique_ptr<TIEBitmap> Image;
};

class TIEImagingAnnot {
public:
    TIEImagingAnnot();
    ~TIEImagingAnnot();
    TIEImagingAnnot(const TIEImagingAnnot&) = delete;
    TIEImagingAnnot& operator=(const TIEImagingAnnot&) = delete;

    void Clear();
    // Deep copies of Source's marks.
    void CopyFrom(const TIEImagingAnnot& Source);
    // Appends the marks of a tag-32932 block (the list is not emptied first). Never reads
    // outside Length bytes: a short or inconsistent record ends the parse, keeping the marks
    // finished before it (not the one it belongs to). Clears UserChanged.
    void LoadFromBuffer(const uint8_t* Data, int32_t Length);
    // The block of all marks; empty for an empty list. Screen resolution from IEScreenDPIX/Y.
    void SaveToBuffer(std::vector<uint8_t>& Data) const;

    TIOParamsVals* Parent = nullptr; // not owned
    std::vector<std::unique_ptr<TIEImagingObject>> Objects;
    bool UserChanged = false;
};

} // namespace imaging
