/*
 * Treats the container as a magic number, a zero-ended table of little-endian 32-bit offsets and
 * the pages behind it. Reading checks the table, picks one page, derives its length from the other
 * offsets and hands that range to IEReadPCX. Writing gathers the old pages and the new one in a
 * memory stream and only then replaces the old bytes. Both run IETryDCX over existing data before
 * ReadDCX; it puts the position back, so ReadDCX starts at the magic again.
 */
#include "imaging/codecs/pcxfilt.h"

#include "imaging/codecs/iefiltstep.h"
#include "imaging/codecs/zazodedio_params.h"
#include "imaging/core/hyieutils_numeric.h"
#include "imaging/core/iebitmap.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/rtl/Stream.h"

#include <algorithm>

namespace imaging {

namespace {

constexpr uint32_t kDCXMagic = 0x3ADE68B1;
constexpr size_t kMostTableEntries = 1024;

// The table and where its offsets count from (the magic's position).
struct TDCXFile {
    int64_t Origin = 0;
    std::vector<uint32_t> Table;
};

// Skips the magic without looking at it, so callers run IETryDCX first.
TDCXFile ReadDCX(platform::TStream& Stream) {
    TDCXFile file;
    file.Origin = Stream.Position();
    Stream.Seek(4, platform::soCurrent);
    file.Table = IEReadDCXPageTable(Stream);
    return file;
}

} // namespace

std::vector<uint32_t> IEReadDCXPageTable(platform::TStream& Stream) {
    std::vector<uint32_t> table;
    uint8_t raw[4];
    // A short read ends the table like a zero does: the complete entries before it are returned
    // and no error is reported.
    while (table.size() < kMostTableEntries && IEReadSome(Stream, raw, 4) == 4) {
        const uint32_t offset = platform::GetLE<uint32_t>(raw);
        if (offset == 0)
            break;
        table.push_back(offset);
    }
    return table;
}

std::vector<int64_t> IEDCXPageSizes(const std::vector<uint32_t>& Table, int64_t End) {
    std::vector<uint32_t> sorted(Table);
    std::sort(sorted.begin(), sorted.end());
    std::vector<int64_t> sizes;
    sizes.reserve(Table.size());
    for (const uint32_t offset : Table) {
        // The table need not be in ascending order, so the next page is looked up in a sorted
        // copy. Offsets 100, 500, 300 with End 900 give 200, 400, 200. upper_bound skips equal
        // offsets, so duplicates get the same length rather than 0.
        const auto next = std::upper_bound(sorted.begin(), sorted.end(), offset);
        sizes.push_back((next == sorted.end() ? End : int64_t(*next)) - offset);
    }
    return sizes;
}

bool IETryDCX(platform::TStream& Stream) {
    const int64_t start = Stream.Position();
    bool result = false;
    uint8_t magic[4];
    if (IEReadSome(Stream, magic, 4) == 4 && platform::GetLE<uint32_t>(magic) == kDCXMagic) {
        // Offsets count from the magic, so the limit does too: in a stream of 1200 bytes with
        // start 200, offsets must be below 1000. An empty table passes this test, which is why
        // IEReadDCX checks for pages itself.
        const int64_t end = Stream.Size() - start;
        const auto table = IEReadDCXPageTable(Stream);
        result = std::all_of(table.begin(), table.end(),
                             [end](uint32_t offset) { return offset < end; });
    }
    Stream.SetPosition(start);
    return result;
}

void IEReadDCX(platform::TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params, bool ParamsOnly,
               TIEProgressRecord& Progress) {
    if (!IETryDCX(Stream))
        return IESetAbort(Progress);
    const TDCXFile file = ReadDCX(Stream);
    if (file.Table.empty())
        return IESetAbort(Progress);
    const int32_t page = IEClamp(Params.DCXImageIndex, 0, int32_t(file.Table.size()) - 1);
    Params.SetImageIndex(page);
    const auto sizes = IEDCXPageSizes(file.Table, Stream.Size() - file.Origin);
    Stream.SetPosition(file.Origin + file.Table[size_t(page)]);
    IEReadPCX(Stream, Bitmap, Params, ParamsOnly, Progress, sizes[size_t(page)]);
}

void IEWriteDCX(platform::TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params,
                TIEProgressRecord& Progress) {
    const int64_t origin = Stream.Position();
    TDCXFile old;
    old.Origin = origin;
    if (Stream.Size() > origin) {
        if (!IETryDCX(Stream))
            return IESetAbort(Progress);
        old = ReadDCX(Stream);
    }
    // The new table holds every page and its ending zero within the entries a reader reads.
    const size_t count = old.Table.size();
    // With 1022 old pages the table needs exactly 1024 entries and still fits.
    if (count + 2 > kMostTableEntries)
        return IESetAbort(Progress);
    const auto sizes = IEDCXPageSizes(old.Table, Stream.Size() - origin);
    const size_t insertAt = size_t(IEClamp(Params.DCXImageIndex, 0, int32_t(count)));

    platform::TMemoryStream rebuilt;
    rebuilt.WriteLE<uint32_t>(kDCXMagic);
    std::vector<uint32_t> table(count + 2, 0);
    // Zeros hold the table's place until the offsets are known. Two old pages make four entries,
    // 16 bytes, so the first page starts at offset 20.
    rebuilt.WriteBuffer(table.data(), int64_t(table.size() * 4));
    bool ownFlag = false;
    bool& aborting = Progress.Aborting ? *Progress.Aborting : ownFlag;
    size_t entry = 0;
    // Runs one step past the last old page so that insertAt equal to count appends. Two old pages
    // with insertAt 1 come out as old 0, new, old 1.
    for (size_t n = 0; n <= count; ++n) {
        if (n == insertAt) {
            table[entry++] = uint32_t(rebuilt.Position());
            IEWritePCX(rebuilt, Bitmap, Params, Progress);
            if (aborting)
                return; // the old file stays as it was
        }
        if (n < count) {
            table[entry++] = uint32_t(rebuilt.Position());
            Stream.SetPosition(origin + old.Table[n]);
            rebuilt.CopyFrom(Stream, sizes[n]);
        }
    }
    // Back to just behind the magic to overwrite the zeros; the last entry was never filled and
    // stays the ending 0.
    rebuilt.SetPosition(4);
    for (const uint32_t offset : table)
        rebuilt.WriteLE<uint32_t>(offset);
    // The old pages are already copied into rebuilt, so the stream can be cut here. Bytes before
    // origin are kept.
    Stream.SetSize(origin);
    Stream.SetPosition(origin);
    Stream.WriteBuffer(rebuilt.Memory(), rebuilt.Size());
}

} // namespace imaging
