#include "imaging/codecs/ieraw.h"

#include "imaging/codecs/iefiltstep.h"
#include "imaging/codecs/jpegfilt.h"
#include "imaging/codecs/zazodedio_params.h"
#include "imaging/core/hyieutils_streams.h"
#include "imaging/core/iebitmap.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/rtl/Stream.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace imaging {

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kMaxEntries = 256;
constexpr int kMaxDepth = 8;
// Text records longer than this are cut: no text field of a camera comes near it.
constexpr uint32_t kMaxText = 65536;

// Record types (their storage bits masked off).
enum : uint16_t {
    ctDescription = 0x0805,
    ctMakeModel = 0x080A,
    ctFirmware = 0x080B,
    ctImageSize = 0x1810,
    ctNoteTag4 = 0x102A,
    ctNoteTag1 = 0x102D,
    ctJpeg1 = 0x2007,
    ctJpeg2 = 0x2008,
};
constexpr uint16_t kSubHeaps[] = {0x2800, 0x2807, 0x3000, 0x3002, 0x3003, 0x3004, 0x300A, 0x300B};
// The type bit of a record that keeps its 8 bytes of data in the directory entry.
constexpr uint16_t kDataInEntry = 0x4000;

std::string TextOf(const Bytes& Data, size_t From = 0) {
    if (From >= Data.size())
        return {};
    const auto* text = reinterpret_cast<const char*>(Data.data() + From);
    return std::string(text, strnlen(text, Data.size() - From));
}

// Walks the heaps of one CIFF file; every read is checked against the heap that holds it.
// Reads an embedded JPEG image with the options the JPEG format's own loader uses: its header
// only (ParamsOnly) or the whole image into Bitmap. False when the reader gave up.
bool ReadEmbeddedJPEG(platform::TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params,
                      bool ParamsOnly) {
    bool aborting = false;
    TIEProgressRecord progress;
    progress.Aborting = &aborting;
    IEReadJPEG(Stream, nullptr, Bitmap, Params, progress, ParamsOnly, false, true, false, true,
               true, -1, Params.NativePixelFormat);
    return !aborting;
}

class TCiffWalker {
public:
    TCiffWalker(platform::TStream& Stream, bool Intel, TIOParamsVals& Params)
        : fStream(Stream), fIntel(Intel), fParams(Params) {}

    void Heap(int64_t Start, int64_t Length, int Depth);
    void Finish();

private:
    struct TNote {
        uint16_t Tag;
        Bytes Values; // the record's 16-bit values, Intel order
    };

    uint16_t Get16(const uint8_t* P) const {
        return fIntel ? platform::GetLE16(P) : platform::GetBE16(P);
    }
    uint32_t Get32(const uint8_t* P) const {
        return fIntel ? platform::GetLE32(P) : platform::GetBE32(P);
    }
    // Count bytes at Position, or empty when the stream does not hold them all.
    Bytes ReadAt(int64_t Position, uint32_t Count) {
        Bytes out(Count);
        fStream.SetPosition(Position);
        if (IEReadSome(fStream, out.data(), Count) != int64_t(Count))
            out.clear();
        return out;
    }
    void Record(uint16_t Type, int64_t Position, uint32_t Size, int Depth);
    void Note(uint16_t Tag, const Bytes& Data);
    void Jpeg(Bytes Data);

    platform::TStream& fStream;
    bool fIntel;
    TIOParamsVals& fParams;
    std::vector<TNote> fNotes;
    Bytes fBestJpeg;
    int32_t fBestWidth = 2147483646, fBestHeight = 2147483646;
};

// A heap of Length bytes at Start: its last four bytes give the directory's offset, the
// directory a count of 10-byte entries (type, size, offset from Start).
void TCiffWalker::Heap(int64_t Start, int64_t Length, int Depth) {
    if (Depth > kMaxDepth || Length < 6)
        return;
    const Bytes tail = ReadAt(Start + Length - 4, 4);
    if (tail.empty())
        return;
    const int64_t directory = Get32(tail.data());
    if (directory > Length - 6)
        return;
    const Bytes countBytes = ReadAt(Start + directory, 2);
    if (countBytes.empty())
        return;
    const int64_t room = (Length - 4 - directory - 2) / 10;
    const uint32_t count =
        uint32_t(std::min<int64_t>({Get16(countBytes.data()), kMaxEntries, room}));
    const Bytes entries = ReadAt(Start + directory + 2, count * 10);
    for (uint32_t i = 0; i < count && !entries.empty(); ++i) {
        const uint8_t* entry = entries.data() + i * 10;
        const uint16_t type = Get16(entry);
        if (type & kDataInEntry) {
            Record(type, Start + directory + 2 + i * 10 + 2, 8, Depth);
            continue;
        }
        const uint32_t size = Get32(entry + 2), offset = Get32(entry + 6);
        if (int64_t(offset) <= Length && int64_t(size) <= Length - offset)
            Record(type, Start + offset, size, Depth);
    }
}

