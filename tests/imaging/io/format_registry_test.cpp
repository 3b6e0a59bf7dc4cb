/*
 * Checks the format registry: the ordered list of rows that ties a format code to its extensions,
 * a content test and its read and write procedures. The tests build small byte arrays, wrap them
 * in streams or write them to files, and compare the code that comes back. Lookups go by code, by
 * extension, by content, or by content and extension together. The registry is shared by the whole
 * program and order decides: built-in rows come first and rows registered by a test are appended
 * after them.
 */
#include "imaging/support/IOTestSupport.h"

#include "imaging/core/hyieutils_streams.h"
#include "imaging/io/iefileformats.h"
#include "platform/rtl/Stream.h"

#include <QFile>

#include <cstring>
#include <vector>

using namespace imaging;

namespace {

using FormatRegistry = test::ImagingIOTest;

// Leaves ReadProc, WriteProc and TryProc unset, so such a row can be found by code or extension
// but has no content test until the caller assigns one.
std::unique_ptr<TIEFileFormatInfo> Row(TIEFileFormat code, const char* extensions) {
    auto row = std::make_unique<TIEFileFormatInfo>();
    row->FileType = code;
    row->Description = "Test format";
    row->Extensions = extensions;
    return row;
}

test::ByteStream StreamOf(const std::vector<uint8_t>& bytes) {
    return test::ByteStream(bytes);
}

// Head followed by zero bytes up to Size.
std::vector<uint8_t> Bytes(std::string_view head, size_t size) {
    std::vector<uint8_t> bytes(size, 0);
    // Copies at most size bytes, so a head longer than the wanted size is cut off instead of
    // written past the end of the vector.
    std::memcpy(bytes.data(), head.data(), std::min(head.size(), size));
    return bytes;
}

} // namespace

TEST_F(FormatRegistry, BuiltInRowsInRegistrationOrder) {
    // The order is part of the contract, because lookups take the first matching row. A new
    // built-in format has to be entered here at its place, and the row count in the registration
    // test below changes with it.
    const std::vector<TIEFileFormat> expected{iefTIFF, iefGIF,  iefJPEG,  iefPCX, iefBMP, iefICO,
                                              iefCUR,  iefPNG,  iefDICOM, iefWMF, iefEMF, iefTGA,
                                              iefPXM,  iefWBMP, iefJP2,   iefJ2K, iefPS,  iefPDF,
                                              iefDCX,  iefRAW,  iefPSD,   iefIEV, iefLYR, iefALL};
    std::vector<TIEFileFormat> codes;
    for (const auto& row : IEFileFormats()) {
        codes.push_back(row->FileType);
        EXPECT_TRUE(row->Internal);
        EXPECT_TRUE(row->TryProc);
    }
    EXPECT_EQ(codes, expected);
    const auto* bmp = IEFileFormatInfoByType(iefBMP);
    ASSERT_NE(bmp, nullptr);
    EXPECT_EQ(bmp->Description, "Windows Bitmap");
    EXPECT_EQ(bmp->DialogPages, 32);
    // PostScript and PDF cannot be read; cursor, DICOM, metafiles and RAW cannot be written.
    EXPECT_FALSE(IEFileFormatInfoByType(iefPS)->ReadProc);
    EXPECT_TRUE(IEFileFormatInfoByType(iefPS)->WriteProc);
    for (TIEFileFormat code : {iefCUR, iefDICOM, iefWMF, iefEMF, iefRAW})
        EXPECT_FALSE(IEFileFormatInfoByType(code)->WriteProc) << code;
    // AVI has a code but no row, although content detection can still answer iefAVI, as a later
    // test shows.
    EXPECT_EQ(IEFileFormatInfoByType(iefAVI), nullptr);
}

TEST_F(FormatRegistry, ExtensionsByIndexAndLookupWithoutRegardToCase) {
    // Six extensions take the indexes 0 to 5, so index 6 is the first one out of range and yields
    // an empty string, as does an unknown code.
    EXPECT_EQ(IEFileFormatExtensionCount(iefTIFF), 6);
    EXPECT_EQ(IEFileFormatExtension(iefTIFF, 0), "TIF");
    EXPECT_EQ(IEFileFormatExtension(iefTIFF, 5), "XIF");
    EXPECT_EQ(IEFileFormatExtension(iefTIFF, 6), "");
    EXPECT_EQ(IEFileFormatExtension(99, 0), "");
    EXPECT_EQ(IEFileFormatExtensionCount(99), 0);
    for (const char* ext : {".JPG", "jpg", "JPG", ".jpeg"})
        EXPECT_EQ(IEExtensionToFileFormat(ext), iefJPEG) << ext;
    EXPECT_EQ(IEExtensionToFileFormat(".dcm"), iefDICOM);
    EXPECT_EQ(IEExtensionToFileFormat(".nef"), iefRAW);
    EXPECT_EQ(IEExtensionToFileFormat(".win"), iefUnknown); // SaveToFile's alone
    EXPECT_EQ(IEExtensionToFileFormat(""), iefUnknown);
}

