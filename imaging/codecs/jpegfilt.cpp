/*
 * Reads and writes JPEG images with libjpeg, taking the data from streams and the pixels from or
 * to bitmaps. Small callback records join libjpeg to a stream, and a guard around its calls turns
 * its error jumps into exceptions. The read path finds the start of the image, gathers the colour
 * profile, reads the header, decodes row by row and then copies markers and warnings into the
 * parameters; the write path runs the other way. An abort flag shared with the caller carries
 * failures between callbacks and row loops. The functions at the end expose the same machinery
 * step by step for callers that drive the decoder themselves.
 */
#include "imaging/codecs/jpegfilt.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

#include <jpeglib.h>
// The message codes; included again below for the texts.
#include <jerror.h>

#include "imaging/codecs/iecodecglobals.h"
#include "imaging/codecs/iecodecwork.h"
#include "imaging/codecs/ieexif.h"
#include "imaging/codecs/zazodedio_cmyk.h"
#include "imaging/codecs/zazodedio_params.h"
#include "imaging/core/hyieutils_streams.h"
#include "imaging/core/iebitmap.h"
#include "imaging/core/ieicc.h"
#include "imaging/core/zazodedproc_routines.h"
#include "platform/rtl/Stream.h"

namespace imaging {

namespace {

// libjpeg's message formats, in code order. The notice and version messages (empty here) name
// texts of a header the library does not install.
#define JCOPYRIGHT_SHORT ""
#define JVERSION ""
// With JMESSAGE defined, including jerror.h again expands its message list into one string after
// another, so a message code is the index of its text in the array.
#define JMESSAGE(code, string) string,
const char* const kJpegFormats[] = {
#include <jerror.h>
};

constexpr int32_t kTooLittleData = 67; // "Application transferred too few scanlines"
constexpr int32_t kNotice = 73, kVersion = 74;
constexpr int32_t kArithmeticRefused = 1, kNotImplemented = 47;
// The last index that IEJpegMessageText serves; higher codes get one common text.
constexpr int32_t kLastSharedCode = 123;

// A format with each conversion (and a "0x" before it) as "?", conversions parted by one blank
// joined into one.
std::string PlainText(const char* Format) {
    // Example: "marker 0x%02x, length %u" becomes "marker ?, length ?", and "%d %d" becomes a
    // single "?".
    std::string out;
    for (const char* p = Format; *p; ++p) {
        if (*p != '%') {
            out += *p;
            continue;
        }
        if (p[1] == '%') {
            out += '%';
            ++p;
            continue;
        }
        // Flags, width and size letters are passed over until the conversion letter is next. If
        // the string ends first, p stays on the last character and the outer loop ends normally.
        while (p[1] && !std::strchr("diouxXcsfgeEG", p[1]))
            ++p;
        if (p[1])
            ++p;
        // The "0x" is already copied when its conversion is met, so it has to be cut off the end
        // of the output.
        if (out.size() >= 2 && out.compare(out.size() - 2, 2, "0x") == 0)
            out.resize(out.size() - 2);
        // The output ends in "? " when one blank parted this conversion from the last one.
        // Dropping the blank lets the earlier "?" stand for both.
        if (out.size() >= 2 && out.compare(out.size() - 2, 2, "? ") == 0)
            out.pop_back();
        else
            out += '?';
    }
    return out;
}

} // namespace

// The error manager: libjpeg's record, the caller's abort flag and the place to return to.
struct TIEJpegErrorManager {
    // Must stay the first member: libjpeg hands back a pointer to this part, and ErrorExit casts
    // it to the whole record.
    jpeg_error_mgr Pub;
    bool* AbortFlag = nullptr;
    // Filled by Guarded before each libjpeg call; it is valid just as long as that Guarded call is
    // running.
    std::jmp_buf Jump;
};

namespace {

[[noreturn]] void JumpOut(TIEJpegErrorManager& Errors) {
    std::longjmp(Errors.Jump, 1);
}

// Sets the abort flag for every error, the tolerated one included, and leaves libjpeg by a jump
// for the others. libjpeg expects no return from here, so going on is limited to the one code
// where its next steps still work.
void ErrorExit(j_common_ptr Info) {
    auto& errors = *reinterpret_cast<TIEJpegErrorManager*>(Info->err);
    if (errors.AbortFlag)
        *errors.AbortFlag = true;
    // Too few scan lines: libjpeg goes on as if nothing happened.
    if (errors.Pub.msg_code == kTooLittleData)
        return;
    JumpOut(errors);
}

// Level -1 is libjpeg's mark for a warning. Trace messages have levels from 0 up and are dropped.
void EmitMessage(j_common_ptr Info, int Level) {
    if (Level == -1)
        ++Info->err->num_warnings;
}

// libjpeg's own routine would print to the error output.
void OutputMessage(j_common_ptr) {}
// Leaves the caller's buffer as it is; texts are made from the message code by IEJpegMessageText
// instead.
void FormatMessage(j_common_ptr, char*) {}

// libjpeg calls this when it starts on a new data stream, so the warnings are counted for each
// stream afresh.
void ResetErrorManager(j_common_ptr Info) {
    Info->err->num_warnings = 0;
    Info->err->msg_code = 0;
}

void InitErrorManager(TIEJpegErrorManager& Errors, bool* AbortFlag) {
    // Has to come first: it fills the whole set of routines with libjpeg's defaults, which would
    // otherwise overwrite the ones installed below.
    jpeg_std_error(&Errors.Pub);
    Errors.Pub.error_exit = ErrorExit;
    Errors.Pub.emit_message = EmitMessage;
    Errors.Pub.output_message = OutputMessage;
    Errors.Pub.format_message = FormatMessage;
    Errors.Pub.reset_error_mgr = ResetErrorManager;
    // May be null; errors are then reported by the exception alone.
    Errors.AbortFlag = AbortFlag;
}

// Runs one libjpeg call; an error inside returns here and raises EIEJpegException in this
// frame. The frames libjpeg's error skips hold no object with a destructor.
template <typename Call> void Guarded(TIEJpegErrorManager& Errors, Call&& DoCall) {
    // setjmp answers 0 on the direct call and 1 when JumpOut comes back. Calls must not be nested
    // with the same error record, because the inner one would overwrite Jump and leave it pointing
    // to a frame that has ended.
    if (setjmp(Errors.Jump) == 0) {
        DoCall();
        return;
    }
    // Throwing here, after the jump, keeps the C++ exception from having to unwind through
    // libjpeg's C frames. msg_code still holds the code of the error that caused the jump.
    throw EIEJpegException(IEJpegMessageText(Errors.Pub.msg_code));
}

// Size of the read buffer and of the write buffer alike; TermDestination works out the bytes in
// use from it.
constexpr size_t kIOBufferSize = 65536;

// Feeds libjpeg from a stream. A stream over memory lends libjpeg all its remaining bytes at
// once: nothing is copied, and libjpeg's Huffman decoder keeps to its fast path, which it takes
// only while a few hundred bytes lie ahead in the buffer. Other streams are read 65,536 bytes at
// a time into the buffer.
struct TIEJpegStreamSource {
    // Must stay first, as the callbacks cast Info->src to the whole record.
    jpeg_source_mgr Pub;
    platform::TStream* Stream = nullptr;
    platform::TCustomMemoryStream* Memory = nullptr; // Stream when it is one over memory
    // True from InitSource to the first fill; it tells a stream with no data at all from one that
    // ends early.
    bool StartOfFile = false;
    bool EndWarned = false; // the premature end of this stream was reported
    bool* AbortFlag = nullptr;
    std::vector<JOCTET> Buffer; // allocated at the first read of a stream not over memory
};

// The end-of-image marker inserted where the data ends early.
constexpr JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};

// libjpeg calls this as it begins to read a header, so a tables stream and the image stream after
// it each start with fresh flags.
void InitSource(j_decompress_ptr Info) {
    auto& source = *reinterpret_cast<TIEJpegStreamSource*>(Info->src);
    source.StartOfFile = true;
    source.EndWarned = false;
}

// The unread rest of a memory stream, in place; the stream moves to its end. Position and size
// are the ones of the block the stream holds, whatever a derived stream reports.
int64_t LendRest(platform::TCustomMemoryStream& Memory, const JOCTET*& Bytes) {
    // The qualified names bypass virtual dispatch, so an override in a derived stream cannot
    // change the numbers.
    const int64_t at = Memory.TCustomMemoryStream::Seek(0, platform::soCurrent);
    const int64_t count = Memory.TCustomMemoryStream::Size() - at;
    // Example: at position 200 of 1000 bytes, 800 are lent and the stream moves to 1000. The next
    // call finds a count of 0, which FillInputBuffer treats as the end.
    if (at < 0 || count <= 0)
        return 0;
    // The bytes are borrowed, not owned: the stream's memory must stay where it is while libjpeg
    // reads from it.
    Bytes = static_cast<const JOCTET*>(Memory.Memory()) + at;
    Memory.TCustomMemoryStream::Seek(count, platform::soCurrent);
    return count;
}

// The next bytes of the stream: the rest of a memory stream in place, else a buffer read.
// Answers 0 at the end and when the stream fails.
int64_t NextInput(TIEJpegStreamSource& Source, const JOCTET*& Bytes) {
    // The caller is a libjpeg callback, and an exception must not pass through its C frames; a
    // failing stream therefore looks like one that has ended.
    try {
        if (Source.Memory)
            return LendRest(*Source.Memory, Bytes);
        Source.Buffer.resize(kIOBufferSize);
        Bytes = Source.Buffer.data();
        return Source.Stream->Read(Source.Buffer.data(), int64_t(kIOBufferSize));
    } catch (...) {
        return 0;
    }
}

// Answers TRUE in every case, so libjpeg does not suspend for lack of data. At the end of the
// input it is given an end-of-image marker in place of data, which lets a cut-off image finish
// with the rows it has.
boolean FillInputBuffer(j_decompress_ptr Info) {
    auto& source = *reinterpret_cast<TIEJpegStreamSource*>(Info->src);
    const JOCTET* bytes = nullptr;
    int64_t got = NextInput(source, bytes);
    if (got <= 0) {
        // Data that ends early is a warning, as with libjpeg's own sources: the arithmetic
        // decoder takes the inserted marker as a legal end of its data and warns of nothing
        // itself. One warning for the stream, though libjpeg may read on past the end two
        // bytes at a time (the rest of a marker segment, a skip).
        if (source.StartOfFile) {
            // Not one byte could be read, so this counts as a failed read and not as a warning.
            if (source.AbortFlag)
                *source.AbortFlag = true;
        } else if (!source.EndWarned) {
            source.EndWarned = true;
            // Goes through EmitMessage, which raises the count that IEReadJPEG later stores in
            // JPEGWarningCount.
            WARNMS(Info, JWRN_JPEG_EOF);
        }
        bytes = kEndOfImage;
        got = 2;
    }
    source.Pub.next_input_byte = bytes;
    source.Pub.bytes_in_buffer = size_t(got);
    source.StartOfFile = false;
    return TRUE;
}

void SkipInputData(j_decompress_ptr Info, long Count) {
    if (Count < 1)
        return;
    jpeg_source_mgr& pub = *Info->src;
    // Example: skipping 70,000 bytes with 1,000 buffered leaves 69,000; a full buffer of 65,536
    // leaves 3,464, which are then stepped over in the next one. Past the end of the stream each
    // refill brings two bytes, so the loop still finishes.
    while (Count > long(pub.bytes_in_buffer)) {
        Count -= long(pub.bytes_in_buffer);
        FillInputBuffer(Info);
    }
    pub.next_input_byte += Count;
    pub.bytes_in_buffer -= size_t(Count);
}

// Bytes read ahead are not given back, so after a read the stream's position may lie well beyond
// the end of the image.
void TermSource(j_decompress_ptr) {}

// Installs (or re-aims) the stream source; a new stream starts with an empty buffer.
void SetStreamSource(j_decompress_ptr Info, std::unique_ptr<TIEJpegStreamSource>& Source,
                     platform::TStream& Stream, bool* AbortFlag) {
    // An existing record is reused, which keeps its buffer allocated when the reader goes from the
    // tables stream to the image stream.
    if (!Source)
        Source = std::make_unique<TIEJpegStreamSource>();
    Source->Pub.init_source = InitSource;
    Source->Pub.fill_input_buffer = FillInputBuffer;
    Source->Pub.skip_input_data = SkipInputData;
    Source->Pub.resync_to_restart = jpeg_resync_to_restart;
    Source->Pub.term_source = TermSource;
    Source->Pub.next_input_byte = nullptr;
    // With no bytes at hand, libjpeg calls the fill routine as soon as it needs the first one.
    Source->Pub.bytes_in_buffer = 0;
    Source->Stream = &Stream;
    // Null for other kinds of stream; NextInput chooses between lending memory and reading into
    // the buffer by it.
    Source->Memory = dynamic_cast<platform::TCustomMemoryStream*>(&Stream);
    Source->AbortFlag = AbortFlag;
    Info->src = &Source->Pub;
}

// Writes libjpeg's output to a stream.
struct TIEJpegStreamDest {
    // Must stay first, as the callbacks cast Info->dest to the whole record.
    jpeg_destination_mgr Pub;
    platform::TStream* Stream = nullptr;
    bool* AbortFlag = nullptr;
    std::vector<JOCTET> Buffer;
};

// Writes Count bytes; a short or failing write sets the abort flag.
void WriteOut(TIEJpegStreamDest& Dest, size_t Count) {
    // A failure raises no libjpeg error. The row loop of IEWriteJPEG sees the flag before its next
    // row and stops there.
    int64_t written = 0;
    try {
        written = Dest.Stream->Write(Dest.Buffer.data(), int64_t(Count));
    } catch (...) {
        written = 0;
    }
    if (written < int64_t(Count) && Dest.AbortFlag)
        *Dest.AbortFlag = true;
}

void InitDestination(j_compress_ptr Info) {
    auto& dest = *reinterpret_cast<TIEJpegStreamDest*>(Info->dest);
    dest.Buffer.resize(kIOBufferSize);
    dest.Pub.next_output_byte = dest.Buffer.data();
    dest.Pub.free_in_buffer = kIOBufferSize;
}

boolean EmptyOutputBuffer(j_compress_ptr Info) {
    auto& dest = *reinterpret_cast<TIEJpegStreamDest*>(Info->dest);
    // libjpeg's contract is that the whole buffer is full at this call, whatever free_in_buffer
    // says, so the full size is written.
    WriteOut(dest, kIOBufferSize);
    dest.Pub.next_output_byte = dest.Buffer.data();
    dest.Pub.free_in_buffer = kIOBufferSize;
    return TRUE;
}

void TermDestination(j_compress_ptr Info) {
    auto& dest = *reinterpret_cast<TIEJpegStreamDest*>(Info->dest);
    // Example: with 65,000 bytes still free, 536 are in use and get written. libjpeg calls this
    // from jpeg_finish_compress, and without it the tail of the file would stay in the buffer.
    const size_t used = kIOBufferSize - dest.Pub.free_in_buffer;
    if (used > 0)
        WriteOut(dest, used);
}

// The caller may give no flag; then nothing counts as aborted and SetAbort has no effect.
bool Aborted(const TIEProgressRecord& Progress) {
    return Progress.Aborting && *Progress.Aborting;
}

void SetAbort(TIEProgressRecord& Progress) {
    if (Progress.Aborting)
        *Progress.Aborting = true;
}

// Reports the percent of rows done when it changed.
class TRowSteps {
public:
    TRowSteps(TIEProgressRecord& Progress, int64_t Rows) : fProgress(Progress), fRows(Rows) {
        fProgress.PerStep = Rows > 0 ? 100.0 / double(Rows) : 0;
        fProgress.Step = 0;
    }
    void Done(int32_t Rows) {
        fProgress.Step += Rows;
        // Example: with 300 rows, rows 1 and 2 give 0 percent and row 3 gives 1, so a full run
        // makes 101 reports and not 300. The maximum avoids a division by zero when there are no
        // rows.
        const auto percent = int32_t(int64_t(fProgress.Step) * 100 / std::max<int64_t>(fRows, 1));
        if (fProgress.OnProgress && percent != fLast) {
            fLast = percent;
            fProgress.OnProgress(fProgress.Sender, percent);
        }
    }

private:
    TIEProgressRecord& fProgress;
    int64_t fRows;
    // Starts below 0 so that the first call reports even when it stands at 0 percent.
    int32_t fLast = -1;
};

// Reads a big-endian segment length; lengths below 2 count as 2 (the length counts itself).
int32_t SegmentLength(platform::TStream& Stream) {
    // Zeroes remain when the read fails, which then yields the smallest length, 2. Example: the
    // bytes 00 10 give 16. Callers seek by the length less 2, so they cannot move backwards.
    uint8_t b[2] = {0, 0};
    Stream.Read(b, 2);
    return std::max(2, (b[0] << 8) | b[1]);
}

bool ReadByte(platform::TStream& Stream, uint8_t& Byte) {
    return Stream.Read(&Byte, 1) == 1;
}

} // namespace