void TCiffWalker::Record(uint16_t Type, int64_t Position, uint32_t Size, int Depth) {
    const uint16_t kind = Type & 0x3FFF;
    for (const uint16_t sub : kSubHeaps)
        if (kind == sub && !(Type & kDataInEntry))
            return Heap(Position, Size, Depth + 1);
    switch (kind) {
    case ctDescription:
        fParams.EXIFImageDescription = TextOf(ReadAt(Position, std::min(Size, kMaxText)));
        break;
    case ctMakeModel: {
        const Bytes data = ReadAt(Position, std::min(Size, kMaxText));
        fParams.EXIFMake = TextOf(data);
        fParams.EXIFModel = TextOf(data, fParams.EXIFMake.size() + 1);
        break;
    }
    case ctFirmware:
        fParams.EXIFSoftware = TextOf(ReadAt(Position, std::min(Size, kMaxText)));
        break;
    case ctImageSize:
        if (Size >= 8) {
            const Bytes data = ReadAt(Position, 8);
            if (!data.empty()) {
                fParams.EXIFImageWidth = int32_t(Get32(data.data()));
                fParams.EXIFImageHeight = int32_t(Get32(data.data() + 4));
            }
        }
        break;
    case ctNoteTag4:
    case ctNoteTag1:
        Note(kind == ctNoteTag4 ? 4 : 1, ReadAt(Position, Size / 2 * 2));
        break;
    case ctJpeg1:
    case ctJpeg2:
        Jpeg(ReadAt(Position, Size));
        break;
    default:
        break;
    }
}

void TCiffWalker::Note(uint16_t Tag, const Bytes& Data) {
    TNote note{Tag, Data};
    for (size_t i = 0; i + 1 < note.Values.size(); i += 2)
        platform::PutLE16(note.Values.data() + i, Get16(Data.data() + i));
    fNotes.push_back(std::move(note));
}

// Keeps the embedded JPEG image smaller in both sides than the one kept so far.
void TCiffWalker::Jpeg(Bytes Data) {
    if (Data.empty())
        return;
    TIEMemStream stream(Data.data(), int64_t(Data.size()));
    TIOParamsVals params(nullptr);
    TIEBitmap none;
    bool read;
    try {
        read = ReadEmbeddedJPEG(stream, none, params, true);
    } catch (...) {
        read = false; // a header that cannot be read: the image is not kept
    }
    const int32_t width = params.Width, height = params.Height;
    if (!read || width <= 0 || height <= 0)
        return;
    if (width < fBestWidth && height < fBestHeight) {
        fBestWidth = width;
        fBestHeight = height;
        fBestJpeg = std::move(Data);
    }
}

// The kept JPEG into EXIFThumbnail (made and emptied first), the maker-note records into
// EXIFMakerNote: an Intel directory of SHORT entries, values of more than four bytes after it.
void TCiffWalker::Finish() {
    if (!fParams.EXIFThumbnail)
        fParams.EXIFThumbnail = std::make_unique<TIEBitmap>();
    fParams.EXIFThumbnail->FreeImage(true);
    if (!fBestJpeg.empty()) {
        TIEMemStream stream(fBestJpeg.data(), int64_t(fBestJpeg.size()));
        TIOParamsVals params(nullptr);
        ReadEmbeddedJPEG(stream, *fParams.EXIFThumbnail, params, false);
    }

    Bytes directory(2 + fNotes.size() * 12);
    platform::PutLE16(directory.data(), uint16_t(fNotes.size()));
    Bytes values;
    for (size_t i = 0; i < fNotes.size(); ++i) {
        uint8_t* entry = directory.data() + 2 + i * 12;
        const TNote& note = fNotes[i];
        platform::PutLE16(entry, note.Tag);
        platform::PutLE16(entry + 2, 3);
        platform::PutLE32(entry + 4, uint32_t(note.Values.size() / 2));
        if (note.Values.size() <= 4) {
            std::copy(note.Values.begin(), note.Values.end(), entry + 8);
        } else {
            platform::PutLE32(entry + 8, uint32_t(directory.size() + values.size()));
            values.insert(values.end(), note.Values.begin(), note.Values.end());
        }
    }
    TIETagsHandler& makerNote = fParams.EXIFMakerNote;
    makerNote.Clear();
    makerNote.Data.WriteBuffer(directory.data(), int64_t(directory.size()));
    if (!values.empty())
        makerNote.Data.WriteBuffer(values.data(), int64_t(values.size()));
    makerNote.ParseDirectory();
}

} // namespace

bool IEReadCIFFInfo(TIEBufferedReadStream& Stream, TIOParamsVals& Params) {
    const int64_t start = Stream.Position();
    uint8_t header[14];
    if (IEReadSome(Stream, header, 14) != 14)
        return false;
    const bool intel = header[0] == 'I' && header[1] == 'I';
    const bool motorola = header[0] == 'M' && header[1] == 'M';
    if (!(intel || motorola) || std::memcmp(header + 6, "HEAPCCDR", 8) != 0)
        return false;
    TCiffWalker walker(Stream, intel, Params);
    const int64_t headerLength =
        intel ? platform::GetLE32(header + 2) : platform::GetBE32(header + 2);
    const int64_t size = Stream.Size();
    if (headerLength >= 14 && start + headerLength <= size)
        walker.Heap(start + headerLength, size - start - headerLength, 0);
    walker.Finish();
    return true;
}

} // namespace imaging
