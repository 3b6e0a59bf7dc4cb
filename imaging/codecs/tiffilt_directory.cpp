/*
 * Reads one TIFF directory at a time and turns its entries into numbers, text or bytes. Intel,
 * Base and Stream have to be set first, since ReadIFD relies on them to fill Entries; afterwards
 * the value readers look a tag up with Find and either decode the four bytes kept in the entry or
 * go back to the stream at Base plus the stored offset. Stream access goes through ReadAt, which
 * moves the stream position and does not restore it. Failed lookups and reads come back as
 * defaults, zero or empty results.
 */
#include "imaging/codecs/tiffilt.h"

#include "platform/rtl/ByteOrder.h"
#include "platform/rtl/Stream.h"

#include <QString>

#include <algorithm>
#include <cstring>

namespace imaging {

int32_t IETIFFTypeSize(uint16_t Type) {
    // Indexed by the type number itself. The 0 returned for types above 12 makes the computed
    // value size 0, which EntryBytes turns into an empty result.
    static constexpr int32_t sizes[13] = {1, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
    return Type <= 12 ? sizes[Type] : 0;
}

// ---------------------------------------------------------------- TTIFFDirectory

namespace {

constexpr uint32_t LongestString = 1048575;

} // namespace

bool TTIFFDirectory::ReadAt(platform::TStream& Stream, int64_t Position, void* Buffer,
                            int64_t Count) {
    // Subtracting Count instead of adding it to Position keeps a huge Position from overflowing.
    // When Count exceeds the stream size the right side is negative, so every remaining Position
    // is refused.
    if (Position < 0 || Count < 0 || Position > Stream.Size() - Count)
        return false;
    Stream.SetPosition(Position);
    return Stream.Read(Buffer, Count) == Count;
}

uint16_t TTIFFDirectory::Get16(const uint8_t* P) const {
    return Intel ? platform::GetLE16(P) : platform::GetBE16(P);
}

uint32_t TTIFFDirectory::Get32(const uint8_t* P) const {
    return Intel ? platform::GetLE32(P) : platform::GetBE32(P);
}

// Data must hold 12 bytes for each of the Count entries; a negative Count leaves Entries empty.
void TTIFFDirectory::ParseEntries(const uint8_t* Data, int64_t Count) {
    Entries.resize(size_t(std::max<int64_t>(Count, 0)));
    for (TTIFFEntry& entry : Entries) {
        entry.Tag = Get16(Data);
        entry.Type = Get16(Data + 2);
        entry.Count = Get32(Data + 4);
        entry.Value = Get32(Data + 8);
        // Short inline values sit at the start of the field, so they need the file-order bytes. In
        // an "MM" file the SHORT 3 is stored as 00 03 00 00: Value becomes 196608, while
        // Get16(Raw) gives 3.
        std::memcpy(entry.Raw, Data + 8, 4);
        Data += 12;
    }
}

bool TTIFFDirectory::ReadIFD(int64_t Offset, int64_t* NextOffset) {
    Entries.clear();
    Cut = false;
    if (NextOffset)
        *NextOffset = 0;
    uint8_t countBytes[2];
    const int64_t start = Base + Offset;
    if (!ReadAt(*Stream, start, countBytes, 2))
        return false;
    const int64_t count = Get16(countBytes);
    if (count == 0)
        return false;
    // No more entries than the stream holds.
    const int64_t available = std::min<int64_t>(count, (Stream->Size() - start - 2) / 12);
    // With 10 entries announced but 62 bytes left after the count, 62 / 12 gives 5 entries and Cut
    // is set. The call still succeeds with those 5.
    Cut = available < count;
    std::vector<uint8_t> raw(size_t(available) * 12);
    if (!ReadAt(*Stream, start + 2, raw.data(), int64_t(raw.size())))
        return false;
    ParseEntries(raw.data(), available);
    uint8_t next[4];
    // The next offset follows the last announced entry, so it is looked for only when all entries
    // fit. If it cannot be read, NextOffset stays 0 and the chain ends here.
    if (NextOffset && available == count && ReadAt(*Stream, start + 2 + count * 12, next, 4))
        *NextOffset = Get32(next);
    return true;
}

// The first entry wins when a tag occurs twice. The pointer refers into Entries, so another
// ReadIFD or ParseEntries invalidates it.
const TTIFFEntry* TTIFFDirectory::Find(uint16_t Tag) const {
    for (const TTIFFEntry& entry : Entries)
        if (entry.Tag == Tag)
            return &entry;
    return nullptr;
}

bool TTIFFDirectory::ValueInside(const TTIFFEntry& Entry) const {
    // Widened to 64 bits because Count can be any 32-bit number: 4,294,967,295 values of 8 bytes
    // would overflow a 32-bit product.
    const int64_t size = int64_t(Entry.Count) * IETIFFTypeSize(Entry.Type);
    return size <= 4 || Base + Entry.Value <= Stream->Size() - size;
}

std::vector<uint8_t> TTIFFDirectory::EntryBytes(const TTIFFEntry& Entry, int64_t Limit) const {
    const int64_t size = int64_t(Entry.Count) * IETIFFTypeSize(Entry.Type);
    // A size of 0 comes from a zero Count or an unknown type. The checks run before the buffer is
    // allocated, so a false Count cannot ask for more memory than the stream has bytes.
    if (size <= 0 || size > Limit || !ValueInside(Entry))
        return {};
    if (size <= 4)
        return std::vector<uint8_t>(Entry.Raw, Entry.Raw + size);
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (!ReadAt(*Stream, Base + Entry.Value, bytes.data(), size))
        return {};
    return bytes;
}

int32_t TTIFFDirectory::ReadInteger(uint16_t Tag, int32_t Default) const {
    const TTIFFEntry* entry = Find(Tag);
    if (!entry)
        return Default;
    switch (entry->Type) {
    case tiffSHORT:
        return Get16(entry->Raw);
    case tiffBYTE:
    case tiffUNDEFINED:
        return entry->Raw[0];
    default:
        // LONGs above 2,147,483,647 come out negative.
        return int32_t(entry->Value);
    }
}

int32_t TTIFFDirectory::ReadArrayElement(uint16_t Tag, int32_t Index, int32_t Default) const {
    const TTIFFEntry* entry = Find(Tag);
    if (!entry || Index < 0 || uint32_t(Index) >= entry->Count)
        return Default;
    uint8_t element[4];
    switch (entry->Type) {
    case tiffLONG:
        // A lone LONG fits the value field, so Value is the element; from two on, Value is the
        // offset of the array.
        if (entry->Count == 1)
            return int32_t(entry->Value);
        return ReadAt(*Stream, Base + entry->Value + 4 * int64_t(Index), element, 4)
                   ? int32_t(Get32(element))
                   : Default;
    case tiffSHORT:
        // Two SHORTs fill the four raw bytes, element 1 starting at Raw + 2; three or more lie at
        // the offset.
        if (entry->Count <= 2)
            return Get16(entry->Raw + 2 * Index);
        return ReadAt(*Stream, Base + entry->Value + 2 * int64_t(Index), element, 2)
                   ? Get16(element)
                   : Default;
    default:
        return 0;
    }
}

std::vector<int32_t> TTIFFDirectory::ReadArray(uint16_t Tag) const {
    const TTIFFEntry* entry = Find(Tag);
    if (!entry)
        return {};
    if (entry->Count == 1)
        return {ReadInteger(Tag, 0)};
    const std::vector<uint8_t> bytes = EntryBytes(*entry);
    const int32_t size = IETIFFTypeSize(entry->Type);
    std::vector<int32_t> values;
    if (bytes.empty())
        return values;
    values.reserve(entry->Count);
    for (size_t i = 0; i < entry->Count; ++i) {
        const uint8_t* p = bytes.data() + i * size_t(size);
        // Two-byte values are taken as unsigned, so FF FF gives 65535. Eight-byte types yield 0
        // for each element, which keeps the result Count long.
        values.push_back(size == 1 ? *p : size == 2 ? Get16(p) : size == 4 ? int32_t(Get32(p)) : 0);
    }
    return values;
}

double TTIFFDirectory::ReadRational(uint16_t Tag, int32_t Index) const {
    const TTIFFEntry* entry = Find(Tag);
    if (!entry || (entry->Type != tiffRATIONAL && entry->Type != tiffSRATIONAL) || Index < 0 ||
        uint32_t(Index) >= entry->Count)
        return 0;
    uint8_t pair[8];
    // A rational takes 8 bytes and cannot be inline, so Value is an offset here; Index 2 reads 16
    // bytes past it.
    if (!ReadAt(*Stream, Base + entry->Value + 8 * int64_t(Index), pair, 8))
        return 0;
    const uint32_t numerator = Get32(pair), denominator = Get32(pair + 4);
    // Both halves are reinterpreted as signed: FF FF FF FF over 2 gives -0.5, where the unsigned
    // branch would give about 2.1 billion.
    if (entry->Type == tiffSRATIONAL)
        return double(int32_t(numerator)) / (denominator == 0 ? 1.0 : double(int32_t(denominator)));
    return double(numerator) / (denominator == 0 ? 1.0 : double(denominator));
}

std::string TTIFFDirectory::ReadString(uint16_t Tag) const {
    const TTIFFEntry* entry = Find(Tag);
    if (!entry || entry->Count > LongestString)
        return {};
    std::vector<uint8_t> bytes = EntryBytes(*entry);
    // Short values keep their zeros: "N" with its terminator, Count 2, returns a two-byte string.
    if (entry->Count > 4)
        while (!bytes.empty() && bytes.back() == 0)
            bytes.pop_back();
    return std::string(bytes.begin(), bytes.end());
}

std::string TTIFFDirectory::ReadUTF16(uint16_t Tag) const {
    const TTIFFEntry* entry = Find(Tag);
    if (!entry || entry->Count > LongestString)
        return {};
    const std::vector<uint8_t> bytes = EntryBytes(*entry);
    std::u16string text;
    // Byte pairs are read little-endian whatever Intel says. The i + 1 test drops an odd last
    // byte, so 5 bytes give 2 characters.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        text += char16_t(platform::GetLE16(bytes.data() + i));
    while (!text.empty() && text.back() == 0)
        text.pop_back();
    return QString::fromStdU16String(text).toStdString();
}

std::vector<uint8_t> TTIFFDirectory::ReadRawData(uint16_t Tag) const {
    const TTIFFEntry* entry = Find(Tag);
    return entry ? EntryBytes(*entry) : std::vector<uint8_t>{};
}

} // namespace imaging