std::string IEJpegMessageText(int32_t Code) {
    // Built once, at the first call; the initialisation of a local static is safe between threads.
    static const std::vector<std::string> texts = [] {
        std::vector<std::string> out;
        for (int32_t code = 0; code <= kLastSharedCode; ++code)
            out.push_back(code == kNotice || code == kVersion ? std::string()
                                                              : PlainText(kJpegFormats[code]));
        // The two texts the installed library words its own way.
        out[kArithmeticRefused] = "Sorry, there are legal restrictions on arithmetic coding";
        out[kNotImplemented] = "Not implemented yet";
        return out;
    }();
    if (Code < 0 || Code > kLastSharedCode)
        return "Corrupted";
    return texts[size_t(Code)];
}

// Tries up to 150 starting places from the current position on for FF D8 FF, the start-of-image
// marker and the first byte of the next one. Answers a position in the stream, not an offset:
// starting at 10 with the marker 4 bytes on gives 14. Answers -1 when nothing is found, and puts
// the stream back either way.
int64_t IETryJPEG(platform::TStream& Stream) {
    const int64_t start = Stream.Position();
    int64_t found = -1;
    for (int64_t at = start; at < start + 150 && found < 0; ++at) {
        Stream.SetPosition(at);
        uint8_t b[3];
        if (Stream.Read(b, 3) != 3)
            break;
        if (b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF)
            found = at;
    }
    Stream.SetPosition(start);
    return found;
}

