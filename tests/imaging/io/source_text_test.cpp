// Images exported as program source text.
#include "imaging/support/IOTestSupport.h"

#include "imaging/core/iebitmap.h"
#include "imaging/io/iefileformats.h"
#include "imaging/io/ieprintpreview.h"
#include "imaging/io/zazodedio.h"

#include <QDir>
#include <QFile>

namespace {

using namespace imaging;

class SourceTextTest : public test::ImagingIOTest {
protected:
    std::string Read(const std::string& Path) {
        QFile file(QString::fromStdString(Path));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << Path;
        return file.readAll().toStdString();
    }
    // The image's BMP encoding, as the source text describes it.
    std::vector<uint8_t> Encoded() {
        platform::TMemoryStream stream;
        fIO.SaveToStream(stream, iefBMP);
        const auto* bytes = static_cast<const uint8_t*>(stream.Memory());
        return {bytes, bytes + stream.Size()};
    }
    void SetUp() override {
        ImagingIOTest::SetUp();
        TIEBitmap* image = fIO.IEBitmap();
        image->Allocate(7, 5, ie24RGB);
        for (int32_t y = 0; y < 5; ++y)
            for (int32_t x = 0; x < 7; ++x)
                image->WritePixel24(x, y, {uint8_t(x * 30), uint8_t(y * 50), uint8_t(x * y)});
    }
    TZazodEdIO fIO;
};

// A format whose encoding is three bytes.
constexpr TIEFileFormat kThreeBytes = TIEFileFormat(9038);

TEST_F(SourceTextTest, PascalConstantOfThreeBytes) {
    auto info = std::make_unique<TIEFileFormatInfo>();
    info->FileType = kThreeBytes;
    info->Extensions = "THR";
    info->WriteProc = [](platform::TStream& Stream, TIEBitmap*, TIOParamsVals&,
                         TIEProgressRecord&) { Stream.WriteBuffer("\x01\xAB\xFF", 3); };
    IERegisterFileFormat(std::move(info));
    fIO.SaveToSourceText(Path("three.pas"), kThreeBytes, 0);
    IEUnregisterFileFormat(kThreeBytes);
    EXPECT_FALSE(fIO.Aborting);
    EXPECT_EQ(Read(Path("three.pas")),
              "const\r\n  three_pas_Size = 3;\r\n"
              "  three_pas : array [0..three_pas_Size-1] of byte = (\r\n    $01,$AB,$FF);\r\n");
}

TEST_F(SourceTextTest, CArrayCompilesToTheEncodedBytes) {
    const std::vector<uint8_t> bytes = Encoded();
    fIO.SaveToSourceText(Path("image.h"), iefBMP, 1);
    const std::string text = Read(Path("image.h"));
    EXPECT_TRUE(text.starts_with("// Size=" + std::to_string(bytes.size()) + "\r\n0x42,0x4D,"));
    const std::string program = Path("dump.c");
    QFile source(QString::fromStdString(program));
    ASSERT_TRUE(source.open(QIODevice::WriteOnly));
    source.write(("#include <stdio.h>\nstatic const unsigned char d[] = {\n" + text +
                  "};\nint main(void) { fwrite(d, 1, sizeof d, stdout); return 0; }\n")
                     .c_str());
    source.close();
    test::RunPeer("gcc",
                  {"-o", QString::fromStdString(Path("dump")), QString::fromStdString(program)});
    const QByteArray out = test::RunPeer(QString::fromStdString(Path("dump")), {});
    EXPECT_EQ(out,
              QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
    // Lines are cut once longer than 70 characters.
    size_t start = text.find("\r\n") + 2;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        EXPECT_LE(end - start, 75u);
}

TEST_F(SourceTextTest, Base64LinesDecodeToTheEncodedBytes) {
    const std::vector<uint8_t> bytes = Encoded();
    fIO.SaveToSourceText(Path("image.b64"), iefBMP, 2);
    const std::string text = Read(Path("image.b64"));
    EXPECT_EQ(text.find("\r\n"), 76u);
    const QByteArray decoded =
        test::RunPeer("base64", {"-d", "-i"}, QByteArray::fromStdString(text));
    EXPECT_EQ(decoded,
              QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
}

TEST_F(SourceTextTest, ConstantNamesAreIdentifiers) {
    const struct {
        const char* file;
        const char* name;
    } cases[] = {
        {"logo.bmp", "logo_bmp"},
        {"my-logo v2.bmp", "my_logo_v2_bmp"},
        {"1st.bmp", "_1st_bmp"},
        {"sub/dir/b.x.y", "b_x_y"},
    };
    QDir(QString::fromStdString(Path(""))).mkpath("sub/dir");
    for (const auto& c : cases) {
        fIO.SaveToSourceText(Path(c.file), iefBMP, 0);
        const std::string text = Read(Path(c.file));
        EXPECT_NE(text.find(std::string("  ") + c.name + "_Size = "), std::string::npos) << text;
    }
}

TEST_F(SourceTextTest, CharacterPicture) {
    TIEBitmap* image = fIO.IEBitmap();
    const struct {
        TIERGBPixel colour;
        const char* text;
    } cases[] = {{{255, 255, 255}, "  \r\n"},
                 {{0, 0, 0}, "WW\r\n"},
                 {{128, 128, 128}, "++\r\n"},
                 {{0, 0, 255}, "@@\r\n"} /* full red: weight 21 */};
    for (const auto& c : cases) {
        image->Allocate(2, 1, ie24RGB);
        image->WritePixel24(0, 0, c.colour);
        image->WritePixel24(1, 0, c.colour);
        fIO.SaveToSourceText(Path("art.txt"), iefBMP, 3);
        EXPECT_EQ(Read(Path("art.txt")), c.text);
    }
    image->ChangePixelFormat(ie8g);
    fIO.SaveToSourceText(Path("art.txt"), iefBMP, 3);
    EXPECT_EQ(Read(Path("art.txt")), "");
    fIO.SaveToSourceText(Path("other.txt"), iefBMP, 7);
    EXPECT_EQ(Read(Path("other.txt")), "");
}

TEST_F(SourceTextTest, FailedEncodeWritesNoFile) {
    fIO.SaveToSourceText(Path("none.h"), iefWMF, 1); // a format that is not written
    EXPECT_TRUE(fIO.Aborting);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(Path("none.h"))));
}

TEST(PrintPreviewParams, Defaults) {
    const TIOPrintPreviewParams params;
    EXPECT_EQ(params.MarginLeft + params.MarginTop + params.MarginRight + params.MarginBottom, 4.0);
    EXPECT_EQ(params.Position, 4);
    EXPECT_EQ(params.Size, 1);
    EXPECT_EQ(params.Width, -1.0);
    EXPECT_EQ(params.Height, -1.0);
    EXPECT_EQ(params.Gamma, 1.0);
}

} // namespace
