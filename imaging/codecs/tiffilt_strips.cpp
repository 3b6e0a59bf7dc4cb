/*
 * Turns a page image into encoded strips in a stream and collects the offset and byte count of
 * each. TRowLayout converts a scanline to the written depth and layout, and TStripEncoder
 * compresses it into TSafeOutput, which gathers small writes into blocks. Uncompressed rows are
 * laid out straight in the output's buffer, while Deflate rows gather in a strip-sized block that
 * is compressed when the strip ends. One abort flag is shared by the output, the encoders and the
 * strip loop, which stops before the next row once it is set.
 */
#include "imaging/codecs/tiffilt_strips.h"

#include "imaging/codecs/ieccitt_encode.h"
#include "imaging/codecs/iefiltstep.h"
#include "imaging/codecs/zazodedio_cmyk.h"
#include "imaging/core/iebitmap.h"
#include "imaging/core/iezlib.h"
#include "imaging/core/neurquant.h"
#include "imaging/core/zazodedproc_routines.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Stream.h"
#include "platform/sys/LargeBlock.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace imaging {

namespace {

constexpr int64_t kStripBytes = 524288;

// Forwards writes to the file through IESafeWrite in blocks of up to 256 KB, so that the
// encoders that write on their own (LZW) report short writes through the abort flag too; after
// one, nothing more is written.
class TSafeOutput final : public platform::TStream {
public:
    TSafeOutput(platform::TStream& Target, bool& Aborting)
        : fTarget(Target), fAborting(Aborting), fStart(Target.Position()),
          fBuffer(std::make_unique_for_overwrite<uint8_t[]>(kBlock)) {}
    ~TSafeOutput() override { Flush(); }
    int64_t Read(void*, int64_t) override { return 0; }
    // Answers every count as written, so that no encoder raises: a failure is the flag's. A
    // block of the block's size or more (a whole compressed strip) goes to the file directly.
    int64_t Write(const void* Buffer, int64_t Count) override {
        if (fAborting || Count <= 0)
            return Count;
        if (size_t(Count) >= kBlock) {
            // Pending bytes go first, so that the file keeps the order of the writes.
            Flush();
            IESafeWrite(fTarget, fAborting, Buffer, Count);
            fWritten += Count;
            return Count;
        }
        std::memcpy(Reserve(Count), Buffer, size_t(Count));
        if (fUsed >= kBlock)
            Flush();
        return Count;
    }
    // Room for Count bytes the caller fills at once (uncompressed rows go there directly); the
    // block grows when one row is larger.
    uint8_t* Reserve(int64_t Count) {
        // With 200000 bytes pending and a row of 100000, the sum passes 262144, so the pending
        // bytes are flushed and the row starts at the front. The flush must come before a larger
        // buffer is made, because the new one does not take over the old contents. The pointer
        // answered holds only until the next call that writes, reserves or flushes.
        if (fUsed > 0 && fUsed + size_t(Count) > fCapacity)
            Flush();
        if (size_t(Count) > fCapacity) {
            fCapacity = size_t(Count);
            fBuffer = std::make_unique_for_overwrite<uint8_t[]>(fCapacity);
        }
        fUsed += size_t(Count);
        return fBuffer.get() + fUsed - size_t(Count);
    }
    // Positions as if every byte were written; moving elsewhere writes the block first.
    int64_t Seek(int64_t Offset, int Origin) override {
        // Asking for the position leaves the block pending: a start of 8 with 300000 bytes written
        // and 50 pending gives 300058.
        const int64_t here = fStart + fWritten + int64_t(fUsed);
        if (Offset == 0 && Origin == platform::soCurrent)
            return here;
        // Flushing first brings the target's own position up to date, from which a relative Offset
        // is counted. The count of written bytes then restarts at the new place.
        Flush();
        fStart = fTarget.Seek(Offset, Origin);
        fWritten = 0;
        return fStart;
    }
    void Flush() {
        // After an abort the pending bytes are dropped, yet fUsed still returns to 0 so that
        // Reserve has room again.
        if (fUsed > 0 && !fAborting) {
            IESafeWrite(fTarget, fAborting, fBuffer.get(), int64_t(fUsed));
            fWritten += int64_t(fUsed);
        }
        fUsed = 0;
    }

private:
    static constexpr size_t kBlock = 262144;
    platform::TStream& fTarget;
    bool& fAborting;
    // The logical position is the sum of where the target stood (fStart), what was sent to it
    // since (fWritten) and what waits in the block (fUsed).
    int64_t fStart, fWritten = 0;
    std::unique_ptr<uint8_t[]> fBuffer;
    size_t fCapacity = kBlock, fUsed = 0;
};

// Packs the low Bits bits of Count values, most significant bit first.
template <typename Value>
void PackBits(const Value* Source, int32_t Count, int32_t Shift, int32_t Bits, uint8_t* Out) {
    // Old bits are left in acc and drop out through the uint8_t cast. With Bits 4, the samples 10
    // and 3 make 0xA and then 0xA3, which is written as one byte. A sample writes at most one
    // byte, so Bits must not exceed 8.
    uint32_t acc = 0;
    int32_t filled = 0;
    const uint32_t mask = (1u << Bits) - 1;
    for (int32_t i = 0; i < Count; ++i) {
        acc = (acc << Bits) | ((uint32_t(Source[i]) >> Shift) & mask);
        filled += Bits;
        if (filled >= 8) {
            filled -= 8;
            *Out++ = uint8_t(acc >> filled);
        }
    }
    // The last byte is filled up with zero bits on the right: three samples of 4 bits leave 4
    // bits, which move to its upper half.
    if (filled > 0)
        *Out = uint8_t(acc << (8 - filled));
}

// One row of samples at the written depth.
class TRowLayout {
public:
    TRowLayout(const TTIFFStripJob& Job, int32_t Width) : fJob(Job), fWidth(Width) {
        const TIEPixelFormat format = Job.Image->PixelFormat();
        // Bit-packed rows round up to whole bytes: 10 pixels of 1 bit take 2 bytes, 5 pixels of 4
        // bits take 3. The product with the depth is formed in 64 bits so that a very wide row
        // does not overflow on the way.
        if (format == ie1g)
            fRowBytes = (Width + 7) / 8;
        else if (Job.Layout == TTIFFLayout::Gray || Job.Layout == TTIFFLayout::Palette)
            fRowBytes = int32_t((int64_t(Width) * Job.BitsPerSample + 7) / 8);
        else if (format == ieRGB48)
            fRowBytes = Width * 6;
        else
            fRowBytes = Width * Job.Samples;
        if (format != ie1g &&
            (Job.Layout == TTIFFLayout::Gray || Job.Layout == TTIFFLayout::Palette))
            fSamples.resize(size_t(Width));
        if (Job.AddAlpha)
            fAlpha = Job.Image->EnsureAlphaChannel();
    }
    int32_t RowBytes() const { return fRowBytes; }