// Walks the markers up to the end-of-image marker and answers the bytes from the current position
// to just behind it, or to the end of the stream when there is none. The position is restored.
int32_t IEJpegStreamLength(platform::TStream& Stream) {
    const int64_t start = Stream.Position();
    int64_t end;
    {
        TIEBufferedReadStream input(Stream, false, 8192);
        uint8_t byte;
        for (;;) {
            if (!ReadByte(input, byte))
                break;
            if (byte != 0xFF)
                continue;
            uint8_t code;
            if (!ReadByte(input, code) || code == 0xD9)
                break;
            // These codes are followed by a length and stepped over whole, so an end marker inside
            // a segment, as in an EXIF thumbnail, does not end the walk. Others, such as restart
            // markers and the FF 00 of coded data, have no length and are just passed.
            if ((code >= 0xC0 && code <= 0xCF) || (code >= 0xDA && code <= 0xFE)) {
                const int32_t length = SegmentLength(input);
                // The two length bytes are already read. Example: a length of 12 leaves 10 bytes
                // to skip.
                input.Seek(length - 2, platform::soCurrent);
            }
        }
        // A seek may have gone past the end when a cut-off file promises a longer segment than it
        // holds.
        end = std::min(input.Position(), input.Size());
    }
    Stream.SetPosition(start);
    return int32_t(end - start);
}

// Collects the profile from the APP2 segments ahead of the first frame header and loads it into
// Params. A profile too large for one segment is split over several numbered ones. The stream's
// position is restored, so IEReadJPEG can read the header from the same place.
void IEJpegReadICCProfile(platform::TStream& Stream, TIOParamsVals& Params) {
    const int64_t start = Stream.Position();
    std::vector<std::vector<uint8_t>> chunks;
    {
        TIEBufferedReadStream input(Stream, false, 8192);
        const int64_t size = input.Size();
        int32_t chunksRead = 0;
        uint8_t byte;
        bool scanning = true;
        while (scanning && ReadByte(input, byte)) {
            if (byte != 0xFF)
                continue;
            uint8_t code;
            if (!ReadByte(input, code))
                break;
            // C4, C8 and CC lie among the frame codes but are no frame headers (C4 defines Huffman
            // tables, CC arithmetic conditioning), so the scan goes on past them.
            const bool frame =
                (code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC);
            if (frame || code == 0xD9)
                break;
            const bool skip = code == 0xC4 || code == 0xC8 || code == 0xCC ||
                              (code >= 0xDA && code <= 0xE1) || (code >= 0xE3 && code <= 0xFE);
            if (skip) {
                input.Seek(SegmentLength(input) - 2, platform::soCurrent);
                continue;
            }
            if (code != 0xE2)
                continue;
            const int32_t length = SegmentLength(input);
            // Worked out before the data is read, so that the scan resumes at the next segment
            // however much of this one was used.
            const int64_t next = input.Position() + length - 2;
            // The payload is limited to what the stream still holds. Example: a length of 65,535
            // with 100 bytes left allocates 100.
            std::vector<uint8_t> data(size_t(std::clamp<int64_t>(
                std::min<int64_t>(length - 2, size - input.Position()), 0, 65535)));
            // Shrinks to the bytes really read; a negative answer counts as none.
            data.resize(
                size_t(std::max<int64_t>(input.Read(data.data(), int64_t(data.size())), 0)));
            input.SetPosition(next);
            // "ICC_PROFILE\0", sequence number, count, payload; shorter segments are skipped.
            if (data.size() < 14 || std::memcmp(data.data(), "ICC_PROFILE", 12) != 0)
                continue;
            // Both numbers are single bytes, and the sequence starts at 1, hence the check against
            // 0 and the index less 1 below.
            const int32_t sequence = data[12], count = data[13];
            if (sequence < 1 || sequence > count)
                continue;
            if (chunks.size() < size_t(sequence))
                chunks.resize(size_t(sequence));
            // Stored by sequence number, so the order in the file does not matter: part 2 of 2
            // read before part 1 of 2 still ends up second.
            chunks[size_t(sequence - 1)].assign(data.begin() + 14, data.end());
            if (++chunksRead == count)
                scanning = false;
        }
    }
    std::vector<uint8_t> profile;
    for (const auto& chunk : chunks)
        profile.insert(profile.end(), chunk.begin(), chunk.end());
    // Without profile data GetSourceProfile is not called, and the parameters' profile stays as it
    // was.
    if (!profile.empty())
        Params.GetSourceProfile()->LoadFromBuffer(profile.data(), int32_t(profile.size()));
    Stream.SetPosition(start);
}

