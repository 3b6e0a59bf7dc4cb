#include "imaging/codecs/pxmfilt.h"

#include "imaging/codecs/iecodecwork.h"
#include "imaging/codecs/iedatabound.h"
#include "imaging/codecs/iefiltstep.h"
#include "imaging/codecs/zazodedio_cmyk.h"
#include "imaging/codecs/zazodedio_params.h"
#include "imaging/core/iebitmap.h"
#include "platform/rtl/Stream.h"

#include <charconv>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace imaging {

namespace {

bool IsAlnum(int c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Reads the stream through a buffer: tokens for the headers and text data, blocks for binary
// data. Pixel data asked for past the stream's end is noted (DataEnded).
class TPXMReader {
public:
    explicit TPXMReader(platform::TStream& stream) : fStream(stream) {}

    // The next byte, -1 at the end.
    int Get() {
        if (fPos == fEnd && !Fill())
            return -1;
        return fBuffer[fPos++];
    }

    // The next token: a run of ASCII letters and digits (the byte after it consumed, unless it
    // starts a comment), or a comment "#..." up to CR or LF (the line end consumed), trimmed of
    // blanks. Empty at the end of the stream. SignedNegative then tells whether a "-" stood
    // right before it, EndedByComment whether a "#" ended the run.
    std::string Token() {
        int c = Get();
        int skipped = -1;
        while (c >= 0 && c != '#' && !IsAlnum(c)) {
            skipped = c;
            c = Get();
        }
        fSignedNegative = skipped == '-';
        fEndedByComment = false;
        std::string token;
        if (c == '#') {
            for (c = Get(); c >= 0 && c != '\r' && c != '\n'; c = Get())
                token.push_back(char(c));
            const size_t first = token.find_first_not_of(" \t");
            const size_t last = token.find_last_not_of(" \t");
            return "#" + (first == std::string::npos ? std::string()
                                                     : token.substr(first, last - first + 1));
        }
        for (; c >= 0 && IsAlnum(c); c = Get())
            token.push_back(char(c));
        fEndedByComment = c == '#';
        if (fEndedByComment)
            --fPos; // the byte just taken from the buffer
        return token;
    }

    // Whether a comment comes next.
    bool CommentNext() {
        if (fPos == fEnd && !Fill())
            return false;
        return fBuffer[fPos] == '#';
    }

    // The next sample of text data: -1 when it is not a number (letters in it, a comment, too
    // large for 64 bits, or the end, which is noted). Digits are summed as they come, without
    // making the token.
    int64_t Number() {
        int c = Get();
        while (c >= 0 && c != '#' && !IsAlnum(c))
            c = Get();
        if (c == '#' || c < 0) {
            fDataEnded = fDataEnded || c < 0;
            for (; c >= 0 && c != '\r' && c != '\n'; c = Get()) {
            }
            return -1;
        }
        int64_t value = 0;
        bool number = true;
        for (; c >= 0 && IsAlnum(c); c = Get()) {
            const int digit = c - '0';
            if (digit < 0 || digit > 9 ||
                value > (std::numeric_limits<int64_t>::max() - digit) / 10)
                number = false;
            else
                value = value * 10 + digit;
        }
        return number ? value : -1;
    }

    // The next pixel of a text bitmap: 1 for "0" (white), 0 for "1"; any other byte is
    // skipped. -1 at the end, which is noted.
    int Bit() {
        for (int c = Get(); c >= 0; c = Get())
            if (c == '0' || c == '1')
                return c == '0';
        fDataEnded = true;
        return -1;
    }

    // Reads Count bytes of binary data; the bytes the stream lacks are zero, and noted.
    void Block(uint8_t* out, size_t count) {
        const size_t buffered = std::min(count, fEnd - fPos);
        std::memcpy(out, fBuffer.data() + fPos, buffered);
        fPos += buffered;
        const int64_t wanted = int64_t(count - buffered);
        const int64_t got = fEnded ? 0 : IEReadSome(fStream, out + buffered, wanted);
        fEnded = got < wanted;
        fDataEnded = fDataEnded || fEnded;
        std::memset(out + buffered + got, 0, count - buffered - size_t(got));
    }

    // Whether the stream ended before pixel data that was asked for: the image is cut short.
    bool DataEnded() const { return fDataEnded; }

    // The bytes left: those buffered and those the stream holds past them.
    int64_t Left() const {
        return int64_t(fEnd - fPos) + std::max<int64_t>(0, fStream.Size() - fStream.Position());
    }

    bool SignedNegative() const { return fSignedNegative; }
    bool EndedByComment() const { return fEndedByComment; }

    static int64_t ToNumber(const std::string& token) {
        int64_t value = -1;
        const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
        if (token.empty() || error != std::errc() || end != token.data() + token.size())
            return -1;
        return value;
    }

private:
    bool Fill() {
        if (fEnded)
            return false;
        if (fBuffer.empty())
            fBuffer.resize(65536);
        fPos = 0;
        fEnd = size_t(IEReadSome(fStream, fBuffer.data(), int64_t(fBuffer.size())));
        fEnded = fEnd < fBuffer.size();
        return fEnd > 0;
    }

    platform::TStream& fStream;
    std::vector<uint8_t> fBuffer;
    size_t fPos = 0, fEnd = 0;
    // A read came back short: the stream has ended and is not asked again, so that the samples
    // and rows a file lacks cost nothing.
    bool fEnded = false;
    bool fDataEnded = false;
    bool fSignedNegative = false;
    bool fEndedByComment = false;
};

struct TPXMHeader {
    char Kind = 0; // '1' to '6', 0 when the magic is something else
    int64_t Width = -1, Height = -1, MaxValue = 0;
};

// The largest maximum the format allows (two bytes a sample in binary data): every table and
// loop sized from the maximum relies on it.
constexpr int64_t kMostMaxValue = 65535;

// Binary samples of two bytes each (most significant first).
bool TwoByteSamples(const TPXMHeader& h) {
    return (h.Kind == '5' || h.Kind == '6') && h.MaxValue > 255;
}

// Reads the header tokens; comments go to Comments when given.
TPXMHeader ReadHeader(TPXMReader& in, std::vector<std::string>* comments, int32_t tokenLimit) {
    TPXMHeader h;
    int32_t field = 0;
    for (int32_t n = 0; n < tokenLimit; ++n) {
        const std::string token = in.Token();
        if (token.empty())
            break;
        if (token[0] == '#') {
            if (comments)
                comments->push_back(token.substr(1));
            continue;
        }
        // A header number with a minus sign is no size or maximum, not the number after it.
        const int64_t number = in.SignedNegative() ? -1 : TPXMReader::ToNumber(token);
        if (field == 0) {
            if (token.size() == 2 && token[0] == 'P' && token[1] >= '1' && token[1] <= '6')
                h.Kind = token[1];
            if (h.Kind == '1' || h.Kind == '4')
                h.MaxValue = 1;
        } else if (field == 1) {
            h.Width = number;
        } else if (field == 2) {
            h.Height = number;
            if (h.MaxValue != 0)
                break;
        } else {
            h.MaxValue = number;
            break;
        }
        ++field;
    }
    // A comment right after the last number ends it: with its line end it stands for the one
    // blank before the data. After that blank, binary data begins: a "#" there is a sample. Text
    // data is tokens, and a comment before its first one belongs to the header.
    const bool binary = h.Kind == '4' || h.Kind == '5' || h.Kind == '6';
    if (binary ? in.EndedByComment() : in.CommentNext()) {
        const std::string comment = in.Token();
        if (comments)
            comments->push_back(comment.substr(1));
    }
    return h;
}

// The most pixels a byte of the data gives: one digit for a text bitmap, a sample and its
// separator in text graymaps and pixmaps, the rows of binary data.
double MostPixelsPerByte(const TPXMHeader& h) {
    const int64_t sampleBytes = TwoByteSamples(h) ? 2 : 1;
    switch (h.Kind) {
    case '1':
        return 1;
    case '2':
        return 1.0 / 2;
    case '3':
        return 1.0 / 6;
    case '4':
        return IERowPixelsPerByte(h.Width, (h.Width + 7) / 8);
    case '5':
        return IERowPixelsPerByte(h.Width, h.Width * sampleBytes);
    default:
        return IERowPixelsPerByte(h.Width, h.Width * 3 * sampleBytes);
    }
}

// Sample v of maximum Max (1 to 65535) to 0..255: trunc(v / max * 255), samples above the
// maximum clamped.
class TScale {
public:
    explicit TScale(int64_t max) : fMax(max), fTable(size_t(max) + 1) {
        for (int64_t v = 0; v <= max; ++v)
            fTable[size_t(v)] = uint8_t(v * 255 / max);
    }
    uint8_t operator()(int64_t v) const { return fTable[size_t(std::clamp<int64_t>(v, 0, fMax))]; }

private:
    int64_t fMax;
    std::vector<uint8_t> fTable;
};

// Every two-byte sample value by maximum Max (256 to 65535), values above the maximum taken as
// it: narrowed to 0..255 as trunc(v * 255 / max), or stretched to 0..65535 as v * 65535 / max
// rounded half up, as netpbm and ImageMagick stretch samples.
std::vector<uint8_t> NarrowTable(int64_t max) {
    std::vector<uint8_t> table(65536, 255);
    for (int64_t v = 0; v < max; ++v)
        table[size_t(v)] = uint8_t(v * 255 / max);
    return table;
}
std::vector<uint16_t> StretchTable(int64_t max) {
    std::vector<uint16_t> table(65536, 65535);
    for (int64_t v = 0; v < max; ++v)
        table[size_t(v)] = uint16_t((v * 65535 + max / 2) / max);
    return table;
}

// Two-byte samples (most significant byte first) into a 24-bit row through Narrow (high byte,
// low byte): one gray sample or red, green and blue ones per pixel.
template <typename F>
void NarrowRow(const uint8_t* Row, uint8_t* Dest, int32_t Width, bool Gray, F Narrow) {
    if (Gray) {
        for (int32_t x = 0; x < Width; ++x)
            Dest[3 * x] = Dest[3 * x + 1] = Dest[3 * x + 2] = Narrow(Row[2 * x], Row[2 * x + 1]);
        return;
    }
    for (int32_t x = 0; x < Width; ++x, Row += 6, Dest += 3) {
        Dest[0] = Narrow(Row[4], Row[5]);
        Dest[1] = Narrow(Row[2], Row[3]);
        Dest[2] = Narrow(Row[0], Row[1]);
    }
}

void DecodeRows(TPXMReader& in, TIEBitmap& bitmap, const TPXMHeader& h, bool native,
                TIERowProgress& progress) {
    const int32_t width = bitmap.Width(), height = bitmap.Height();
    const TScale scale(h.MaxValue);
    const bool wide = TwoByteSamples(h);
    // Two-byte samples of a maximum below 65535 are stretched to the full range in native
    // pixels; in 24-bit ones a full-range pixmap keeps its high bytes, the rest are narrowed.
    const bool highBytes = h.Kind == '6' && h.MaxValue == 65535;
    const std::vector<uint16_t> stretched =
        wide && native && h.MaxValue < 65535 ? StretchTable(h.MaxValue) : std::vector<uint16_t>();
    const std::vector<uint8_t> narrowed =
        wide && !native && !highBytes ? NarrowTable(h.MaxValue) : std::vector<uint8_t>();
    // Binary rows are read about a megabyte at a time.
    const size_t rowBytes = size_t(width) * (h.Kind == '5' ? 1 : 3) * (wide ? 2 : 1);
    const int32_t rowsPerRead =
        int32_t(std::clamp<size_t>((1 << 20) / std::max<size_t>(rowBytes, 1), 1, 4096));
    std::vector<uint8_t> rows;
    int32_t rowsHeld = 0, rowsUsed = 0;
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* dest = bitmap.GetScanline(y);
        switch (h.Kind) {
        case '1': {
            std::memset(dest, 0, size_t(bitmap.RowLen()));
            for (int32_t x = 0; x < width; ++x) {
                const int bit = in.Bit();
                if (bit < 0)
                    break;
                dest[x >> 3] |= uint8_t(bit << (7 - (x & 7)));
            }
            break;
        }
        case '2':
        case '3': {
            auto* pixels = reinterpret_cast<TIERGBPixel*>(dest);
            for (int32_t x = 0; x < width; ++x) {
                if (h.Kind == '2') {
                    const uint8_t g = scale(std::max<int64_t>(in.Number(), 0));
                    pixels[x] = {g, g, g};
                } else {
                    const uint8_t r = scale(std::max<int64_t>(in.Number(), 0));
                    const uint8_t g = scale(std::max<int64_t>(in.Number(), 0));
                    pixels[x] = {scale(std::max<int64_t>(in.Number(), 0)), g, r};
                }
            }
            break;
        }
        case '4': {
            const size_t bytes = (size_t(width) + 7) / 8;
            in.Block(dest, bytes);
            for (size_t i = 0; i < bytes; ++i)
                dest[i] = uint8_t(~dest[i]);
            break;
        }
        default: { // '5' and '6'
            const size_t channels = h.Kind == '5' ? 1 : 3;
            const size_t samples = size_t(width) * channels;
            if (rowsUsed == rowsHeld) {
                rowsHeld = std::min(rowsPerRead, height - y);
                rowsUsed = 0;
                rows.resize(rowBytes * size_t(rowsHeld));
                in.Block(rows.data(), rows.size());
            }
            const uint8_t* row = rows.data() + rowBytes * size_t(rowsUsed++);
            if (!wide && h.MaxValue == 255) {
                if (channels == 1) {
                    // One 4-byte store per pixel (little-endian: the gray bytes first); the
                    // fourth byte is the next pixel's first.
                    for (int32_t x = 0; x + 1 < width; ++x) {
                        const uint32_t gray = uint32_t(row[x]) * 0x010101u;
                        std::memcpy(dest + 3 * x, &gray, 4);
                    }
                    std::memset(dest + 3 * (width - 1), row[width - 1], 3);
                } else {
                    for (int32_t x = 0; x < width; ++x) {
                        dest[3 * x] = row[3 * x + 2];
                        dest[3 * x + 1] = row[3 * x + 1];
                        dest[3 * x + 2] = row[3 * x];
                    }
                }
                break;
            }
            if (wide && native) { // ie16g / ieRGB48: machine order
                auto* words = reinterpret_cast<uint16_t*>(dest);
                if (!stretched.empty())
                    for (size_t i = 0; i < samples; ++i)
                        words[i] = stretched[size_t(row[2 * i] << 8 | row[2 * i + 1])];
                else
                    for (size_t i = 0; i < samples; ++i)
                        words[i] = uint16_t(row[2 * i] << 8 | row[2 * i + 1]);
                break;
            }
            if (wide && highBytes) {
                NarrowRow(row, dest, width, false, [](uint8_t High, uint8_t) { return High; });
                break;
            }
            if (wide) {
                NarrowRow(row, dest, width, channels == 1, [&narrowed](uint8_t High, uint8_t Low) {
                    return narrowed[size_t(High << 8 | Low)];
                });
                break;
            }
            auto* pixels = reinterpret_cast<TIERGBPixel*>(dest);
            for (int32_t x = 0; x < width; ++x) {
                uint8_t s[3];
                for (size_t c = 0; c < channels; ++c)
                    s[c] = scale(row[size_t(x) * channels + c]);
                pixels[x] =
                    channels == 1 ? TIERGBPixel{s[0], s[0], s[0]} : TIERGBPixel{s[2], s[1], s[0]};
            }
        }
        }
        if (h.Kind != '1' || y + 1 < height)
            progress.Row(y + 1);
    }
}

// ---- writing ----

enum class TPXMForm { None, Bitmap, Graymap, Pixmap16From8, Pixmap16, Pixmap8 };

TPXMForm ChooseForm(const TIOParamsVals& params, TIEPixelFormat format) {
    const int32_t bits = params.BitsPerSample, samples = params.SamplesPerPixel;
    if ((bits == 1 && samples == 1) || format == ie1g)
        return TPXMForm::Bitmap;
    if (bits == 8 && samples == 1)
        return TPXMForm::Graymap;
    if (bits == 16 && samples == 3 && format == ie24RGB)
        return TPXMForm::Pixmap16From8;
    if (format == ieRGB48)
        return TPXMForm::Pixmap16;
    if ((bits == 8 && samples == 3) || format == ie24RGB)
        return TPXMForm::Pixmap8;
    return TPXMForm::None;
}

// The layout each form reads its rows in.
TIEPixelFormat FormLayout(TPXMForm form) {
    switch (form) {
    case TPXMForm::Bitmap:
        return ie1g;
    case TPXMForm::Pixmap16:
        return ieRGB48;
    default:
        return ie24RGB;
    }
}

std::string CommentText(const std::vector<std::string>& comments) {
    std::string text;
    for (const auto& comment : comments)
        text += "\n# " + comment.substr(0, comment.find_first_of("\r\n")) + "\n";
    return text;
}

} // namespace

