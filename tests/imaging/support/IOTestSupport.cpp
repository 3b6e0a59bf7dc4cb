/*
 * Shared ground for the file format tests: it brings the library up and down around each test,
 * moves bytes between files, vectors and streams, and gets reference pixels from ImageMagick and
 * Pillow through RunPeer. The RGB functions give the same packed layout, so their results compare
 * directly.
 */
#include "IOTestSupport.h"

#include "imaging/core/ielibrary.h"

#include <QFile>

namespace test {

void ImagingIOTest::SetUp() {
    // A fatal failure here returns before IEInitialize, and the test body is then skipped.
    ASSERT_TRUE(fDir.isValid());
    imaging::IEInitialize();
}

void ImagingIOTest::TearDown() {
    imaging::IEFinalize();
}

std::string ImagingIOTest::Path(const QString& name) const {
    return fDir.filePath(name).toStdString();
}

std::vector<uint8_t> FileBytes(const std::string& Path) {
    QFile file(QString::fromStdString(Path));
    // Not fatal: an unopened file gives an empty vector.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << Path;
    const QByteArray data = file.readAll();
    return std::vector<uint8_t>(data.begin(), data.end());
}

void WriteFile(const std::string& Path, const std::vector<uint8_t>& Bytes) {
    QFile file(QString::fromStdString(Path));
    // The fatal assertion leaves only this function, so the caller goes on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << Path;
    file.write(reinterpret_cast<const char*>(Bytes.data()), qint64(Bytes.size()));
}

ByteStream::ByteStream(const std::vector<uint8_t>& Bytes) {
    if (!Bytes.empty())
        WriteBuffer(Bytes.data(), int64_t(Bytes.size()));
    // Writing leaves the position at the end; readers need to start at the first byte.
    SetPosition(0);
}

void MakeWithImageMagick(const QStringList& Arguments, const QString& Format,
                         const std::string& Path) {
    // The format prefix decides the encoding whatever the file's extension.
    RunPeer("convert-im6.q16", QStringList(Arguments)
                                   << Format + ":" + QString::fromStdString(Path));
}

QByteArray ImageMagickRGB(const std::string& Path) {
    return RunPeer("convert-im6.q16", {QString::fromStdString(Path), "-depth", "8", "rgb:-"});
}

QByteArray RunPeerAlpha(const std::string& Path) {
    return RunPeer("convert-im6.q16",
                   {QString::fromStdString(Path), "-alpha", "extract", "-depth", "8", "gray:-"});
}

QByteArray PillowRGB(const std::string& Path) {
    // The path travels as sys.argv[1], so its characters need no quoting inside the script.
    return RunPeer("/usr/bin/python3",
                   {"-c",
                    "import sys; from PIL import Image; "
                    "sys.stdout.buffer.write(Image.open(sys.argv[1]).convert('RGB').tobytes())",
                    QString::fromStdString(Path)});
}

QByteArray BitmapRGB(imaging::TIEBitmap& Bitmap) {
    QByteArray out;
    out.reserve(Bitmap.Width() * Bitmap.Height() * 3);
    for (int32_t y = 0; y < Bitmap.Height(); ++y)
        for (int32_t x = 0; x < Bitmap.Width(); ++x) {
            const imaging::TIERGBPixel p = Bitmap.ReadPixelAsRGB(x, y);
            out.append(char(p.r)).append(char(p.g)).append(char(p.b));
        }
    return out;
}

} // namespace test
