/*
 * Turns a bitmap into OpenJPEG's planar integer components and encodes them into the caller's
 * stream. IEWriteJ2000 settles pixel format, colour space and precision, CreateImage allocates the
 * planes, FillSamples scales the pixels into them and Encode runs the library. The rate and
 * progression settings pass through a short option text, which IEJ2000OptionText writes and
 * ApplyOptions parses, so both must agree on its syntax. Failures end in the abort flag of
 * Progress.
 */
#include "imaging/codecs/iej2000.h"

#include "imaging/codecs/iefiltstep.h"
#include "imaging/codecs/iej2000_opj.h"
#include "imaging/codecs/zazodedio_params.h"
#include "imaging/core/hyieutils_text.h"
#include "imaging/core/iebitmap.h"
#include "imaging/core/zazodedproc_routines.h"

#include <array>
#include <charconv>
#include <string_view>
#include <vector>

namespace imaging {

namespace {

// Reads "rate=" and "prg=" of an option text into the encoder's parameters: a rate below 1
// (a share of the uncompressed size) becomes a compression ratio, anything else is lossless.
void ApplyOptions(std::string_view Text, opj_cparameters_t& Parameters) {
    // Each turn cuts off one word and the space after it. Both std::min calls cover the last word,
    // where find returns npos. Words not known here are skipped.
    while (!Text.empty()) {
        const size_t end = std::min(Text.find(' '), Text.size());
        const std::string_view option = Text.substr(0, end);
        Text.remove_prefix(std::min(end + 1, Text.size()));
        if (option.starts_with("rate=")) {
            double rate = 0;
            const auto value = option.substr(5);
            std::from_chars(value.data(), value.data() + value.size(), rate);
            // OpenJPEG wants a compression ratio, so "rate=0.05" becomes 1 / 0.05 = 20. A ratio of
            // 0 means no rate limit, which is also the result for 1, for negative numbers and for
            // text that does not parse.
            Parameters.tcp_rates[0] = rate > 0 && rate < 1 ? float(1 / rate) : 0;
        } else if (option == "prg=lrcp") {
            Parameters.prog_order = OPJ_LRCP;
        } else if (option == "prg=rlcp") {
            Parameters.prog_order = OPJ_RLCP;
        }
    }
}

// An image of Count components of Width x Height at Precision bits, unsigned.
TOpjImage CreateImage(uint32_t Count, OPJ_COLOR_SPACE Space, int32_t Width, int32_t Height,
                      int32_t Precision) {
    std::vector<opj_image_cmptparm_t> components(Count);
    for (auto& comp : components) {
        comp.dx = comp.dy = 1;
        comp.w = uint32_t(Width);
        comp.h = uint32_t(Height);
        comp.prec = uint32_t(Precision);
        comp.sgnd = 0;
    }
    TOpjImage image(opj_image_create(Count, components.data(), Space));
    if (image) {
        // opj_image_create does not set the image area from the component sizes, so it is set
        // here. With dx and dy of 1 and the origin at 0, the area equals the pixel size, and
        // Encode reads it back from x1 and y1.
        image->x0 = image->y0 = 0;
        image->x1 = uint32_t(Width);
        image->y1 = uint32_t(Height);
    }
    return image;
}

// Fills the components from Bitmap: one gray component, or red, green, blue and, when
// present, opacity; each 8-bit value scaled to Maximum. False when stopped by the abort flag.
bool FillSamples(TIEBitmap& Bitmap, opj_image_t& Image, int64_t Maximum,
                 TIEProgressRecord& Progress) {
    const int32_t width = Bitmap.Width(), height = Bitmap.Height();
    std::array<OPJ_INT32, 256> scaled;
    // The product is 64-bit because Maximum can reach 2^31 - 1. At 4 bits Maximum is 15, so 255
    // gives 15 and 128 gives 128 * 15 / 255 = 7, rounded down. At 8 bits the values stay as they
    // are.
    for (int32_t v = 0; v < 256; ++v)
        scaled[size_t(v)] = OPJ_INT32(v * Maximum / 255);
    // Gray levels leave 0..255 only with weights that do not make 100 in all.
    const auto scaleGray = [&](int32_t v) {
        return v >= 0 && v < 256 ? scaled[size_t(v)] : OPJ_INT32(v * Maximum / 255);
    };
    TIEBitmap* alpha = Image.numcomps == 4 ? Bitmap.EnsureAlphaChannel() : nullptr;
    TIERowProgress progress(Progress, height);
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = Bitmap.GetScanline(y);
        // Component planes have no row padding, so row y starts at y * width. Computing it in
        // size_t avoids a 32-bit overflow on large images.
        const size_t at = size_t(y) * size_t(width);
        OPJ_INT32* first = Image.comps[0].data + at;
        // Bits go in unscaled. This fits because IEWriteJ2000 has forced a precision of 1 and a
        // single component for ie1g.
        if (Bitmap.PixelFormat() == ie1g) {
            for (int32_t x = 0; x < width; ++x)
                first[x] = IEGetBit(row, x) ? 1 : 0;
        } else if (Image.numcomps == 1) {
            // The weights are percentages, and pixels are stored blue, green, red. With weights
            // 30, 59 and 11, red 200, green 100 and blue 50 give (6000 + 5900 + 550) / 100 = 124.
            const int32_t wr = IEGrayWeightRed, wg = IEGrayWeightGreen, wb = IEGrayWeightBlue;
            for (int32_t x = 0; x < width; ++x, row += 3)
                first[x] = scaleGray((row[2] * wr + row[1] * wg + row[0] * wb) / 100);
        } else {
            OPJ_INT32* green = Image.comps[1].data + at;
            OPJ_INT32* blue = Image.comps[2].data + at;
            for (int32_t x = 0; x < width; ++x, row += 3) {
                first[x] = scaled[row[2]];
                green[x] = scaled[row[1]];
                blue[x] = scaled[row[0]];
            }
            if (alpha) {
                const uint8_t* opacity = alpha->GetScanline(y);
                OPJ_INT32* out = Image.comps[3].data + at;
                for (int32_t x = 0; x < width; ++x)
                    out[x] = scaled[opacity[x]];
            }
        }
        progress.Row(y);
        if (IEAborted(Progress))
            return false;
    }
    return true;
}

// Resolution levels: OpenJPEG refuses more than the smaller side allows.
int NumResolutions(int Wanted, int32_t Width, int32_t Height) {
    const int64_t side = std::min(Width, Height);
    while (Wanted > 1 && (int64_t(1) << (Wanted - 1)) > side)
        --Wanted;
    return Wanted;
}

bool Encode(platform::TStream& Stream, opj_image_t& Image, OPJ_CODEC_FORMAT Format,
            const TIOParamsVals& Params, TOpjMessages& Messages) {
    opj_cparameters_t parameters;
    opj_set_default_encoder_parameters(&parameters);
    parameters.tcp_numlayers = 1;
    // Makes OpenJPEG distribute the data by tcp_rates, without which the rate option would have no
    // effect.
    parameters.cp_disto_alloc = 1;
    parameters.tcp_rates[0] = 0;
    parameters.irreversible = 0;
    // The multiple component transform works on the first three components, so gray images must
    // leave it off. A fourth, opacity, is not part of it.
    parameters.tcp_mct = Image.numcomps >= 3 ? 1 : 0;
    parameters.numresolution =
        NumResolutions(parameters.numresolution, int32_t(Image.x1), int32_t(Image.y1));
    ApplyOptions(IEJ2000OptionText(Params), parameters);

    // The target is declared before the stream, and the stream before the codec, so destruction
    // runs in reverse and nothing outlives what it points to.
    TOpjStreamTarget target{&Stream, Stream.Position()};
    TOpjStream stream = IEOpenOpjStream(target, false);
    TOpjCodec codec(opj_create_compress(Format));
    if (!stream || !codec)
        return false;
    // Installed before the setup call so that complaints about the parameters are caught too.
    IESetOpjHandlers(codec.get(), Messages);
    // OpenJPEG requires this order, and the first failing step skips the rest.
    const bool done = opj_setup_encoder(codec.get(), &parameters, &Image) &&
                      opj_start_compress(codec.get(), &Image, stream.get()) &&
                      opj_encode(codec.get(), stream.get()) &&
                      opj_end_compress(codec.get(), stream.get());
    // A write that was not taken whole fails the encode even if the calls above all report
    // success.
    return done && !target.ShortWrite;
}

} // namespace

