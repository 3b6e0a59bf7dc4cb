// Reading and writing the GIF stream of a TGIFImage: header, colour tables, extensions and the
// frames' stored code streams.

#include "imaging/codecs/RxGIF.h"

#include "platform/rtl/Format.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace imaging {

using platform::EInvalidGraphic;
using platform::TMemoryStream;

namespace {

constexpr uint8_t kExtensionIntroducer = 0x21; // '!'
constexpr uint8_t kImageSeparator = 0x2C;      // ','
constexpr uint8_t kTrailer = 0x3B;             // ';'
// The position in this table is the extension kind: ReadGIF turns a label's offset into a kind and
// WriteGIF indexes by kind, so kFixedSizes has to keep the same order.
constexpr uint8_t kLabels[4] = {0xF9, 0x01, 0xFF, 0xFE};
// Fixed-part sizes from the block-size byte on, by extension kind.
constexpr int kFixedSizes[4] = {6, 13, 12, 0};
constexpr const char* kVersions[3] = {"", "87a", "89a"}; // by Version

[[noreturn]] void ReadFailure() {
    throw platform::EReadError("Stream read error");
}

// A cursor over the bytes of the stream being read.
class TGIFReader {
public:
    explicit TGIFReader(std::vector<uint8_t> bytes) : fBytes(std::move(bytes)) {}
    bool AtEnd() const { return fPos >= fBytes.size(); }
    uint8_t Byte() {
        if (AtEnd())
            ReadFailure();
        return fBytes[fPos++];
    }
    uint16_t Word() {
        // The low byte is fetched in its own statement because two calls inside one expression
        // could run in either order. Bytes 34 12 give 0x1234.
        const uint8_t low = Byte();
        return uint16_t(low | Byte() << 8);
    }
    void Read(void* target, size_t count) {
        // Comparing with what is left, instead of adding count to fPos, cannot overflow as long as
        // fPos stays at or below the size.
        if (count > fBytes.size() - fPos)
            ReadFailure();
        std::memcpy(target, fBytes.data() + fPos, count);
        fPos += count;
    }
    const uint8_t* Here() const { return fBytes.data() + fPos; }
    size_t Left() const { return fBytes.size() - fPos; }
    // Clamped to the end, which keeps the bound on fPos that Read and Left subtract under.
    void Skip(size_t count) { fPos += std::min(count, Left()); }
    void SeekEnd() { fPos = fBytes.size(); }
    // Skips zeros; the first non-zero byte, or 0 at the end.
    uint8_t Separator() {
        while (!AtEnd()) {
            const uint8_t byte = fBytes[fPos++];
            if (byte != 0)
                return byte;
        }
        return 0;
    }
    // Data sub-blocks up to a zero length or the end, one string each.
    void SubBlocks(std::vector<std::string>& lines) {
        // Input that ends exactly between two blocks counts as finished, while a block cut short
        // raises the read error from Read. Blocks stay separate strings because IsLoopExtension
        // inspects the first one alone.
        while (!AtEnd()) {
            const uint8_t length = Byte();
            if (length == 0)
                return;
            std::string line(length, '\0');
            Read(line.data(), length);
            lines.push_back(std::move(line));
        }
    }

private:
    std::vector<uint8_t> fBytes;
    size_t fPos = 0;
};

// Looks at as many bytes as text has characters, so bytes needs no terminator but must be at least
// that long.
bool EqualsIgnoringCase(const uint8_t* bytes, const char* text) {
    for (size_t i = 0; text[i]; ++i)
        if (std::tolower(bytes[i]) != std::tolower(static_cast<unsigned char>(text[i])))
            return false;
    return true;
}

void ReadTable(TGIFReader& reader, TGIFColorTable& table, int bits) {
    // Callers add 1 to a 3-bit field, so bits runs from 1 to 8 and the table from 2 to 256 entries
    // of three bytes.
    table.Count = 1 << bits;
    reader.Read(table.Entries.data(), size_t(3 * table.Count));
}

bool IsLoopExtension(const TExtension& extension) {
    if (extension.Kind != gekApplication || extension.Lines.empty())
        return false;
    // Fixed[1] is the block-size byte and the identifier follows it. A size above 11 would make
    // memcmp run past the 11-character literals.
    const int size = extension.Fixed[1];
    if (size > 11)
        return false;
    const auto matches = [&](const char* identifier) {
        return std::memcmp(extension.Fixed.data() + 2, identifier, size_t(size)) == 0;
    };
    const std::string& first = extension.Lines.front();
    // The first sub-block must hold a 1 and then the two count bytes that ReadGIF picks up, hence
    // at least three bytes.
    return (matches("NETSCAPE2.0") || matches("ANIMEXTS1.0")) && first.size() >= 3 && first[0] == 1;
}

// Reads one image descriptor, its local table and its code blocks; the separator byte has already
// been consumed. The codes are stored without decoding, which lets WriteGIF put them back byte for
// byte.
void ReadFrame(TGIFImage& image, TGIFFrame& frame, TGIFReader& reader) {
    TGIFItem& item = *frame.Item;
    item.CodeStream = std::make_unique<TMemoryStream>();
    try {
        const uint16_t left = reader.Word();
        const uint16_t top = reader.Word();
        uint16_t width = reader.Word();
        uint16_t height = reader.Word();
        const uint8_t packed = reader.Byte();
        frame.Interlaced = (packed & 0x40) != 0;
        if (packed & 0x80) {
            // The low three bits hold the table size as a bit count less one: 7 means 8 bits and
            // 256 entries.
            item.BitsPerPixel = uint8_t((packed & 7) + 1);
            frame.UsesLocalTable = true;
            ReadTable(reader, item.Table, item.BitsPerPixel);
        } else {
            frame.UsesLocalTable = false;
            // Empty only until the codes are read; the global table is copied in further down.
            // BitsPerPixel keeps what ReadGIF set beforehand.
            item.Table = TGIFColorTable{};
        }
        TMemoryStream& code = *item.CodeStream;
        const uint8_t minimumCodeSize = reader.Byte();
        code.WriteBuffer(&minimumCodeSize, 1);
        while (!reader.AtEnd()) {
            const uint8_t length = reader.Byte();
            if (length > reader.Left()) {
                // A block longer than the remaining input is dropped whole. Moving to the end
                // makes ReadGIF treat this frame as the last one.
                frame.HasErrors = true;
                reader.SeekEnd();
                break;
            }
            // Written before the zero test so that the terminator is stored as well.
            code.WriteBuffer(&length, 1);
            code.WriteBuffer(reader.Here(), length);
            reader.Skip(length);
            if (length == 0)
                break;
        }
        if (frame.HasErrors && !GIFTolerateErrors)
            ReadFailure();
        code.SetPosition(0);
        // A zero side takes the logical screen's size.
        if (height == 0)
            height = image.LogicalHeight;
        if (width == 0)
            width = image.LogicalWidth;
        frame.Left = left;
        frame.Top = top;
        item.Width = width;
        item.Height = height;
        item.PackedByte = packed;
        // Has to come before the extension loop, which looks up the transparent index in
        // item.Table.
        if (!frame.UsesLocalTable)
            item.Table = image.Header->GlobalTable;
        frame.DelayMs = 0;
        // With several graphic controls, the delay keeps the largest value while a later disposal
        // replaces an earlier one. A transparent index outside the table leaves KeyColor as it
        // was.
        for (const auto& extension : frame.Extensions) {
            if (extension->Kind != gekGraphicControl)
                continue;
            const uint8_t* fixed = extension->Fixed.data() + 1;
            const uint8_t control = fixed[1];
            if (control & 1) {
                if (fixed[4] < item.Table.Count)
                    frame.KeyColor = GIFTableColor(item.Table, fixed[4]);
            } else
                frame.KeyColor = platform::clNone;
            // The file counts hundredths of a second, low byte first: bytes 0A 00 make 10, stored
            // as 100 ms.
            frame.DelayMs = uint16_t(std::max<int>(frame.DelayMs, (fixed[2] | fixed[3] << 8) * 10));
            // Disposal sits in bits 2 to 4: control 0x09 has the transparency flag set and gives
            // disposal 2.
            frame.Disposal = uint8_t((control >> 2) & 7);
        }
    } catch (...) {
        item.CodeStream.reset();
        throw;
    }
}

// Brings the frame's last graphic-control extension up to date with its settings.
void UpdateGraphicControl(TGIFImage& image, TGIFFrame& frame) {
    TExtension* control = nullptr;
    for (auto it = frame.Extensions.rbegin(); it != frame.Extensions.rend() && !control; ++it)
        if ((*it)->Kind == gekGraphicControl)
            control = it->get();
    // An extension is created only when some setting differs from its default. The raw pointer
    // outlives the move, since the list takes over ownership of the same object.
    if (!control &&
        (frame.DelayMs != 0 || frame.KeyColor != platform::clNone || frame.Disposal != 0)) {
        auto created = std::make_unique<TExtension>();
        created->Kind = gekGraphicControl;
        created->Fixed[1] = 4;
        control = created.get();
        frame.Extensions.push_back(std::move(created));
    }
    if (control) {
        uint8_t* fixed = control->Fixed.data() + 1;
        // Back to hundredths, dropping the remainder: 105 ms is written as 10.
        const uint16_t delay = uint16_t(frame.DelayMs / 10);
        fixed[2] = uint8_t(delay);
        fixed[3] = uint8_t(delay >> 8);
        // A negative index means the key colour is not in the table; the transparency flag is then
        // cleared and the old index byte stays without effect.
        const int index = GIFFindColor(frame.Item->Table, frame.KeyColor);
        if (index >= 0) {
            fixed[4] = uint8_t(index);
            fixed[1] |= 1;
        } else
            fixed[1] &= uint8_t(~1);
        // 0xE3 clears bits 2 to 4 and keeps the others: 0x09 with Disposal 1 becomes 0x01, then
        // 0x05.
        fixed[1] = uint8_t((fixed[1] & 0xE3) | (frame.Disposal & 7) << 2);
    }
    // Runs ahead of the version test, so that an empty comment alone does not force 89a.
    std::erase_if(frame.Extensions, [](const std::unique_ptr<TExtension>& extension) {
        return extension->Kind == gekComment && extension->Lines.empty();
    });
    if (!frame.Extensions.empty())
        image.Version = 2;
}

// Builds the file in memory. WriteGIF touches the target stream only when the bytes are complete,
// so an error while building leaves that stream unwritten and the length prefix is known in time.
class TGIFWriter {
public:
    void Reserve(size_t count) { fBytes.reserve(count); }
    void Byte(uint8_t value) { fBytes.push_back(value); }
    void Word(uint16_t value) {
        Byte(uint8_t(value));
        Byte(uint8_t(value >> 8));
    }
    void Bytes(const void* data, size_t count) {
        const auto* bytes = static_cast<const uint8_t*>(data);
        fBytes.insert(fBytes.end(), bytes, bytes + count);
    }
    void Table(const TGIFColorTable& table) {
        Bytes(table.Entries.data(), size_t(3 * table.Count));
    }
    // Lines as sub-blocks of at most 255 bytes (empty lines skipped), then the terminator.
    void Lines(const std::vector<std::string>& lines) {
        for (const std::string& line : lines) {
            // An empty line would be written as a zero length, which readers take for the
            // terminator.
            if (line.empty())
                continue;
            const size_t length = std::min<size_t>(line.size(), 255);
            Byte(uint8_t(length));
            Bytes(line.data(), length);
        }
        Byte(0);
    }
    const std::vector<uint8_t>& Result() const { return fBytes; }

private:
    std::vector<uint8_t> fBytes;
};

} // namespace

