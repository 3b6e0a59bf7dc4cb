#include "imaging/codecs/iepsd_planes.h"

#include <algorithm>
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
        return {Channel, 3, 1, uint8_t(Channel > 0 ? 0x80 : 0), false};
    default: // ie8g, ie8p and alpha channels
        return {0, 1, 1, 0, false};
    }
}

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
    if (FileBytes == 2) {
        for (int32_t x = 0; x < Width; ++x, out += stride)
            *out = uint8_t(Source[2 * x] ^ flip);
    } else if (stride == 1 && flip == 0) {
        std::memcpy(out, Source, size_t(Width));
    } else {
        for (int32_t x = 0; x < Width; ++x, out += stride)
            *out = uint8_t(Source[x] ^ flip);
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
    if (FileBytes == 2) {
        for (int32_t x = 0; x < Width; ++x, in += stride)
            Dest[2 * x] = Dest[2 * x + 1] = uint8_t(*in ^ flip);
    } else if (stride == 1 && flip == 0) {
        std::memcpy(Dest, in, size_t(Width));
    } else {
        for (int32_t x = 0; x < Width; ++x, in += stride)
            Dest[x] = uint8_t(*in ^ flip);
    }
}

int64_t UnpackRow(const uint8_t* Source, int64_t SourceCount, uint8_t* Dest, int64_t Count) {
    int64_t in = 0, out = 0;
    while (in < SourceCount && out < Count) {
        const int32_t n = int8_t(Source[in++]);
        if (n >= 0) {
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

int64_t PackRow(const uint8_t* Source, int64_t Count, uint8_t* Dest) {
    int64_t in = 0, out = 0, literal = 0; // literal: start of the pending literal bytes
    const auto flushLiteral = [&](int64_t end) {
        while (literal < end) {
            const int64_t n = std::min<int64_t>(end - literal, 128);
            Dest[out++] = uint8_t(n - 1);
            std::memcpy(Dest + out, Source + literal, size_t(n));
            out += n;
            literal += n;
        }
    };
    while (in < Count) {
        const uint8_t value = Source[in];
        int64_t run = 1;
        while (in + run < Count && run < 128 && Source[in + run] == value)
            ++run;
        if (run >= 4) {
            flushLiteral(in);
            Dest[out++] = uint8_t(1 - run);
            Dest[out++] = value;
            in += run;
            literal = in;
        } else {
            in += run;
        }
    }
    flushLiteral(Count);
    return out;
}

} // namespace imaging::psd
