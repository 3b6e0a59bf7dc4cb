// Headers that claim more than the file holds: every reader refuses a claimed size its bytes
// cannot encode before it allocates, and still decodes the rows a truncated file holds.
#include "imaging/support/IOTestSupport.h"
#include "imaging/support/PeerProcess.h"
#include "imaging/support/SizeBombs.h"

#include "imaging/core/zazodedproc_routines.h"
#include "imaging/io/iefileformats.h"
#include "imaging/io/zazodedio.h"
#include "platform/rtl/ByteOrder.h"

#include <QFile>

#include <algorithm>
#include <atomic>
#include <functional>
#include <optional>
#include <tuple>
#include <vector>

using namespace imaging;

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's allocator calls the hooks on every block it gives and takes back, and counts
// the bytes its blocks hold (declared here: GCC ships no header of the allocator interface).
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*Allocated)(const volatile void* Block,
                                                                size_t Size),
                                              void (*Freed)(const volatile void* Block));
size_t __sanitizer_get_current_allocated_bytes();
}
#endif

namespace {

#if defined(__SANITIZE_ADDRESS__)
std::atomic<size_t> gPeakHeap{0};

void NotePeak(const volatile void*, size_t) {
    const size_t now = __sanitizer_get_current_allocated_bytes();
    size_t seen = gPeakHeap.load(std::memory_order_relaxed);
    while (now > seen && !gPeakHeap.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
    }
}
void NoteFree(const volatile void*) {}
#endif

// How far the heap grew above where it stood while Run ran, on any thread, where the
// sanitizer's allocator reports its blocks (the test build); nothing elsewhere.
std::optional<size_t> HeapGrowthWhile(const std::function<void()>& Run) {
#if defined(__SANITIZE_ADDRESS__)
    static const bool installed =
        __sanitizer_install_malloc_and_free_hooks(NotePeak, NoteFree) != 0;
    const size_t before = __sanitizer_get_current_allocated_bytes();
    gPeakHeap = before;
    Run();
    if (installed)
        return gPeakHeap.load() - before;
#else
    Run();
#endif
    return std::nullopt;
}

// What a refused load may take from the heap: stream buffers and the codecs' own state (the
// JPEG 2000 reader's OpenJPEG stream holds a megabyte), far below any claim's pixels.
constexpr size_t kRefusalHeap = size_t(4) << 20;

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
        bool refused = false;
        const std::optional<size_t> growth =
            HeapGrowthWhile([&] { refused = Refused(bomb.Bytes, bomb.Format); });
        EXPECT_TRUE(refused) << bomb.Name;
        EXPECT_LT(growth.value_or(0), kRefusalHeap) << bomb.Name;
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

// A little-endian TIFF with the width of its first page set to Width, a LONG.
std::vector<uint8_t> WithTIFFWidth(std::vector<uint8_t> Tiff, uint32_t Width) {
    const uint32_t ifd = platform::GetLE32(Tiff.data() + 4);
    const uint16_t count = platform::GetLE16(Tiff.data() + ifd);
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t* entry = Tiff.data() + ifd + 2 + 12 * i;
        if (platform::GetLE16(entry) == 256) {
            platform::PutLE16(entry + 2, 4);
            platform::PutLE32(entry + 8, Width);
        }
    }
    return Tiff;
}

// A JPEG 2000 file with the tile size of its code stream's SIZ segment set to Tile x Tile.
std::vector<uint8_t> WithJ2000Tiles(std::vector<uint8_t> File, uint32_t Tile) {
    const uint8_t start[] = {0xFF, 0x4F, 0xFF, 0x51};
    const auto siz = std::search(File.begin(), File.end(), start, start + 4);
    if (File.end() - siz < 32)
        return File;
    platform::PutBE32(&siz[24], Tile);
    platform::PutBE32(&siz[28], Tile);
    return File;
}