// Replaces the picture with the one in the next length bytes of stream; a length of zero or less
// leaves it reset. Frames keep their compressed codes, and only the first is decoded here, on
// request.
void TGIFImage::ReadGIF(int64_t length, platform::TStream& stream, bool decodeFirst) {
    ResetImage();
    if (length <= 0)
        return;
    // Checked before the buffer is allocated, so a length beyond the stream's end fails without a
    // large allocation.
    if (length > stream.Size() - stream.Position())
        ReadFailure();
    std::vector<uint8_t> bytes(static_cast<size_t>(length));
    stream.ReadBuffer(bytes.data(), length);
    TGIFReader reader(std::move(bytes));

    uint8_t signature[6];
    reader.Read(signature, 6);
    if (!EqualsIgnoringCase(signature, "GIF"))
        throw EInvalidGraphic("Unknown GIF version");
    if (EqualsIgnoringCase(signature + 3, "87a"))
        Version = 1;
    else if (EqualsIgnoringCase(signature + 3, "89a"))
        Version = 2;
    else
        throw EInvalidGraphic("Unknown GIF version");

    LogicalWidth = reader.Word();
    LogicalHeight = reader.Word();
    // Bit 7 announces a global table, bits 4 to 6 hold the colour resolution and bits 0 to 2 the
    // table size: 0xF7 gives a table, resolution 8 and 8 bits.
    const uint8_t packed = reader.Byte();
    const uint8_t background = reader.Byte();
    Header->AspectByte = reader.Byte();
    Header->BitsPerPixel = uint8_t((packed & 7) + 1);
    Header->ColorResolution = uint8_t(((packed >> 4) & 7) + 1);
    if (packed & 0x80) {
        ReadTable(reader, Header->GlobalTable, Header->BitsPerPixel);
        // An index outside the table leaves BackgroundKey as ResetImage left it.
        if (background < Header->GlobalTable.Count)
            BackgroundKey = GIFTableColor(Header->GlobalTable, background);
    }

    // Extensions wait here until the next image separator, whose frame takes them over.
    std::vector<std::unique_ptr<TExtension>> collected;
    uint8_t separator = reader.Separator();
    while (separator != 0 && separator != kTrailer && !reader.AtEnd()) {
        while (separator == kExtensionIntroducer) {
            const uint8_t label = reader.Byte();
            const auto kind = std::find(std::begin(kLabels), std::end(kLabels), label);
            if (kind == std::end(kLabels))
                throw EInvalidGraphic(
                    platform::Format("Unrecognized extension block: %.2x", label));
            auto extension = std::make_unique<TExtension>();
            extension->Kind = TGIFExtensionKind(kind - std::begin(kLabels));
            reader.Read(extension->Fixed.data() + 1, size_t(kFixedSizes[extension->Kind]));
            // The six fixed bytes of a graphic control already include its terminator, so there
            // are no sub-blocks left to read.
            if (extension->Kind != gekGraphicControl)
                reader.SubBlocks(extension->Lines);
            // Plain text is discarded together with what was collected before it, so a graphic
            // control meant for the text does not reach the next frame.
            if (extension->Kind == gekPlainText)
                collected.clear();
            else if (extension->Kind == gekApplication) {
                if (IsLoopExtension(*extension)) {
                    const std::string& first = extension->Lines.front();
                    LoopEnabled = true;
                    // The count is stored low byte first and capped at 30000: bytes 05 01 give
                    // 261.
                    LoopCount =
                        uint16_t(std::min(uint8_t(first[1]) + 256 * uint8_t(first[2]), 30000));
                }
            } else
                collected.push_back(std::move(extension));
            // Running out of input counts as a trailer, so a file without one still ends normally.
            separator = reader.AtEnd() ? kTrailer : reader.Separator();
        }
        if (separator == kImageSeparator) {
            auto frame = std::make_unique<TGIFFrame>(this);
            if (Header->GlobalTable.Count > 0)
                frame->Item->BitsPerPixel = uint8_t(ColorsToBits(Header->GlobalTable.Count));
            frame->Extensions = std::move(collected);
            // A moved-from vector has no guaranteed content, so it is emptied explicitly before
            // collecting again.
            collected.clear();
            ReadFrame(*this, *frame, reader);
            FrameList.push_back(std::move(frame));
            separator = reader.AtEnd() ? kTrailer : reader.Separator();
            // Unknown bytes after a complete frame end the reading without an error and keep the
            // frames so far.
            if (separator != kExtensionIntroducer && separator != kImageSeparator &&
                separator != kTrailer)
                separator = 0;
        } else if (Header->Comments.empty() && !collected.empty()) {
            // Comments with no frame after them belong to the picture as a whole; a blank line is
            // put between separate comment extensions.
            for (const auto& extension : collected) {
                if (extension->Kind != gekComment)
                    continue;
                if (!Header->Comments.empty())
                    Header->Comments.push_back("\r\n\r\n");
                Header->Comments.insert(Header->Comments.end(), extension->Lines.begin(),
                                        extension->Lines.end());
            }
            // Emptying the list also sends an unknown separator to the failure branch on the next
            // pass, so the loop cannot spin.
            collected.clear();
        } else if (separator != 0 && separator != kTrailer)
            ReadFailure();
    }

    if (!FrameList.empty()) {
        CurrentFrame = 0;
        if (decodeFirst) {
            try {
                // Asking for the bitmap forces the decoding. If that fails, the frame is removed
                // before the error goes on to the caller.
                FrameList.front()->Bitmap();
            } catch (...) {
                FrameList.erase(FrameList.begin());
                throw;
            }
        }
    }
    PaletteModified = true;
    Changed();
}

