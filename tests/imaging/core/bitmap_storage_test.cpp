// The image container's storage: the choice between one memory block, fragments, a temporary
// file and a platform bitmap, their fall-backs, row addressing and moves between storages.
#include "imaging/core/iebitmap.h"
#include "imaging/core/iebitmap_filebuffer.h"

#include "imaging/support/FileStorage.h"
#include "platform/gui/Bitmap.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/FileUtils.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QThreadPool>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <latch>
#include <mutex>
#include <optional>
#include <sys/mount.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace imaging {
namespace {

// Refuses every allocation of at least MinBytes while it lives.
class TRefuseAllocations {
public:
    explicit TRefuseAllocations(int64_t minBytes) {
        IEBitmapAllocationRefused = [minBytes](int64_t bytes) { return bytes >= minBytes; };
    }
    ~TRefuseAllocations() { IEBitmapAllocationRefused = nullptr; }
};

// Writes a pattern that tells rows and columns apart.
void Paint(TIEBitmap& bitmap) {
    for (int32_t y = 0; y < bitmap.Height(); ++y) {
        uint8_t* row = bitmap.GetScanline(y);
        for (int32_t x = 0; x < bitmap.RowLen(); ++x)
            row[x] = uint8_t(y * 31 + x * 7 + 1);
    }
}

bool HasPaint(TIEBitmap& bitmap, int32_t bytes) {
    for (int32_t y = 0; y < bitmap.Height(); ++y) {
        const uint8_t* row = bitmap.GetScanline(y);
        for (int32_t x = 0; x < bytes; ++x)
            if (row[x] != uint8_t(y * 31 + x * 7 + 1))
                return false;
    }
    return true;
}

TEST(BitmapStorage, ThresholdChoosesMemoryOrFile) {
    // 10 x 10 ie8g: rows of 12 bytes, 120 bytes in all.
    const struct {
        TIELocation requested;
        int64_t threshold;
        TIELocation expected;
    } cases[] = {
        {ieMemory, 120, ieMemory}, {ieFile, 120, ieFile},   // equal keeps the request
        {ieMemory, 119, ieFile},   {ieFile, 121, ieMemory}, // one byte either way
        {ieFile, 0, ieFile},       {ieMemory, 0, ieFile},
    };
    for (const auto& c : cases) {
        TIEBitmap bitmap;
        bitmap.FileThreshold = c.threshold;
        bitmap.ChangeLocation(c.requested);
        ASSERT_TRUE(bitmap.Allocate(10, 10, ie8g));
        EXPECT_EQ(bitmap.Location(), c.expected) << c.requested << " " << c.threshold;
        Paint(bitmap);
        EXPECT_TRUE(HasPaint(bitmap, 12));
    }
    TIEBitmap fresh;
    EXPECT_EQ(fresh.Location(), ieFile);
    ASSERT_TRUE(fresh.Allocate(4, 4, ie24RGB));
    EXPECT_EQ(fresh.Location(), ieMemory);
}

TEST(BitmapStorage, DefaultThresholdFollowsPhysicalMemory) {
    const int64_t total = IEGetPhysicalMemory(false);
    ASSERT_GT(total, 0);
    EXPECT_GE(total, IEGetPhysicalMemory(true));
    EXPECT_EQ(TIEBitmap().FileThreshold, int64_t(double(total) / 1.3));
    IEStorageThreshold = 5000;
    EXPECT_EQ(TIEBitmap().FileThreshold, 5000);
    IEStorageThreshold = -1;
}

TEST(BitmapStorage, AllocateRefusesEmptySizesAndKeepsUnchangedImages) {
    TIEBitmap bitmap;
    EXPECT_FALSE(bitmap.Allocate(0, 5, ie8g));
    EXPECT_FALSE(bitmap.Allocate(5, 5, ieNoPixelFormat));
    EXPECT_FALSE(bitmap.Allocate(-3, 5, ie8g));
    EXPECT_TRUE(bitmap.IsEmpty());
    EXPECT_EQ(bitmap.Width(), 0);

    ASSERT_TRUE(bitmap.Allocate(8, 8, ie24RGB));
    Paint(bitmap);
    uint8_t* row = bitmap.GetScanline(0);
    EXPECT_TRUE(bitmap.Allocate(8, 8, ie24RGB)); // free: same block, same pixels
    EXPECT_EQ(bitmap.GetScanline(0), row);
    EXPECT_TRUE(HasPaint(bitmap, 24));
    bitmap.ReallocateNext = true;
    ASSERT_TRUE(bitmap.Allocate(8, 8, ie24RGB));
    EXPECT_FALSE(bitmap.ReallocateNext);
}

// The resizes of a freed image store a size without storage; Allocate at that size and format
// finds storage instead of keeping nothing.
TEST(BitmapStorage, AllocateAfterAResizeOfAFreedImageFindsStorage) {
    const struct {
        const char* resize;
        std::function<void(TIEBitmap&)> apply;
        int32_t width, height;
    } cases[] = {
        {"ChangeWidth, ChangeHeight",
         [](TIEBitmap& b) {
             b.ChangeWidth(12);
             b.ChangeHeight(5);
         },
         12, 5},
        {"ResizeCanvas", [](TIEBitmap& b) { b.ResizeCanvas(12, 5, 0, 255, 1, 1); }, 12, 5},
    };
    for (const auto& c : cases) {
        TIEBitmap bitmap(8, 8, ie24RGB);
        bitmap.FreeImage(true);
        c.apply(bitmap);
        ASSERT_EQ(bitmap.Width(), c.width) << c.resize;
        ASSERT_TRUE(bitmap.Allocate(c.width, c.height, ie24RGB)) << c.resize;
        ASSERT_NE(bitmap.GetScanline(0), nullptr) << c.resize;
        ASSERT_NE(bitmap.GetScanline(c.height - 1), nullptr) << c.resize;
        Paint(bitmap);
        EXPECT_TRUE(HasPaint(bitmap, c.width * 3)) << c.resize;
    }
}

TEST(BitmapStorage, OneBlockIsBottomUpAndAligned) {
    TIEBitmap bitmap;
    ASSERT_TRUE(bitmap.Allocate(5, 3, ie24RGB));
    EXPECT_EQ(bitmap.RowLen(), 16);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(bitmap.GetScanline(2)) % 64, 0u);
    EXPECT_EQ(bitmap.GetScanline(0) - bitmap.GetScanline(1), 16);
}

