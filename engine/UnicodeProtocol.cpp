/*
 * Guesses image codecs from file extensions and converts between file names and the URLs handed to
 * the media libraries. FileNameToURL puts "file:" before a name only when the libraries would take
 * its start for an unknown protocol, and URLToFileName removes that prefix again. The protocol
 * lookup goes through FFAVFormat, which must be loaded first.
 */
#include "engine/UnicodeProtocol.h"

#include "engine/FFEntries.h"
#include "platform/rtl/StrUtils.h"

namespace engine {

namespace {

constexpr std::string_view kFilePrefix = "file:";

// Extension is stored in lower case, since GuessImage2Codec compares it with a lowered name.
struct TImage2Extension {
    std::string_view Extension;
    AVCodecID CodecId;
};

// Searched in this order; the first match wins.
constexpr TImage2Extension kImage2Extensions[] = {
    {"jpeg", AV_CODEC_ID_MJPEG},
    {"jpg", AV_CODEC_ID_MJPEG},
    {"jps", AV_CODEC_ID_MJPEG},
    {"ljpg", AV_CODEC_ID_LJPEG},
    {"jls", AV_CODEC_ID_JPEGLS},
    {"png", AV_CODEC_ID_PNG},
    {"pns", AV_CODEC_ID_PNG},
    {"mng", AV_CODEC_ID_PNG},
    {"ppm", AV_CODEC_ID_PPM},
    {"pnm", AV_CODEC_ID_PPM},
    {"pgm", AV_CODEC_ID_PGM},
    {"pgmyuv", AV_CODEC_ID_PGMYUV},
    {"pbm", AV_CODEC_ID_PBM},
    {"pam", AV_CODEC_ID_PAM},
    {"mpg1-img", AV_CODEC_ID_MPEG1VIDEO},
    {"mpg2-img", AV_CODEC_ID_MPEG2VIDEO},
    {"mpg4-img", AV_CODEC_ID_MPEG4},
    {"ffv1-img", AV_CODEC_ID_FFV1},
    {"y", AV_CODEC_ID_RAWVIDEO},
    {"raw", AV_CODEC_ID_RAWVIDEO},
    {"bmp", AV_CODEC_ID_BMP},
    {"gif", AV_CODEC_ID_GIF},
    {"tga", AV_CODEC_ID_TARGA},
    {"tiff", AV_CODEC_ID_TIFF},
    {"tif", AV_CODEC_ID_TIFF},
    {"sgi", AV_CODEC_ID_SGI},
    {"ptx", AV_CODEC_ID_PTX},
    {"pcx", AV_CODEC_ID_PCX},
    {"pix", AV_CODEC_ID_BRENDER_PIX},
    {"sun", AV_CODEC_ID_SUNRAST},
    {"ras", AV_CODEC_ID_SUNRAST},
    {"rs", AV_CODEC_ID_SUNRAST},
    {"im1", AV_CODEC_ID_SUNRAST},
    {"im8", AV_CODEC_ID_SUNRAST},
    {"im24", AV_CODEC_ID_SUNRAST},
    {"im32", AV_CODEC_ID_SUNRAST},
    {"sunras", AV_CODEC_ID_SUNRAST},
    {"j2c", AV_CODEC_ID_JPEG2000},
    {"j2k", AV_CODEC_ID_JPEG2000},
    {"jp2", AV_CODEC_ID_JPEG2000},
    {"jpc", AV_CODEC_ID_JPEG2000},
    {"dpx", AV_CODEC_ID_DPX},
    {"exr", AV_CODEC_ID_EXR},
    {"pic", AV_CODEC_ID_PICTOR},
    {"yuv10", AV_CODEC_ID_V210X},
    {"xbm", AV_CODEC_ID_XBM},
    {"xface", AV_CODEC_ID_XFACE},
    {"xwd", AV_CODEC_ID_XWD},
};

// True when the text before the first ":" of the name is not a protocol the libraries know,
// so that they would refuse the name instead of opening the file.
bool HasUnknownScheme(const std::string& name) {
    // A name without a colon skips the lookup and is never prefixed.
    return name.find(':') != std::string::npos && !FFAVFormat.avio_find_protocol_name(name.c_str());
}

} // namespace

int GuessImage2Codec(std::string_view name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return AV_CODEC_ID_NONE;
    // Only the text after the last dot counts: "a.b.PNG" gives "png". If just a directory has a
    // dot, the text contains "/" and no row matches.
    const std::string extension = platform::LowerCase(name.substr(dot + 1));
    for (const TImage2Extension& row : kImage2Extensions)
        if (row.Extension == extension)
            return row.CodecId;
    return AV_CODEC_ID_NONE;
}

std::string FileNameToURL(const std::string& fileName, const AVInputFormat* format) {
    // Without a format the name is taken to be a file. "clip:1.nut" becomes "file:clip:1.nut" if
    // "clip" is no known protocol.
    if ((!format || !(format->flags & AVFMT_NOFILE)) && HasUnknownScheme(fileName))
        return std::string(kFilePrefix) + fileName;
    return fileName;
}

std::string URLToFileName(const std::string& url) {
    // Any leading "file:" is removed, including one the caller's name already had.
    if (url.starts_with(kFilePrefix))
        return url.substr(kFilePrefix.size());
    return url;
}

} // namespace engine