    // The pixel format picks the path, and the job's layout is looked at only for ie24RGB. The two
    // must therefore already agree: an ie16g image, for instance, is laid out as gray whatever the
    // layout says.
    void Fill(int32_t Y, uint8_t* Out) {
        TIEBitmap& image = *fJob.Image;
        const uint8_t* source = image.GetScanline(Y);
        switch (image.PixelFormat()) {
        case ie1g:
            std::memcpy(Out, source, size_t(fRowBytes));
            break;
        case ie8p:
            // Indexes are not scaled, since that would change the palette entry they name. They
            // must already fit the depth, because PackBits keeps only the low bits.
            Samples(source, 0, Out);
            break;
        case ie8g:
            Scaled(source, 8, Out);
            break;
        case ie16g:
            Scaled(reinterpret_cast<const uint16_t*>(source), 16, Out);
            break;
        case ie24RGB:
            RGBRow(reinterpret_cast<const TIERGBPixel*>(source), Y, Out);
            break;
        case ieCMYK:
            // The row holds the complement of the bitmap's bytes: a 255 in the bitmap is written
            // as 0.
            for (int32_t i = 0; i < fRowBytes; ++i)
                Out[i] = uint8_t(~source[i]);
            break;
        case ieRGB48:
            std::memcpy(Out, source, size_t(fRowBytes));
            break;
        default: // Out may hold an earlier row's bytes
            std::memset(Out, 0, size_t(fRowBytes));
            break;
        }
    }

private:
    // Gray or index samples (0..2^Bits-1, or 16-bit values at 16 bits) to the row.
    template <typename Value> void Samples(const Value* Source, int32_t Shift, uint8_t* Out) {
        // Shift drops the low bits: a gray of 200 written at 4 bits comes with Shift 4 and becomes
        // 12. The 16-bit branch ignores Shift, and its callers pass 0. It splits values low byte
        // first by hand, so the row is little-endian on any machine.
        const int32_t bits = fJob.BitsPerSample;
        if (bits == 8) {
            for (int32_t i = 0; i < fWidth; ++i)
                Out[i] = uint8_t(Source[i] >> Shift);
        } else if (bits == 16) {
            for (int32_t i = 0; i < fWidth; ++i) {
                const uint16_t v = uint16_t(Source[i]);
                Out[2 * i] = uint8_t(v);
                Out[2 * i + 1] = uint8_t(v >> 8);
            }
        } else {
            PackBits(Source, fWidth, Shift, bits, Out);
        }
    }
    // Gray levels of SourceBits bits to the written depth.
    template <typename Value> void Scaled(const Value* Source, int32_t SourceBits, uint8_t* Out) {
        const int32_t bits = fJob.BitsPerSample;
        // Multiplying by 257 makes the ends of both ranges meet: 255 becomes 65535, where a shift
        // by 8 would stop at 65280.
        if (bits == 16 && SourceBits == 8) {
            for (int32_t i = 0; i < fWidth; ++i)
                fSamples[size_t(i)] = uint16_t(Source[i] * 257);
            return Samples(fSamples.data(), 0, Out);
        }
        Samples(Source, SourceBits - std::min(bits, SourceBits), Out);
    }
    void RGBRow(const TIERGBPixel* Source, int32_t Y, uint8_t* Out) {
        switch (fJob.Layout) {
        case TTIFFLayout::CMYK:
            IEICCConvertProc(reinterpret_cast<uint8_t*>(const_cast<TIERGBPixel*>(Source)), 1, Out,
                             nullptr, fWidth, 2);
            // The converted samples are complemented like those of an ieCMYK row in Fill.
            for (int32_t i = 0; i < fRowBytes; ++i)
                Out[i] = uint8_t(~Out[i]);
            return;
        case TTIFFLayout::Lab:
            IEICCConvertProc(reinterpret_cast<uint8_t*>(const_cast<TIERGBPixel*>(Source)), 1, Out,
                             nullptr, fWidth, 4);
            return;
        case TTIFFLayout::Gray:
        case TTIFFLayout::Palette:
            for (int32_t i = 0; i < fWidth; ++i) {
                // A negative index counts as 0. PlanPage lowers 16-bit palette pages to 8 bits, so
                // at 16 bits the index is one of at most 256 gray levels and is spread over the
                // full range: 128 becomes 32896.
                const int32_t index = fJob.Quantizer->RGBIndex(Source[i]);
                fSamples[size_t(i)] = uint16_t(fJob.BitsPerSample == 16 ? std::max(index, 0) * 257
                                                                        : std::max(index, 0));
            }
            return Samples(fSamples.data(), 0, Out);
        default:
            break;
        }
        // This branch returns before the predictor step. The plan does not set both flags, since
        // the predictor asks for an image without an alpha channel.
        if (fJob.AddAlpha) {
            const uint8_t* alpha = fAlpha->GetScanline(Y);
            for (int32_t i = 0; i < fWidth; ++i) {
                Out[4 * i] = Source[i].r;
                Out[4 * i + 1] = Source[i].g;
                Out[4 * i + 2] = Source[i].b;
                Out[4 * i + 3] = alpha[i];
            }
            return;
        }
        IECopyRGBSwapped(Out, reinterpret_cast<const uint8_t*>(Source), fWidth);
        // Each byte becomes its difference, modulo 256, from the same channel of the pixel to its
        // left. Walking from the end keeps Out[i - 3] at its original value until it has been
        // used: reds of 10, 12, 15 become 10, 2, 3.
        if (fJob.Predictor)
            for (int32_t i = 3 * fWidth - 1; i >= 3; --i)
                Out[i] = uint8_t(Out[i] - Out[i - 3]);
    }