TEST_F(FormatRegistry, RegisteredRowsAppendAndUnregisterTheFirstOfACode) {
    IERegisterFileFormat(Row(100, "ABC;XYZ"));
    IERegisterFileFormat(Row(100, "QQQ"));
    // The 24 built-in rows plus the two just added. A second row with code 100 does not replace
    // the first.
    ASSERT_EQ(IEFileFormats().size(), 26u);
    EXPECT_EQ(IEExtensionToFileFormat(".xyz"), 100);
    // A later row of the same code answers with the first row's extensions.
    EXPECT_EQ(IEExtensionToFileFormat(".qqq"), iefUnknown);
    // An extension a registered row shares with a built-in one: the built-in row comes first.
    IERegisterFileFormat(Row(101, "BMP"));
    EXPECT_EQ(IEExtensionToFileFormat(".bmp"), iefBMP);
    // Takes away "ABC;XYZ", after which "QQQ" is the first row of code 100 and its extension is
    // found at last.
    IEUnregisterFileFormat(100);
    EXPECT_EQ(IEFileFormatInfoByType(100)->Extensions, "QQQ");
    EXPECT_EQ(IEExtensionToFileFormat(".qqq"), 100);
    IEUnregisterFileFormat(100);
    // By now both rows of code 100 are gone, so this call checks that unregistering an absent code
    // does no harm.
    IEUnregisterFileFormat(100);
    EXPECT_EQ(IEFileFormatInfoByType(100), nullptr);
}

// Each built-in byte test at its threshold: a stream of exactly the threshold is too short,
// one byte more is enough.
TEST_F(FormatRegistry, DetectionThresholdsOfTheByteTests) {
    struct Case {
        const char* Head;
        size_t Threshold;
        TIEFileFormat Expected;
    };
    const Case cases[] = {
        {"JFIF", 12, iefJPEG}, {"GIF89a", 13, iefGIF},    {"PCX2", 12, iefPCX},  {"PCX", 4, iefPCX},
        {"BM", 14, iefBMP},    {"\x0A\x05", 128, iefPCX}, {"TIFF", 12, iefTIFF},
    };
    for (const auto& c : cases) {
        auto shortStream = StreamOf(Bytes(c.Head, c.Threshold));
        EXPECT_EQ(IEDetectFileFormat(shortStream), iefUnknown) << c.Head << " at " << c.Threshold;
        // The comparison is strict: "BM" with threshold 14 is unknown at 14 bytes and a BMP at 15.
        auto longStream = StreamOf(Bytes(c.Head, c.Threshold + 1));
        EXPECT_EQ(IEDetectFileFormat(longStream), c.Expected) << c.Head;
        // Detection must put the stream back where it was, since the caller goes on to read the
        // same stream from there.
        EXPECT_EQ(longStream.Position(), 0);
    }
}

TEST_F(FormatRegistry, DetectionReadsTextsUpToTheFirstZeroByte) {
    struct Case {
        std::vector<uint8_t> Bytes;
        TIEFileFormat Expected;
    };
    // The zero padding from Bytes ends the text, so "PCX" in 20 bytes matches while "PCXA" is
    // compared with its fourth character. For a lone 0x0A the padding also supplies a version byte
    // of 0, which is within the limit of 5. The RIFF heads contain zero bytes themselves, so they
    // are given with an explicit length of 12.
    const Case cases[] = {
        {Bytes("JFIFx", 20), iefUnknown}, // five characters, not "JFIF"
        {Bytes("PCXA", 20), iefUnknown},
        {Bytes("PCX", 20), iefPCX},
        {Bytes("\x0A\x06", 200), iefUnknown}, // version byte above 5
        {Bytes("\x0A", 200), iefPCX},
        {Bytes("BM", 15), iefBMP},
        {Bytes(std::string_view("RIFF\0\0\0\0AVI ", 12), 16), iefAVI},
        {Bytes(std::string_view("RIFF\0\0\0\0WAVE", 12), 16), iefUnknown},
    };
    for (const auto& c : cases) {
        auto stream = StreamOf(c.Bytes);
        EXPECT_EQ(IEDetectFileFormat(stream), c.Expected) << c.Bytes.size();
    }
}

TEST_F(FormatRegistry, RegisteredTestsRunAfterTheBuiltInOnesFromTheStartPosition) {
    std::vector<int64_t> positions;
    auto row = Row(100, "ABC");
    row->TryProc = [&](platform::TStream& stream, TIEFileFormat code) {
        positions.push_back(stream.Position());
        EXPECT_EQ(code, 100);
        // Moves the stream on purpose: detection, not the test procedure, has to restore the
        // position checked at the end.
        stream.Seek(3, platform::soCurrent);
        return true;
    };
    IERegisterFileFormat(std::move(row));
    auto bmp = StreamOf(Bytes("xxBM", 40));
    // Starting at 2 skips "xx", so the signature is found only if detection works from the current
    // position and not from the start of the stream.
    bmp.SetPosition(2);
    EXPECT_EQ(IEDetectFileFormat(bmp), iefBMP); // a built-in test wins
    EXPECT_TRUE(positions.empty());
    auto other = StreamOf(Bytes("xxhello", 40));
    other.SetPosition(2);
    EXPECT_EQ(IEDetectFileFormat(other), 100);
    // One entry with the value 2: the procedure ran once, for the second stream, and the built-in
    // tests before it had left the position untouched.
    EXPECT_EQ(positions, std::vector<int64_t>{2});
    EXPECT_EQ(other.Position(), 2);
}

