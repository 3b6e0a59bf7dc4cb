/*
 * Keeps a JPEG's metadata markers in step with the image parameters before a save, and routes JPEG
 * file and stream loads and saves to the built-in format routines. IEUpdateJPEGMarkers runs the
 * steps in sequence on the one marker list held in the parameters: resolution in place, then IPTC,
 * then EXIF and XMP, which share the APP1 type and are told apart by their content. The TZazodEdIO
 * methods pick the JPEG format entry and, for streams, deal with an optional "JFIF" header in
 * front of the data; they do not call the marker update themselves.
 */
#include "imaging/io/zazodedio_jpeg.h"

#include <cstring>
#include <memory>
#include <vector>

#include "imaging/codecs/ieexif.h"
#include "imaging/codecs/jpegfilt.h"
#include "imaging/codecs/zazodedio_params.h"
#include "imaging/core/iebitmap.h"
#include "imaging/core/iemarkers.h"
#include "imaging/io/zazodedio.h"
#include "imaging/io/zazodedio_builtin.h"
#include "imaging/io/zazodedio_threads.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/rtl/Stream.h"

namespace imaging {

namespace {

constexpr uint8_t kAPP1 = 0xE1, kAPP13 = 0xED;

bool IsEXIF(const TIEMarkerList& Markers, int32_t Index) {
    // The length is tested before the compare, so a marker shorter than the six-byte signature is
    // never read past its end.
    return Markers.MarkerType(Index) == kAPP1 && Markers.MarkerLength(Index) >= 6 &&
           std::memcmp(Markers.MarkerData(Index), "Exif\0\0", 6) == 0;
}

bool IsXMP(const TIEMarkerList& Markers, int32_t Index) {
    return Markers.MarkerType(Index) == kAPP1 &&
           IEFindXMPPacket(Markers.MarkerData(Index), Markers.MarkerLength(Index)) != nullptr;
}

// Deletes the first APP1 marker that Is accepts, then adds Block when a marker can hold it.
void ReplaceAPP1(TIEMarkerList& Markers, bool (*Is)(const TIEMarkerList&, int32_t),
                 const std::vector<uint8_t>& Block) {
    // Only the first match goes, and the loop stops there, so the indexes shifted by the deletion
    // are not used. Deleting comes before the size test: an empty or oversized Block removes the
    // old marker and adds none.
    for (int32_t i = 0; i < Markers.Count(); ++i)
        if (Is(Markers, i)) {
            Markers.DeleteMarker(i);
            break;
        }
    if (!Block.empty() && Block.size() <= size_t(IEMaxMarkerPayload))
        Markers.AddMarker(kAPP1, Block.data(), int32_t(Block.size()));
}

void UpdateIPTC(TIOParamsVals& Params) {
    TIEMarkerList& markers = Params.JPEGMarkerList;
    // Unedited records are written only into an empty marker list. An edited list that serializes
    // to nothing passes this test and deletes the APP13 marker below.
    if (!Params.IPTCInfoList.ItemsEdited &&
        (Params.IPTCInfoList.Count() == 0 || markers.Count() > 0))
        return;
    std::vector<uint8_t> block;
    Params.IPTCInfoList.SaveToBuffer(block, true);
    const int32_t at = markers.IndexOf(kAPP13);
    if (block.empty()) {
        if (at >= 0)
            markers.DeleteMarker(at);
    } else if (block.size() <= size_t(IEMaxMarkerPayload)) {
        if (at >= 0)
            markers.SetMarker(at, kAPP13, block.data(), int32_t(block.size()));
        else
            markers.AddMarker(kAPP13, block.data(), int32_t(block.size()));
    }
}

void UpdateEXIF(TIOParamsVals& Params) {
    std::vector<uint8_t> block;
    IESaveEXIFToBuffer(Params, block);
    if (block.size() > size_t(IEMaxMarkerPayload) && Params.EXIFThumbnail) {
        // Too big for one marker: the tags without the thumbnail.
        std::unique_ptr<TIEBitmap> thumbnail = std::move(Params.EXIFThumbnail);
        block.clear();
        try {
            IESaveEXIFToBuffer(Params, block);
        } catch (...) {
            Params.EXIFThumbnail = std::move(thumbnail);
            throw;
        }
        Params.EXIFThumbnail = std::move(thumbnail);
    }
    ReplaceAPP1(Params.JPEGMarkerList, IsEXIF, block);
}

} // namespace

void IEUpdateAPP13Resolution(TIEMarkerList& Markers, int32_t DpiX, int32_t DpiY) {
    const int32_t index = Markers.IndexOf(kAPP13);
    if (index < 0)
        return;
    std::vector<uint8_t> data(Markers.MarkerData(index),
                              Markers.MarkerData(index) + Markers.MarkerLength(index));
    static constexpr uint8_t kTag[6] = {'8', 'B', 'I', 'M', 0x03, 0xED};
    const size_t size = data.size();
    for (size_t at = 0; at + sizeof kTag <= size; ++at) {
        if (std::memcmp(data.data() + at, kTag, sizeof kTag) != 0)
            continue;
        // The resource name: a Pascal string, padded to an even length.
        size_t p = at + sizeof kTag;
        if (p >= size)
            return;
        // Skips the length byte, the name and its padding: an empty name takes 2 bytes, a name of
        // 3 takes 4, a name of 4 takes 6.
        p += (size_t(data[p]) + 2) & ~size_t(1);
        if (p + 4 > size)
            return;
        const uint32_t length = platform::GetBE<uint32_t>(data.data() + p);
        p += 4;
        // The 16 bytes written below must lie inside both the record and the marker.
        if (length < 16 || p + 16 > size)
            return;
        // The whole number goes in the upper 16 bits: 300 becomes 0x012C0000.
        platform::PutBE<uint32_t>(data.data() + p, uint32_t(DpiX) << 16);
        platform::PutBE<uint16_t>(data.data() + p + 4, 1);
        platform::PutBE<uint16_t>(data.data() + p + 6, 1);
        platform::PutBE<uint32_t>(data.data() + p + 8, uint32_t(DpiY) << 16);
        platform::PutBE<uint16_t>(data.data() + p + 12, 1);
        platform::PutBE<uint16_t>(data.data() + p + 14, 1);
        Markers.SetMarker(index, kAPP13, data.data(), int32_t(size));
        return;
    }
}

void IEUpdateJPEGMarkers(TIOParamsVals& Params) {
    IEUpdateAPP13Resolution(Params.JPEGMarkerList, Params.DpiX(), Params.DpiY());
    UpdateIPTC(Params);
    if (Params.EXIFPresent)
        UpdateEXIF(Params);
    if (!Params.XMPPacket.empty()) {
        std::vector<uint8_t> block;
        IEBuildXMPPacket(Params, block);
        ReplaceAPP1(Params.JPEGMarkerList, IsXMP, block);
    }
}

void TZazodEdIO::LoadFromFileJPEG(const std::string& FileName) {
    LoadBuiltinFile(*IEBuiltinFormat(iefJPEG), FileName);
}

void TZazodEdIO::LoadFromStreamJPEG(platform::TStream& Stream) {
    // The queued call enters this method again and holds Stream by reference, so the caller must
    // keep the stream alive until the job has run.
    if (QueueJob(iojStreamProc, iojLoads, [this, &Stream] { LoadFromStreamJPEG(Stream); }))
        return;
    // A "JFIF" stream header is taken whatever StreamHeaders says.
    const TIEBuiltinFormat& jpeg = *IEBuiltinFormat(iefJPEG);
    const int64_t start = Stream.Position();
    uint8_t header[kIEStreamHeaderSize] = {};
    // Five bytes are compared, so the zero after "JFIF" must match too.
    if (ReadStreamHeader(Stream, header) == kIEStreamHeaderSize &&
        std::memcmp(header, "JFIF", 5) == 0)
        return LoadBehindStreamHeader(jpeg, Stream, start, header);
    // The probe moved the stream; without a header, the image data begins at the original
    // position.
    Stream.SetPosition(start);
    SyncLoadBuiltinStream(jpeg, &Stream, nullptr);
}

void TZazodEdIO::SaveToFileJPEG(const std::string& FileName) {
    SaveBuiltinFile(*IEBuiltinFormat(iefJPEG), FileName);
}

void TZazodEdIO::SaveToStreamJPEG(platform::TStream& Stream) {
    if (!StreamHeaders)
        return SyncSaveBuiltinStream(*IEBuiltinFormat(iefJPEG), Stream);
    SaveBuiltinStreamWithHeader(*IEBuiltinFormat(iefJPEG), Stream, "JFIF");
}

} // namespace imaging