    const TTIFFStripJob& fJob;
    int32_t fWidth;
    int32_t fRowBytes = 0;
    // One row of widened grays or quantizer indexes, on its way from the source pixels to Samples.
    // It has a size only for gray and palette layouts.
    std::vector<uint16_t> fSamples;
    TIEBitmap* fAlpha = nullptr;
};

// The encoder of one strip: rows in, finished after the last.
class TStripEncoder {
public:
    TStripEncoder(const TTIFFStripJob& Job, platform::TStream& Out, bool& Aborting, size_t Bytes)
        : fJob(Job), fOut(Out), fAborting(Aborting), fWidth(Job.Image->Width()) {
        // Bytes must cover all the rows of the strip, as RowTarget hands out this block piece by
        // piece without growing it.
        if (Job.Compression == tiffDeflate)
            fStrip = std::make_unique<platform::TLargeBlock>(Bytes);
    }
    // Where the next row of Size bytes is laid out: a Deflate strip's rows go straight into the
    // strip's block, deflated whole when the strip ends; other rows into Scratch.
    uint8_t* RowTarget(uint8_t* Scratch, int32_t Size) {
        if (!fStrip)
            return Scratch;
        // The room counts as used at once, so each call must be followed by filling that row:
        // Deflate compresses fStripUsed bytes.
        fStripUsed += size_t(Size);
        return fStrip->Data() + fStripUsed - size_t(Size);
    }
    // Encodes the row laid out where RowTarget said.
    void Row(uint8_t* Data, int32_t Size) {
        switch (fJob.Compression) {
        case tiffLZW:
            fJob.LZW(Data, Size, fOut, fLZW);
            break;
        case tiffPackBits:
            // Rows are packed one by one, so that no run crosses from one row into the next.
            // Clearing keeps the vector's memory for the next row.
            fPacked.clear();
            IEPackBitsEncode(Data, Size, fPacked);
            fOut.Write(fPacked.data(), int64_t(fPacked.size()));
            break;
        case tiffCCITTRLE:
            IECCITTEncodeRowMH(Data, fWidth, fOut, fJob.FillOrder, fAborting);
            break;
        case tiffCCITTFax3:
        case tiffCCITTFax4:
            Fax(Data);
            break;
        default: // uncompressed rows are laid out in the output itself, Deflate's in the strip
            break;
        }
    }
    // Flushes what the encoder holds.
    void Finish() {
        // A null row closes a fax strip and a null buffer closes an LZW strip. Both must come
        // before the strip's end position is read, or the last codes would be missing from its
        // byte count.
        if (fJob.Compression == tiffCCITTFax3 || fJob.Compression == tiffCCITTFax4)
            Fax(nullptr);
        if (fJob.Compression == tiffLZW && fLZW)
            fJob.LZW(nullptr, 0, fOut, fLZW);
        if (fJob.Compression == tiffDeflate)
            Deflate();
    }
    ~TStripEncoder() {
        // Finish has normally closed the LZW state by now. This call serves a strip that was left
        // early, as when a row raises an exception.
        if (fLZW)
            fJob.LZW(nullptr, 0, fOut, fLZW);
    }

private:
    // The rows as one zlib stream, as every reader of Deflate strips takes them. A compressor
    // that cannot be made (no memory) sets the flag.
    void Deflate() {
        const TIEDeflateCompressor compressor(libdeflate_alloc_compressor(fJob.DeflateLevel));
        if (!compressor) {
            fAborting = true;
            return;
        }
        // The bound is the largest size this many bytes can compress to, so the output fits even
        // when the rows do not shrink.
        const platform::TLargeBlock packed(
            libdeflate_zlib_compress_bound(compressor.get(), fStripUsed));
        const size_t size = libdeflate_zlib_compress(compressor.get(), fStrip->Data(), fStripUsed,
                                                     packed.Data(), packed.Size());
        fOut.Write(packed.Data(), int64_t(size));
    }

