/*
 * Connects OpenJPEG's C callbacks to one of our streams and to a message record. A codec run first
 * fills a TOpjStreamTarget with the stream and its entry position, then opens the OpenJPEG stream
 * over it. After that the library calls back here for reads, writes, skips and seeks. Failures
 * travel back as return values, because a C++ exception must not unwind through C code.
 */
#include "imaging/codecs/iej2000_opj.h"

#include "imaging/codecs/iecodecglobals.h"
#include "imaging/codecs/iefiltstep.h"
#include "platform/rtl/Stream.h"

namespace imaging {

namespace {

constexpr OPJ_SIZE_T kOpjFailed = OPJ_SIZE_T(-1);

TOpjStreamTarget& TargetOf(void* User) {
    return *static_cast<TOpjStreamTarget*>(User);
}

// The bytes read; (OPJ_SIZE_T)-1 at the end of the stream or on a read error.
OPJ_SIZE_T ReadProc(void* Buffer, OPJ_SIZE_T Count, void* User) {
    try {
        const int64_t got = IEReadSome(*TargetOf(User).Stream, Buffer, int64_t(Count));
        // OpenJPEG's end mark is -1, not 0, so a count of zero has to be translated. A count
        // shorter than asked is passed on as it is.
        return got > 0 ? OPJ_SIZE_T(got) : kOpjFailed;
    } catch (...) {
        return kOpjFailed;
    }
}

// The bytes written; a short write is remembered and answered as a failure.
OPJ_SIZE_T WriteProc(void* Buffer, OPJ_SIZE_T Count, void* User) {
    TOpjStreamTarget& target = TargetOf(User);
    try {
        if (target.Stream->Write(Buffer, int64_t(Count)) == int64_t(Count))
            return Count;
    } catch (...) {
    }
    target.ShortWrite = true;
    return kOpjFailed;
}

// Moves Count bytes on from the current position; -1 when the stream refuses.
OPJ_OFF_T SkipProc(OPJ_OFF_T Count, void* User) {
    try {
        platform::TStream& stream = *TargetOf(User).Stream;
        const int64_t from = stream.Position();
        stream.SetPosition(from + Count);
        // The position is read back because a stream may clamp or ignore a move without raising.
        return stream.Position() == from + Count ? Count : -1;
    } catch (...) {
        return -1;
    }
}

// Goes to Position counted from the entry position.
OPJ_BOOL SeekProc(OPJ_OFF_T Position, void* User) {
    try {
        TOpjStreamTarget& target = TargetOf(User);
        // With an entry position of 100, OpenJPEG's offset 12 is stream position 112, so an image
        // embedded in a larger stream works.
        target.Stream->SetPosition(target.Entry + Position);
        return target.Stream->Position() == target.Entry + Position ? OPJ_TRUE : OPJ_FALSE;
    } catch (...) {
        return OPJ_FALSE;
    }
}

void ErrorProc(const char* Text, void* User) {
    try {
        auto& messages = *static_cast<TOpjMessages*>(User);
        // Later errors are often consequences of the first, so the first text is kept.
        if (messages.FirstError.empty() && Text)
            messages.FirstError = Text;
    } catch (...) {
    }
}

void IgnoreProc(const char*, void*) {}

} // namespace

TOpjStream IEOpenOpjStream(TOpjStreamTarget& Target, bool Reading) {
    TOpjStream stream(opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, Reading ? OPJ_TRUE : OPJ_FALSE));
    if (!stream)
        return stream;
    if (Reading) {
        opj_stream_set_read_function(stream.get(), ReadProc);
        const int64_t length = Target.Stream->Size() - Target.Entry;
        // OpenJPEG works out from this length how many bytes are left. An entry position beyond
        // the end gives 0 and not a huge unsigned number.
        opj_stream_set_user_data_length(stream.get(), OPJ_UINT64(std::max<int64_t>(length, 0)));
    } else {
        opj_stream_set_write_function(stream.get(), WriteProc);
    }
    opj_stream_set_skip_function(stream.get(), SkipProc);
    opj_stream_set_seek_function(stream.get(), SeekProc);
    // The null free function leaves Target with the caller.
    opj_stream_set_user_data(stream.get(), &Target, nullptr);
    return stream;
}

void IESetOpjHandlers(opj_codec_t* Codec, TOpjMessages& Messages) {
    opj_set_error_handler(Codec, ErrorProc, &Messages);
    opj_set_warning_handler(Codec, IgnoreProc, nullptr);
    opj_set_info_handler(Codec, IgnoreProc, nullptr);
}

// The abort flag is set even without a message, as after a short write or when a codec could not
// be created.
void IEOpjFailed(TIEProgressRecord& Progress, const TOpjMessages& Messages) {
    if (!Messages.FirstError.empty())
        IEDebugLog("JPEG 2000: " + Messages.FirstError);
    IESetAbort(Progress);
}

} // namespace imaging
