// The component's jobs when what they stand on fails: a stream whose reads stop part way, and
// event handlers that raise. A job that fails reports it (raised, or in Aborting) and finishes
// once; the component then works as before.
#include "imaging/support/IOTestSupport.h"

#include "imaging/io/zazodedio.h"
#include "platform/rtl/Stream.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace imaging;

namespace {

// A stream of Bytes whose reads stop once Readable bytes were read, as a disk or a network
// share that fails part way: they give nothing more, or Raise the read error. Its size stays
// that of all the bytes.
class FailingReads : public test::ByteStream {
public:
    FailingReads(const std::vector<uint8_t>& Bytes, int64_t Readable, bool Raise)
        : ByteStream(Bytes), fReadable(Readable), fRaise(Raise) {}
    int64_t Read(void* Buffer, int64_t Count) override {
        const int64_t allowed = std::max<int64_t>(0, fReadable - Position());
        if (fRaise && Count > allowed)
            throw platform::EReadError("Stream read error");
        return ByteStream::Read(Buffer, std::min(Count, allowed));
    }

private:
    int64_t fReadable;
    bool fRaise;
};

// A memory stream that takes no more than Writable bytes, as a full disk: a write past them
// stores what fits and answers the count it stored, or Raises the write error.
class FailingWrites : public platform::TMemoryStream {
public:
    FailingWrites(int64_t Writable, bool Raise) : fWritable(Writable), fRaise(Raise) {}
    int64_t Write(const void* Buffer, int64_t Count) override {
        const int64_t allowed = std::max<int64_t>(0, fWritable - Position());
        if (fRaise && Count > allowed)
            throw platform::EWriteError("Stream write error");
        return TMemoryStream::Write(Buffer, std::min(Count, allowed));
    }

private:
    int64_t fWritable;
    bool fRaise;
};

struct Format {
    TIEFileFormat Code;
    const char* Extension;
};

const Format kFormats[] = {{iefBMP, "bmp"},  {iefICO, "ico"},  {iefPXM, "ppm"}, {iefWBMP, "wbmp"},
                           {iefJPEG, "jpg"}, {iefTIFF, "tif"}, {iefGIF, "gif"}, {iefPNG, "png"},
                           {iefTGA, "tga"},  {iefPCX, "pcx"},  {iefDCX, "dcx"}, {iefPSD, "psd"},
                           {iefJP2, "jp2"},  {iefJ2K, "j2k"}};

class FailurePaths : public test::ImagingIOTest {
protected:
    void SetUp() override {
        test::ImagingIOTest::SetUp();
        Picture(*fIO.IEBitmap());
        fIO.OnFinishWork = [this](void*) { ++fFinished; };
    }
    static void Picture(TIEBitmap& Image) {
        Image.Allocate(64, 48, ie24RGB);
        for (int32_t y = 0; y < 48; ++y)
            for (int32_t x = 0; x < 64; ++x)
                Image.WritePixel24(
                    x, y, TIERGBPixel{uint8_t(x * 37 + y), uint8_t(y * 91 ^ x), uint8_t(x * y)});
    }
    std::vector<uint8_t> Saved(TIEFileFormat Format) {
        platform::TMemoryStream stream;
        fIO.SaveToStream(stream, Format);
        fIO.WaitThreads(false);
        EXPECT_FALSE(fIO.Aborting) << Format;
        const auto* bytes = static_cast<const uint8_t*>(stream.Memory());
        return std::vector<uint8_t>(bytes, bytes + stream.Size());
    }
    // Runs Job; answers whether it failed (raised or set Aborting), expecting one finish.
    bool Failed(const std::function<void()>& Job) {
        fIO.Aborting = false;
        fFinished = 0;
        bool raised = false;
        try {
            Job();
        } catch (const std::exception&) {
            raised = true;
        }
        EXPECT_EQ(fFinished, 1);
        if (raised) {
            EXPECT_TRUE(fIO.Aborting) << "raised with Aborting clear";
        }
        return raised || fIO.Aborting;
    }

