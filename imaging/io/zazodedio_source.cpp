// The image as program source text: a constant array of the encoded file, Base64 lines, or a
// picture drawn with characters.
#include "imaging/core/hyiedefs.h"
#include "imaging/core/hyieutils_text.h"
#include "imaging/io/zazodedio.h"
#include "imaging/io/zazodedio_savetarget.h"
#include "imaging/io/zazodedio_threads.h"
#include "platform/rtl/Stream.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace imaging {

namespace {

// A collected line is written once it is longer than this.
constexpr size_t kLineLimit = 70;
constexpr char kHexDigits[] = "0123456789ABCDEF";

// The constant's name: the file's base name with every character other than an ASCII letter,
// a digit or "_" made "_", and "_" before a leading digit.
std::string ConstantName(const std::string& FileName) {
    std::string name = FileName.substr(FileName.find_last_of('/') + 1);
    for (char& c : name) {
        const bool word =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        if (!word)
            c = '_';
    }
    if (name.empty() || (name[0] >= '0' && name[0] <= '9'))
        name.insert(name.begin(), '_');
    return name;
}

void AddLine(std::string& Text, std::string_view Line) {
    Text += Line;
    Text += "\r\n";
}

// The bytes as Prefix + two hex digits, each but the last followed by ",", in lines started by
// Indent; the last line ends with Close.
void AddByteLines(std::string& Text, const uint8_t* Bytes, int64_t Count, std::string_view Indent,
                  std::string_view Prefix, std::string_view Close) {
    std::string line;
    const auto addByte = [&](uint8_t b) {
        line += Prefix;
        line += kHexDigits[b >> 4];
        line += kHexDigits[b & 15];
    };
    for (int64_t i = 0; i + 1 < Count; ++i) {
        addByte(Bytes[i]);
        line += ',';
        if (line.size() > kLineLimit) {
            Text += Indent;
            AddLine(Text, line);
            line.clear();
        }
    }
    addByte(Bytes[Count - 1]);
    line += Close;
    Text += Indent;
    AddLine(Text, line);
}

std::string CharacterPicture(TIEBitmap& Image) {
    static constexpr char kShades[] = "W@#*+:., ";
    std::string text;
    for (int32_t y = 0; y < Image.Height(); ++y) {
        const uint8_t* row = Image.GetScanline(y);
        std::string line(size_t(Image.Width()), ' ');
        for (int32_t x = 0; x < Image.Width(); ++x) {
            const uint8_t* px = row + 3 * x; // blue, green, red
            const int32_t gray =
                (px[2] * IEGrayWeightRed + px[1] * IEGrayWeightGreen + px[0] * IEGrayWeightBlue) /
                100;
            line[size_t(x)] = kShades[std::clamp(gray * 8 / 255, 0, 8)];
        }
        AddLine(text, line);
    }
    return text;
}

} // namespace

void TZazodEdIO::SaveToSourceText(const std::string& FileName, TIEFileFormat FileType,
                                  int32_t Mode) {
    if (QueueJob(iojFileIntProc, iojReads,
                 [=, this] { SaveToSourceText(FileName, FileType, Mode); }))
        return;
    std::string text;
    if (Mode >= 0 && Mode <= 2) {
        platform::TMemoryStream encoded;
        SaveToStream(encoded, FileType);
        if (Aborting || encoded.Size() == 0) {
            Aborting = true;
            return;
        }
        const std::string name = ConstantName(FileName);
        const std::string sizeName = name + "_Size";
        const auto* bytes = static_cast<const uint8_t*>(encoded.Memory());
        const int64_t size = encoded.Size();
        if (Mode == 0) {
            AddLine(text, "const");
            AddLine(text, "  " + sizeName + " = " + IEIntToStr(size) + ";");
            AddLine(text, "  " + name + " : array [0.." + sizeName + "-1] of byte = (");
            AddByteLines(text, bytes, size, "    ", "$", ");");
        } else if (Mode == 1) {
            AddLine(text, "// Size=" + IEIntToStr(size));
            AddByteLines(text, bytes, size, "", "0x", "");
        } else {
            encoded.SetPosition(0);
            platform::TMemoryStream lines;
            IEBase64EncodeStream(encoded, lines, 76);
            text.assign(static_cast<const char*>(lines.Memory()), size_t(lines.Size()));
        }
    } else if (Mode == 3 && fIEBitmap && fIEBitmap->PixelFormat() == ie24RGB) {
        text = CharacterPicture(*fIEBitmap);
    }
    // Written beside the file and put in its place only whole: a short write sets Aborting.
    TIESaveTarget target(FileName, Aborting);
    IESafeWrite(target.Stream(), Aborting, text.data(), int64_t(text.size()));
    target.Commit(Aborting);
}

} // namespace imaging
