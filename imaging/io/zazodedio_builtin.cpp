#include "imaging/io/zazodedio_builtin.h"

#include "imaging/core/hyiedefs_mask.h"
#include "imaging/io/bmpfilt.h"
#include "imaging/io/zazodedio.h"
#include "platform/rtl/Stream.h"

#include <array>
#include <string_view>

namespace imaging {

namespace {

void ReadBMP(TZazodEdIO& IO, platform::TStream& Stream, TIEProgressRecord& Progress,
             std::unique_ptr<TIEMask>& Mask) {
    IEReadBMP(Stream, *IO.IEBitmap(), 0, IO.Params(), Progress, false, false, Mask,
              !IO.Params().BMPReadAlpha);
}

void ReadBMPParams(TZazodEdIO& IO, platform::TStream& Stream, TIEProgressRecord& Progress) {
    std::unique_ptr<TIEMask> none;
    IEReadBMP(Stream, *IO.IEBitmap(), Stream.Size(), IO.Params(), Progress, true, false, none,
              true);
}

void WriteBMP(TZazodEdIO& IO, platform::TStream& Stream, TIEBitmap& Image,
              TIEProgressRecord& Progress) {
    IEWriteBMP(Stream, Image, IO.Params(), Progress, IO.Params().BMPReadAlpha);
}

using enum TIEBuiltinFormat::TLoadForm;

// In SaveToFile's order of extensions; the formats without a save follow. Each codec fills its
// row as it comes.
const std::array<TIEBuiltinFormat, 24> kBuiltinFormats{{
    {iefJPEG, lfOpenInside, nullptr, nullptr, nullptr, true, true, true, ".jpg;.jpeg;.jpe;.jif"},
    {iefJP2, lfOpenFirst, nullptr, nullptr, nullptr, true, true, true, ".jp2"},
    {iefJ2K, lfOpenFirst, nullptr, nullptr, nullptr, true, true, true, ".j2k;.jpc;.j2c"},
    {iefPCX, lfOpenFirst, nullptr, nullptr, nullptr, true, true, true, ".pcx"},
    {iefDCX, lfOpenFirst, nullptr, nullptr, nullptr, false, true, true, ".dcx"},
    {iefGIF, lfOpenFirst, nullptr, nullptr, nullptr, false, true, true, ".gif"},
    {iefTIFF, lfOpenFirst, nullptr, nullptr, nullptr, false, true, true,
     ".tif;.tiff;.fax;.g3f;.g3n"},
    {iefPNG, lfOpenInside, nullptr, nullptr, nullptr, false, true, true, ".png"},
    {iefBMP, lfOpenFirst, ReadBMP, ReadBMPParams, WriteBMP, false, true, true, ".bmp;.dib;.rle"},
    {iefTGA, lfOpenInside, nullptr, nullptr, nullptr, true, true, true,
     ".tga;.targa;.vda;.icb;.vst;.win"},
    {iefPXM, lfOpenInside, nullptr, nullptr, nullptr, false, true, true, ".pxm;.pbm;.pgm;.ppm"},
    {iefICO, lfOpenInside, nullptr, nullptr, nullptr, true, true, true, ".ico"},
    {iefWBMP, lfOpenInside, nullptr, nullptr, nullptr, true, true, false, ".wbmp"},
    {iefPS, lfOpenFirst, nullptr, nullptr, nullptr, true, false, false, ".ps;.eps"},
    {iefPDF, lfOpenFirst, nullptr, nullptr, nullptr, true, false, false, ".pdf"},
    {iefPSD, lfOpenFirst, nullptr, nullptr, nullptr, false, true, true, ".psd"},
    {iefCUR, lfOpenInside, nullptr, nullptr, nullptr, false, true, true, ""},
    {iefWMF, lfOpenFirst, nullptr, nullptr, nullptr, false, false, false, ""},
    {iefEMF, lfOpenFirst, nullptr, nullptr, nullptr, false, false, false, ""},
    {iefRAW, lfOpenFirst, nullptr, nullptr, nullptr, false, true, true, ""},
    {iefDICOM, lfOpenInside, nullptr, nullptr, nullptr, false, false, false, ""},
    {iefIEV, lfOpenFirst, nullptr, nullptr, nullptr, false, false, false, ""},
    {iefLYR, lfOpenFirst, nullptr, nullptr, nullptr, false, false, false, ""},
    {iefALL, lfOpenFirst, nullptr, nullptr, nullptr, false, false, false, ""},
}};

bool ListHas(std::string_view list, std::string_view item) {
    while (!list.empty()) {
        const size_t end = std::min(list.find(';'), list.size());
        if (list.substr(0, end) == item)
            return true;
        list.remove_prefix(std::min(end + 1, list.size()));
    }
    return false;
}

} // namespace

const TIEBuiltinFormat* IEBuiltinFormat(TIEFileFormat FileType) {
    for (const auto& row : kBuiltinFormats)
        if (row.FileType == FileType)
            return &row;
    return nullptr;
}

const TIEBuiltinFormat* IEBuiltinFormatBySaveExtension(const std::string& Ext) {
    if (Ext.empty())
        return nullptr;
    for (const auto& row : kBuiltinFormats)
        if (ListHas(row.SaveExtensions, Ext))
            return &row;
    return nullptr;
}

} // namespace imaging
