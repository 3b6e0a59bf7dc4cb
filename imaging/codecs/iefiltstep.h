#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

#include "imaging/core/iebitmap.h"
#include "platform/rtl/Stream.h"

// Small steps the codecs share: reading what a stream holds without raising, reading image data
// that must be there, the abort flag of a progress record and the row progress.
namespace imaging {

// Reads up to Count bytes; answers how many came. The bytes the stream does not hold are left
// as they were.
inline int64_t IEReadSome(platform::TStream& Stream, void* Buffer, int64_t Count) {
    int64_t done = 0;
    auto* out = static_cast<uint8_t*>(Buffer);
    while (done < Count) {
        const int64_t n = Stream.Read(out + done, Count - done);
        if (n <= 0)
            break;
        done += n;
    }
    return done;
}

inline void IESetAbort(TIEProgressRecord& Progress) {
    if (Progress.Aborting)
        *Progress.Aborting = true;
}

inline bool IEAborted(const TIEProgressRecord& Progress) {
    return Progress.Aborting && *Progress.Aborting;
}

// Reads Count bytes of image data. A stream that holds fewer ends inside the image (a download
// that stopped, a copy onto a full disk): the load fails, so the abort flag is set and the
// answer is False. The bytes that came are in Buffer, the rest is left as it was; the caller
// keeps the rows it read.
inline bool IEReadImageData(platform::TStream& Stream, void* Buffer, int64_t Count,
                            TIEProgressRecord& Progress) {
    if (IEReadSome(Stream, Buffer, Count) == Count)
        return true;
    IESetAbort(Progress);
    return false;
}

// Refuses an image that the format being written cannot hold: sets Aborting and raises
// EWriteError with Why, the reason the caller is told.
[[noreturn]] inline void IERefuseWrite(bool& Aborting, const std::string& Why) {
    Aborting = true;
    throw platform::EWriteError(Why);
}

// The progress event with a percent, when one is assigned.
inline void IEFireProgress(TIEProgressRecord& Progress, int32_t Percent) {
    if (Progress.OnProgress)
        Progress.OnProgress(Progress.Sender, Percent);
}

// Row progress of a codec: PerStep 100 / Rows; Row(done) fires done * 100 / Rows, truncated.
class TIERowProgress {
public:
    TIERowProgress(TIEProgressRecord& Progress, int64_t Rows)
        : fProgress(Progress), fRows(std::max<int64_t>(Rows, 1)) {
        fProgress.PerStep = 100.0 / double(fRows);
    }
    void Row(int64_t Done) { IEFireProgress(fProgress, int32_t(Done * 100 / fRows)); }

private:
    TIEProgressRecord& fProgress;
    int64_t fRows;
};

} // namespace imaging