TEST_F(FormatRegistry, ARaisingTestEndsDetectionWithThePositionRestored) {
    auto row = Row(100, "ABC");
    row->TryProc = [](platform::TStream& stream, TIEFileFormat) -> bool {
        stream.Seek(5, platform::soCurrent);
        throw platform::EReadError("Stream read error");
    };
    IERegisterFileFormat(std::move(row));
    auto second = Row(101, "DEF");
    // Would accept any content, so an answer of iefUnknown below proves that the exception ended
    // the search before this row was asked.
    second->TryProc = [](platform::TStream&, TIEFileFormat) { return true; };
    IERegisterFileFormat(std::move(second));
    auto stream = StreamOf(Bytes("hello", 40));
    stream.SetPosition(1);
    EXPECT_EQ(IEDetectFileFormat(stream), iefUnknown);
    // The failing test had moved from 1 to 6 before it raised, so the position is restored on the
    // exception path too.
    EXPECT_EQ(stream.Position(), 1);
}

TEST_F(FormatRegistry, FindFileFormatReconcilesContentAndExtension) {
    const auto write = [&](const QString& name, const std::vector<uint8_t>& bytes) {
        QFile file(QString::fromStdString(Path(name)));
        // EXPECT rather than ASSERT, because ASSERT returns without a value and this lambda
        // returns a string. The file is closed when the QFile goes out of scope, before the path
        // is used.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
        return Path(name);
    };
    const auto bmp = Bytes("BM", 64);
    IERegisterFileFormat(Row(100, "ABC"));
    struct Case {
        std::string File;
        bool Strict;
        TIEFileFormat Expected;
    };
    // The files are written while this array is initialised, so they exist before the loop starts.
    // In strict mode content and extension must agree: BMP bytes named .jpg give iefUnknown, and
    // without strict the content wins. The row for "ABC" has no content test, so 100 can come from
    // the extension alone. A missing file or an empty name gives iefUnknown and no exception.
    const Case cases[] = {
        {write("a.bmp", bmp), true, iefBMP},
        {write("a.BMP", bmp), true, iefBMP},
        {write("a.jpg", bmp), true, iefUnknown}, // the extension disagrees
        {write("b.jpg", bmp), false, iefBMP},
        {write("a.xyz", bmp), true, iefUnknown}, // no row
        {write("b.xyz", bmp), false, iefBMP},
        {write("a.abc", bmp), true, 100}, // a registered row decides
        {write("c.bmp", Bytes("zzz", 64)), true, iefUnknown},
        {Path("missing.bmp"), false, iefUnknown},
        {"", false, iefUnknown},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IEFindFileFormat(c.File, c.Strict), c.Expected) << c.File << " " << c.Strict;
}

TEST_F(FormatRegistry, IconContentTakesTheExtensionOnlyForIconOrCursor) {
    // Icons and cursors share one signature: a registered test stands in for the icon codec's.
    auto icon = Row(iefICO, "");
    icon->TryProc = [](platform::TStream& stream, TIEFileFormat) {
        // Zeroed first, so a short read cannot match by chance: head[2] has to be 1, and that
        // value must come from the stream.
        uint8_t head[4] = {};
        const int64_t start = stream.Position();
        stream.Read(head, 4);
        stream.SetPosition(start);
        return head[0] == 0 && head[1] == 0 && head[2] == 1 && head[3] == 0;
    };
    // The row joins the list with no extensions of its own, so .ico and .cur are still resolved by
    // the built-in rows.
    IERegisterFileFormat(std::move(icon));
    const std::vector<uint8_t> ico{0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 0, 0};
    for (const auto& [name, expected] : std::vector<std::pair<QString, TIEFileFormat>>{
             {"x.ico", iefICO}, {"x.cur", iefCUR}, {"x.bmp", iefUnknown}, {"x.png", iefUnknown}}) {
        QFile file(QString::fromStdString(Path(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char*>(ico.data()), qint64(ico.size()));
        // Closed here because the QFile is still in scope and its buffered bytes must reach the
        // disk before detection opens the file.
        file.close();
        EXPECT_EQ(IEFindFileFormat(Path(name), true), expected) << name.toStdString();
        // Without strict the extension has no say, so even x.cur is reported as an icon.
        EXPECT_EQ(IEFindFileFormat(Path(name), false), iefICO) << name.toStdString();
    }
}