bool IETryPXM(platform::TStream& Stream) {
    const int64_t start = Stream.Position();
    TPXMReader in(Stream);
    const TPXMHeader h = ReadHeader(in, nullptr, 501);
    Stream.SetPosition(start);
    return h.Kind != 0 && h.Width > 0 && h.Height > 0;
}

void IEReadPXM(platform::TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params, bool ParamsOnly,
               TIEProgressRecord& Progress) {
    TPXMReader in(Stream);
    Params.PXMComments.clear();
    const TPXMHeader h = ReadHeader(in, &Params.PXMComments, std::numeric_limits<int32_t>::max());
    constexpr int64_t kMaxSide = std::numeric_limits<int32_t>::max();
    if (h.Width <= 0 || h.Height <= 0 || h.Width > kMaxSide || h.Height > kMaxSide)
        return IESetAbort(Progress);
    Params.FilePalette.clear();
    Params.Width = Params.StoredWidth = int32_t(h.Width);
    Params.Height = Params.StoredHeight = int32_t(h.Height);
    Params.SetDpiX(IEDefaultDPIX);
    Params.SetDpiY(IEDefaultDPIY);
    TIERowProgress progress(Progress, h.Height);
    // A maximum of 0, below, or not a number would divide by zero; one above 65535 is no anymap,
    // text or binary.
    if (h.Kind == 0 || h.MaxValue <= 0 || h.MaxValue > kMostMaxValue)
        return IESetAbort(Progress);

    const bool bilevel = h.Kind == '1' || h.Kind == '4';
    const bool color = h.Kind == '3' || h.Kind == '6';
    const bool wide = TwoByteSamples(h);
    Params.BitsPerSample = bilevel ? 1 : wide ? 16 : 8;
    Params.SamplesPerPixel = color ? 3 : 1;
    if (ParamsOnly)
        return;
    if (!IEClaimFits(h.Width, h.Height, in.Left(), MostPixelsPerByte(h), TIEDataCover::Partial))
        return IESetAbort(Progress);
    TIEPixelFormat format = bilevel ? ie1g : ie24RGB;
    if (wide && Params.NativePixelFormat)
        format = color ? ieRGB48 : ie16g;
    TIEReadImage image(Bitmap, format);
    if (!image.Image().Allocate(int32_t(h.Width), int32_t(h.Height), format))
        return IESetAbort(Progress);
    DecodeRows(in, image.Image(), h, Params.NativePixelFormat, progress);
    // A file that ends inside its pixel data fails to load; the rows it held stay.
    if (in.DataEnded())
        IESetAbort(Progress);
    image.HandOver(Progress);
}

