#pragma once

#include <cstdint>
#include <vector>

#include <libraw.h>

namespace platform {
class TStream;
}

// The camera RAW reader's side of LibRaw: the input adapter over our streams and the options a
// parameter record gives the decoder.
namespace imaging {

class TIOParamsVals;

// The most memory, in megabytes, LibRaw may take for one file's raw data (its own default).
// Fuzzing lowers it.
inline unsigned IERAWMaxRawMemoryMB = LIBRAW_MAX_ALLOC_MB_DEFAULT;

// LibRaw's input over a stream it does not own, buffered; positions count from the stream's
// position at creation. No call raises: stream errors read as the end of the data.
class TIERawDataStream : public LibRaw_abstract_datastream {
public:
    explicit TIERawDataStream(platform::TStream& Stream);

    int valid() override { return 1; }
    int read(void* Buffer, size_t Size, size_t Count) override;
    int seek(INT64 Offset, int Origin) override;
    INT64 tell() override { return fPosition; }
    INT64 size() override { return fSize; }
    int get_char() override;
    char* gets(char* Text, int Size) override;
    int scanf_one(const char* Format, void* Value) override;
    int eof() override { return fPosition >= fSize; }
    void* make_jas_stream() override { return nullptr; }

private:
    // Makes the buffer hold the byte at fPosition; False at the end of the data.
    bool Fill();
    platform::TStream& fStream;
    int64_t fEntry, fSize;
    int64_t fPosition = 0;
    std::vector<uint8_t> fBuffer;
    int64_t fBufferStart = 0, fBufferEnd = 0; // positions the buffer holds
};

// Hands the RAW options of Params to an opened decoder (its make and multipliers known): half
// size, white balance, four-colour interpolation, quick interpolation, brightness (0.5 when
// MatchPreview), a pure power gamma, the red and blue scales on the camera's multipliers, the
// white point share (0.5% for "FUJIFILM", else 1%), 16 or 8 output bits by NativePixelFormat,
// no orientation turn and the diagonal-sensor turn.
void IERAWSetOptions(LibRaw& Raw, const TIOParamsVals& Params, bool MatchPreview);

} // namespace imaging
