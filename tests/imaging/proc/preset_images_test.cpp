/*
 * Checks the preset images that the library start builds against a table of expected values. Each
 * stored PNG is read three ways: by the library's own reader, by Pillow for size and mode, and by
 * pngcheck for the order of its chunks. The presets already exist when the test begins, because
 * the fixture has started the library. The test then stops the library itself to see the list go,
 * and so has to start it again before it returns.
 */
#include "imaging/codecs/CodecTestSupport.h"
#include "imaging/support/PeerProcess.h"

#include "imaging/codecs/pngfilt.h"
#include "imaging/core/ielibrary.h"
#include "imaging/proc/iepresetim.h"

#include <QFile>

#include <string>
#include <vector>

using namespace imaging;

namespace {

using test::WriteFile;

class PresetImages : public test::CodecTest {};

TEST_F(PresetImages, TheStartBuildsFourPNGFramesAndTheStopFreesThem) {
    // Rows are in the order of the preset list. pillowMode is the text the Python script prints
    // after the size: the mode, and for a palette image also its transparency entry, so "P 0"
    // means index 0 is transparent and "P None" that no index is.
    struct Expected {
        int32_t width, height;
        int32_t left, top, right, bottom;
        bool alpha;
        const char* pillowMode;
        const char* chunks;
    };
    const Expected expected[] = {
        {162, 159, 18, 29, 140, 119, true, "RGBA", "IHDR pHYs bKGD IDAT IEND"},
        {112, 100, 13, 1, 95, 98, false, "RGB", "IHDR pHYs bKGD IDAT IEND"},
        {163, 108, 30, 14, 147, 92, true, "P 0", "IHDR PLTE tRNS pHYs bKGD IDAT IEND"},
        {150, 150, 17, 17, 131, 131, false, "P None", "IHDR PLTE pHYs bKGD IDAT IEND"},
    };
    // The pointer and the count are asserted, not just expected, because the loop dereferences
    // four entries.
    ASSERT_TRUE(IEPresetImages);
    ASSERT_EQ(IEPresetImages->size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const TIEPresetImage& preset = *(*IEPresetImages)[i];
        const Expected& e = expected[i];
        EXPECT_EQ(preset.FileType, iefPNG);
        EXPECT_EQ(preset.Left, e.left);
        EXPECT_EQ(preset.Top, e.top);
        EXPECT_EQ(preset.Right, e.right);
        EXPECT_EQ(preset.Bottom, e.bottom);
        const std::vector<uint8_t> bytes(preset.Data, preset.Data + preset.DataSize);

        // Our reader consumes exactly the stored file.
        test::ByteStream stream(bytes);
        IEReadPNG(stream, fBitmap, fParams, Progress(), false);
        // The reader must stop exactly at the end: neither short of the last chunk nor with bytes
        // left over.
        EXPECT_EQ(stream.Position(), preset.DataSize);
        EXPECT_EQ(fBitmap.Width(), e.width);
        EXPECT_EQ(fBitmap.Height(), e.height);
        EXPECT_EQ(fBitmap.HasAlphaChannel(), e.alpha);

        const QByteArray file(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
        // The file goes in through standard input. Image.open reads only the header, so load() is
        // called to make Pillow decode the pixels as well; for the first preset the script prints
        // "162 159 RGBA".
        const QByteArray pillow = test::RunPeer(
            "/usr/bin/python3",
            {"-c", "import sys, io\nfrom PIL import Image\n"
                   "im = Image.open(io.BytesIO(sys.stdin.buffer.read())); im.load()\n"
                   "t = ' ' + str(im.info.get('transparency')) if im.mode == 'P' else ''\n"
                   "print(im.size[0], im.size[1], im.mode + t)"},
            file);
        EXPECT_EQ(pillow.trimmed().toStdString(),
                  std::to_string(e.width) + " " + std::to_string(e.height) + " " + e.pillowMode);

        const std::string path = Path(QString("preset%1.png").arg(i));
        WriteFile(path, bytes);
        // pngcheck is given a path, hence the written file. With sh -c the first argument after
        // the script is $0; sed keeps only the chunk names and xargs joins them into one line.
        const QByteArray listing = test::RunPeer(
            "/bin/sh",
            {"-c", "pngcheck -v \"$0\" | sed -n 's/^  chunk \\([A-Za-z]*\\) .*/\\1/p' | xargs",
             QString::fromStdString(path)});
        EXPECT_EQ(listing.trimmed().toStdString(), e.chunks);
    }
    IEFinalize();
    EXPECT_FALSE(IEPresetImages);
    IEInitialize(); // for the fixture's own stop
}

} // namespace