    TZazodEdIO fIO;
    int fFinished = 0;
};

// Every format loaded from a stream that stops at its first byte, half way, and one byte before
// its end. Nothing is read from the first; what the others read is up to each reader (many
// keep the rows read of a cut image), but the load ends, finishes once, and the same
// component then loads the whole stream as before.
TEST_F(FailurePaths, LoadsFromAStreamThatStopsPartWay) {
    for (const bool headers : {false, true})
        for (const auto& [format, extension] : kFormats) {
            fIO.StreamHeaders = headers;
            Picture(*fIO.IEBitmap());
            const std::vector<uint8_t> bytes = Saved(format);
            test::ByteStream reference(bytes);
            ASSERT_FALSE(Failed([&] { fIO.LoadFromStreamFormat(reference, format); })) << extension;
            const QByteArray pixels = test::BitmapRGB(*fIO.IEBitmap());
            const int64_t size = int64_t(bytes.size());
            for (const bool raise : {false, true})
                for (const int64_t readable : {int64_t(0), size / 2, size - 1}) {
                    SCOPED_TRACE(testing::Message()
                                 << extension << ", reads stop after " << readable << " of " << size
                                 << (raise ? ", raising" : "")
                                 << (headers ? ", stream headers" : ""));
                    FailingReads stream(bytes, readable, raise);
                    const bool failed = Failed([&] { fIO.LoadFromStreamFormat(stream, format); });
                    if (readable == 0) {
                        EXPECT_TRUE(failed);
                    }
                    test::ByteStream whole(bytes);
                    EXPECT_FALSE(Failed([&] { fIO.LoadFromStreamFormat(whole, format); }));
                    EXPECT_EQ(test::BitmapRGB(*fIO.IEBitmap()), pixels);
                }
        }
}

// Every format saved onto a stream that stops taking bytes at its first byte, half way, and at
// the last byte: the save fails (raised, or in Aborting) and finishes once.
TEST_F(FailurePaths, SavesOntoAStreamThatStopsTakingBytes) {
    for (const bool headers : {false, true})
        for (const auto& [format, extension] : kFormats) {
            fIO.StreamHeaders = headers;
            const int64_t size = int64_t(Saved(format).size());
            for (const bool raise : {false, true})
                for (const int64_t writable : {int64_t(0), size / 2, size - 1}) {
                    SCOPED_TRACE(testing::Message()
                                 << extension << ", writes stop after " << writable << " of "
                                 << size << (raise ? ", raising" : "")
                                 << (headers ? ", stream headers" : ""));
                    FailingWrites stream(writable, raise);
                    EXPECT_TRUE(Failed([&] { fIO.SaveToStream(stream, format); }));
                }
        }
}

// A progress or finish handler that raises, in loads and saves of every format, on the caller's
// thread and on a worker: the exception reaches the caller (a worker's job ends failed), no
// temporary file stays, and the component then loads and saves again.
TEST_F(FailurePaths, RaisingHandlersInLoadsAndSaves) {
    TIEBitmap shared;
    for (const bool async : {false, true}) {
        if (async) {
            Picture(shared);
            fIO.SetAttachedIEBitmap(&shared);
            fIO.AsyncMode = true;
        }
        for (const bool inFinish : {false, true})
            for (const auto& [format, extension] : kFormats) {
                SCOPED_TRACE(testing::Message() << "format " << format << (async ? ", worker" : "")
                                                << (inFinish ? ", finish" : ", progress"));
                const std::vector<uint8_t> bytes = Saved(format);
                fIO.WaitThreads(false);
                const std::string target = Path(QString("t.%1").arg(extension));
                int raisedInHandler = 0;
                const auto raise = [&] {
                    ++raisedInHandler;
                    throw std::runtime_error("handler");
                };
                if (inFinish)
                    fIO.OnFinishWork = [&](void*) { raise(); };
                else
                    // At the codec's steps; the finish's 100 comes once the job has ended.
                    fIO.OnProgress = [&](void*, int32_t Percent) {
                        if (Percent < 100)
                            raise();
                    };
                const auto run = [&](const char* What, const std::function<void()>& Job) {
                    SCOPED_TRACE(What);
                    fIO.Aborting = false;
                    const int raisesBefore = raisedInHandler;
                    bool raised = false;
                    try {
                        Job();
                        fIO.WaitThreads(false);
                    } catch (const std::runtime_error&) {
                        raised = true;
                    }
                    if (raisedInHandler == raisesBefore)
                        return;
                    // A finish handler runs once the job has ended: its outcome stands, and the
                    // exception reaches the caller. A raise during the job fails it (a reader
                    // may take it for a broken file and keep it).
                    if (inFinish && !async) {
                        EXPECT_TRUE(raised);
                    } else {
                        EXPECT_TRUE(fIO.Aborting);
                    }
                };
                test::ByteStream load(bytes);
                run("load", [&] { fIO.LoadFromStreamFormat(load, format); });
                platform::TMemoryStream save;
                run("stream save", [&] { fIO.SaveToStream(save, format); });
                run("file save", [&] { fIO.SaveToFile(target); });
                EXPECT_GE(raisedInHandler, inFinish ? 3 : 1);
                fIO.OnFinishWork = [this](void*) { ++fFinished; };
                fIO.OnProgress = nullptr;
                // Both forms of the component work again.
                test::ByteStream again(bytes);
                EXPECT_FALSE(Failed([&] {
                    fIO.LoadFromStreamFormat(again, format);
                    fIO.WaitThreads(false);
                }));
                EXPECT_FALSE(Failed([&] {
                    fIO.SaveToFile(target);
                    fIO.WaitThreads(false);
                }));
                EXPECT_TRUE(QFile::remove(QString::fromStdString(target)));
            }
    }
    fIO.SetAttachedIEBitmap(nullptr);
    EXPECT_EQ(QDir(fDir.path()).entryList(QDir::Files).size(), 0);
}

} // namespace
