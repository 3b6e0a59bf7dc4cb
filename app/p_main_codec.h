#pragma once

// The codec, frame-size and quality rules of every output the main window writes. They look
// only at the target's extension and at what the decoder components report about the source.

#include <cstdint>
#include <string>
#include <string_view>

#include "app/p_main_source.h"

namespace app {

// The codec fragment for target (empty, or fragments that each begin with a blank). V is what
// the decoder holding the source video reports, A what the decoder holding the audio source
// reports (a default SourceInfo when it holds no file). hasAmrNbEncoder tells whether the
// loaded libraries can encode AMR-NB, the 3GP container's default sound codec; without it a
// ".3gp" target is given AAC.
std::string ffcodec(std::string_view target, const SourceInfo& V, const SourceInfo& A,
                    bool hasAmrNbEncoder);

struct FrameSize {
    int64_t W = 0;
    int64_t H = 0;
    std::string Text() const; // "W:H"
    bool operator==(const FrameSize&) const = default;
};

// An odd frame extent raised by one, as the codecs that need even sizes want it.
int64_t MakeEven(int64_t value);

// The frame size W x H adjusted to what target's codec accepts for the source V.
FrameSize ffframesize(int64_t W, int64_t H, std::string_view target, const SourceInfo& V);

// The video quality fragment: " -q:v 0" when the source and the target types differ, when the
// first video stream's bit rate is unknown, or when the file's bit rate is below it; else
// " -b:v " + the stream's bit rate, so a same-type output keeps the source's rate.
std::string VideoQuality(std::string_view sourceName, std::string_view target, const SourceInfo& V);

// The same rule for sound (" -q:a 0" or " -b:a " + the first audio stream's bit rate).
std::string AudioQuality(std::string_view sourceName, std::string_view target, const SourceInfo& A);

} // namespace app
