/*
 * Converts between a list of annotation marks and one buffer of little-endian records. After an
 * 8-byte header, each record begins with a type and a size word; a mark record carries the
 * attribute bytes, and the named blocks up to the next mark record belong to it. Loading therefore
 * gathers attributes and blocks first, and builds a mark only when the next one starts or the data
 * ends. Saving writes this layout back, choosing the blocks by the mark type held in the
 * attributes.
 */
#include "imaging/core/ieannot.h"

#include "imaging/core/hyiedefs.h"
#include "imaging/core/iebitmap.h"
#include "imaging/core/zazodedproc_routines_geometry.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/rtl/Round.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace imaging {

namespace {

constexpr int32_t AttributeSize = 164, FontHeightOffset = 48;
constexpr int32_t RecordDefaultBlock = 2, RecordMark = 5, RecordMarkBlock = 6;
constexpr int32_t NamedBlockHeader = 12;
constexpr int32_t TextHeaderSize = 16;
constexpr int32_t ImageResolution = 200;

bool IsLineMark(int32_t Type) {
    return Type == 3 || Type == 4;
}
bool IsTextMark(int32_t Type) {
    return Type >= 7 && Type <= 10;
}
bool HasAnoDatBlock(int32_t Type) {
    return Type == 1 || Type == 2 || Type == 12;
}

using TBlockSet = std::map<std::string, std::vector<uint8_t>>;

} // namespace

// Reads bytes 16 to 22 of Font, so at least 23 must be there.
uint8_t IELogFontToFontStyles(const uint8_t* Font) {
    if (!Font)
        return 0;
    uint8_t styles = 0;
    if (int32_t(platform::GetLE32(Font + 16)) >= 700)
        styles |= iefsBold;
    if (Font[20])
        styles |= iefsItalic;
    if (Font[21])
        styles |= iefsUnderline;
    if (Font[22])
        styles |= iefsStrikeOut;
    return styles;
}

TIEImagingObject::TIEImagingObject() = default;
// Image owns its bitmap, so TIEBitmap must be a complete type where this destructor is generated.
TIEImagingObject::~TIEImagingObject() = default;

int32_t TIEImagingObject::MarkType() const {
    return int32_t(platform::GetLE32(Attributes.data()));
}

int32_t TIEImagingObject::FontHeight() const {
    return int32_t(platform::GetLE32(Attributes.data() + FontHeightOffset));
}

// Changes the raw attribute bytes, which SaveToBuffer writes out as they are.
void TIEImagingObject::SetFontHeight(int32_t Height) {
    platform::PutLE32(Attributes.data() + FontHeightOffset, uint32_t(Height));
}

TIEImagingAnnot::TIEImagingAnnot() = default;
TIEImagingAnnot::~TIEImagingAnnot() = default;

void TIEImagingAnnot::Clear() {
    Objects.clear();
}

void TIEImagingAnnot::CopyFrom(const TIEImagingAnnot& Source) {
    // Copying onto itself would otherwise destroy the marks before they were read.
    if (&Source == this)
        return;
    Clear();
    for (const auto& source : Source.Objects) {
        auto mark = std::make_unique<TIEImagingObject>();
        mark->Attributes = source->Attributes;
        mark->Points = source->Points;
        mark->Text = source->Text;
        if (source->Image) {
            mark->Image = std::make_unique<TIEBitmap>();
            mark->Image->Assign(source->Image.get());
        }
        Objects.push_back(std::move(mark));
    }
}