namespace {

// The largest of 8, 4, 2, 1 that keeps both sides at least the requested ones.
int32_t AutomaticScale(int32_t FileWidth, int32_t FileHeight, int32_t Width, int32_t Height) {
    // Without a requested size there is nothing to scale to. Example for the loop: a 4000 x 3000
    // file asked for at 600 x 500 fails at 8 (500 is below 600) and passes at 4 with 1000 x 750.
    if (Width <= 0 || Height <= 0)
        return 1;
    for (int32_t denominator : {8, 4, 2})
        if (FileWidth / denominator >= Width && FileHeight / denominator >= Height)
            return denominator;
    return 1;
}

int32_t ScaleDenominator(uint8_t Scale, int32_t FileWidth, int32_t FileHeight,
                         const TIOParamsVals& Params) {
    // From 1 to 4 the setting is a power of two, 1 meaning full size and 4 an eighth. 0 derives
    // the scale from the requested size in Params, which must therefore still be there when this
    // is called.
    switch (Scale) {
    case 0:
        return AutomaticScale(FileWidth, FileHeight, Params.Width, Params.Height);
    case 2:
        return 2;
    case 3:
        return 4;
    case 4:
        return 8;
    default:
        return 1;
    }
}

// Shared by reading and writing; a setting above 2 keeps the method libjpeg has chosen.
J_DCT_METHOD DCTMethod(uint8_t Method, J_DCT_METHOD Default) {
    switch (Method) {
    case 0:
        return JDCT_ISLOW;
    case 1:
        return JDCT_IFAST;
    case 2:
        return JDCT_FLOAT;
    default:
        return Default;
    }
}

// IPTC, EXIF (with the resolution reconciled) and XMP from the kept markers; the EXIF
// orientation is applied to Oriented when given.
void ReadMarkerMetadata(TIEBitmap* Oriented, TIOParamsVals& Params) {
    TIEMarkerList& markers = Params.JPEGMarkerList;
    // The type is tested first, so the IPTC parser sees APP13 data alone, and the search ends at
    // the first block it accepts.
    for (int32_t i = 0; i < markers.Count(); ++i)
        if (markers.MarkerType(i) == JPEG_APP0 + 13 &&
            Params.IPTCInfoList.LoadFromBuffer(markers.MarkerData(i), markers.MarkerLength(i)))
            break;
    for (int32_t i = 0; i < markers.Count(); ++i) {
        if (markers.MarkerType(i) != JPEG_APP0 + 1 ||
            !IELoadEXIFFromBuffer(markers.MarkerData(i), markers.MarkerLength(i), Params))
            continue;
        // 1 by 1 is what libjpeg reports for a file without a real resolution, so the EXIF values
        // step in. Any other resolution from the file header wins over EXIF.
        if (Params.DpiX() == 1 && Params.DpiY() == 1) {
            // The EXIF reader has already turned centimetres into inches.
            Params.SetDpiX(int32_t(Params.EXIFXResolution));
            Params.SetDpiY(int32_t(Params.EXIFYResolution));
        } else {
            Params.SetDpiX(Params.DpiX());
            Params.SetDpiY(Params.DpiY());
        }
        if (Oriented && Params.JPEGApplyOrientation)
            IEApplyExifOrientation(*Oriented, Params.EXIFOrientation());
        // Stops at the first valid EXIF block, so the bitmap cannot be turned twice.
        break;
    }
    // A pass of its own, because EXIF and XMP both travel in APP1 and one file may hold both.
    for (int32_t i = 0; i < markers.Count(); ++i)
        if (markers.MarkerType(i) == JPEG_APP0 + 1 &&
            IEFindXMPPacket(markers.MarkerData(i), markers.MarkerLength(i))) {
            IEReadXMPPacket(markers.MarkerData(i), markers.MarkerLength(i), Params);
            break;
        }
}

// The decompressor of one read with its error and source managers; destroyed on every way out.
struct TJpegDecompressor {
    // Holds pointers to Errors and Source, so the record must not be moved or copied once they are
    // set.
    jpeg_decompress_struct Info;
    TIEJpegErrorManager Errors;
    std::unique_ptr<TIEJpegStreamSource> Source;
    // Set after jpeg_CreateDecompress has succeeded; before that there is no libjpeg state to
    // destroy.
    bool Created = false;