TEST(BitmapStorage, FailedBlockFallsBackToFragmentsThenFile) {
    // 1000 x 6000 ie24RGB: 18 MB, rows of 3000 bytes.
    const int64_t size = int64_t(3000) * 6000;
    {
        TRefuseAllocations refuse(size); // the one block goes, fragments of a quarter stay
        TIEBitmap bitmap;
        ASSERT_TRUE(bitmap.Allocate(1000, 6000, ie24RGB));
        EXPECT_EQ(bitmap.Location(), ieMemory);
        EXPECT_EQ(bitmap.FragmentCount(), 4);
        EXPECT_EQ(bitmap.RowsPerFragment(), 1500);
        EXPECT_EQ(bitmap.GetScanline(1) - bitmap.GetScanline(0), 3000); // top-down
        Paint(bitmap);
        EXPECT_TRUE(HasPaint(bitmap, 3000));
    }
    {
        // Quarters refused too; eighths would be under 10 MB: no fragments, a file.
        TRefuseAllocations refuse(size / 4);
        TIEBitmap bitmap;
        ASSERT_TRUE(bitmap.Allocate(1000, 6000, ie24RGB));
        EXPECT_EQ(bitmap.Location(), ieFile);
        EXPECT_EQ(bitmap.FragmentCount(), 0);
        Paint(bitmap);
        EXPECT_TRUE(HasPaint(bitmap, 3000));
    }
    {
        // A 6-row image gives up as soon as the doubled count reaches its height; with the
        // temporary folder missing too the allocation fails and leaves 0 x 0.
        TRefuseAllocations refuse(1);
        IETempDirectory = "/nonexistent/folder";
        TIEBitmap bitmap;
        EXPECT_FALSE(bitmap.Allocate(10, 6, ie8g));
        EXPECT_TRUE(bitmap.IsEmpty());
        EXPECT_EQ(bitmap.FragmentCount(), 0);
        IETempDirectory.clear();
    }
}

// A row is the image's own bytes in every storage: what is written is there at once, a row stays
// valid beside the rows taken after it, and a row mapped twice is one row.
TEST(BitmapStorage, RowsAreTheImagesOwnBytesInEveryStorage) {
    for (const TIELocation location : test::kStorages) {
        SCOPED_TRACE(test::StorageName(location));
        const test::LibraryStorage storage(location);
        TIEBitmap bitmap;
        ASSERT_TRUE(bitmap.Allocate(40, 30, ie24RGB));
        ASSERT_EQ(bitmap.Location(), location);
        uint8_t* three = bitmap.GetScanline(3);
        std::memset(three, 0x11, 120);
        std::memset(bitmap.GetScanline(4), 0x22, 120);
        EXPECT_EQ(three[119], 0x11);
        EXPECT_EQ(bitmap.GetScanline(3), three);
        three[0] = 0x33;
        EXPECT_EQ(bitmap.ReadPixel24(0, 3).b, 0x33);

        uint8_t* a = bitmap.MapScanline(10);
        uint8_t* b = bitmap.MapScanline(10);
        EXPECT_EQ(a, b);
        a[0] = 7;
        bitmap.UnmapScanline(10);
        EXPECT_EQ(bitmap.GetScanline(10)[0], 7);
        b[0] = 8;
        bitmap.UnmapAllRows();
        EXPECT_EQ(bitmap.GetScanline(10)[0], 8);
    }
}

// The file keeps its name in its folder while it is open, and goes with Close.
TEST(BitmapStorage, TemporaryFileIsNamedInItsFolderUntilClosed) {
    const std::string folder = ::testing::TempDir() + "ie-temp-" + std::to_string(::getpid());
    std::filesystem::create_directories(folder);
    IETempDirectory = folder; // no trailing separator: one is added
    TIEFileBuffer buffer;
    EXPECT_FALSE(buffer.IsAllocated());
    buffer.Close(); // nothing to close
    ASSERT_TRUE(buffer.AllocateFile("IMG", 4096));
    EXPECT_EQ(buffer.FileName().rfind(folder + "/IMG-", 0), 0u) << buffer.FileName();
    EXPECT_EQ(buffer.FileName().size(), folder.size() + 17);
    EXPECT_EQ(test::FolderEntries(folder),
              std::set<std::string>{buffer.FileName().substr(folder.size() + 1)});
    // A block is the range's bytes in the mapping; a range not wholly in the file has none.
    EXPECT_EQ(buffer.Map(100, 10), buffer.Data() + 100);
    EXPECT_EQ(buffer.Map(4086, 10), buffer.Data() + 4086);
    EXPECT_EQ(buffer.Map(4087, 10), nullptr);
    EXPECT_EQ(buffer.Map(-1, 10), nullptr);
    buffer.Close();
    EXPECT_TRUE(std::filesystem::is_empty(folder));
    // More than the free space of the folder's file system: refused, nothing kept.
    EXPECT_FALSE(buffer.AllocateFile("IMG", int64_t(1) << 60));
    EXPECT_FALSE(buffer.IsAllocated());
    EXPECT_TRUE(std::filesystem::is_empty(folder));
    IETempDirectory.clear();
    std::filesystem::remove_all(folder);
}

// Blocks written through the file show in the mapping at once; a range past the end is left.
TEST(BitmapStorage, BlocksWrittenThroughTheFileShowInItsMapping) {
    TIEFileBuffer buffer;
    ASSERT_TRUE(buffer.AllocateFile("IMG", 4096));
    const std::vector<uint8_t> a(8, 0xA1), b(8, 0xB2);
    EXPECT_TRUE(buffer.WriteBlocks(100, {a.data(), b.data()}, 8));
    EXPECT_EQ(buffer.Data()[99], 0);
    EXPECT_EQ(buffer.Data()[100], 0xA1);
    EXPECT_EQ(buffer.Data()[107], 0xA1);
    EXPECT_EQ(buffer.Data()[108], 0xB2);
    EXPECT_EQ(buffer.Data()[115], 0xB2);
    EXPECT_EQ(buffer.Data()[116], 0);
    EXPECT_FALSE(buffer.WriteBlocks(4090, {a.data()}, 8));
    EXPECT_EQ(buffer.Data()[4095], 0);
}