// Appends the marks it finds to Objects without clearing it first. Null data or fewer than 8 bytes
// change nothing.
void TIEImagingAnnot::LoadFromBuffer(const uint8_t* Data, int32_t Length) {
    if (!Data || Length < 8)
        return;
    // Zero here means that 4 more bytes lie between the header of each named block and its data.
    const bool wideHeader = platform::GetLE32(Data + 4) == 0;
    // Held in 64 bits, so adding a block size near the int32_t limit cannot overflow.
    int64_t pos = 8;
    std::array<uint8_t, AttributeSize> pending{};
    TBlockSet defaults, current;
    auto pendingType = [&] { return int32_t(platform::GetLE32(pending.data())); };

    // Builds a mark from pending and current, the last mark record and its blocks. Before the
    // first mark record pending is all zero, so the type is 0 and nothing is added.
    auto finish = [&] {
        const int32_t type = pendingType();
        if (type < 1)
            return;
        auto mark = std::make_unique<TIEImagingObject>();
        mark->Attributes = pending;
        if (auto dib = current.find("OiDIB"); type == 1 && dib != current.end()) {
            auto image = std::make_unique<TIEBitmap>();
            // A zero result drops only the image; the mark is still added.
            if (IECopyDIBToBitmap(dib->second.data(), int64_t(dib->second.size()), *image) != 0)
                mark->Image = std::move(image);
        }
        if (auto points = current.find("OiAnoDat"); IsLineMark(type) && points != current.end()) {
            const std::vector<uint8_t>& block = points->second;
            // readBlock has checked this count against the block size under the same mark type, so
            // the loop stays inside the block.
            const uint32_t count = platform::GetLE32(block.data() + 4);
            for (uint32_t i = 0; i < count; ++i) {
                const uint8_t* p = block.data() + 8 + 8 * size_t(i);
                mark->Points.push_back(
                    {int32_t(platform::GetLE32(p)), int32_t(platform::GetLE32(p + 4))});
            }
        }
        if (auto text = current.find("OiAnText");
            IsTextMark(type) && text != current.end() && text->second.size() >= TextHeaderSize) {
            const std::vector<uint8_t>& block = text->second;
            const auto begin = block.begin() + TextHeaderSize;
            // The text ends at its first zero byte, or with the block when it has none.
            mark->Text = std::string(begin, std::find(begin, block.end(), uint8_t(0)));
            const uint32_t scale = platform::GetLE32(block.data() + 8);
            // SaveToBuffer stores 72000 / DPI, which is 750 at 96 DPI. A height of 20 read back at
            // 96 DPI gives 72000 / 750 * 20 / 96 = 20, unchanged.
            if (scale != 0 && IEScreenDPIY != 0)
                mark->SetFontHeight(
                    int32_t(platform::Round(72000.0 / scale * mark->FontHeight() / IEScreenDPIY)));
        }
        Objects.push_back(std::move(mark));
    };

    // A named block at pos into Set; false when it does not fit the data.
    auto readBlock = [&](TBlockSet& Set) {
        if (pos + NamedBlockHeader > Length)
            return false;
        const uint8_t* name = Data + pos;
        const std::string key(name, std::find(name, name + 8, uint8_t(0)));
        const int32_t size = int32_t(platform::GetLE32(Data + pos + 8));
        const int64_t start = pos + NamedBlockHeader + (wideHeader ? 4 : 0);
        // A stored size of 2^31 or more arrives negative and is refused. The subtraction is
        // meaningful only once start is known to lie within Length.
        if (size < 0 || start > Length || size > Length - start)
            return false;
        std::vector<uint8_t> block(Data + start, Data + start + size);
        if (key == "OiAnoDat") {
            const int32_t type = pendingType();
            const bool points = IsLineMark(type);
            // A line mark's block needs 8 leading bytes and 8 for each point, so 32 bytes may
            // claim at most 3 points. Testing size < 8 first keeps size - 8 from going negative.
            if (points &&
                (size < 8 || platform::GetLE32(block.data() + 4) > uint32_t(size - 8) / 8))
                return false;
            if (points || HasAnoDatBlock(type))
                Set[key] = std::move(block);
        } else {
            Set[key] = std::move(block);
        }
        // The next record follows the data, even when the block was not kept.
        pos = start + size;
        return true;
    };

    // A record that does not fit ends the parse and drops the mark it belongs to.
    bool complete = true;
    while (pos < Length && complete) {
        if (pos + 8 > Length) {
            complete = false;
            break;
        }
        const int32_t type = int32_t(platform::GetLE32(Data + pos));
        // Steps over the type and the size word, whose value is not used.
        pos += 8;
        if (type == RecordMark) {
            // A new mark record closes the mark before it. Its blocks are cleared only afterwards;
            // left in place, they would pass to the new mark.
            finish();
            current.clear();
            complete = pos + AttributeSize <= Length;
            if (complete)
                std::memcpy(pending.data(), Data + pos, AttributeSize);
            pos += AttributeSize;
        } else if (type == RecordDefaultBlock || type == RecordMarkBlock) {
            complete = readBlock(type == RecordDefaultBlock ? defaults : current);
        }
    }
    // The last mark has no later mark record to close it.
    if (complete)
        finish();
    UserChanged = false;
}