    ~TJpegDecompressor() {
        if (Created)
            jpeg_destroy_decompress(&Info);
    }
};

// Decodes the rows into Bitmap from the place At on; answers the rows delivered. A row lands in
// the bitmap directly when it fits there whole; otherwise it is decoded into a spare row, of
// which the part inside the bitmap is copied.
int32_t ReadRows(TJpegDecompressor& D, TIEBitmap& Bitmap, const TJpegPlacement& At,
                 TIOParamsVals& Params, TIEProgressRecord& Progress, bool InvertCMYK, bool ApplyICC,
                 int32_t MaxRows) {
    jpeg_decompress_struct& info = D.Info;
    const int32_t width = int32_t(info.output_width);
    TRowSteps steps(Progress, info.output_height);
    const TIEPixelFormat format = Bitmap.PixelFormat();
    // Rows go through the buffer when the decoded layout differs from the bitmap's or a profile
    // must be applied: grey into 24-bit, colour with a profile, and CMYK into anything but a CMYK
    // bitmap.
    const bool viaBuffer = (info.out_color_space == JCS_GRAYSCALE && format != ie8g) ||
                           (info.out_color_space == JCS_EXT_BGR && ApplyICC) ||
                           (info.out_color_space == JCS_CMYK && format != ieCMYK);
    // Rows that need converting are decoded here first (a TIFF page reads one such call per
    // strip, so rows that land straight in the bitmap make none).
    std::vector<uint8_t> buffer(viaBuffer ? size_t(width) * 4 : 0);
    const size_t pixel = size_t(IEBitsPerPixel[size_t(format)] / 8);
    // Example: a 256-wide tile placed at X 900 in a 1000-wide bitmap shows 100 pixels of each row.
    const int32_t shownWidth = std::clamp(Bitmap.Width() - At.X, 0, width);
    const int32_t shownRows = std::max(Bitmap.Height() - At.Y, 0);
    std::vector<uint8_t> spare;
    if (shownWidth < width || shownRows < int32_t(info.output_height))
        spare.resize(size_t(width) * pixel);
    int32_t rows = 0;
    while (info.output_scanline < info.output_height && rows < MaxRows) {
        // Null for rows below the bitmap. They are still decoded, as libjpeg delivers rows
        // strictly in order.
        uint8_t* place = rows < shownRows && shownWidth > 0
                             ? Bitmap.GetScanline(At.Y + rows) + pixel * size_t(At.X)
                             : nullptr;
        uint8_t* row = place && shownWidth == width ? place : spare.data();
        JSAMPROW target = viaBuffer ? buffer.data() : row;
        JDIMENSION got = 0;
        if (info.out_color_space != JCS_UNKNOWN)
            Guarded(D.Errors, [&] { got = jpeg_read_scanlines(&info, &target, 1); });
        else
            got = 1;
        if (viaBuffer && got > 0) {
            if (info.out_color_space == JCS_GRAYSCALE) {
                // Each grey sample fills all three colour bytes: 128 becomes 128, 128, 128.
                for (int32_t x = 0; x < width; ++x)
                    std::memset(row + 3 * x, buffer[size_t(x)], 3);
            } else if (info.out_color_space == JCS_EXT_BGR) {
                IEICCConvertProc(buffer.data(), 1, row, &Params, width, 1);
            } else {
                // The inversion works on the decoded samples and so has to come before the
                // conversion.
                if (InvertCMYK)
                    IEInvertBuffer(buffer.data(), int64_t(width) * 4);
                IEICCConvertProc(buffer.data(), 2, row, &Params, width, 1);
            }
        }
        // Needed for clipped rows only; whole rows already lie in the bitmap.
        if (place && row != place && got > 0)
            std::memcpy(place, row, size_t(shownWidth) * pixel);
        rows += int32_t(got);
        steps.Done(int32_t(got));
        // The flag may have been set by the progress callback or by the error handler during this
        // row.
        if (got == 0 || Aborted(Progress))
            break;
    }
    return rows;
}

} // namespace