// The bounds every reader takes through the shared rule: a side of at most 10,000,000 pixels
// (the fax codings, whose rows take a bit each whatever their width, could claim up to the
// 32-bit limit from a few bytes), a fax page of at most 2^31 pixels, and JPEG 2000 tiles that
// each have room for a tile-part in the code stream. A claim beyond them is refused before the
// heap grows towards its size (the whole page up to 256 MiB, OpenJPEG's tables of tiles); one
// within them loads.
TEST_F(ClaimedSize, SidesFaxPagesAndTilesAtTheirBounds) {
    // A Group 4 page with a black box at (100, 5)-(199, 10): its rows end in white coded
    // against the row above, the same bits whatever the page's width.
    const std::string fax = Path("fax.tif"), tall = Path("tall.tif");
    for (const auto& [path, size] : {std::pair{fax, "1000x28"}, std::pair{tall, "1000x256"}})
        test::MakeWithImageMagick({"-size", size, "xc:white", "-fill", "black", "-draw",
                                   "rectangle 100,5 199,10", "-monochrome", "-compress", "Group4"},
                                  "TIFF", path);
    // Code streams of 16 x 16 tiles of 4 x 4 pixels, bare and in a JP2 file.
    const std::string pgm = Path("tiles.pgm"), j2k = Path("tiles.j2k"), jp2 = Path("tiles.jp2");
    test::MakeWithImageMagick({"-size", "64x64", "gradient:white-black"}, "PGM", pgm);
    for (const std::string& out : {j2k, jp2})
        test::RunPeer("opj_compress", {"-i", QString::fromStdString(pgm), "-o",
                                       QString::fromStdString(out), "-t", "4,4", "-n", "1"});
    const std::vector<uint8_t> page = test::FileBytes(fax), tallPage = test::FileBytes(tall);
    const std::string p4 = "P4 10000000 1\n";
    std::vector<uint8_t> p4Row(p4.begin(), p4.end());
    p4Row.resize(p4Row.size() + 1250000, 0);
    const std::string p4Wide = "P4 10000001 1\n";

    struct Claim {
        const char* Name;
        TIEFileFormat Format;
        std::vector<uint8_t> Bytes;
        int32_t Width = 0, Height = 0; // 0: refused
    };
    const Claim claims[] = {
        {"fax page 2,147,483,649 x 28", iefTIFF, WithTIFFWidth(page, 2147483649u)},
        {"fax page 2,147,483,647 x 28", iefTIFF, WithTIFFWidth(page, 2147483647u)},
        {"fax page 10,000,001 x 28", iefTIFF, WithTIFFWidth(page, 10000001)},
        {"fax page 10,000,000 x 28", iefTIFF, WithTIFFWidth(page, 10000000), 10000000, 28},
        {"fax page 8,388,609 x 256, 2^31 + 256 pixels", iefTIFF, WithTIFFWidth(tallPage, 8388609)},
        {"P4 10,000,001 x 1", iefPXM, {p4Wide.begin(), p4Wide.end()}},
        {"P4 10,000,000 x 1", iefPXM, p4Row, 10000000, 1},
        {"code stream of 256 tiles", iefJ2K, test::FileBytes(j2k), 64, 64},
        {"JP2 of 256 tiles", iefJP2, test::FileBytes(jp2), 64, 64},
        {"code stream of 4,096 tiles", iefJ2K, WithJ2000Tiles(test::FileBytes(j2k), 1)},
        {"JP2 of 4,096 tiles", iefJP2, WithJ2000Tiles(test::FileBytes(jp2), 1)},
    };
    for (const Claim& claim : claims) {
        SCOPED_TRACE(claim.Name);
        fIO.IEBitmap()->Allocate(1, 1, ie24RGB);
        bool refused = false;
        const std::optional<size_t> growth =
            HeapGrowthWhile([&] { refused = Refused(claim.Bytes, claim.Format); });
        EXPECT_EQ(refused, claim.Width == 0);
        if (refused) {
            EXPECT_LT(growth.value_or(0), kRefusalHeap);
            continue;
        }
        ASSERT_EQ(fIO.IEBitmap()->Width(), claim.Width);
        ASSERT_EQ(fIO.IEBitmap()->Height(), claim.Height);
    }
    // The fax page that loads holds its box, and white to its last pixel.
    ASSERT_FALSE(Refused(WithTIFFWidth(page, 10000000), iefTIFF));
    TIEBitmap& bitmap = *fIO.IEBitmap();
    ASSERT_EQ(bitmap.PixelFormat(), ie1g);
    for (int32_t y : {0, 4, 5, 10, 11, 27})
        for (int32_t x : {0, 99, 100, 199, 200, 9999999})
            EXPECT_EQ(IEGetBit(bitmap.GetScanline(y), x) != 0,
                      y < 5 || y > 10 || x < 100 || x > 199)
                << x << ", " << y;
}

// A large-format drawing scanned at 600 dpi (A0 is about 19,900 x 28,100 pixels) and coded in
// Group 4 by netpbm loads whole: a frame, a grid of lines every 500 pixels, a diagonal band and
// boxes along it.
TEST_F(ClaimedSize, LargeFormatFaxScanLoads) {
    constexpr int32_t width = 20000, height = 28000, rowBytes = width / 8;
    QByteArray pbm("P4\n20000 28000\n");
    const qsizetype head = pbm.size();
    pbm.resize(head + qsizetype(rowBytes) * height, '\0');
    for (int32_t y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<uint8_t*>(pbm.data() + head + qsizetype(rowBytes) * y);
        const auto black = [row](int32_t From, int32_t To) {
            for (int32_t x = From; x < To; ++x)
                row[x >> 3] |= uint8_t(0x80 >> (x & 7));
        };
        if (y < 40 || y >= height - 40 || y % 500 < 2) {
            black(0, width);
            continue;
        }
        for (int32_t x = 0; x < width; x += 500)
            black(x, x + 2);
        black(width - 40, width);
        const int32_t diagonal = int32_t(int64_t(y) * (width - 100) / height);
        black(diagonal, diagonal + 60);
        if (y / 1000 % 3 == 1)
            black(y / 1000 * 700, y / 1000 * 700 + 320);
    }
    const QByteArray tiff = test::RunPeer("pamtotiff", {"-g4"}, pbm);
    ASSERT_FALSE(Refused({tiff.begin(), tiff.end()}, iefTIFF));
    TIEBitmap& bitmap = *fIO.IEBitmap();
    ASSERT_EQ(bitmap.PixelFormat(), ie1g);
    ASSERT_EQ(bitmap.Width(), width);
    ASSERT_EQ(bitmap.Height(), height);
    int32_t wrongRows = 0;
    for (int32_t y = 0; y < height; ++y) {
        const auto* scanned =
            reinterpret_cast<const uint8_t*>(pbm.constData() + head) + qsizetype(rowBytes) * y;
        const uint8_t* row = bitmap.GetScanline(y);
        // The bitmap holds white as 1.
        wrongRows += !std::equal(row, row + rowBytes, scanned,
                                 [](uint8_t Got, uint8_t Black) { return Got == uint8_t(~Black); });
    }
    EXPECT_EQ(wrongRows, 0);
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
