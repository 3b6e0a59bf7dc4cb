/*
 * Converts between rows of channel samples as a document stores them and rows of pixels in memory.
 * FormatOf and ColorChannelsOf turn a colour mode into a bitmap format and a channel count, and
 * PlaneOf tells where one channel lies in a pixel. StoreRow and GatherRow follow that TPlane in
 * opposite directions, while UnpackRow and PackRow take a file row out of and into its run-length
 * form. When writing, a row goes through GatherRow first and PackRow second. No state is kept
 * between calls; the caller supplies the buffers.
 */
#include "imaging/codecs/iepsd_planes.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace imaging::psd {

TIEPixelFormat FormatOf(int32_t Mode, int32_t Depth) {
    const bool eight = Depth == 8, sixteen = Depth == 16;
    switch (Mode) {
    case cmBitmap:
        return Depth == 1 ? ie1g : ieNoPixelFormat;
    case cmGrayscale:
    case cmDuotone:
        return eight ? ie8g : sixteen ? ie16g : ieNoPixelFormat;
    case cmIndexed:
        return eight ? ie8p : ieNoPixelFormat;
    case cmRGB:
        return eight ? ie24RGB : sixteen ? ieRGB48 : ieNoPixelFormat;
    case cmCMYK:
        // Sixteen-bit CMYK and Lab share the bitmap format of their 8-bit forms, so StoreRow meets
        // two file bytes per sample but a one-byte place.
        return eight || sixteen ? ieCMYK : ieNoPixelFormat;
    case cmLab:
        return eight || sixteen ? ieCIELab : ieNoPixelFormat;
    default:
        return ieNoPixelFormat;
    }
}

int32_t ColorChannelsOf(int32_t Mode) {
    switch (Mode) {
    case cmBitmap:
    case cmGrayscale:
    case cmDuotone:
    case cmIndexed:
        return 1;
    case cmRGB:
    case cmLab:
        return 3;
    case cmCMYK:
        return 4;
    default:
        return 0;
    }
}

TPlane PlaneOf(TIEPixelFormat Format, int32_t Channel) {
    switch (Format) {
    case ie1g:
        return {0, 1, 1, 0xFF, true};
    case ie16g:
        return {0, 2, 2, 0, false};
    case ie24RGB: // blue, green, red in memory
        return {2 - Channel, 3, 1, 0, false};
    case ieRGB48:
        return {2 * Channel, 6, 2, 0, false};
    case ieCMYK:
        return {Channel, 4, 1, 0, false};
    case ieCIELab:
        // Flipping the top bit equals adding 128 modulo 256, so one XOR serves both directions:
        // 0x80 in the file becomes 0 in memory, and 0 goes back as 0x80. Channel 0 stays as it is.
        return {Channel, 3, 1, uint8_t(Channel > 0 ? 0x80 : 0), false};
    default: // ie8g, ie8p and alpha channels
        return {0, 1, 1, 0, false};
    }
}

namespace {

// Byte samples between a packed file row and a row of pixels Stride bytes apart; the strides
// of the common formats are constants (Step), so that the compiler unrolls and vectorises.
template <int32_t Step>
void ScatterBytes(const uint8_t* In, uint8_t* Out, int32_t Stride, uint8_t Flip, int32_t Width) {
    const int32_t step = Step ? Step : Stride;
    for (int32_t x = 0; x < Width; ++x, Out += step)
        *Out = uint8_t(In[x] ^ Flip);
}
template <int32_t Step>
void GatherBytes(const uint8_t* In, uint8_t* Out, int32_t Stride, uint8_t Flip, int32_t Width) {
    const int32_t step = Step ? Step : Stride;
    for (int32_t x = 0; x < Width; ++x)
        Out[x] = uint8_t(In[x * step] ^ Flip);
}

void Scatter(const uint8_t* In, uint8_t* Out, int32_t Stride, uint8_t Flip, int32_t Width) {
    switch (Stride) {
    case 3:
        return ScatterBytes<3>(In, Out, Stride, Flip, Width);
    case 4:
        return ScatterBytes<4>(In, Out, Stride, Flip, Width);
    default:
        return ScatterBytes<0>(In, Out, Stride, Flip, Width);
    }
}
void Gather(const uint8_t* In, uint8_t* Out, int32_t Stride, uint8_t Flip, int32_t Width) {
    switch (Stride) {
    case 3:
        return GatherBytes<3>(In, Out, Stride, Flip, Width);
    case 4:
        return GatherBytes<4>(In, Out, Stride, Flip, Width);
    default:
        return GatherBytes<0>(In, Out, Stride, Flip, Width);
    }
}

} // namespace