namespace {

// Appends Value as four little-endian bytes.
void PutLE32At(std::vector<uint8_t>& Out, uint32_t Value) {
    for (int shift = 0; shift < 32; shift += 8)
        Out.push_back(uint8_t(Value >> shift));
}

// A named block record: type, 12, the 8-byte name, the data size, the data.
void PutNamedBlock(std::vector<uint8_t>& Out, int32_t RecordType, const char* Name,
                   const std::vector<uint8_t>& Data) {
    PutLE32At(Out, uint32_t(RecordType));
    // Counts the name and the data size but not the data. "OiGroup" holding "0" takes 8 + 12 + 2 =
    // 22 bytes in all.
    PutLE32At(Out, NamedBlockHeader);
    // Eight bytes, zero-padded; a name of eight letters has no terminator.
    const size_t length = std::min<size_t>(std::strlen(Name), 8);
    Out.insert(Out.end(), Name, Name + length);
    Out.resize(Out.size() + 8 - length);
    PutLE32At(Out, uint32_t(Data.size()));
    Out.insert(Out.end(), Data.begin(), Data.end());
}

std::vector<uint8_t> ZeroTerminated(const std::string& Text) {
    std::vector<uint8_t> bytes(Text.begin(), Text.end());
    bytes.push_back(0);
    return bytes;
}

} // namespace

void TIEImagingAnnot::SaveToBuffer(std::vector<uint8_t>& Data) const {
    Data.clear();
    // Without marks the data stays empty and has no header either.
    if (Objects.empty())
        return;
    PutLE32At(Data, 0);
    // Being non-zero, this tells LoadFromBuffer that block data follows its header directly.
    PutLE32At(Data, 1);
    PutNamedBlock(Data, RecordDefaultBlock, "OiGroup", ZeroTerminated("0"));
    PutNamedBlock(Data, RecordDefaultBlock, "OiIndex", ZeroTerminated("1"));
    for (size_t i = 0; i < Objects.size(); ++i) {
        const TIEImagingObject& mark = *Objects[i];
        PutLE32At(Data, RecordMark);
        PutLE32At(Data, AttributeSize);
        Data.insert(Data.end(), mark.Attributes.begin(), mark.Attributes.end());
        const int32_t type = mark.MarkType();
        std::vector<uint8_t> block;
        if (type == 1) {
            for (int32_t v :
                 {1, 1000, IEScreenDPIX, IEScreenDPIY, IEScreenDPIX, IEScreenDPIY, 0, 0})
                PutLE32At(block, uint32_t(v));
            // The eight numbers take 32 bytes; the remaining 24 are zero.
            block.resize(56, 0);
            PutNamedBlock(Data, RecordMarkBlock, "OiAnoDat", block);
            if (mark.Image)
                PutNamedBlock(
                    Data, RecordMarkBlock, "OiDIB",
                    _CopyBitmaptoDIBEx(*mark.Image, 0, 0, 0, 0, ImageResolution, ImageResolution));
        } else if (IsLineMark(type)) {
            PutLE32At(block, uint32_t(mark.Points.size()));
            // LoadFromBuffer takes the number of points from this second word.
            PutLE32At(block, uint32_t(mark.Points.size()));
            for (const auto& point : mark.Points) {
                PutLE32At(block, uint32_t(point[0]));
                PutLE32At(block, uint32_t(point[1]));
            }
            PutNamedBlock(Data, RecordMarkBlock, "OiAnoDat", block);
        } else if (IsTextMark(type)) {
            const std::string text = mark.Text.value_or("");
            // These four numbers fill the TextHeaderSize bytes that loading skips. The third is
            // the scale for the font height, where 0 leaves the height alone; the last leaves out
            // the terminating zero.
            for (int32_t v :
                 {0, 1000, IEScreenDPIY ? 72000 / IEScreenDPIY : 0, int32_t(text.size())})
                PutLE32At(block, uint32_t(v));
            const std::vector<uint8_t> bytes = ZeroTerminated(text);
            block.insert(block.end(), bytes.begin(), bytes.end());
            PutNamedBlock(Data, RecordMarkBlock, "OiAnText", block);
        }
        // Written for marks of every type; the index is the mark's place in Objects, counted from
        // 0.
        PutNamedBlock(Data, RecordMarkBlock, "OiGroup", ZeroTerminated("0"));
        PutNamedBlock(Data, RecordMarkBlock, "OiIndex", ZeroTerminated(std::to_string(i)));
    }
}

} // namespace imaging