// Answers the rows decoded, and reports failures through the abort flag: libjpeg errors raised on
// the way are caught here. A negative MaxRows means all rows. With Place the caller supplies a
// bitmap that already has the right pixel format, and the image is decoded into part of it;
// without Place the bitmap is allocated here.
int32_t IEReadJPEG(platform::TStream& Stream, platform::TStream* TablesStream, TIEBitmap& Bitmap,
                   TIOParamsVals& Params, TIEProgressRecord& Progress, bool ParamsOnly,
                   bool RawColors, bool ReadMetadata, bool InvertCMYK, bool ConsumeICC,
                   bool ReadICC, int32_t MaxRows, bool NativePixelFormat,
                   const TJpegPlacement* Place) {
    if (Params.JPEGLoadEXIFThumbnail() && !Place) {
        if (Params.EXIFThumbnail)
            Params.EXIFThumbnail->FreeImage(true);
        // The setting is off during the inner call, which reads just parameters and metadata to
        // get at the thumbnail, and on again after it.
        Params.SetThumbnailOnly(false);
        // The inner call overwrites Width and Height with the file's size. They hold the requested
        // size, which automatic scaling needs if the full image has to be read after all.
        const int32_t width = Params.Width, height = Params.Height;
        const int64_t entry = Stream.Position();
        IEReadJPEG(Stream, TablesStream, Bitmap, Params, Progress, true, RawColors, true,
                   InvertCMYK, ConsumeICC, false, -1, Params.NativePixelFormat);
        // The inner call has consumed input; a full read must start from the same place.
        Stream.SetPosition(entry);
        Params.SetThumbnailOnly(true);
        if (Params.EXIFThumbnail && !Params.EXIFThumbnail->IsEmpty()) {
            IEAssignReadImage(*Params.EXIFThumbnail, Bitmap, Progress);
            // The thumbnail stands in for the image. The answer is 0, as no rows were decoded into
            // the bitmap here.
            return 0;
        }
        Params.Width = width;
        Params.Height = height;
        Params.StoredWidth = width;
        Params.StoredHeight = height;
    }
    // Cleared before the first way out, so that warnings of an earlier read do not remain.
    Params.JPEGWarningCount = 0;
    Params.JPEGLastWarning = 0;
    const int64_t at = IETryJPEG(Stream);
    if (at < 0) {
        SetAbort(Progress);
        return 0;
    }
    Stream.SetPosition(at);
    // Comes before the test of SourceProfile below, which a profile found here can satisfy.
    if (ReadICC)
        IEJpegReadICCProfile(Stream, Params);
    const bool applyICC = Params.SourceProfile && IEApplyICCProfiles;

    auto d = std::make_unique<TJpegDecompressor>();
    jpeg_decompress_struct& info = d->Info;
    InitErrorManager(d->Errors, Progress.Aborting);
    // Must be set before the decompressor is created, since the creation itself can already report
    // an error.
    info.err = &d->Errors.Pub;
    int32_t rows = 0;
    J_COLOR_SPACE fileSpace = JCS_UNKNOWN;
    bool started = false;
    try {
        // Version and structure size let libjpeg refuse a header that does not match the installed
        // library.
        Guarded(d->Errors, [&] { jpeg_CreateDecompress(&info, JPEG_LIB_VERSION, sizeof info); });
        d->Created = true;
        if (Aborted(Progress))
            return 0;
        // Quantization and Huffman tables may be kept apart from the image, as TIFF does for its
        // strips and tiles. FALSE accepts a stream with tables alone, and the tables stay in the
        // decompressor for the image read next.
        if (TablesStream && TablesStream != &Stream) {
            SetStreamSource(&info, d->Source, *TablesStream, Progress.Aborting);
            Guarded(d->Errors, [&] { jpeg_read_header(&info, FALSE); });
        }
        SetStreamSource(&info, d->Source, Stream, Progress.Aborting);
        if (!Aborted(Progress)) {
            Guarded(d->Errors, [&] {
                // Has to come before the header is read, because the markers pass by during that
                // call. The limit 0xFFFF is above any segment's payload, so markers are kept
                // whole.
                jpeg_save_markers(&info, JPEG_COM, 0xFFFF);
                for (int marker = 0; marker < 16; ++marker)
                    jpeg_save_markers(&info, JPEG_APP0 + marker, 0xFFFF);
                jpeg_read_header(&info, TRUE);
            });
        }
    } catch (const EIEJpegException&) {
        SetAbort(Progress);
    }

    if (!Aborted(Progress)) {
        Params.BitsPerSample = 8;
        fileSpace = info.jpeg_color_space;
        switch (fileSpace) {
        case JCS_GRAYSCALE:
            Params.JPEGColorSpace = 1;
            Params.SamplesPerPixel = 1;
            info.out_color_space = JCS_GRAYSCALE;
            break;
        case JCS_RGB:
            Params.JPEGColorSpace = 0;
            Params.SamplesPerPixel = 3;
            // Blue, green, red is the byte order of 24-bit bitmap rows, so they can be decoded in
            // place.
            info.out_color_space = JCS_EXT_BGR;
            break;
        case JCS_YCbCr:
            Params.JPEGColorSpace = 2;
            Params.SamplesPerPixel = 3;
            info.out_color_space = RawColors ? JCS_YCbCr : JCS_EXT_BGR;
            break;
        case JCS_CMYK:
        case JCS_YCCK:
            Params.JPEGColorSpace = fileSpace == JCS_CMYK ? 3 : 4;
            Params.SamplesPerPixel = 4;
            // libjpeg turns YCCK into CMYK itself, so the rest of the code meets one four-channel
            // form.
            info.out_color_space = JCS_CMYK;
            break;
        default:
            info.out_color_space = JCS_UNKNOWN;
            break;
        }
        info.dct_method = DCTMethod(Params.JPEGDCTMethod, info.dct_method);
        switch (info.density_unit) {
        case 0:
        case 1:
            Params.SetDpiX(info.X_density);
            Params.SetDpiY(info.Y_density);
            break;
        case 2:
            // Dots per centimetre become dots per inch, with the fraction cut off: 118 gives
            // 299.72 and is stored as 299.
            Params.SetDpiX(int32_t(info.X_density * 2.54));
            Params.SetDpiY(int32_t(info.Y_density * 2.54));
            break;
        default:
            break;
        }
        Params.FilePalette.clear();
        // Progressive by its frame (SOF2, or SOF10 with arithmetic coding), not by its count of
        // scans: a sequential file may hold one scan per component.
        Params.JPEGProgressive = info.progressive_mode != 0;
        // The stored size is the full one of the file; Width and Height below receive the size
        // after scaling.
        Params.StoredWidth = int32_t(info.image_width);
        Params.StoredHeight = int32_t(info.image_height);
        // Reads the requested size from Params.Width and Height and so must run before they are
        // overwritten below.
        const int32_t denominator = ScaleDenominator(Params.JPEGScale, int32_t(info.image_width),
                                                     int32_t(info.image_height), Params);
        info.scale_num = 1;
        info.scale_denom = unsigned(denominator);
        Params.JPEGAppliedScale = denominator;

        if (ParamsOnly) {
            Params.Width = int32_t(info.image_width);
            Params.Height = int32_t(info.image_height);
        } else if (info.out_color_space == JCS_UNKNOWN) {
            // No conversion is known for this data: nothing can be decoded.
            SetAbort(Progress);
        } else {
            try {
                // For a file of several scans libjpeg reads all of them here, so damaged data can
                // fail before the first row. The scale, method and colour space must be set by
                // now.
                Guarded(d->Errors, [&] { jpeg_start_decompress(&info); });
                started = true;
            } catch (const EIEJpegException&) {
                SetAbort(Progress);
            }
            if (started && !Aborted(Progress)) {
                // Known after the start; libjpeg rounds scaled sizes up, so 1001 pixels at an
                // eighth give 126.
                Params.Width = int32_t(info.output_width);
                Params.Height = int32_t(info.output_height);
                TIEPixelFormat format = ie24RGB;
                if (NativePixelFormat && info.out_color_space == JCS_GRAYSCALE)
                    format = ie8g;
                else if (NativePixelFormat && info.out_color_space == JCS_CMYK)
                    format = ieCMYK;
                const bool ready = Place ? Bitmap.PixelFormat() == format
                                         : Bitmap.Allocate(Params.Width, Params.Height, format);
                if (!ready) {
                    SetAbort(Progress);
                } else {
                    if (MaxRows < 0)
                        MaxRows = Params.Height;
                    try {
                        // If this throws, rows stays 0 even though some rows may already be in the
                        // bitmap.
                        rows = ReadRows(*d, Bitmap, Place ? *Place : TJpegPlacement(), Params,
                                        Progress, InvertCMYK, applyICC, MaxRows);
                    } catch (const EIEJpegException&) {
                        SetAbort(Progress);
                    }
                    // Fewer rows than asked for mark the read as aborted, while the rows that did
                    // arrive stay in the bitmap.
                    if (rows < MaxRows)
                        SetAbort(Progress);
                }
            }
        }
    }

    // The markers kept, in file order, but the first APP0 (the JFIF header).
    Params.JPEGMarkerList.Clear();
    // The list lives in libjpeg's memory, which finishing, aborting or destroying the decompressor
    // releases; it must be copied before the steps below.
    if (d->Created) {
        bool firstApp0 = true;
        for (jpeg_saved_marker_ptr m = info.marker_list; m; m = m->next) {
            if (m->marker == JPEG_APP0 && firstApp0) {
                firstApp0 = false;
                continue;
            }
            Params.JPEGMarkerList.AddMarker(m->marker, m->data, int32_t(m->data_length));
        }
    }
    // IEWriteJPEG writes the kept markers out again, so the APP2 ones that carry the profile are
    // removed together with its transform.
    if (ConsumeICC && applyICC && Params.SourceProfile->HasTransform()) {
        Params.SourceProfile->FreeTransform();
        // Runs backwards, so that a deletion does not shift the markers still to be checked.
        for (int32_t i = Params.JPEGMarkerList.Count() - 1; i >= 0; --i)
            if (Params.JPEGMarkerList.MarkerType(i) == JPEG_APP0 + 2)
                Params.JPEGMarkerList.DeleteMarker(i);
    }
    if (started) {
        // The result is settled; an error during the clean-up must not turn it into an aborted
        // read.
        d->Errors.AbortFlag = nullptr;
        try {
            // Finishing demands that all rows were read; a partial read is dropped instead.
            if (info.output_scanline < info.output_height)
                jpeg_abort_decompress(&info);
            else if (!Aborted(Progress))
                Guarded(d->Errors, [&] { jpeg_finish_decompress(&info); });
        } catch (const EIEJpegException&) {
        }
    }
    if (d->Created && d->Errors.Pub.num_warnings > 0) {
        Params.JPEGWarningCount = int32_t(d->Errors.Pub.num_warnings);
        Params.JPEGLastWarning = d->Errors.Pub.msg_code;
    }
    // Frees the decompressor before the metadata is parsed, which works on the copies in Params.
    d.reset();
    // A placed image shares its bitmap with other content, so no bitmap is passed and the
    // orientation is not applied to it.
    if (ReadMetadata)
        ReadMarkerMetadata(Place ? nullptr : &Bitmap, Params);
    return rows;
}

namespace {

struct TJpegCompressor {
    jpeg_compress_struct Info;
    TIEJpegErrorManager Errors;
    TIEJpegStreamDest Dest;
    bool Created = false;

