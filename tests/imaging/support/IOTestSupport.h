#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/support/PeerProcess.h"

#include "imaging/core/iebitmap.h"
#include "platform/rtl/Stream.h"

namespace test {

// Brings the image library up for each test and down again, with a temporary folder for files.
class ImagingIOTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A path in the test's temporary folder.
    std::string Path(const QString& name) const;

    QTemporaryDir fDir;
};

// The bytes of the file at Path (a failed expectation when it cannot be read).
std::vector<uint8_t> FileBytes(const std::string& Path);
// Makes the file at Path hold Bytes.
void WriteFile(const std::string& Path, const std::vector<uint8_t>& Bytes);

// A memory stream holding Bytes, at position 0.
class ByteStream : public platform::TMemoryStream {
public:
    explicit ByteStream(const std::vector<uint8_t>& Bytes);
};

// Writes a file with ImageMagick: Arguments are given to convert-im6.q16 as they stand, then
// the output is Format:Path (as "BMP3:/tmp/x.bmp").
void MakeWithImageMagick(const QStringList& Arguments, const QString& Format,
                         const std::string& Path);
// The pixels of a file as ImageMagick reads them: red, green, blue bytes, rows top first.
QByteArray ImageMagickRGB(const std::string& Path);
// The alpha bytes of a file as ImageMagick reads them, rows top first.
QByteArray RunPeerAlpha(const std::string& Path);
// The same through Pillow.
QByteArray PillowRGB(const std::string& Path);
// The pixels of a bitmap as red, green, blue bytes, rows top first.
QByteArray BitmapRGB(imaging::TIEBitmap& Bitmap);

} // namespace test