void TGIFImage::WriteGIF(platform::TStream& stream, bool withLengthPrefix) {
    if (FrameList.empty())
        throw EInvalidGraphic("No GIF Data to write");
    // Codes have to exist before the size estimate and the output loop use CodeStream. A frame
    // that still has its codes is not encoded again.
    for (const auto& frame : FrameList) {
        if (!frame->Item->CodeStream || frame->Item->CodeStream->Size() == 0)
            frame->EncodeFromBitmap();
        UpdateGraphicControl(*this, *frame);
    }
    if (!Header->Comments.empty())
        Version = 2;

    TGIFWriter out;
    // Only a capacity estimate; the buffer grows if tables and extensions need more.
    size_t total = 1024;
    for (const auto& frame : FrameList)
        total += size_t(frame->Item->CodeStream->Size()) + 1024;
    out.Reserve(total);
    out.Bytes("GIF", 3);
    // A picture of unknown version is written as the base version, never without one.
    out.Bytes(kVersions[Version == 2 ? 2 : 1], 3);
    // Must precede the two size words, which are written from the updated fields.
    UpdateLogicalSize();
    out.Word(LogicalWidth);
    out.Word(LogicalHeight);
    const TGIFColorTable& global = Header->GlobalTable;
    uint8_t packed = 0;
    // With ColorsToBits giving 8 and BitsPerPixel 8 this is 0x80 | 0x70 | 0x07 = 0xF7.
    if (global.Count != 0)
        packed = uint8_t(0x80 | (ColorsToBits(global.Count) - 1) << 4 |
                         ((Header->BitsPerPixel - 1) & 7));
    out.Byte(packed);
    // A background colour missing from the table falls back to index 0.
    out.Byte(uint8_t(std::max(GIFFindColor(global, BackgroundKey), 0)));
    out.Byte(Header->AspectByte);
    out.Table(global);

    if (LoopEnabled && FrameList.size() > 1) {
        // Sixteen bytes: introducer, label, size 11, the identifier, then sub-block length 3 and
        // its leading 1. The count and the terminator follow. ReadGIF keeps no application
        // extensions, so this block is rebuilt from the loop fields.
        out.Bytes("\x21\xFF\x0BNETSCAPE2.0\x03\x01", 16);
        out.Word(LoopCount);
        out.Byte(0);
    }
    for (const auto& frame : FrameList) {
        for (const auto& extension : frame->Extensions) {
            out.Byte(kExtensionIntroducer);
            out.Byte(kLabels[extension->Kind]);
            out.Bytes(extension->Fixed.data() + 1, size_t(kFixedSizes[extension->Kind]));
            if (extension->Kind != gekGraphicControl)
                out.Lines(extension->Lines);
        }
        TGIFItem& item = *frame->Item;
        out.Byte(kImageSeparator);
        out.Word(uint16_t(frame->Left));
        out.Word(uint16_t(frame->Top));
        out.Word(uint16_t(item.Width));
        out.Word(uint16_t(item.Height));
        uint8_t descriptor = frame->Interlaced ? 0x40 : 0;
        if (frame->UsesLocalTable) {
            // The size field holds bits less one: 8 bits on an interlaced frame gives 0x40 | 0x80
            // | 7 = 0xC7.
            const int bits = GIFBitsFor(item.Table.Count);
            item.BitsPerPixel = uint8_t(bits);
            descriptor |= uint8_t(0x80 | (bits - 1));
        }
        out.Byte(descriptor);
        if (frame->UsesLocalTable)
            out.Table(item.Table);
        out.Bytes(item.CodeStream->Memory(), size_t(item.CodeStream->Size()));
    }
    // Placed after the last frame, where ReadGIF assigns comments to the picture and not to a
    // frame.
    if (!Header->Comments.empty()) {
        out.Byte(kExtensionIntroducer);
        out.Byte(0xFE);
        out.Lines(Header->Comments);
    }
    out.Byte(kTrailer);

    const std::vector<uint8_t>& bytes = out.Result();
    // The prefix counts the GIF bytes alone, without its own four.
    if (withLengthPrefix)
        stream.WriteLE<uint32_t>(uint32_t(bytes.size()));
    stream.WriteBuffer(bytes.data(), int64_t(bytes.size()));
}

} // namespace imaging