void StoreRow(const uint8_t* Source, int32_t FileBytes, uint8_t* Dest, const TPlane& Plane,
              int32_t Width) {
    if (Plane.Packed) {
        for (int32_t i = 0; i < (Width + 7) / 8; ++i)
            Dest[i] = uint8_t(Source[i] ^ 0xFF);
        return;
    }
    uint8_t* out = Dest + Plane.Offset;
    const int32_t stride = Plane.Stride;
    if (Plane.SampleBytes == 2) { // FileBytes is 2 here: native words
        for (int32_t x = 0; x < Width; ++x, out += stride) {
            const uint16_t word = uint16_t(Source[2 * x] << 8 | Source[2 * x + 1]);
            std::memcpy(out, &word, 2);
        }
        return;
    }
    const uint8_t flip = Plane.Xor;
    // Takes the first byte of each big-endian pair: 0x12FF is stored as 0x12, cut off rather than
    // rounded.
    if (FileBytes == 2) {
        for (int32_t x = 0; x < Width; ++x, out += stride)
            *out = uint8_t(Source[2 * x] ^ flip);
    } else if (stride == 1 && flip == 0) {
        std::memcpy(out, Source, size_t(Width));
    } else {
        Scatter(Source, out, stride, flip, Width);
    }
}

void GatherRow(const uint8_t* Source, const TPlane& Plane, int32_t FileBytes, uint8_t* Dest,
               int32_t Width) {
    if (Plane.Packed) {
        for (int32_t i = 0; i < (Width + 7) / 8; ++i)
            Dest[i] = uint8_t(Source[i] ^ 0xFF);
        return;
    }
    const uint8_t* in = Source + Plane.Offset;
    const int32_t stride = Plane.Stride;
    if (Plane.SampleBytes == 2) {
        for (int32_t x = 0; x < Width; ++x, in += stride) {
            uint16_t word;
            std::memcpy(&word, in, 2);
            Dest[2 * x] = uint8_t(word >> 8);
            Dest[2 * x + 1] = uint8_t(word);
        }
        return;
    }
    const uint8_t flip = Plane.Xor;
    // Writing the byte twice spreads 0 to 255 over the full 16-bit range: 0x80 becomes 0x8080,
    // which is 128 x 257 = 32896. The writer needs this for the 8-bit alpha channels and masks of
    // 16-bit documents.
    if (FileBytes == 2) {
        for (int32_t x = 0; x < Width; ++x, in += stride)
            Dest[2 * x] = Dest[2 * x + 1] = uint8_t(*in ^ flip);
    } else if (stride == 1 && flip == 0) {
        std::memcpy(Dest, in, size_t(Width));
    } else {
        Gather(in, Dest, stride, flip, Width);
    }
}

