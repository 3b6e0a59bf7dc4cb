// Headers that claim more than the file holds: every reader refuses a claimed size its bytes
// cannot encode before it allocates, and still decodes the rows a truncated file holds.
#include "imaging/support/IOTestSupport.h"
#include "imaging/support/PeerProcess.h"
#include "imaging/support/SizeBombs.h"

#include "imaging/io/iefileformats.h"
#include "imaging/io/zazodedio.h"

#include <QFile>

#include <tuple>
#include <vector>

using namespace imaging;

namespace {

class ClaimedSize : public test::ImagingIOTest {
protected:
    // Loads Data as Format; answers whether the load was refused.
    bool Refused(const std::vector<uint8_t>& Data, TIEFileFormat Format) {
        test::ByteStream stream(Data);
        fIO.LoadFromStreamFormat(stream, Format);
        return fIO.Aborting;
    }
    TZazodEdIO fIO;
};

TEST_F(ClaimedSize, HeadersClaimingMoreThanTheBytesEncodeAreRefused) {
    for (const test::TSizeBomb& bomb : test::SizeBombs()) {
        EXPECT_TRUE(Refused(bomb.Bytes, bomb.Format)) << bomb.Name;
        EXPECT_LE(int64_t(fIO.IEBitmap()->Width()) * fIO.IEBitmap()->Height(), 1 << 24)
            << bomb.Name;
    }
}

// Flat images compress close to their coding's limit: a bound tighter than that limit, or one
// that counts the rows after a palette is expanded, refuses them.
TEST_F(ClaimedSize, FlatPeerFilesNearTheirCodingsLimitLoad) {
    const std::string flat = Path("flat.pgm"), j2k = Path("flat.j2k"), png = Path("flat.png");
    QFile pgm(QString::fromStdString(flat));
    ASSERT_TRUE(pgm.open(QIODevice::WriteOnly));
    pgm.write("P5\n4096 4096\n255\n");
    pgm.write(QByteArray(4096 * 4096, '\x80'));
    pgm.close();
    test::RunPeer("opj_compress",
                  {"-i", QString::fromStdString(flat), "-o", QString::fromStdString(j2k)});
    test::MakeWithImageMagick(
        {"-size", "8192x4096", "xc:#336699", "-define", "png:compression-level=9"}, "PNG8", png);
    for (const auto& [path, format, width, height] :
         {std::tuple{j2k, iefJ2K, 4096, 4096}, std::tuple{png, iefPNG, 8192, 4096}}) {
        SCOPED_TRACE(path);
        QFile file(QString::fromStdString(path));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        EXPECT_FALSE(Refused({bytes.begin(), bytes.end()}, format));
        EXPECT_EQ(fIO.IEBitmap()->Width(), width);
        EXPECT_EQ(fIO.IEBitmap()->Height(), height);
    }
}

TEST_F(ClaimedSize, TruncatedFilesDecodeTheRowsTheyHold) {
    struct Cut {
        const char* Name;
        TIEFileFormat Format;
        QString PeerFormat;
        QStringList Extra;
    };
    const Cut cuts[] = {
        {"BMP 24-bit", iefBMP, "BMP3", {}}, {"BMP 8-bit", iefBMP, "BMP3", {"-type", "palette"}},
        {"P6", iefPXM, "PPM", {}},          {"P3", iefPXM, "PPM", {"-compress", "none"}},
        {"WBMP", iefWBMP, "WBMP", {}},      {"icon", iefICO, "ICO", {}},
        {"Targa", iefTGA, "TGA", {}},
    };
    for (const Cut& cut : cuts) {
        SCOPED_TRACE(cut.Name);
        const std::string path = Path("cut");
        test::MakeWithImageMagick(QStringList{"rose:"} + cut.Extra, cut.PeerFormat, path);
        QFile file(QString::fromStdString(path));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray whole = file.readAll();
        const std::vector<uint8_t> all(whole.begin(), whole.end());
        ASSERT_FALSE(Refused(all, cut.Format));
        const QByteArray full = test::BitmapRGB(*fIO.IEBitmap());
        const int32_t width = fIO.IEBitmap()->Width(), height = fIO.IEBitmap()->Height();
        fIO.IEBitmap()->Allocate(1, 1, ie24RGB);
        Refused({all.begin(), all.begin() + ptrdiff_t(all.size() / 2)}, cut.Format);
        ASSERT_EQ(fIO.IEBitmap()->Width(), width);
        ASSERT_EQ(fIO.IEBitmap()->Height(), height);
        const QByteArray half = test::BitmapRGB(*fIO.IEBitmap());
        // Each row is the whole file's row or black, but the one the cut runs through; about
        // half of them came through.
        const qsizetype row = qsizetype(width) * 3;
        int32_t kept = 0, cutRows = 0;
        for (int32_t y = 0; y < height; ++y) {
            const QByteArray got = half.mid(y * row, row);
            if (got == full.mid(y * row, row))
                ++kept;
            else if (got != QByteArray(row, '\0'))
                ++cutRows;
        }
        EXPECT_LE(cutRows, 1);
        EXPECT_GE(kept, height / 3);
        EXPECT_LE(kept, height * 2 / 3);
    }
}

} // namespace
