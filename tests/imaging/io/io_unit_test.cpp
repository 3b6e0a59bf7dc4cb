/*
 * Checks the imaging library's process-wide state and its reduction of two-colour images to one
 * bit per pixel. The start-up tests run between IEInitialize and IEFinalize, and look at the
 * format list, the plug-in list, the curl binding and the global settings on either side of those
 * calls. These are globals shared by the tests, so a value left changed by one can reach the next.
 * The log and bitmap tests call neither function.
 */
#include "imaging/support/IOTestSupport.h"

#include "imaging/codecs/zazodedio_cmyk.h"
#include "imaging/core/iebitmap_filebuffer.h"
#include "imaging/core/ielibrary.h"
#include "imaging/core/neurquant.h"
#include "imaging/core/zazodedproc_routines_bilevel.h"
#include "imaging/io/ieacquisition.h"
#include "imaging/io/iefileformats.h"
#include "imaging/io/zazodedio_globals.h"

#include <QFile>

using namespace imaging;

TEST(IOUnit, StartUpSetsTheSettingsAndShutDownReleasesThem) {
    // These values differ from the ones expected below, so the checks prove that start-up
    // overwrites settings made before it.
    IEQuantizerMethod = 1;
    IEMetafileMaxSize = 5;
    IETempDirectory = "/somewhere";
    IEInitialize();
    EXPECT_NE(IEFileFormatInfoByType(iefJPEG), nullptr);
    EXPECT_EQ(IEQuantizerMethod, -1);
    EXPECT_EQ(IENeuralQuantizerQuality, -1);
    EXPECT_TRUE(IEUseCMYKProfile);
    EXPECT_EQ(IEMetafileMaxSize, 8000);
    EXPECT_EQ(IETempDirectory, "");
    EXPECT_EQ(IEICCConvertProc, &IEConvertColorRow);
    // Debian's libcurl is installed with the build's packages.
    EXPECT_TRUE(IECurl.Library.Loaded());
    EXPECT_NE(IECurl.curl_global_init, nullptr);
    IEDebugLogFileName = "x.log";
    IETWainLogFileName = "t.log";
    IEFinalize();
    EXPECT_TRUE(IEFileFormats().empty());
    EXPECT_FALSE(IECurl.Library.Loaded());
    EXPECT_EQ(IECurl.curl_global_cleanup, nullptr);
    EXPECT_EQ(IEDebugLogFileName, "");
    EXPECT_EQ(IETWainLogFileName, "");
}

// This build loads no plug-in; one handed to the list is unloaded with its format row, and
// the shut-down unloads those left.
TEST(IOUnit, PluginsGoWithTheirFormatRows) {
    IEInitialize();
    EXPECT_TRUE(IEIOPlugins.empty());
    auto row = std::make_unique<TIEFileFormatInfo>();
    // The number 100 is all that ties this row to the plug-in below; the JPEG row has another type
    // and must survive.
    row->FileType = 100;
    row->Extensions = "PLG";
    IERegisterFileFormat(std::move(row));
    TIEIOPlugin plugin;
    plugin.FileType = 100;
    ASSERT_TRUE(plugin.Library.Load("libz.so.1"));
    IEIOPlugins.push_back(std::move(plugin));
    IEFreeIOPlugins();
    EXPECT_TRUE(IEIOPlugins.empty());
    EXPECT_EQ(IEFileFormatInfoByType(100), nullptr);
    EXPECT_NE(IEFileFormatInfoByType(iefJPEG), nullptr);
    // The list is empty by now, so this entry, which has no library loaded, gives the shut-down
    // something to clear.
    IEIOPlugins.emplace_back();
    IEFinalize();
    EXPECT_TRUE(IEIOPlugins.empty());
}

TEST(IOUnit, AFailedBindLeavesEverythingUnbound) {
    IECurlLibraryName = "libvantrel-no-such-library.so.4";
    IEInitialize();
    EXPECT_FALSE(IECurl.Library.Loaded());
    EXPECT_EQ(IECurl.curl_global_init, nullptr);
    EXPECT_NE(IEFileFormatInfoByType(iefBMP), nullptr);
    IEFinalize();
    // Start-up reads this global and does not reset it, so a later start-up would otherwise look
    // for the missing library.
    IECurlLibraryName = "libcurl.so.4";
}

TEST(IOUnit, DebugLogAppendsOneLinePerCall) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("debug.log").toStdString();
    IEDebugLog("silent");
    EXPECT_FALSE(QFile::exists(QString::fromStdString(path)));
    IEDebugLogFileName = path;
    IEDebugLog("first");
    IEDebugLog("second");
    IEDebugLogFileName.clear();
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    // Each call ends its line with a newline, so splitting two lines gives three parts, the last
    // one empty.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].endsWith(" : first"));
    EXPECT_TRUE(lines[1].endsWith(" : second"));
}

TEST(TwoColourImages, BilevelImagesPutTheDarkerColourOnZeroBits) {
    TIEBitmap image(5, 2, ie24RGB);
    const TIERGBPixel red{0, 0, 255}, white{255, 255, 255};
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 5; ++x)
            image.WritePixel24(x, y, (x + y) % 2 ? red : white);
    TIERGBPixel color0{}, color1{};
    auto bilevel = IEMakeBilevelFromTwoColors(image, color0, color1);
    ASSERT_NE(bilevel, nullptr);
    EXPECT_EQ(bilevel->PixelFormat(), ie1g);
    // The first pixel, (0, 0), is white, yet red comes out as color0: brightness decides, not the
    // order of appearance.
    EXPECT_EQ(color0, red);
    EXPECT_EQ(color1, white);
    // Row 0 is white, red, white, red, white, or 10101 from the top bit down; the shift drops the
    // three bits beyond the width of 5.
    EXPECT_EQ(bilevel->GetScanline(0)[0] >> 3, 0b10101); // (1, 0) is red: bit 0
    // This pixel was red; other red ones remain, so the image now has three colours.
    image.WritePixel24(4, 1, TIERGBPixel{1, 2, 3});
    EXPECT_EQ(IEMakeBilevelFromTwoColors(image, color0, color1), nullptr);
    // A single colour is refused too.
    image.Fill(0);
    EXPECT_EQ(IEMakeBilevelFromTwoColors(image, color0, color1), nullptr);
}