// A control byte n of 0 to 127 announces n + 1 literal bytes; a negative one repeats the next byte
// 1 - n times. For example, 02 41 42 43 FE 20 gives 41 42 43 20 20 20, since FE is -2. A result
// below Count means that the source ended early and the rest of Dest is untouched.
int64_t UnpackRow(const uint8_t* Source, int64_t SourceCount, uint8_t* Dest, int64_t Count) {
    int64_t in = 0, out = 0;
    while (in < SourceCount && out < Count) {
        const int32_t n = int8_t(Source[in++]);
        if (n >= 0) {
            // Clipped on both sides, because damaged data can announce more bytes than the row or
            // the source has left. The index still moves by n + 1, and passing SourceCount ends
            // the loop.
            const int64_t copy = std::min<int64_t>({n + 1, Count - out, SourceCount - in});
            std::memcpy(Dest + out, Source + in, size_t(copy));
            in += n + 1;
            out += copy;
        } else if (n != -128) {
            if (in >= SourceCount)
                break;
            const int64_t repeat = std::min<int64_t>(1 - n, Count - out);
            std::memset(Dest + out, Source[in++], size_t(repeat));
            out += repeat;
        }
    }
    return out;
}

// Bytes from literal up to in have been passed but not written. A run first flushes them, then
// both indexes move behind it. Runs shorter than four stay literal, as a run costs two bytes and
// may split a literal group, adding another control byte.
int64_t PackRow(const uint8_t* Source, int64_t Count, uint8_t* Dest) {
    static_assert(std::endian::native == std::endian::little);
    int64_t in = 0, out = 0, literal = 0; // literal: start of the pending literal bytes
    const auto flushLiteral = [&](int64_t end) {
        while (literal < end) {
            const int64_t n = std::min<int64_t>(end - literal, 128);
            Dest[out++] = uint8_t(n - 1);
            if (n == 128) // a constant size: copied inline
                std::memcpy(Dest + out, Source + literal, 128);
            else
                std::memcpy(Dest + out, Source + literal, size_t(n));
            out += n;
            literal += n;
        }
    };
    const auto emitRun = [&](int64_t start) {
        const uint8_t value = Source[start];
        const int64_t limit = std::min<int64_t>(Count - start, 128);
        // The multiplication copies value into eight bytes, so 0x41 becomes 0x4141414141414141 and
        // one comparison covers eight bytes. The limit of 128 comes from the control byte: 1 - 128
        // = -127, the last value before the skipped -128.
        const uint64_t pattern = value * 0x0101010101010101ULL;
        int64_t run = 4;
        for (uint64_t word; run + 8 <= limit; run += 8) {
            std::memcpy(&word, Source + start + run, 8);
            if (word != pattern)
                break;
        }
        while (run < limit && Source[start + run] == value)
            ++run;
        flushLiteral(start);
        Dest[out++] = uint8_t(1 - run);
        Dest[out++] = value;
        in = literal = start + run;
    };
    // Eight bytes at a time: bit 7 of byte k of "equal" is set when bytes k and k + 1 are equal
    // (exactly, without carries between bytes); a run of four starts at k when pairs k, k + 1
    // and k + 2 are equal. No run starts before "in": each step rules out the bytes it passes.
    constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
    while (in + 9 <= Count) {
        uint64_t a, b;
        std::memcpy(&a, Source + in, 8);
        std::memcpy(&b, Source + in + 1, 8);
        const uint64_t differ = a ^ b;
        const uint64_t equal = ~(((differ & kLow7) + kLow7) | differ | kLow7);
        const uint64_t runs = equal & (equal >> 8) & (equal >> 16) & 0x0000808080808080ULL;
        // Eight pairs are visible and a run needs pairs k to k + 2, so starts 0 to 5 are ruled out
        // and the scan moves by 6, not 8. A run beginning at byte 6 or 7 is met in the next step.
        if (runs == 0)
            in += 6;
        else
            emitRun(in + std::countr_zero(runs) / 8);
    }
    while (in + 4 <= Count) {
        const uint8_t v = Source[in];
        if (Source[in + 1] == v && Source[in + 2] == v && Source[in + 3] == v)
            emitRun(in);
        else
            ++in;
    }
    flushLiteral(Count);
    return out;
}

} // namespace imaging::psd