    void Fax(const uint8_t* Row) {
        if (fJob.Compression == tiffCCITTFax4)
            IECCITTEncodeRowG4(Row, fWidth, fOut, fJob.FillOrder, fAborting, fReference,
                               fPendingCount, fPendingByte);
        else if (fJob.TwoDimensional)
            IECCITTEncodeRowG32D(Row, fWidth, fOut, fJob.FillOrder, fAborting, fReference,
                                 fPendingCount, fPendingByte);
        else
            IECCITTEncodeRowG3(Row, fWidth, fOut, fJob.FillOrder, fAborting, fPendingCount,
                               fPendingByte);
    }

    const TTIFFStripJob& fJob;
    platform::TStream& fOut;
    bool& fAborting;
    int32_t fWidth;
    TIETIFFLZWEncoderState* fLZW = nullptr;
    // The fax encoders' state between rows: a reference row for the two-dimensional codes and the
    // bits that do not yet fill a byte. Each strip has its own encoder, so no strip starts from
    // the state of the one before.
    std::unique_ptr<uint8_t[]> fReference;
    int32_t fPendingCount = 0;
    uint8_t fPendingByte = 0;
    std::vector<uint8_t> fPacked;
    std::unique_ptr<platform::TLargeBlock> fStrip; // a Deflate strip's rows
    size_t fStripUsed = 0;
};

} // namespace

