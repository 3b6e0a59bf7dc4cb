#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <openjpeg.h>

namespace platform {
class TStream;
}

// What the JPEG 2000 reader and writer share around OpenJPEG: owning holders of its objects, a
// stream of callbacks over one of our streams, and the message handlers of a codec. Nothing
// here raises into OpenJPEG: every callback catches at its edge.
namespace imaging {

struct TIEProgressRecord;

// (Codecs and streams are both plain void pointers in OpenJPEG: one deleter each.)
struct TOpjCodecDeleter {
    void operator()(opj_codec_t* Codec) const { opj_destroy_codec(Codec); }
};
struct TOpjStreamDeleter {
    void operator()(opj_stream_t* Stream) const { opj_stream_destroy(Stream); }
};
struct TOpjImageDeleter {
    void operator()(opj_image_t* Image) const { opj_image_destroy(Image); }
};
using TOpjCodec = std::unique_ptr<opj_codec_t, TOpjCodecDeleter>;
using TOpjStream = std::unique_ptr<opj_stream_t, TOpjStreamDeleter>;
using TOpjImage = std::unique_ptr<opj_image_t, TOpjImageDeleter>;

// The user data of an OpenJPEG stream over Stream: positions count from Entry, the stream's
// position when the codec started. ShortWrite records a write the stream did not take whole.
// It must outlive the OpenJPEG stream made from it.
struct TOpjStreamTarget {
    platform::TStream* Stream = nullptr;
    int64_t Entry = 0;
    bool ShortWrite = false;
};

// An OpenJPEG stream (reading or writing) over Target; nil when OpenJPEG cannot make one.
TOpjStream IEOpenOpjStream(TOpjStreamTarget& Target, bool Reading);

// The first error text of a codec; warnings and information are dropped.
struct TOpjMessages {
    std::string FirstError;
};
// Routes the codec's messages into Messages, which must outlive the codec.
void IESetOpjHandlers(opj_codec_t* Codec, TOpjMessages& Messages);
// Ends a failed read or write: the first error text goes to the debug log, the abort flag is set.
void IEOpjFailed(TIEProgressRecord& Progress, const TOpjMessages& Messages);

} // namespace imaging