void IEWritePXM(platform::TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params,
                TIEProgressRecord& Progress) {
    const TPXMForm form = ChooseForm(Params, Bitmap.PixelFormat());
    if (form == TPXMForm::None || Bitmap.Width() <= 0 || Bitmap.Height() <= 0)
        return IESetAbort(Progress);
    TIEBitmap copy;
    TIEBitmap* image = &Bitmap;
    if (Bitmap.PixelFormat() != FormLayout(form)) {
        copy.Assign(&Bitmap);
        copy.ChangePixelFormat(FormLayout(form));
        image = &copy;
    }
    bool ownFlag = false;
    bool& aborting = Progress.Aborting ? *Progress.Aborting : ownFlag;
    const int32_t width = image->Width(), height = image->Height();
    static constexpr const char* kMagic[] = {"", "P4 ", "P5 ", "P6 ", "P6 ", "P6 "};
    static constexpr const char* kMaximum[] = {"", "", " 255", " 65535", " 65535", " 255"};
    const std::string header = kMagic[int(form)] + CommentText(Params.PXMComments) +
                               std::to_string(width) + " " + std::to_string(height) +
                               kMaximum[int(form)] + "\n";
    IESafeWrite(Stream, aborting, header.data(), int64_t(header.size()));

    TIERowProgress progress(Progress, height);
    // Rows are gathered into writes of about a megabyte.
    std::vector<uint8_t> pending, out;
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* src = image->GetScanline(y);
        switch (form) {
        case TPXMForm::Bitmap:
            out.resize((size_t(width) + 7) / 8);
            for (size_t i = 0; i < out.size(); ++i)
                out[i] = uint8_t(~src[i]);
            break;
        case TPXMForm::Graymap:
            out.resize(size_t(width));
            IEConvertColorRow(src, 1, out.data(), &Params, width, 5);
            break;
        case TPXMForm::Pixmap16From8:
            out.resize(size_t(width) * 6);
            for (int32_t x = 0; x < width; ++x)
                for (int32_t c = 0; c < 3; ++c) { // 8-bit v as v * 257: both bytes v
                    const uint8_t v = src[x * 3 + 2 - c];
                    out[size_t(x) * 6 + size_t(c) * 2] = v;
                    out[size_t(x) * 6 + size_t(c) * 2 + 1] = v;
                }
            break;
        case TPXMForm::Pixmap16: {
            out.resize(size_t(width) * 6);
            const auto* words = reinterpret_cast<const uint16_t*>(src);
            for (size_t i = 0; i < size_t(width) * 3; ++i) {
                out[2 * i] = uint8_t(words[i] >> 8);
                out[2 * i + 1] = uint8_t(words[i]);
            }
            break;
        }
        default:
            out.resize(size_t(width) * 3);
            for (int32_t x = 0; x < width; ++x) {
                out[size_t(x) * 3] = src[x * 3 + 2];
                out[size_t(x) * 3 + 1] = src[x * 3 + 1];
                out[size_t(x) * 3 + 2] = src[x * 3];
            }
        }
        pending.insert(pending.end(), out.begin(), out.end());
        if (pending.size() >= (1 << 20) || y + 1 == height) {
            IESafeWrite(Stream, aborting, pending.data(), int64_t(pending.size()));
            pending.clear();
        }
        progress.Row(y + 1);
    }
}

} // namespace imaging