// Where the file's name has been taken by another file, or by a link to one, bulk writes put
// nothing into that file and refuse, and Close leaves it.
TEST(FileBuffer, ANameTakenByAnotherFileIsLeftAlone) {
    for (const bool link : {false, true}) {
        SCOPED_TRACE(link ? "a link" : "another file");
        test::TempFolder folder;
        IETempDirectory = folder.Path();
        TIEFileBuffer buffer, source;
        ASSERT_TRUE(buffer.AllocateFile("IMG", 4096));
        ASSERT_TRUE(source.AllocateFile("SRC", 4096));
        const std::string other = folder.File("other.txt");
        std::ofstream{other} << "kept";
        if (link)
            std::filesystem::create_symlink(other, folder.File("link"));
        std::filesystem::rename(link ? folder.File("link") : other, buffer.FileName());
        const std::string taken = link ? other : buffer.FileName();
        const std::vector<uint8_t> bytes(16, 0xB2);
        EXPECT_FALSE(buffer.WriteBlocks(0, {bytes.data()}, 16));
        EXPECT_FALSE(source.CopyTo(buffer, 0, 4096));
        const std::string name = buffer.FileName();
        buffer.Close();
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(name)));
        std::ifstream in(taken);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "kept");
        IETempDirectory.clear();
    }
}

// A block shows what was written into its range since it was taken, whoever wrote.
TEST(FileBuffer, ABlockSeesWhatWasWrittenSince) {
    TIEFileBuffer source;
    ASSERT_TRUE(source.AllocateFile("IMG", 4096));
    source.Map(0, 4096)[100] = 0xC3;
    const std::vector<uint8_t> bytes(16, 0xB2);
    const std::vector<std::pair<const char*, std::function<void(TIEFileBuffer&)>>> writers = {
        {"another thread",
         [](TIEFileBuffer& buffer) { std::thread([&] { buffer.Map(100, 16)[0] = 0xA1; }).join(); }},
        {"blocks written through the file",
         [&](TIEFileBuffer& buffer) { buffer.WriteBlocks(100, {bytes.data()}, 16); }},
        {"a copy from another file",
         [&](TIEFileBuffer& buffer) { source.CopyTo(buffer, 0, 4096); }},
    };
    for (const auto& [name, write] : writers) {
        SCOPED_TRACE(name);
        TIEFileBuffer buffer;
        ASSERT_TRUE(buffer.AllocateFile("IMG", 4096));
        const uint8_t* block = buffer.Map(100, 16);
        write(buffer);
        EXPECT_NE(block[0], 0);
        EXPECT_EQ(block[0], buffer.Data()[100]);
    }
}

TEST(BitmapStorage, PlatformBitmapStorage) {
    const struct {
        TIEPixelFormat format;
        bool allowed;
        TIEPixelFormat kept;
        platform::TPixelFormat layout;
    } cases[] = {
        {ie1g, true, ie1g, platform::pf1bit},        {ie8p, true, ie8p, platform::pf8bit},
        {ie8g, true, ie8g, platform::pf8bit},        {ie16g, true, ie8g, platform::pf8bit},
        {ie24RGB, true, ie24RGB, platform::pf24bit}, {ie32RGB, true, ie32RGB, platform::pf32bit},
        {ie32f, false, ie32f, platform::pf1bit},     {ieCMYK, false, ieCMYK, platform::pf1bit},
        {ieRGB48, false, ieRGB48, platform::pf1bit}, {ieCIELab, false, ieCIELab, platform::pf1bit},
    };
    for (const auto& c : cases) {
        TIEBitmap bitmap;
        bitmap.ChangeLocation(ieTBitmap);
        ASSERT_EQ(bitmap.Allocate(7, 5, c.format), c.allowed) << int(c.format);
        if (!c.allowed) {
            EXPECT_TRUE(bitmap.IsEmpty());
            continue;
        }
        EXPECT_EQ(bitmap.PixelFormat(), c.kept);
        platform::TBitmap* vcl = bitmap.GetVclBitmap();
        ASSERT_NE(vcl, nullptr);
        EXPECT_EQ(vcl->PixelFormat(), c.layout);
        EXPECT_EQ(bitmap.GetScanline(2), vcl->ScanLine(2));
        // Getters follow the platform bitmap when it changes behind the container's back.
        vcl->SetSize(9, 4);
        EXPECT_EQ(bitmap.Width(), 9);
        EXPECT_EQ(bitmap.Height(), 4);
    }
}

// Rows longer than a platform bitmap can address (more than 2^31 bits): Allocate answers False
// and leaves 0 x 0, whether it makes its platform bitmap or wraps a caller's.
TEST(BitmapStorage, PlatformRowsTooLongAreRefused) {
    const struct {
        int32_t width;
        TIEPixelFormat format;
        bool wrapped;
    } cases[] = {
        {70000000, ie32RGB, false},
        {300000000, ie8g, false},
        {70000000, ie32RGB, true},
    };
    for (const auto& c : cases) {
        platform::TBitmap caller(4, 3, platform::pf32bit);
        TIEBitmap bitmap;
        if (c.wrapped)
            bitmap.EncapsulateTBitmap(&caller, true);
        else
            bitmap.ChangeLocation(ieTBitmap);
        EXPECT_FALSE(bitmap.Allocate(c.width, 1, c.format)) << c.width;
        EXPECT_TRUE(bitmap.IsEmpty());
        EXPECT_EQ(bitmap.Width(), 0);
        EXPECT_EQ(bitmap.GetScanline(0), nullptr);
    }
    // A resize to such rows is refused the same way: the image keeps its size.
    TIEBitmap bitmap;
    bitmap.ChangeLocation(ieTBitmap);
    ASSERT_TRUE(bitmap.Allocate(4, 1, ie32RGB));
    bitmap.ChangeWidth(70000000);
    EXPECT_EQ(bitmap.Width(), 4);
    EXPECT_NE(bitmap.GetScanline(0), nullptr);
}