int32_t IETIFFRowsPerStrip(int32_t Height, int64_t RowLength, uint16_t Compression) {
    if (Compression == tiffJPEG || Compression == tiffDeflate)
        return Height;
    // For 3000 rows of 3000 bytes, 9000000 / 524288 gives 17 and 3000 / 17 gives 176 rows, so 17
    // full strips are followed by one of 8 rows. The lower limit of 1 keeps a small image from
    // dividing by zero.
    const int64_t count = std::max<int64_t>(int64_t(Height) * RowLength / kStripBytes, 1);
    const auto rows = int32_t(Height / count);
    return rows == 0 ? Height : rows;
}

void IEPackBitsEncode(const uint8_t* Data, int32_t Size, std::vector<uint8_t>& Out) {
    int32_t i = 0, literal = 0; // literal: start of the pending literal bytes
    const auto flushLiteral = [&](int32_t End) {
        // 300 literal bytes go out as groups of 128, 128 and 44, with the count bytes 127, 127 and
        // 43.
        while (literal < End) {
            const int32_t count = std::min(End - literal, 128);
            Out.push_back(uint8_t(count - 1));
            Out.insert(Out.end(), Data + literal, Data + literal + count);
            literal += count;
        }
    };
    while (i < Size) {
        int32_t run = 1;
        while (i + run < Size && run < 128 && Data[i + run] == Data[i])
            ++run;
        // A shorter run joins the literals: i moves on while literal stays behind. The bytes 1 2 7
        // 7 7 7 7 become 1 1 2 for the two literals, then 252 7 for the run of five, as 1 - 5 is
        // 252 in a byte.
        if (run >= 4) {
            flushLiteral(i);
            Out.push_back(uint8_t(1 - run));
            Out.push_back(Data[i]);
            i += run;
            literal = i;
        } else {
            i += run;
        }
    }
    // Adds nothing when the data ended in a run or was empty, since literal then equals Size.
    flushLiteral(Size);
}

uint32_t IETIFFOffset(int64_t Position, bool& Aborting) {
    if (Position > int64_t(UINT32_MAX))
        IERefuseWrite(Aborting, platform::Format("A TIFF page cannot reach stream position %d: "
                                                 "the format's offsets end at 4 GiB",
                                                 Position));
    return uint32_t(Position);
}

TTIFFStrips IEWriteTIFFStrips(platform::TStream& Stream, const TTIFFStripJob& Job,
                              TIEProgressRecord& Progress, bool& Aborting) {
    TIEBitmap& image = *Job.Image;
    const int32_t height = image.Height();
    TTIFFStrips strips;
    strips.RowsPerStrip = IETIFFRowsPerStrip(height, image.RowLen(), Job.Compression);
    TSafeOutput out(Stream, Aborting);
    TRowLayout layout(Job, image.Width());
    std::vector<uint8_t> row(size_t(layout.RowBytes()) + 4);
    Progress.PerStep = height > 0 ? 100.0 / height : 0;
    int32_t y = 0;
    while (y < height && !Aborting) {
        // The pad byte goes in before start is taken and after the previous strip was measured, so
        // it belongs to no strip's byte count.
        if (out.Position() % 2 != 0)
            out.Write("", 1);
        const int64_t start = out.Position();
        const int32_t end = std::min(height, y + strips.RowsPerStrip);
        {
            // The encoder lives in this inner block so that it is finished and gone before the end
            // of the strip is measured. The last strip may have fewer rows, which end - y allows
            // for.
            TStripEncoder encoder(Job, out, Aborting, size_t(end - y) * size_t(layout.RowBytes()));
            for (; y < end && !Aborting; ++y) {
                if (Progress.OnProgress)
                    Progress.OnProgress(Progress.Sender, int32_t(y * Progress.PerStep));
                if (Job.Compression == tiffNone) {
                    layout.Fill(y, out.Reserve(layout.RowBytes()));
                } else {
                    uint8_t* target = encoder.RowTarget(row.data(), layout.RowBytes());
                    layout.Fill(y, target);
                    encoder.Row(target, layout.RowBytes());
                }
            }
            encoder.Finish();
        }
        strips.Offsets.push_back(IETIFFOffset(start, Aborting));
        // The position includes bytes still waiting in the output's block, so the count is right
        // without a flush per strip.
        strips.ByteCounts.push_back(uint32_t(out.Position() - start));
    }
    out.Flush();
    return strips;
}

} // namespace imaging