std::string IEJ2000OptionText(const TIOParamsVals& Params) {
    // The decimal point must not depend on the locale, since std::from_chars in ApplyOptions
    // accepts nothing else. Progression orders other than 0 and 1 add no word and leave OpenJPEG's
    // default.
    std::string text = "rate=" + IEFloatToStrDot(Params.J2000Rate);
    if (Params.J2000ProgressionOrder == 0)
        text += " prg=lrcp";
    else if (Params.J2000ProgressionOrder == 1)
        text += " prg=rlcp";
    return text;
}

void IEWriteJ2000(platform::TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params,
                  int32_t Format, TIEProgressRecord& Progress) {
    const TIEPixelFormat pixelFormat = Bitmap.PixelFormat();
    if (pixelFormat != ie24RGB && pixelFormat != ie1g && !Bitmap.IsEmpty()) {
        TIEBitmap copy;
        copy.Assign(&Bitmap);
        copy.ChangePixelFormat(ie24RGB);
        // Without this check a failed conversion would make the call below recurse without end.
        // Params is handed on as the caller's own object, not a copy.
        if (copy.PixelFormat() != ie24RGB)
            return IESetAbort(Progress);
        return IEWriteJ2000(Stream, copy, Params, Format, Progress);
    }
    if (Bitmap.IsEmpty() || (Format != ieJ2000FormatJP2 && Format != ieJ2000FormatJ2K))
        return IESetAbort(Progress);
    if (pixelFormat == ie1g) {
        Params.BitsPerSample = 1;
        Params.J2000ColorSpace = 0;
    }
    const int32_t precision = Params.BitsPerSample;
    // At 31 bits the largest sample is 2^31 - 1, the most a signed OPJ_INT32 holds.
    if (Params.J2000ColorSpace > 2 || precision < 1 || precision > 31)
        return IESetAbort(Progress);

    const bool gray = Params.J2000ColorSpace == 0;
    // A completely opaque alpha channel carries no information, so it costs no fourth component.
    const bool opacity = !gray && Bitmap.HasAlphaChannel() && !Bitmap.EnsureAlphaChannel()->Full;
    TOpjImage image = CreateImage(gray      ? 1
                                  : opacity ? 4
                                            : 3,
                                  gray ? OPJ_CLRSPC_GRAY : OPJ_CLRSPC_SRGB, Bitmap.Width(),
                                  Bitmap.Height(), precision);
    if (!image)
        return IESetAbort(Progress);
    if (opacity)
        image->comps[3].alpha = 1;
    if (!FillSamples(Bitmap, *image, (int64_t(1) << precision) - 1, Progress))
        return;
    TOpjMessages messages;
    if (!Encode(Stream, *image, Format == ieJ2000FormatJP2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K, Params,
                messages))
        IEOpjFailed(Progress, messages);
}

} // namespace imaging