TEST(BitmapStorage, ChangeLocationMovesPixelsPaletteAndAlpha) {
    TIEBitmap bitmap;
    ASSERT_TRUE(bitmap.Allocate(6, 4, ie8p));
    Paint(bitmap);
    bitmap.SetPaletteColor(3, TIERGBPixel{1, 2, 3});
    bitmap.EnsureAlphaChannel()->WritePixel8(1, 1, 9);
    for (TIELocation location : {ieFile, ieTBitmap, ieMemory}) {
        bitmap.FileThreshold = location == ieFile ? 0 : int64_t(1) << 40;
        bitmap.ChangeLocation(location);
        EXPECT_EQ(bitmap.Location(), location);
        EXPECT_EQ(bitmap.PixelFormat(), ie8p);
        EXPECT_TRUE(HasPaint(bitmap, 6));
        EXPECT_EQ(bitmap.GetPaletteColor(3), (TIERGBPixel{1, 2, 3}));
        EXPECT_EQ(bitmap.ReadAlpha(1, 1), 9);
    }
    // A memory image above the threshold ends in a file.
    bitmap.ChangeLocation(ieTBitmap);
    bitmap.FileThreshold = 1;
    bitmap.ChangeLocation(ieMemory);
    EXPECT_EQ(bitmap.Location(), ieFile);
}

// The same layout is written over in place (pixels, palette, alpha in and out); another
// layout is allocated anew as Assign does.
TEST(BitmapStorage, AssignKeepingStorageWritesOverTheSameLayout) {
    TIEBitmap source;
    source.FileThreshold = 0;
    ASSERT_TRUE(source.Allocate(6, 4, ie8p));
    Paint(source);
    source.SetPaletteColor(3, TIERGBPixel{1, 2, 3});
    source.EnsureAlphaChannel()->WritePixel8(1, 1, 9);
    ASSERT_EQ(source.Location(), ieFile);

    TIEBitmap target(6, 4, ie8p);
    const uint8_t* rows = target.GetScanline(0);
    target.AssignKeepingStorage(&source);
    EXPECT_EQ(target.GetScanline(0), rows);
    EXPECT_TRUE(HasPaint(target, 6));
    EXPECT_EQ(target.GetPaletteColor(3), (TIERGBPixel{1, 2, 3}));
    EXPECT_EQ(target.ReadAlpha(1, 1), 9);
    source.RemoveAlphaChannel(false, 0);
    target.AssignKeepingStorage(&source);
    EXPECT_FALSE(target.HasAlphaChannel());

    TIEBitmap other(5, 4, ie24RGB);
    other.AssignKeepingStorage(&source);
    EXPECT_EQ(other.Width(), 6);
    EXPECT_EQ(other.PixelFormat(), ie8p);
    EXPECT_TRUE(HasPaint(other, 6));
}

// An assignment from memory into an image of the same layout keeps what it copied, also under
// rows the caller still holds, of the image and of its alpha channel, in every pixel format: as
// in memory, the held rows show the copy.
TEST(BitmapStorage, AssignKeepingStorageKeepsWhatItCopiedUnderHeldRows) {
    const struct {
        const char* held;
        uint8_t* (TIEBitmap::*take)(int32_t);
    } ways[] = {{"working rows", &TIEBitmap::GetScanline},
                {"mapped rows", &TIEBitmap::MapScanline}};
    const TIEPixelFormat formats[] = {ie1g,  ie8p,   ie8g,    ie16g,    ie24RGB,
                                      ie32f, ieCMYK, ieRGB48, ieCIELab, ie32RGB};
    for (const TIELocation location : test::kStorages)
        for (const auto& way : ways)
            for (const TIEPixelFormat format : formats) {
                SCOPED_TRACE(std::string(test::StorageName(location)) + ", " + way.held +
                             ", format " + std::to_string(int(format)));
                std::unique_ptr<TIEBitmap> source;
                {
                    const test::LibraryStorage memory(ieMemory);
                    source = test::PatternImage(9, 5, format, true);
                }
                const test::LibraryStorage storage(location);
                TIEBitmap target;
                ASSERT_TRUE(target.Allocate(9, 5, format));
                TIEBitmap& alpha = *target.EnsureAlphaChannel();
                ASSERT_EQ(target.Location(), location);
                ASSERT_EQ(alpha.Location(), location);
                std::memset((target.*way.take)(1), 0xEE, size_t(target.RowLen()));
                std::memset((alpha.*way.take)(2), 0xEE, size_t(alpha.RowLen()));
                target.AssignKeepingStorage(source.get());
                target.UnmapAllRows();
                alpha.UnmapAllRows();
                const std::string expected = test::ImageDump(*source);
                const std::string actual = test::ImageDump(target);
                EXPECT_TRUE(actual == expected) << test::FirstDifference(expected, actual);
            }
}

TEST(BitmapStorage, ChangeLocationKeepsTheImageWhenTheNewStorageFails) {
    TIEBitmap bitmap;
    ASSERT_TRUE(bitmap.Allocate(4, 4, ieCMYK));
    Paint(bitmap);
    EXPECT_EQ(bitmap.GetVclBitmap(), nullptr); // ieCMYK has no platform layout
    EXPECT_EQ(bitmap.AcquireCanvas(), nullptr);
    EXPECT_EQ(bitmap.Location(), ieMemory);
    EXPECT_EQ(bitmap.PixelFormat(), ieCMYK);
    EXPECT_TRUE(HasPaint(bitmap, 16));
}

TEST(BitmapStorage, Gray16IntoPlatformBitmapTakesHighBytes) {
    TIEBitmap bitmap;
    ASSERT_TRUE(bitmap.Allocate(3, 2, ie16g));
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 3; ++x)
            bitmap.WritePixel16(x, y, uint16_t((x * 40 + y * 100) << 8 | 0x7F));
    bitmap.ChangeLocation(ieTBitmap);
    ASSERT_EQ(bitmap.PixelFormat(), ie8g);
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 3; ++x)
            EXPECT_EQ(bitmap.ReadPixel8(x, y), x * 40 + y * 100);
}

TEST(BitmapStorage, ChangeBitAlignmentOnlyInOneMemoryBlock) {
    TIEBitmap memory;
    ASSERT_TRUE(memory.Allocate(5, 3, ie8g));
    Paint(memory);
    memory.ChangeBitAlignment(8);
    EXPECT_EQ(memory.RowAlignment(), 8);
    EXPECT_EQ(memory.RowLen(), 5);
    EXPECT_EQ(memory.GetScanline(1) - memory.GetScanline(2), 5); // one packed block
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 5; ++x)
            EXPECT_EQ(memory.ReadPixel8(x, y), uint8_t(y * 31 + x * 7 + 1));
    memory.ChangeBitAlignment(12); // not a multiple of 8: ignored
    EXPECT_EQ(memory.RowAlignment(), 8);

    TIEBitmap file;
    file.FileThreshold = 0;
    ASSERT_TRUE(file.Allocate(5, 3, ie8g));
    file.ChangeBitAlignment(8);
    EXPECT_EQ(file.RowAlignment(), 32);
}

