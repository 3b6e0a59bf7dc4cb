// EXIF, GPS, IPTC, XMP and ICC blocks: our blocks read by exiftool, exiftool's blocks (in small
// JPEGs made by ImageMagick, both byte orders) read by us, round trips, and the TIFF directory
// walk's edge cases.
#include "imaging/codecs/ieexif.h"
#include "imaging/codecs/tiffilt.h"
#include "imaging/codecs/zazodedio_params.h"
#include "imaging/core/hyieutils_streams.h"
#include "imaging/core/iebitmap.h"
#include "imaging/support/PeerProcess.h"
#include "imaging/support/TestProfiles.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/rtl/Stream.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace imaging;

namespace {

// An open failure is only recorded with EXPECT, because ASSERT macros cannot be used in a function
// that returns a value. The caller then gets an empty vector and runs on with it.
std::vector<uint8_t> ReadFile(const QString& Path) {
    QFile file(Path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << Path.toStdString();
    const QByteArray bytes = file.readAll();
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// ASSERT leaves only this helper, so the calling test still continues after a failed open. The
// QFile is closed and flushed when the helper returns, which must happen before exiftool reads the
// path.
void WriteFile(const QString& Path, const std::vector<uint8_t>& Bytes) {
    QFile file(Path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char*>(Bytes.data()), qint64(Bytes.size()));
}

// The APPn and COM segments of a JPEG file, in file order, until the start of scan.
TIEMarkerList JPEGMarkers(const std::vector<uint8_t>& File) {
    TIEMarkerList markers;
    // Skips the two-byte start-of-image marker, which has no length field.
    size_t pos = 2;
    // Four readable bytes are needed for each step: 0xFF, the type and the 16-bit length. The walk
    // ends at the first position where no marker starts.
    while (pos + 4 <= File.size() && File[pos] == 0xFF) {
        const uint8_t type = File[pos + 1];
        const uint16_t length = platform::GetBE16(File.data() + pos + 2);
        // Compressed data follows the start of scan and is not divided into segments with lengths,
        // so the walk cannot go further.
        if (type == 0xDA)
            break;
        // The stored length counts its own two bytes but not the marker. A length of 16 therefore
        // means 14 payload bytes at pos + 4 and the next marker at pos + 18.
        if ((type >= 0xE0 && type <= 0xEF) || type == 0xFE)
            markers.AddMarker(type, File.data() + pos + 4, length - 2);
        pos += 2 + length;
    }
    return markers;
}

// exiftool's tags of a file as JSON (numbers as numbers, -n).
QJsonObject ExifTool(const QString& Path) {
    // The -G1 option puts the group before each tag, which gives keys such as IFD0:Make. The
    // output is an array with one object per file, so element 0 belongs to Path.
    const QByteArray json = test::RunPeer("exiftool", {"-j", "-n", "-G1", Path});
    return QJsonDocument::fromJson(json).array().at(0).toObject();
}

// Both the round trip and the exiftool test start from these values. The negative exposure bias
// needs a signed fraction, and 0.004 and 2.8 have no exact binary form, so those are compared with
// a tolerance.
void FillEXIF(TIOParamsVals& Params) {
    Params.EXIFPresent = true;
    Params.EXIFMake = "Vantrel Cameras";
    Params.EXIFModel = "VC-1";
    Params.EXIFSoftware = "Vantrel";
    Params.EXIFDateTime = "2026:12:12 10:11:12";
    Params.EXIFImageDescription = "A test picture";
    Params.EXIFXResolution = 300;
    Params.EXIFYResolution = 300;
    Params.SetEXIFOrientation(6);
    Params.EXIFExposureTime = 0.004;
    Params.EXIFFNumber = 2.8;
    Params.EXIFExposureBiasValue = -0.7;
    // Two slots are filled, but the tests look at the first one only, because a reader may also
    // report the second.
    Params.EXIFISOSpeedRatings = {200, 0};
    Params.EXIFVersion = "0230";
    Params.EXIFFlashPixVersion = "0100";
    Params.EXIFFlash = 16;
    Params.EXIFColorSpace = 1;
    Params.EXIFImageWidth = 640;
    Params.EXIFImageHeight = 480;
    Params.EXIFWhiteBalance = 1;
    Params.EXIFRating = 4;
    Params.EXIFXPTitle = "Titel \xC3\xA9t\xC3\xA9"; // non-ASCII in UTF-16
    // The charset code is a fixed eight bytes. Without the explicit length the string would stop
    // at the first zero and lose its padding.
    Params.EXIFUserCommentCharset = std::string("ASCII\0\0\0", 8);
    Params.EXIFUserComment = "hello there";
    Params.EXIFDateTimeOriginal = "2026:12:11 09:00:00";
    // Held as dotted text here, while exiftool prints the same four numbers separated by spaces.
    Params.EXIFGPSVersionID = "2.2.0.0";
    Params.EXIFGPSLatitudeRef = "N";
    Params.EXIFGPSLatitudeDegree = 48;
    Params.EXIFGPSLatitudeMinute = 8;
    Params.EXIFGPSLatitudeSecond = 30.5;
    Params.EXIFGPSLongitudeRef = "E";
    Params.EXIFGPSLongitudeDegree = 11;
    Params.EXIFGPSLongitudeMinute = 34;
    Params.EXIFGPSLongitudeSecond = 12.25;
    Params.EXIFGPSAltitudeRef = "0";
    Params.EXIFGPSAltitude = 519.5;
    Params.EXIFGPSMapDatum = "WGS-84";
}

} // namespace

// EXIFPresent is not set and no field is filled; only the two resolutions are given. The test then
// walks the saved block by hand to check the smallest directory the writer makes.
TEST(EXIFBlock, WithoutThumbnailIsOneIFDAfterTheHeader) {
    TIOParamsVals params(nullptr);
    params.SetDpiX(72);
    params.SetDpiY(72);
    std::vector<uint8_t> block;
    IESaveEXIFToBuffer(params, block);
    // Six signature bytes and the eight-byte TIFF header make 14, which keeps the read at byte 10
    // inside the block.
    ASSERT_GE(block.size(), 14u);
    EXPECT_EQ(std::string(block.begin(), block.begin() + 10), std::string("Exif\0\0II*\0", 10));
    // Offsets inside the block count from the TIFF header at byte 6, not from the start of the
    // block. That is why 6 is added each time the IFD is addressed.
    const uint32_t ifd = platform::GetLE32(block.data() + 10);
    // TIFF requires a directory to begin on an even offset.
    EXPECT_EQ(ifd % 2, 0u);
    const uint16_t count = platform::GetLE16(block.data() + 6 + ifd);
    EXPECT_EQ(count, 3); // XResolution, YResolution, ResolutionUnit (no description)
    // The link to the next IFD follows the two-byte count and the 12-byte entries: with 3 entries
    // it lies 2 + 36 = 38 bytes into the directory. Zero ends the chain, so there is no thumbnail
    // directory.
    EXPECT_EQ(platform::GetLE32(block.data() + 6 + ifd + 2 + 12 * count), 0u);
    EXPECT_TRUE(IEIsEXIFBlock(block.data(), int32_t(block.size())));
    // Five bytes cannot hold the six-byte signature, so the check has to fail on the length.
    EXPECT_FALSE(IEIsEXIFBlock(block.data(), 5));
    TIOParamsVals other(nullptr);
    // Starting one byte late makes the data begin with "xif", which must be refused as a signature
    // mismatch.
    EXPECT_FALSE(IELoadEXIFFromBuffer(block.data() + 1, int32_t(block.size()) - 1, other));
}

TEST(EXIFBlock, RoundTripsTheEXIFAndGPSFields) {
    TIOParamsVals params(nullptr);
    FillEXIF(params);
    // The thumbnail makes the writer add a second directory, whose link is checked at the end of
    // the test.
    params.EXIFThumbnail = std::make_unique<TIEBitmap>(4, 3, ie24RGB);
    std::vector<uint8_t> block;
    IESaveEXIFToBuffer(params, block);
    TIOParamsVals read(nullptr);
    // Set to a value other than the 300 in the block, so that a load which overwrote the
    // resolution would show.
    read.SetDpiX(96);
    ASSERT_TRUE(IELoadEXIFFromBuffer(block.data(), int32_t(block.size()), read));
    EXPECT_TRUE(read.EXIFPresent);
    EXPECT_EQ(read.EXIFMake, "Vantrel Cameras");
    EXPECT_EQ(read.EXIFModel, "VC-1");
    EXPECT_EQ(read.EXIFImageDescription, "A test picture");
    EXPECT_EQ(read.EXIFOrientation(), 6);
    // One load fills both orientations, since the value also has to reach the TIFF field.
    EXPECT_EQ(read.TIFFOrientation(), 6);
    EXPECT_DOUBLE_EQ(read.EXIFXResolution, 300);
    EXPECT_EQ(read.DpiX(), 96); // copied as a plain value: the resolution stays
    // EXIF stores these as integer numerator and denominator, so the decoded double may differ in
    // its last digits.
    EXPECT_NEAR(read.EXIFExposureTime, 0.004, 1e-9);
    EXPECT_NEAR(read.EXIFFNumber, 2.8, 1e-9);
    EXPECT_NEAR(read.EXIFExposureBiasValue, -0.7, 1e-9);
    EXPECT_EQ(read.EXIFISOSpeedRatings[0], 200);
    EXPECT_EQ(read.EXIFVersion, "0230");
    EXPECT_EQ(read.EXIFFlash, 16);
    EXPECT_EQ(read.EXIFImageWidth, 640);
    EXPECT_EQ(read.EXIFWhiteBalance, 1);
    EXPECT_EQ(read.EXIFContrast, -1); // absent keeps -1
    EXPECT_EQ(read.EXIFRating, 4);
    EXPECT_EQ(read.EXIFXPTitle, "Titel \xC3\xA9t\xC3\xA9");
    EXPECT_EQ(read.EXIFUserCommentCharset, std::string("ASCII\0\0\0", 8));
    EXPECT_EQ(read.EXIFUserComment, "hello there");
    EXPECT_EQ(read.EXIFGPSVersionID, "2.2.0.0");
    EXPECT_EQ(read.EXIFGPSLatitudeRef, "N");
    EXPECT_DOUBLE_EQ(read.EXIFGPSLatitudeSecond, 30.5);
    EXPECT_DOUBLE_EQ(read.EXIFGPSLongitudeSecond, 12.25);
    EXPECT_EQ(read.EXIFGPSAltitudeRef, "0");
    EXPECT_DOUBLE_EQ(read.EXIFGPSAltitude, 519.5);
    EXPECT_EQ(read.EXIFGPSMapDatum, "WGS-84");
    // The thumbnail is the second IFD.
    const uint8_t* tiff = block.data() + 6;
    // The first IFD offset stands at byte 4 of the TIFF header. The next line steps over that
    // directory's entries to its link, which must not be zero; the thumbnail's own contents are
    // not looked at.
    const uint32_t first = platform::GetLE32(tiff + 4);
    EXPECT_NE(platform::GetLE32(tiff + first + 2 + 12 * platform::GetLE16(tiff + first)), 0u);
}

TEST(EXIFBlock, MakerNoteDirectorySurvivesASaveAndALoad) {
    TIOParamsVals params(nullptr);
    params.EXIFPresent = true;
    // Two entries: a SHORT inline and a 10-byte text after the entries.
    std::vector<uint8_t> dir(2 + 24 + 10, 0);
    // Layout of the 36 bytes: count at 0, first entry at 2, second entry at 14, text at 26. There
    // is no link to a next directory after the entries.
    platform::PutLE16(dir.data(), 2);
    // Tag 1, type 3 (SHORT), count 1. The value 777 needs two bytes, so it sits in the entry's own
    // four-byte value field at byte 10.
    platform::PutLE16(dir.data() + 2, 1);
    platform::PutLE16(dir.data() + 4, 3);
    platform::PutLE32(dir.data() + 6, 1);
    platform::PutLE16(dir.data() + 10, 777);
    // Tag 2, type 2 (ASCII), count 10. Ten bytes do not fit the value field, so it holds an offset
    // instead.
    platform::PutLE16(dir.data() + 14, 2);
    platform::PutLE16(dir.data() + 16, 2);
    platform::PutLE32(dir.data() + 18, 10);
    // The offset is 2 + 2 * 12 = 26, counted from the start of this directory. In the saved block
    // the note lies behind other data, so the text is found again only if offsets and position
    // still agree.
    platform::PutLE32(dir.data() + 22, 26);
    // Nine characters and the terminating zero make the ten bytes announced in the entry.
    std::memcpy(dir.data() + 26, "maker-123", 10);
    params.EXIFMakerNote.Data.WriteBuffer(dir.data(), int64_t(dir.size()));
    // Has to come after the write, since the entries are parsed from the bytes already in Data.
    params.EXIFMakerNote.ParseDirectory();
    std::vector<uint8_t> block;
    IESaveEXIFToBuffer(params, block);
    TIOParamsVals read(nullptr);
    ASSERT_TRUE(IELoadEXIFFromBuffer(block.data(), int32_t(block.size()), read));
    const TTIFFDirectory& note = read.EXIFMakerNote.Directory;
    ASSERT_EQ(note.Entries.size(), 2u);
    EXPECT_EQ(note.ReadInteger(1, 0), 777);
    // The expected text has nine characters, so the terminating zero must not come back as part of
    // the string.
    EXPECT_EQ(note.ReadString(2), "maker-123");
}

TEST(EXIFBlock, ExiftoolReadsWhatWeWrite) {
    TIOParamsVals params(nullptr);
    FillEXIF(params);
    std::vector<uint8_t> block;
    IESaveEXIFToBuffer(params, block);
    QTemporaryDir dir;
    const QString path = dir.filePath("ours.exif");
    // Drops the six signature bytes, because a standalone file for exiftool begins directly with
    // the TIFF header.
    WriteFile(path, std::vector<uint8_t>(block.begin() + 6, block.end()));
    const QJsonObject tags = ExifTool(path);
    EXPECT_EQ(tags["IFD0:Make"].toString(), "Vantrel Cameras");
    EXPECT_EQ(tags["IFD0:Orientation"].toInt(), 6);
    EXPECT_EQ(tags["IFD0:XPTitle"].toString(), QString::fromUtf8("Titel \xC3\xA9t\xC3\xA9"));
    EXPECT_NEAR(tags["ExifIFD:ExposureTime"].toDouble(), 0.004, 1e-6);
    EXPECT_NEAR(tags["ExifIFD:ExposureCompensation"].toDouble(), -0.7, 1e-6);
    // toString on a JSON number gives an empty string, so the value goes through a variant, which
    // handles a number and a text alike. The prefix test accepts both "200" and a list that also
    // shows the second slot.
    EXPECT_TRUE(tags["ExifIFD:ISO"].toVariant().toString().startsWith("200"));
    EXPECT_EQ(tags["ExifIFD:ExifVersion"].toVariant().toString(), "0230");
    EXPECT_EQ(tags["ExifIFD:UserComment"].toString(), "hello there");
    // With -n exiftool gives decimal degrees: 48 + 8/60 + 30.5/3600 is about 48.141806. The
    // hemisphere is checked apart from it, through the reference tag.
    EXPECT_NEAR(tags["GPS:GPSLatitude"].toDouble(), 48 + 8 / 60.0 + 30.5 / 3600, 1e-6);
    EXPECT_EQ(tags["GPS:GPSLatitudeRef"].toString(), "N");
    EXPECT_NEAR(tags["GPS:GPSAltitude"].toDouble(), 519.5, 1e-6);
    EXPECT_EQ(tags["GPS:GPSVersionID"].toString(), "2 2 0 0");
}

TEST(EXIFBlock, ReadsExiftoolsBlocksInBothByteOrders) {
    QTemporaryDir dir;
    const QString icc = dir.filePath("big.icc");
    // This profile is too large for one APP2 segment, so exiftool has to split it. The chunk
    // checks at the end of the loop depend on that.
    const std::vector<uint8_t> profile = test::CMYKTableProfileBytes();
    test::SaveProfile(profile, icc.toStdString());
    for (const QString order : {"Little-endian", "Big-endian"}) {
        const QString jpeg = dir.filePath("photo-" + order + ".jpg");
        // Each byte order gets a new JPEG, so no metadata from the first pass can satisfy the
        // second.
        test::RunPeer("convert-im6.q16", {"-size", "8x8", "xc:red", jpeg});
        // The # after Orientation writes the raw number instead of a description. Repeating
        // Keywords adds a second item rather than replacing the first, and the <= form takes the
        // profile from a file.
        test::RunPeer("exiftool", {"-q",
                                   "-overwrite_original",
                                   "-ExifByteOrder=" + order,
                                   "-IFD0:Make=Peer Camera",
                                   "-IFD0:Orientation#=8",
                                   "-IFD0:XResolution=240",
                                   "-IFD0:ResolutionUnit=cm",
                                   "-ExifIFD:FNumber=5.6",
                                   "-ExifIFD:ISO=400",
                                   "-ExifIFD:ExposureCompensation=-1.5",
                                   "-ExifIFD:DateTimeOriginal=2026:01:02 03:04:05",
                                   "-GPS:GPSLatitude=51.5",
                                   "-GPS:GPSLatitudeRef=S",
                                   "-GPS:GPSAltitude=12.5",
                                   "-IPTC:Keywords=alpha",
                                   "-IPTC:Keywords=beta",
                                   "-IPTC:By-line=Someone",
                                   "-XMP-dc:Title=Peer title",
                                   "-ICC_Profile<=" + icc,
                                   jpeg});
        TIEMarkerList markers = JPEGMarkers(ReadFile(jpeg));
        TIOParamsVals params(nullptr);
        bool exif = false, xmp = false;
        // EXIF and XMP both use APP1, so the type alone does not tell them apart. Each segment is
        // offered to the EXIF reader first and, if that refuses it, to the XMP reader; both
        // results go into the same params.
        for (int32_t i = 0; i < markers.Count(); ++i) {
            if (markers.MarkerType(i) != 0xE1)
                continue;
            if (IELoadEXIFFromBuffer(markers.MarkerData(i), markers.MarkerLength(i), params))
                exif = true;
            else if (IEReadXMPPacket(markers.MarkerData(i), markers.MarkerLength(i), params))
                xmp = true;
        }
        // Stops the test here, since the field checks below would only repeat the same failure.
        ASSERT_TRUE(exif) << order.toStdString();
        EXPECT_EQ(params.EXIFMake, "Peer Camera");
        EXPECT_EQ(params.EXIFOrientation(), 8);
        EXPECT_NEAR(params.EXIFXResolution, 240 * 2.54, 1e-9); // centimetres become inches
        EXPECT_NEAR(params.EXIFFNumber, 5.6, 1e-9);
        EXPECT_EQ(params.EXIFISOSpeedRatings[0], 400);
        EXPECT_NEAR(params.EXIFExposureBiasValue, -1.5, 1e-9);
        EXPECT_EQ(params.EXIFDateTimeOriginal, "2026:01:02 03:04:05");
        // Only the first character is compared, because a short text stored inside its entry can
        // come back with its terminating zero.
        EXPECT_EQ(params.EXIFGPSLatitudeRef.substr(0, 1), "S");
        // The peer was given 51.5 degrees, which it stores as 51 degrees and 30 minutes. The
        // southern hemisphere appears only in the reference letter, so the degrees stay positive.
        EXPECT_DOUBLE_EQ(params.EXIFGPSLatitudeDegree, 51);
        EXPECT_DOUBLE_EQ(params.EXIFGPSLatitudeMinute, 30);
        EXPECT_DOUBLE_EQ(params.EXIFGPSAltitude, 12.5);
        ASSERT_TRUE(xmp);
        EXPECT_NE(params.XMPPacket.find("Peer title"), std::string::npos);

        TIEIPTCInfoList iptc;
        const int32_t app13 = markers.IndexOf(0xED);
        ASSERT_GE(app13, 0);
        ASSERT_TRUE(iptc.LoadFromBuffer(markers.MarkerData(app13), markers.MarkerLength(app13)));
        std::vector<std::string> keywords;
        // Record 2, data set 25 is the keyword item. Repeated items must stay separate and in the
        // order they were written.
        for (int32_t i = 0; i < iptc.Count(); ++i)
            if (iptc.RecordNumber(i) == 2 && iptc.DataSet(i) == 25)
                keywords.emplace_back(iptc.ItemData(i).begin(), iptc.ItemData(i).end());
        EXPECT_EQ(keywords, (std::vector<std::string>{"alpha", "beta"}));

        // The split profile: chunks reversed, sorted back, joined.
        TIEMarkerList chunks;
        // Walks backwards so that the chunks go in with descending sequence numbers. Added in file
        // order they would already be sorted, and SortMarkers would have nothing to prove.
        for (int32_t i = markers.Count() - 1; i >= 0; --i)
            if (markers.MarkerType(i) == 0xE2)
                chunks.AddMarker(0xE2, markers.MarkerData(i), markers.MarkerLength(i));
        ASSERT_GE(chunks.Count(), 3);
        chunks.SortMarkers();
        std::vector<uint8_t> joined;
        // Every chunk starts with 14 bytes that are not profile data: the 12-byte ICC_PROFILE
        // signature with its zero, the sequence number and the chunk total. Leaving them in would
        // break the comparison with the original profile.
        for (int32_t i = 0; i < chunks.Count(); ++i)
            joined.insert(joined.end(), chunks.MarkerData(i) + 14,
                          chunks.MarkerData(i) + chunks.MarkerLength(i));
        EXPECT_EQ(joined, profile);
    }
}

TEST(EXIFBlock, CopyKeepsResolutionAndMovesOrientation) {
    TIOParamsVals source(nullptr), dest(nullptr);
    source.EXIFXResolution = 72.5;
    source.SetEXIFOrientation(3);
    source.EXIFPresent = true;
    // A resolution that differs from the source, to show that copying the EXIF value 72.5 leaves
    // the image's own setting alone.
    dest.SetDpiX(300);
    IECopyEXIF(source, dest);
    EXPECT_DOUBLE_EQ(dest.EXIFXResolution, 72.5);
    EXPECT_EQ(dest.DpiX(), 300);
    EXPECT_EQ(dest.TIFFOrientation(), 3);
    // The fields are copied but the presence flag is not, although it was set in the source.
    EXPECT_FALSE(dest.EXIFPresent);
}

TEST(XMPBlock, FindsReadsAndBuilds) {
    TIOParamsVals params(nullptr);
    params.XMPPacket = "<x:xmpmeta/>";
    std::vector<uint8_t> block;
    IEBuildXMPPacket(params, block);
    // The signature takes 28 characters and a zero, and the packet takes 12. The total of 41 shows
    // that nothing is written after the packet.
    EXPECT_EQ(block.size(), 29u + 12u);
    TIOParamsVals read(nullptr);
    ASSERT_TRUE(IEReadXMPPacket(block.data(), int32_t(block.size()), read));
    EXPECT_EQ(read.XMPPacket, "<x:xmpmeta/>");
    // Too short, another signature, or no zero within the block: not XMP.
    std::vector<uint8_t> noZero(block.begin(), block.begin() + 28);
    noZero.resize(40, 'x');
    for (const auto& bad : {std::vector<uint8_t>(block.begin(), block.begin() + 29), noZero,
                            std::vector<uint8_t>(40, 'h')}) {
        EXPECT_EQ(IEFindXMPPacket(bad.data(), int32_t(bad.size())), nullptr);
        EXPECT_FALSE(IEReadXMPPacket(bad.data(), int32_t(bad.size()), read));
    }
    // The refused blocks were read into the same object, and the packet from the earlier good read
    // must still be there.
    EXPECT_EQ(read.XMPPacket, "<x:xmpmeta/>");
}

TEST(TIFFDirectory, FindsHeadersAndRestoresThePosition) {
    // Bytes is built with explicit lengths, since the headers contain zeros. Offset is the
    // expected result, counted from the stream position at the call, with -1 for no header.
    struct TCase {
        std::string Bytes;
        int64_t Offset;
    };
    const std::vector<TCase> cases = {
        {std::string("II*\0\x08\0\0\0", 8) + std::string(8, '\0'), 0},
        {std::string("junkMM\0*\0\0\0\x08", 12) + std::string(8, '\0'), 4},
        {std::string("II*\0\xFF\0\0\0", 8), -1},    // first IFD past the stream
        {std::string("IIRO\x08\0\0\0\0\0", 10), 0}, // 0x4F52
        {std::string("no header here at all"), -1},
    };
    for (const TCase& c : cases) {
        // Two bytes in front make the search start at position 2. A result of 0 for a header found
        // right there shows that offsets are relative to the start of the search and not to the
        // stream.
        std::string data = "ab" + c.Bytes;
        TIEMemStream source(data.data(), int64_t(data.size()));
        TIEBufferedReadStream stream(source, false, 64);
        stream.SetPosition(2);
        EXPECT_EQ(IEFindTIFFHeader(stream), c.Offset) << c.Bytes;
        // The caller must be able to go on reading from where it was, whether or not a header was
        // found.
        EXPECT_EQ(stream.Position(), 2);
    }
}

TEST(TIFFDirectory, WalksPagesInBothByteOrdersAndStopsAtLoops) {
    QTemporaryDir dir;
    for (const QString endian : {"lsb", "msb"}) {
        const QString path = dir.filePath("three-" + endian + ".tif");
        // The width of 300 needs two bytes: it is 0x012C, and read in the wrong byte order it
        // would be 11265.
        test::RunPeer("convert-im6.q16", {"-size", "300x7", "xc:red", "xc:green", "xc:blue",
                                          "-define", "tiff:endian=" + endian, path});
        const std::vector<uint8_t> file = ReadFile(path);
        // The at() call throws on an empty vector, so a file that could not be read fails here
        // instead of being indexed.
        ASSERT_EQ(file.at(0), endian == "lsb" ? 'I' : 'M');
        // Indexes count from zero, so 2 is the last of the three pages and 3 is one past the end.
        for (int32_t index : {2, 3}) {
            TIEMemStream stream(file.data(), int64_t(file.size()));
            TIOParamsVals params(nullptr);
            params.SetImageIndex(index);
            bool aborting = false;
            TIEProgressRecord progress;
            // The record holds only a pointer, so the flag must outlive the call. It also lets the
            // test see whether the reader aborted.
            progress.Aborting = &aborting;
            TIEMask* mask = nullptr;
            int32_t pages = 0;
            IEReadTIFF(nullptr, stream, pages, &params, progress, true, mask, false, true, false);
            EXPECT_EQ(pages, 3);
            EXPECT_FALSE(aborting);
            // An index past the end is not an abort: the pages are still counted, but width and
            // image count keep their zeros.
            EXPECT_EQ(params.Width, index == 2 ? 300 : 0) << endian.toStdString();
            EXPECT_EQ(params.ImageCount(), index == 2 ? 3 : 0);
            if (index == 2) {
                EXPECT_EQ(params.TIFFByteOrder, endian == "lsb");
            }
        }
    }
    // An IFD that points to itself, and two that point to each other.
    for (uint32_t second : {8u, 26u}) {
        // An eight-byte header and two directories of 18 bytes each: a two-byte count, one 12-byte
        // entry and a four-byte link. They start at 8 and 26.
        std::vector<uint8_t> tiff(8 + 2 * 18, 0);
        std::memcpy(tiff.data(), "II*\0", 4);
        platform::PutLE32(tiff.data() + 4, 8);
        for (uint32_t at : {8u, 26u}) {
            // Each directory holds a single entry: tag 256, the image width, as one SHORT of value
            // 5.
            platform::PutLE16(tiff.data() + at, 1);
            platform::PutLE16(tiff.data() + at + 2, 256);
            platform::PutLE16(tiff.data() + at + 4, 3);
            platform::PutLE32(tiff.data() + at + 6, 1);
            platform::PutLE16(tiff.data() + at + 10, 5);
        }
        // The link lies 14 bytes into a directory, after the count and its one entry.
        platform::PutLE32(tiff.data() + 8 + 14, second);
        platform::PutLE32(tiff.data() + 26 + 14, 8);
        TIEMemStream stream(tiff.data(), int64_t(tiff.size()));
        bool aborting = false;
        TIEProgressRecord progress;
        progress.Aborting = &aborting;
        TIEMask* mask = nullptr;
        int32_t pages = 0;
        IEReadTIFF(nullptr, stream, pages, nullptr, progress, true, mask, false, true, false);
        // Each directory may count once. A walk that did not remember where it had been would
        // never end.
        EXPECT_EQ(pages, second == 8 ? 1 : 2);
    }
}

TEST(TIFFDirectory, ReadsValuesInlineAndOutOfLineInBothOrders) {
    for (bool intel : {true, false}) {
        auto put16 = [&](uint8_t* p, uint16_t v) {
            intel ? platform::PutLE16(p, v) : platform::PutBE16(p, v);
        };
        auto put32 = [&](uint8_t* p, uint32_t v) {
            intel ? platform::PutLE32(p, v) : platform::PutBE32(p, v);
        };
        // Entries: SHORT pair, SHORT x3 out of line, 3-char ASCII inline, RATIONAL,
        // huge-count LONG array.
        std::vector<uint8_t> data(2 + 5 * 12 + 4 + 6 + 8, 0);
        // The 80 bytes hold the count at 0, five entries from 2, a zero link at 62, the three
        // SHORTs at 66 and the fraction at 72.
        put16(data.data(), 5);
        // Writes tag, type and count, and returns the address of the entry's four-byte value
        // field. The caller puts either the value itself or an offset there.
        auto entry = [&](int i, uint16_t tag, uint16_t type, uint32_t count) {
            uint8_t* p = data.data() + 2 + 12 * i;
            put16(p, tag);
            put16(p + 2, type);
            put32(p + 4, count);
            return p + 8;
        };
        // Two SHORTs fill the value field exactly. They stand in index order from the left in both
        // byte orders, so each must be read as its own 16-bit number and not cut from one 32-bit
        // value.
        uint8_t* v = entry(0, 297, tiffSHORT, 2);
        put16(v, 4);
        put16(v + 2, 9);
        // Three SHORTs need six bytes, more than the field holds, so it contains the offset 66.
        put32(entry(1, 320, tiffSHORT, 3), 66);
        put16(data.data() + 66, 100);
        put16(data.data() + 68, 200);
        put16(data.data() + 70, 300);
        std::memcpy(entry(2, 1, tiffASCII, 2), "N\0", 2);
        put32(entry(3, 282, tiffRATIONAL, 1), 72);
        put32(data.data() + 72, 3);
        put32(data.data() + 76, 0); // denominator 0 counts as 1
        // The byte size is 0x40000000 * 4 = 2^32, which wraps to 0 in 32-bit arithmetic and would
        // then pass a simple size check.
        put32(entry(4, 273, tiffLONG, 0x40000000), 8);
        platform::TMemoryStream stream;
        stream.WriteBuffer(data.data(), int64_t(data.size()));
        TTIFFDirectory directory;
        directory.Intel = intel;
        directory.Stream = &stream;
        // Byte order and stream are set first, because the entries are decoded in that order and
        // offsets such as 66 are looked up in the stream. The pointer starts after the two-byte
        // count.
        directory.ParseEntries(data.data() + 2, 5);
        EXPECT_EQ(directory.ReadArrayElement(297, 0, -1), 4);
        EXPECT_EQ(directory.ReadArrayElement(297, 1, -1), 9);
        // Only indexes 0 and 1 exist, so index 2 returns the default given as the last argument.
        EXPECT_EQ(directory.ReadArrayElement(297, 2, -1), -1);
        EXPECT_EQ(directory.ReadInteger(297, -1), 4);
        EXPECT_EQ(directory.ReadArray(320), (std::vector<int32_t>{100, 200, 300}));
        EXPECT_EQ(directory.ReadArrayElement(320, 2, 0), 300);
        // Text held inside the entry comes back at its full count, with the terminating zero
        // included.
        EXPECT_EQ(directory.ReadString(1), std::string("N\0", 2));
        EXPECT_DOUBLE_EQ(directory.ReadRational(282), 3);
        EXPECT_TRUE(directory.ReadArray(273).empty()); // 4 GB of values: refused, not allocated
        // An absent tag reads as 0 rather than failing.
        EXPECT_EQ(directory.ReadRational(999), 0);
    }
}