    ~TJpegCompressor() {
        // Frees memory without writing anything; the end of the file is written by
        // jpeg_finish_compress.
        if (Created)
            jpeg_destroy_compress(&Info);
    }
};

// Asks the processor to bring a bitmap row into the cache ahead of its use. Bitmaps keep
// their rows bottom-up, so the next row to encode lies below the current one in memory, where
// the processor's own prefetching does not look for it (measured: encoding reads rows about 4 %
// slower in that order than top-down without this).
void PrefetchRow(const uint8_t* Row, size_t Bytes) {
    constexpr size_t kCacheLine = 64;
    // One hint for each 64-byte line: a row of 1000 pixels, 3000 bytes, takes 47. A hint has no
    // effect on the result.
    for (size_t at = 0; at < Bytes; at += kCacheLine)
        __builtin_prefetch(Row + at);
}

// The layout of the rows handed to libjpeg, their channel count, and the colour space stored in
// the file.
struct TWriteColorSpace {
    J_COLOR_SPACE Input;
    int Components;
    J_COLOR_SPACE File;
};

// The numbers match those IEReadJPEG puts into JPEGColorSpace, so an image read and written with
// the same parameters keeps its colour space. Unlisted values are stored as RGB.
TWriteColorSpace WriteColorSpace(uint8_t JPEGColorSpace) {
    switch (JPEGColorSpace) {
    case 1:
        return {JCS_EXT_BGR, 3, JCS_GRAYSCALE};
    case 2:
        return {JCS_EXT_BGR, 3, JCS_YCbCr};
    case 3:
        return {JCS_CMYK, 4, JCS_CMYK};
    case 4:
        return {JCS_CMYK, 4, JCS_YCCK};
    default:
        return {JCS_EXT_BGR, 3, JCS_RGB};
    }
}

} // namespace

// Encodes the whole bitmap at the stream's current position. Unlike the reader, it lets
// EIEJpegException pass to the caller; an empty bitmap or a failed write sets the abort flag
// instead.
void IEWriteJPEG(platform::TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params,
                 TIEProgressRecord& Progress, bool InkAmounts) {
    std::unique_ptr<TIEBitmap> copy;
    TIEBitmap* source = &Bitmap;
    if (Bitmap.PixelFormat() != ie24RGB) {
        copy = std::make_unique<TIEBitmap>();
        // The encoder works from 24-bit rows. Converting a copy leaves the caller's bitmap as it
        // is.
        copy->Assign(&Bitmap);
        copy->ChangePixelFormat(ie24RGB);
        source = copy.get();
    }
    if (source->Width() == 0 || source->Height() == 0) {
        SetAbort(Progress);
        return;
    }
    auto c = std::make_unique<TJpegCompressor>();
    jpeg_compress_struct& info = c->Info;
    InitErrorManager(c->Errors, Progress.Aborting);
    info.err = &c->Errors.Pub;
    Guarded(c->Errors, [&] { jpeg_CreateCompress(&info, JPEG_LIB_VERSION, sizeof info); });
    c->Created = true;
    c->Dest.Pub.init_destination = InitDestination;
    c->Dest.Pub.empty_output_buffer = EmptyOutputBuffer;
    c->Dest.Pub.term_destination = TermDestination;
    c->Dest.Stream = &Stream;
    c->Dest.AbortFlag = Progress.Aborting;
    info.dest = &c->Dest.Pub;
    if (Aborted(Progress))
        return;

    const int32_t width = source->Width(), height = source->Height();
    const TWriteColorSpace space = WriteColorSpace(Params.JPEGColorSpace);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = space.Components;
    info.in_color_space = space.Input;
    // The input colour space and channel count must be set before jpeg_set_defaults, which depends
    // on them. The file's colour space comes after it, since the defaults choose one of their own.
    Guarded(c->Errors, [&] {
        jpeg_set_defaults(&info);
        jpeg_set_colorspace(&info, space.File);
    });
    // Unit 1 stands for dots per inch; a resolution of 0 is replaced by the default one.
    info.density_unit = 1;
    info.X_density = UINT16(Params.DpiX() != 0 ? Params.DpiX() : IEDefaultDPIX);
    info.Y_density = UINT16(Params.DpiY() != 0 ? Params.DpiY() : IEDefaultDPIY);
    info.dct_method = DCTMethod(Params.JPEGDCTMethod, info.dct_method);
    info.optimize_coding = Params.JPEGOptimizeCoding;
    info.smoothing_factor = std::clamp(Params.JPEGSmoothing, 0, 100);
    // TRUE limits the quantization values to 255, which baseline decoders require.
    Guarded(c->Errors, [&] { jpeg_set_quality(&info, Params.JPEGQuality, TRUE); });
    if (space.File == JCS_YCbCr) {
        // Sampling factors of the brightness channel against 1 x 1 for both colour channels. {2,
        // 1} halves the colour across, {2, 2} halves it across and down, {1, 1} keeps it whole.
        // Settings from 3 up leave the brightness factors chosen by libjpeg.
        static constexpr int kSampling[3][2] = {{2, 1}, {2, 2}, {1, 1}};
        if (Params.JPEGChromaSubsampling < 3) {
            info.comp_info[0].h_samp_factor = kSampling[Params.JPEGChromaSubsampling][0];
            info.comp_info[0].v_samp_factor = kSampling[Params.JPEGChromaSubsampling][1];
        }
        for (int i = 1; i < 3; ++i)
            info.comp_info[i].h_samp_factor = info.comp_info[i].v_samp_factor = 1;
    }
    // libjpeg leaves this header out for CMYK by default, and the resolution set above is stored
    // in it.
    if (space.File == JCS_CMYK)
        info.write_JFIF_header = TRUE;
    // Must follow the choice of colour space, from which libjpeg builds the list of scans.
    if (Params.JPEGProgressive)
        Guarded(c->Errors, [&] { jpeg_simple_progression(&info); });
    Guarded(c->Errors, [&] { jpeg_start_compress(&info, TRUE); });

    TIEMarkerList& markers = Params.JPEGMarkerList;
    markers.SortMarkers();
    // Markers have to be written between the start of compression and the first row. APP14 is left
    // out because libjpeg writes its own where the colour space needs one, and a kept one could
    // contradict it.
    for (int32_t i = 0; i < markers.Count(); ++i)
        if (markers.MarkerType(i) != JPEG_APP0 + 14)
            Guarded(c->Errors, [&] {
                jpeg_write_marker(&info, markers.MarkerType(i), markers.MarkerData(i),
                                  unsigned(markers.MarkerLength(i)));
            });

    TRowSteps steps(Progress, height);
    // libjpeg takes the rows in blue, green, red order; CMYK rows go through a buffer.
    std::vector<uint8_t> buffer(space.Input == JCS_CMYK ? size_t(width) * 4 : 0);
    // Rows in memory can be fetched ahead; other storages hand out one row at a time.
    const bool inMemory = source->Location() == ieMemory;
    // next_scanline is moved on by libjpeg with each row taken. An abort, from a failed write or
    // from the progress callback, ends the loop before the next row.
    while (info.next_scanline < info.image_height && !Aborted(Progress)) {
        const auto y = int32_t(info.next_scanline);
        uint8_t* row = source->GetScanline(y);
        if (inMemory && y + 1 < height)
            PrefetchRow(source->GetScanline(y + 1), size_t(width) * 3);
        JSAMPROW line = row;
        if (space.Input == JCS_CMYK) {
            IEICCConvertProc(row, 1, buffer.data(), nullptr, width, 2);
            // Turns each byte over: 0 becomes 255 and 10 becomes 245.
            if (InkAmounts)
                for (uint8_t& b : buffer)
                    b = uint8_t(~b);
            line = buffer.data();
        }
        JDIMENSION written = 0;
        Guarded(c->Errors, [&] { written = jpeg_write_scanlines(&info, &line, 1); });
        steps.Done(int32_t(written));
    }
    // Writes the last data and the end marker. After an abort the stream keeps what has been
    // written so far, without them.
    if (!Aborted(Progress))
        Guarded(c->Errors, [&] { jpeg_finish_compress(&info); });
}

