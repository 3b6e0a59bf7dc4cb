/*
 * Holds the table of audio types that reading and writing both rely on, and looks a type up by
 * file extension. A row decides the path a file takes, so a change to one affects the reader and
 * the writer together.
 */
#include "audioeditor/AudioFileTypes.h"

#include "platform/rtl/StrUtils.h"

namespace audioeditor {

namespace {

// clang-format off
const TAudioFileType kTypes[] = {
    // ext      demuxer  code  vox    muxer    encoder       write  rate  ch  bit rate/ch
    {".wav",  nullptr, 0,   false, "wav",   nullptr,      true,  0,    0,  0},
    {".mp3",  nullptr, 0,   false, "mp3",   "libmp3lame", true,  0,    0,  96000},
    {".vox",  nullptr, 0,   true,  nullptr, nullptr,      true,  8000, 1,  0},
    {".raw",  "s16le", 0,   false, "s16le", "pcm_s16le",  true,  8000, 1,  0},
    {".g726", "g726",  4,   false, "g726",  "g726",       true,  8000, 1,  0},
    {".ogg",  nullptr, 0,   false, "ogg",   "libvorbis",  true,  0,    0,  80000},
    {".g721", "g726",  4,   false, "g726",  "g726",       true,  8000, 1,  0},
    {".g723", "g726",  3,   false, "g726",  "g726",       true,  8000, 1,  0},
    {".mpc",  nullptr, 0,   false, nullptr, nullptr,      false, 0,    0,  0},
    {".wma",  nullptr, 0,   false, "asf",   "wmav2",      true,  0,    0,  64000},
    {".mp2",  nullptr, 0,   false, "mp2",   "mp2",        true,  0,    0,  96000},
};
// clang-format on

} // namespace

// The result points into the static table, so callers keep it as long as they like and must not
// free it.
const TAudioFileType* FindAudioFileType(const std::string& fileName) {
    // The table is in lower case, so "Song.MP3" has to become ".mp3" before the comparison.
    const std::string extension = platform::LowerCase(platform::ExtractFileExt(fileName));
    for (const TAudioFileType& type : kTypes)
        if (extension == type.Extension)
            return &type;
    return nullptr;
}

} // namespace audioeditor
