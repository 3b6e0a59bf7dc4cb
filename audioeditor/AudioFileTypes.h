#pragma once

#include <string>

namespace audioeditor {

// One type of the editor's native audio list and how it is read and written.
//
// Headerless types have fixed formats: ".raw" is signed 16-bit little-endian PCM, 8000 Hz
// mono; ".vox" is Dialogic (OKI) ADPCM, 8000 Hz mono; ".g726" and ".g721" are G.726 at
// 32 kbit/s (4 bits per code) and ".g723" is G.726 at 24 kbit/s (3 bits per code, the old
// G.723 24 kbit/s mode, not G.723.1), all 8000 Hz mono with codes packed from the most
// significant bit as the media libraries' "g726" format does.
struct TAudioFileType {
    const char* Extension; // lower case, with its dot
    // Reading: the demuxer of a headerless type (nullptr: detected from the content).
    const char* Demuxer;
    int CodeSize;       // G.726 bits per code, for reading and writing
    bool DialogicAdpcm; // VOX: no container at all
    // Writing: the muxer (nullptr: VOX, written by libsndfile, or not writable) and its
    // encoder (nullptr with a muxer: PCM of the bits the output format asks for).
    const char* Muxer;
    const char* Encoder;
    bool Writable;
    int FixedRate;     // 0: the output format's
    int FixedChannels; // 0: the output format's
    int BitRatePerChannel;
};

// The type of a file name by its extension (any case); nullptr when it is not in the list.
const TAudioFileType* FindAudioFileType(const std::string& fileName);

} // namespace audioeditor