// ---- The flat decoder interface ----

static_assert(std::is_same_v<decltype(jpeg_source_mgr::fill_input_buffer), TIEJpegFillInputBuffer>);

namespace {

// Requires that err was set by IEJpegNewErrorManager, as the cast relies on the record around it.
TIEJpegErrorManager& ErrorsOf(TIEJpegDecompressor* Decompressor) {
    return *reinterpret_cast<TIEJpegErrorManager*>(Decompressor->err);
}

// Null until a source is set; otherwise it must come from IEJpegSetStreamSource.
TIEJpegStreamSource* StreamSourceOf(TIEJpegDecompressor* Decompressor) {
    return reinterpret_cast<TIEJpegStreamSource*>(Decompressor->src);
}

} // namespace

// The order of calls matters: jpeg_CreateDecompress clears the record but for err and the client
// data. The error manager is therefore attached before IEJpegCreateDecompress and the stream
// source after it.
TIEJpegDecompressor* IEJpegNewDecompressor() {
    return std::make_unique<TIEJpegDecompressor>().release();
}

// Frees the record and its stream source, but not libjpeg's own memory; IEJpegDestroyDecompress
// must have released that before.
void IEJpegFreeDecompressor(TIEJpegDecompressor* Decompressor) {
    if (!Decompressor)
        return;
    // The stream source lives as long as the record.
    const std::unique_ptr<TIEJpegStreamSource> source(StreamSourceOf(Decompressor));
    const std::unique_ptr<TIEJpegDecompressor> record(Decompressor);
}

// The caller owns the result, while the decompressor just points to it. It must outlive every
// guarded call on that decompressor.
TIEJpegErrorManager* IEJpegNewErrorManager(TIEJpegDecompressor* Decompressor) {
    auto errors = std::make_unique<TIEJpegErrorManager>();
    InitErrorManager(*errors, nullptr);
    Decompressor->err = &errors->Pub;
    return errors.release();
}

void IEJpegFreeErrorManager(TIEJpegErrorManager* Errors) {
    const std::unique_ptr<TIEJpegErrorManager> errors(Errors);
}

void IEJpegCreateDecompress(TIEJpegDecompressor* Decompressor) {
    Guarded(ErrorsOf(Decompressor),
            [&] { jpeg_CreateDecompress(Decompressor, JPEG_LIB_VERSION, sizeof *Decompressor); });
}

// Releases all of libjpeg's memory, including rows from IEJpegAllocRows. The record, its source
// and the error manager remain for their own free functions.
void IEJpegDestroyDecompress(TIEJpegDecompressor* Decompressor) {
    jpeg_destroy_decompress(Decompressor);
}

void IEJpegSetStreamSource(TIEJpegDecompressor* Decompressor, platform::TStream& Stream) {
    // Takes over an earlier source for the time of the call, so a second call re-aims it and does
    // not allocate another.
    std::unique_ptr<TIEJpegStreamSource> source(StreamSourceOf(Decompressor));
    SetStreamSource(Decompressor, source, Stream, nullptr);
    // The decompressor holds it from here on.
    source.release();
}

// Call it after IEJpegSetStreamSource, which installs the standard routine again; without a source
// it does nothing.
void IEJpegSetFillInputBuffer(TIEJpegDecompressor* Decompressor, TIEJpegFillInputBuffer Routine) {
    if (Decompressor->src)
        Decompressor->src->fill_input_buffer = Routine;
}

void IEJpegSetSourceBuffer(TIEJpegDecompressor* Decompressor, const uint8_t* Data, size_t Count) {
    if (!Decompressor->src)
        return;
    // The bytes are borrowed and must stay valid while libjpeg reads them. When they run out, the
    // fill routine is called.
    Decompressor->src->next_input_byte = Data;
    Decompressor->src->bytes_in_buffer = Count;
}

// Answers libjpeg's own result code. With RequireImage false, a stream holding tables alone is
// accepted too; with true it raises an error.
int32_t IEJpegReadHeader(TIEJpegDecompressor* Decompressor, bool RequireImage) {
    int32_t result = 0;
    Guarded(ErrorsOf(Decompressor),
            [&] { result = jpeg_read_header(Decompressor, RequireImage ? TRUE : FALSE); });
    // Colour rows in the library's pixel order.
    if (Decompressor->out_color_space == JCS_RGB)
        Decompressor->out_color_space = JCS_EXT_BGR;
    return result;
}

// False means that the source had no data ready and libjpeg has suspended. FillInputBuffer does
// not cause that, but a routine set by the caller can.
bool IEJpegStartDecompress(TIEJpegDecompressor* Decompressor) {
    bool started = false;
    Guarded(ErrorsOf(Decompressor),
            [&] { started = jpeg_start_decompress(Decompressor) != FALSE; });
    return started;
}

// Like the height and the component count, valid once decompression has started.
uint32_t IEJpegOutputWidth(const TIEJpegDecompressor* Decompressor) {
    return Decompressor->output_width;
}

uint32_t IEJpegOutputHeight(const TIEJpegDecompressor* Decompressor) {
    return Decompressor->output_height;
}

int32_t IEJpegOutputComponents(const TIEJpegDecompressor* Decompressor) {
    return Decompressor->output_components;
}

// Counts the rows delivered so far; a read loop runs while it is below the output height.
uint32_t IEJpegOutputScanline(const TIEJpegDecompressor* Decompressor) {
    return Decompressor->output_scanline;
}

// The rows belong to libjpeg's memory pool and must not be freed by the caller; they last as long
// as the pool does. Example: 640 pixels of 3 components need 1920 bytes a row.
uint8_t** IEJpegAllocRows(TIEJpegDecompressor* Decompressor, int32_t Pool, uint32_t RowBytes,
                          uint32_t Rows) {
    JSAMPARRAY rows = nullptr;
    Guarded(ErrorsOf(Decompressor), [&] {
        rows = Decompressor->mem->alloc_sarray(reinterpret_cast<j_common_ptr>(Decompressor), Pool,
                                               RowBytes, Rows);
    });
    return rows;
}

// May deliver fewer rows than Count, so callers repeat it and advance by the answer.
uint32_t IEJpegReadScanlines(TIEJpegDecompressor* Decompressor, uint8_t** Rows, uint32_t Count) {
    uint32_t read = 0;
    Guarded(ErrorsOf(Decompressor), [&] { read = jpeg_read_scanlines(Decompressor, Rows, Count); });
    return read;
}

// Called before all rows are read, it does not throw for the missing ones, because ErrorExit lets
// that one error pass.
bool IEJpegFinishDecompress(TIEJpegDecompressor* Decompressor) {
    bool finished = false;
    Guarded(ErrorsOf(Decompressor),
            [&] { finished = jpeg_finish_decompress(Decompressor) != FALSE; });
    return finished;
}

} // namespace imaging