TEST(BitmapStorage, TransferImageToHandsOverTheStorage) {
    TIEBitmap source;
    source.FileThreshold = 0;
    ASSERT_TRUE(source.Allocate(6, 3, ie24RGB));
    Paint(source);
    source.EnsureAlphaChannel();
    TIEBitmap dest;
    source.TransferImageTo(&dest);
    EXPECT_TRUE(source.IsEmpty());
    EXPECT_EQ(source.PixelFormat(), ieNoPixelFormat);
    EXPECT_EQ(source.Location(), ieFile);
    EXPECT_FALSE(source.HasAlphaChannel());
    EXPECT_TRUE(source.ReallocateNext);
    EXPECT_EQ(dest.Location(), ieFile);
    EXPECT_TRUE(dest.HasAlphaChannel());
    EXPECT_TRUE(HasPaint(dest, 18));
}

// Every way of giving a bitmap another image counts: a reader that fills a bitmap by Assign is
// seen to have made an image.
TEST(BitmapStorage, EveryImageChangeCounts) {
    TIEBitmap source(3, 3, ie24RGB);
    const struct {
        const char* Name;
        std::function<void(TIEBitmap&)> Change;
    } cases[] = {
        {"Assign into a platform bitmap",
         [&](TIEBitmap& b) {
             b.ChangeLocation(ieTBitmap);
             b.Allocate(2, 2, ie24RGB);
             const uint32_t before = b.ImageChanges();
             b.Assign(&source);
             EXPECT_NE(b.ImageChanges(), before);
         }},
        {"AssignKeepingStorage over the same layout",
         [&](TIEBitmap& b) {
             b.Allocate(3, 3, ie24RGB);
             const uint32_t before = b.ImageChanges();
             b.AssignKeepingStorage(&source);
             EXPECT_NE(b.ImageChanges(), before);
         }},
        {"TransferImageTo, the giving side",
         [&](TIEBitmap& b) {
             b.Allocate(3, 3, ie24RGB);
             TIEBitmap taker;
             const uint32_t before = b.ImageChanges();
             b.TransferImageTo(&taker);
             EXPECT_NE(b.ImageChanges(), before);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TIEBitmap bitmap;
        c.Change(bitmap);
    }
}

// Two threads read the rows of one file-backed image at once, one of them through mapped rows
// besides: each sees every row as painted, and the image is unchanged afterwards.
TEST(FileBuffer, RowsOfOneImageReadFromTwoThreads) {
    TIEBitmap bitmap;
    bitmap.FileThreshold = 0;
    ASSERT_TRUE(bitmap.Allocate(300, 200, ie24RGB));
    ASSERT_EQ(bitmap.Location(), ieFile);
    Paint(bitmap);
    std::atomic<int> wrong{0};
    const auto sweep = [&](bool maps) {
        for (int round = 0; round < 20; ++round)
            for (int32_t y = 0; y < bitmap.Height(); ++y) {
                const uint8_t* row = bitmap.GetScanline(y);
                wrong += row[7] != uint8_t(y * 31 + 7 * 7 + 1);
                if (maps && y % 50 == 0) {
                    const uint8_t* mapped = bitmap.MapScanline(y);
                    wrong += mapped[9] != uint8_t(y * 31 + 9 * 7 + 1);
                    bitmap.UnmapScanline(y);
                }
            }
        bitmap.UnmapAllRows();
    };
    std::thread other(sweep, false);
    sweep(true);
    other.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_TRUE(HasPaint(bitmap, bitmap.RowLen()));
}

// What a thread wrote into a file-backed image stays once it has ended, and no later thread
// writes anything of it back (glibc hands a new thread the id of one that ended). A thread
// may also outlive an image it holds a row of.
TEST(FileBuffer, RowsOfAThreadThatEndedStayAndNoLaterThreadWritesThemBack) {
    TIEBitmap bitmap;
    bitmap.FileThreshold = 0;
    ASSERT_TRUE(bitmap.Allocate(8, 10, ie8g));
    ASSERT_EQ(bitmap.Location(), ieFile);
    std::thread([&] { bitmap.GetScanline(5)[0] = 1; }).join();
    EXPECT_EQ(bitmap.GetScanline(5)[0], 1);
    bitmap.GetScanline(5)[0] = 2;
    bitmap.UnmapAllRows();
    for (int round = 0; round < 4; ++round)
        std::thread([&] { bitmap.GetScanline(7)[0] = 3; }).join();
    EXPECT_EQ(bitmap.GetScanline(5)[0], 2);
    EXPECT_EQ(bitmap.GetScanline(7)[0], 3);

    std::optional<TIEBitmap> gone(std::in_place);
    gone->FileThreshold = 0;
    ASSERT_TRUE(gone->Allocate(8, 10, ie8g));
    std::mutex lock;
    std::condition_variable changed;
    int step = 0;
    const auto reach = [&](int value) {
        std::unique_lock guard(lock);
        changed.wait(guard, [&] { return step >= value; });
    };
    const auto next = [&] {
        std::lock_guard guard(lock);
        ++step;
        changed.notify_all();
    };
    std::thread holder([&] {
        gone->GetScanline(4)[0] = 4;
        gone->MapScanline(6)[0] = 6;
        next();
        reach(2);
    });
    reach(1);
    gone.reset();
    next();
    holder.join();
}

// A thread's thread-local object (and, on the main thread, an object in static storage) that
// writes a row of a file-backed image as it goes, after the thread's record of its rows was made:
// the row reaches the file, and the mapping never meets a record already gone.
struct TRowWriterOnItsWayOut {
    TIEBitmap* Image = nullptr;
    ~TRowWriterOnItsWayOut() {
        if (Image)
            Image->GetScanline(2)[0] = 7;
    }
};

TEST(FileBuffer, RowsWrittenAsAThreadEndsAreStored) {
    TIEBitmap bitmap;
    bitmap.FileThreshold = 0;
    ASSERT_TRUE(bitmap.Allocate(8, 10, ie8g));
    std::thread([&] {
        thread_local TRowWriterOnItsWayOut writer;
        writer.Image = &bitmap;
        bitmap.GetScanline(1)[0] = 3;
    }).join();
    EXPECT_EQ(bitmap.GetScanline(1)[0], 3);
    EXPECT_EQ(bitmap.GetScanline(2)[0], 7);

    // A child of its own: a forked one would take this process's work folder with it at exit.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            static TIEBitmap kept;
            static TRowWriterOnItsWayOut writer;
            kept.FileThreshold = 0;
            kept.Allocate(8, 10, ie8g);
            writer.Image = &kept;
            kept.GetScanline(3)[0] = 9;
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}

// The means a program's own thread hands its rows over by. Run runs Work on another thread,
// returns once that thread has handed over by this means, and calls Caller then; Work's thread
// may go on for a while after the handover, as threads do: a thread sets a future before it
// ends, and a pool keeps its threads for later tasks.
struct THandover {
    const char* Name;
    int Rounds;
    std::function<void(const std::function<void()>& Work, const std::function<void()>& Caller)> Run;
};

// Rows a thread writes and hands over are seen by the caller, and what the caller writes then is
// kept: the ended thread stores nothing of its own over it later. Each round the worker writes
// every row, the caller reads every row and writes it anew, and the next round begins by reading
// the rows again; a file-backed image must give what one in memory gives.
TEST(FileBuffer, RowsHandedOverByAThreadAreSeenAndKeptAsInMemory) {
    QThreadPool pool;
    const THandover handovers[] = {
        // A thread that has run its work ends soon after QThread::wait returns; which comes
        // first is a race, hence the rounds.
        {"QThread::wait", 100,
         [](const std::function<void()>& Work, const std::function<void()>& Caller) {
             const std::unique_ptr<QThread> thread(QThread::create(Work));
             thread->start();
             thread->wait();
             Caller();
         }},
        {"a future", 20,
         [](const std::function<void()>& Work, const std::function<void()>& Caller) {
             std::promise<void> handed, callerDone;
             std::thread worker([&] {
                 Work();
                 handed.set_value();
                 callerDone.get_future().wait();
             });
             handed.get_future().wait();
             Caller();
             callerDone.set_value();
             worker.join();
         }},
        {"QThreadPool::waitForDone", 20,
         [&pool](const std::function<void()>& Work, const std::function<void()>& Caller) {
             pool.start(Work);
             pool.waitForDone();
             Caller();
         }},
    };
    constexpr int32_t kRows = 6, kRowLen = 16;
    const auto fill = [](TIEBitmap& Image, uint8_t Value) {
        for (int32_t y = 0; y < kRows; ++y)
            std::memset(Image.GetScanline(y), Value + y, kRowLen);
    };
    const auto read = [](TIEBitmap& Image, std::string& Seen) {
        for (int32_t y = 0; y < kRows; ++y)
            Seen.append(reinterpret_cast<const char*>(Image.GetScanline(y)), kRowLen);
    };
    for (const THandover& handover : handovers) {
        SCOPED_TRACE(handover.Name);
        std::vector<std::string> seen[2];
        for (const TIELocation location : test::kStorages) {
            const test::LibraryStorage storage(location);
            TIEBitmap image;
            ASSERT_TRUE(image.Allocate(kRowLen, kRows, ie8g));
            ASSERT_EQ(image.Location(), location);
            fill(image, 0xF0);
            std::vector<std::string>& rounds = seen[location == ieFile];
            for (int round = 0; round < handover.Rounds; ++round) {
                std::string& seenNow = rounds.emplace_back();
                read(image, seenNow);
                handover.Run([&] { fill(image, uint8_t(round * 16)); },
                             [&] {
                                 read(image, seenNow);
                                 fill(image, uint8_t(round * 16 + 8));
                             });
            }
            rounds.emplace_back();
            read(image, rounds.back());
        }
        int wrong = 0;
        for (size_t round = 0; round < seen[0].size(); ++round)
            wrong += seen[1][round] != seen[0][round];
        EXPECT_EQ(wrong, 0) << "of " << seen[0].size() << " rounds";
    }
}

// Two threads allocate file-backed images at once (a job loads while the program makes another
// image): each gets a temporary file of its own.
TEST(FileBuffer, TwoThreadsAllocateFileBackedImagesAtOnce) {
    constexpr int kImages = 40;
    std::vector<std::unique_ptr<TIEBitmap>> images[2];
    std::latch start(2);
    const auto allocate = [&](int Thread) {
        start.arrive_and_wait();
        for (int i = 0; i < kImages; ++i) {
            auto& image = images[Thread].emplace_back(std::make_unique<TIEBitmap>());
            image->FileThreshold = 0;
            if (image->Allocate(8, 4, ie8g))
                image->Fill(Thread * kImages + i);
        }
    };
    std::thread other(allocate, 1);
    allocate(0);
    other.join();
    for (int thread = 0; thread < 2; ++thread)
        for (int i = 0; i < kImages; ++i) {
            TIEBitmap& image = *images[thread][size_t(i)];
            ASSERT_EQ(image.Location(), ieFile);
            ASSERT_FALSE(image.IsEmpty());
            EXPECT_EQ(image.ReadPixel8(7, 3), thread * kImages + i);
        }
}

// Count file-backed images of 8 x 4 gray pixels, image i filled with i % 255.
std::vector<std::unique_ptr<TIEBitmap>> SmallFileImages(int Count) {
    std::vector<std::unique_ptr<TIEBitmap>> images;
    for (int i = 0; i < Count; ++i) {
        auto& image = images.emplace_back(std::make_unique<TIEBitmap>());
        image->FileThreshold = 0;
        if (image->Allocate(8, 4, ie8g))
            image->Fill(i % 255);
    }
    return images;
}

// Expects every image in a file with its fill.
void ExpectInFilesWithTheirFill(const std::vector<std::unique_ptr<TIEBitmap>>& Images) {
    int inMemory = 0, wrong = 0;
    for (size_t i = 0; i < Images.size(); ++i) {
        inMemory += Images[i]->Location() != ieFile;
        wrong += Images[i]->IsEmpty() || Images[i]->ReadPixel8(7, 3) != int(i % 255);
    }
    EXPECT_EQ(inMemory, 0) << "of " << Images.size();
    EXPECT_EQ(wrong, 0) << "of " << Images.size();
}

// Disabled: it runs only as a child of
// FileBuffer.ImagesGoToTheRunsOneFolderWhateverLocksTheFileSystemGives.
TEST(FileBuffer, DISABLED_ImagesOfARun) {
    ExpectInFilesWithTheirFill(SmallFileImages(3));
    EXPECT_EQ(test::FolderEntries(platform::WorkRoot()).size(), 1u);
}

// Where the file system locks no directory (a network one) or nothing at all, a run's images
// still go to files in its one work folder, which goes with the run.
TEST(FileBuffer, ImagesGoToTheRunsOneFolderWhateverLocksTheFileSystemGives) {
    for (const std::string locks : {"nfs", "none"}) {
        SCOPED_TRACE("locks: " + locks);
        test::TempFolder cache;
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_CACHE_HOME", QString::fromStdString(cache.Path()));
        test::FailLocks(environment, locks);
        QProcess run;
        test::StartChildTest(run, "FileBuffer.DISABLED_ImagesOfARun", environment);
        test::ExpectChildTestPassed(run);
        EXPECT_EQ(test::FolderEntries(cache.File("vantrel")), std::set<std::string>{});
    }
}

// Many file-backed images alive leave the process the descriptors its next file, pipe and
// child process need. What the process could do is checked once the limit is back, so that a
// failure can be reported.
TEST(FileBuffer, ImagesLeaveTheProcessItsDescriptors) {
    platform::WorkFolder(); // the work folder's own lock file stays open, once per process
    test::TempFolder folder;
    std::vector<std::unique_ptr<TIEBitmap>> images;
    bool opened = false, piped = false, started = false;
    {
        rlimit saved{};
        ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
        rlimit lowered = saved;
        lowered.rlim_cur = test::FolderEntries("/proc/self/fd").size() + 32;
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
        struct Restore {
            rlimit Limit;
            ~Restore() { ::setrlimit(RLIMIT_NOFILE, &Limit); }
        } restore{saved};

        images = SmallFileImages(256);
        if (FILE* file = std::fopen(folder.File("next.txt").c_str(), "w")) {
            opened = true;
            std::fclose(file);
        }
        int ends[2];
        piped = ::pipe(ends) == 0;
        if (piped) {
            ::close(ends[0]);
            ::close(ends[1]);
        }
        QProcess child;
        child.start("/bin/true", {});
        started = child.waitForFinished(60000) && child.exitStatus() == QProcess::NormalExit;
    }
    ExpectInFilesWithTheirFill(images);
    EXPECT_TRUE(opened);
    EXPECT_TRUE(piped);
    EXPECT_TRUE(started);
}

// Each file-backed image is one of the process's mappings, of which the system allows so many
// (its allocations need them too): past the limit, images go to memory, whole; one freed makes
// room for the next file.
TEST(FileBuffer, ImagesLeaveTheProcessItsMappings) {
    std::ifstream system("/proc/sys/vm/max_map_count");
    int64_t mappings = 0;
    ASSERT_TRUE(system >> mappings);
    EXPECT_EQ(IEFileMappingLimit(), mappings / 2);

    const int64_t before = IEFileMappingCount();
    IESetFileMappingLimit(before + 20);
    struct Restore {
        ~Restore() { IESetFileMappingLimit(0); }
    } restore;
    auto images = SmallFileImages(30);
    int inFiles = 0, wrong = 0;
    for (size_t i = 0; i < images.size(); ++i) {
        inFiles += images[i]->Location() == ieFile;
        wrong += images[i]->IsEmpty() || images[i]->ReadPixel8(7, 3) != int(i % 255);
    }
    EXPECT_EQ(inFiles, 20);
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(IEFileMappingCount(), before + 20);
    images.erase(images.begin());
    ExpectInFilesWithTheirFill(SmallFileImages(1));
    images.clear();
    EXPECT_EQ(IEFileMappingCount(), before);
}

// Lowers the largest file the process may write for its life; a write past it fails instead of
// raising SIGXFSZ.
class TFileSizeLimit {
public:
    explicit TFileSizeLimit(rlim_t Bytes) {
        ::getrlimit(RLIMIT_FSIZE, &fSaved);
        fSignal = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = fSaved;
        lowered.rlim_cur = Bytes;
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~TFileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &fSaved);
        std::signal(SIGXFSZ, fSignal);
    }

private:
    rlimit fSaved{};
    void (*fSignal)(int) = nullptr;
};

// Rows written in bulk into a file-backed image that its file refuses go to memory: the image
// holds them there. The file made before the refusal is written over, from memory or from
// another file.
TEST(FileBuffer, RowsTheFileRefusesGoToMemory) {
    for (const TIELocation from : test::kStorages) {
        SCOPED_TRACE(std::string("from ") + test::StorageName(from));
        std::unique_ptr<TIEBitmap> source;
        {
            const test::LibraryStorage storage(from);
            source = test::PatternImage(300, 200, ie24RGB, true);
        }
        const test::LibraryStorage storage(ieFile);
        TIEBitmap target;
        ASSERT_TRUE(target.Allocate(300, 200, ie24RGB));
        ASSERT_EQ(target.Location(), ieFile);
        {
            const TFileSizeLimit limit(0);
            target.AssignKeepingStorage(source.get());
        }
        EXPECT_EQ(target.Location(), ieMemory);
        EXPECT_EQ(test::FirstDifference(test::ImageDump(*source), test::ImageDump(target)), "");
    }
}

// Disabled: it runs only as a child of FileBuffer.BulkWritesOnAFullDiskAreCleanOrGoToMemory, in
// a mount namespace of its own.
TEST(FileBuffer, DISABLED_BulkWritesOnAFullDisk) {
    const char* disk = std::getenv("VANTREL_TEST_DISK");
    ASSERT_NE(disk, nullptr);
    const std::string folder = std::filesystem::path(disk).parent_path() / "mounted";
    std::filesystem::create_directory(folder);
    QProcess mount;
    mount.start("mount", {"-o", "loop", disk, QString::fromStdString(folder)});
    if (!mount.waitForFinished(60000) || mount.exitCode() != 0)
        GTEST_SKIP() << "cannot mount: " << mount.readAllStandardError().toStdString();
    struct Unmount {
        std::string Folder;
        ~Unmount() {
            IETempDirectory.clear();
            ::umount2(Folder.c_str(), MNT_DETACH);
        }
    } unmount{folder};
    IETempDirectory = folder;

    const auto memory = test::PatternImage(1000, 1000, ie24RGB);
    const test::LibraryStorage storage(ieFile);
    const auto file = test::PatternImage(1000, 1000, ie24RGB);
    TIEBitmap target;
    ASSERT_TRUE(target.Allocate(1000, 1000, ie24RGB));
    ASSERT_EQ(file->Location(), ieFile);
    ASSERT_EQ(target.Location(), ieFile);

    // The disk filled after the images were made.
    const std::string filler = folder + "/filler";
    const int handle = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(handle, 0);
    const std::vector<char> block(1 << 20, 1);
    off_t end = 0;
    for (size_t length = block.size(); length >= 4096; length /= 16)
        while (::pwrite(handle, block.data(), length, end) == ssize_t(length))
            end += off_t(length);
    ::close(handle);

    for (TIEBitmap* source : {memory.get(), file.get()}) {
        SCOPED_TRACE(test::StorageName(source->Location()));
        target.AssignKeepingStorage(source);
        EXPECT_FALSE(target.IsEmpty());
        EXPECT_EQ(test::FirstDifference(test::ImageDump(*source), test::ImageDump(target)), "");
    }
}

// Rows written in bulk into file-backed images on a disk filled after they were made (btrfs,
// which reserves space for a page of the mapping only when it is written): written, or gone to
// memory, never a SIGBUS. Needs root, btrfs and a loop device; skipped elsewhere.
TEST(FileBuffer, BulkWritesOnAFullDiskAreCleanOrGoToMemory) {
    const QString unshare = QStandardPaths::findExecutable("unshare");
    if (::geteuid() != 0 || unshare.isEmpty() ||
        QStandardPaths::findExecutable("mkfs.btrfs").isEmpty() ||
        !std::filesystem::exists("/dev/loop-control"))
        GTEST_SKIP() << "needs root, unshare, mkfs.btrfs and loop devices";
    test::TempFolder folder;
    const std::string disk = folder.File("disk.img");
    std::ofstream{disk};
    std::filesystem::resize_file(disk, 300 << 20);
    QProcess make;
    make.start("mkfs.btrfs", {"-q", QString::fromStdString(disk)});
    ASSERT_TRUE(make.waitForFinished(60000));
    ASSERT_EQ(make.exitCode(), 0) << make.readAllStandardError().toStdString();
    // The child's mount goes with its namespace, however the child ends.
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert("VANTREL_TEST_DISK", QString::fromStdString(disk));
    QProcess run;
    run.setProcessEnvironment(environment);
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(unshare, {"--mount", "--propagation", "private",
                        QCoreApplication::applicationFilePath(), "--gtest_also_run_disabled_tests",
                        "--gtest_filter=FileBuffer.DISABLED_BulkWritesOnAFullDisk"});
    ASSERT_TRUE(run.waitForFinished(120000));
    const std::string output = run.readAll().toStdString();
    if (output.find("[  SKIPPED ] 1 test") != std::string::npos ||
        output.find("unshare failed") != std::string::npos)
        GTEST_SKIP() << output;
    EXPECT_EQ(run.exitStatus(), QProcess::NormalExit) << output;
    EXPECT_EQ(run.exitCode(), 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

// Disabled: it runs only as a child of FileBuffer.ImagesGoToMemoryWhereNoWorkFolderCanBeMade.
TEST(FileBuffer, DISABLED_ImagesWithoutAWorkFolder) {
    TIEBitmap image;
    image.FileThreshold = 0;
    ASSERT_TRUE(image.Allocate(8, 4, ie8g));
    image.Fill(7);
    EXPECT_EQ(image.Location(), ieMemory);
    EXPECT_EQ(image.ReadPixel8(7, 3), 7);
    // What a job that needs the folder reports, on every try.
    const std::string root =
        std::string(std::getenv("TMPDIR")) + "/vantrel-" + std::to_string(::geteuid());
    for (int call = 0; call < 2; ++call) {
        try {
            platform::WorkFolder();
            ADD_FAILURE() << "a work folder was made";
        } catch (const platform::Exception& e) {
            EXPECT_EQ(e.Message(),
                      "Cannot create the work folder " + root + ": No such file or directory");
        }
    }
}

// With no cache folder named and the temporary folder missing, images go to memory and the work
// folder's refusal names the folder it could not make; the system's temporary folder is not
// made for it.
TEST(FileBuffer, ImagesGoToMemoryWhereNoWorkFolderCanBeMade) {
    test::TempFolder folder;
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.remove("HOME");
    environment.remove("XDG_CACHE_HOME");
    environment.insert("TMPDIR", QString::fromStdString(folder.File("missing")));
    QProcess run;
    test::StartChildTest(run, "FileBuffer.DISABLED_ImagesWithoutAWorkFolder", environment);
    test::ExpectChildTestPassed(run);
    EXPECT_EQ(test::FolderEntries(folder.Path()), std::set<std::string>{});
}

TEST(BitmapStorage, EncapsulatedPlatformBitmap) {
    platform::TBitmap vcl(4, 3, platform::pf16bit);
    vcl.ScanLine(0)[0] = 0x1F; // pure blue in 5-6-5
    vcl.ScanLine(0)[1] = 0x00;
    {
        TIEBitmap bitmap;
        bitmap.EncapsulateTBitmap(&vcl, true);
        EXPECT_TRUE(bitmap.EncapsulatedTBitmap());
        EXPECT_EQ(bitmap.PixelFormat(), ie24RGB); // converted to 24 bits first
        EXPECT_GE(bitmap.ReadPixel24(0, 0).b, 248);
        bitmap.WritePixel24(1, 0, TIERGBPixel{1, 2, 3});
    }
    // The wrapped bitmap outlives the container and holds what was written through it.
    EXPECT_EQ(vcl.PixelFormat(), platform::pf24bit);
    EXPECT_EQ(vcl.ScanLine(0)[3], 1);
}

} // namespace
} // namespace imaging
