/*
 * Exercises the component that loads and saves images, from the choice of a format down to the
 * pixels that arrive. Jobs go in through files, streams or memory buffers; the format comes from
 * an extension, a code or the content, and the results are read from Params, Aborting and the
 * target bitmap. A shared log takes the calls made on a recording view and the component's events,
 * so that tests can compare their order. The last tests cover ownership: which bitmap the
 * component works on while it is attached, and what remains once the attachment ends.
 */
#include "imaging/support/IOTestSupport.h"
#include "imaging/support/StandInViews.h"

#include "imaging/core/hyieutils_streams.h"
#include "imaging/io/iefileformats.h"
#include "imaging/io/zazodedio.h"
#include "imaging/view/ieview.h"
#include "imaging/view/zazodedview.h"
#include "platform/gui/Bitmap.h"
#include "platform/gui/Image.h"
#include "platform/rtl/Stream.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

using namespace imaging;

namespace {

// A view that owns an image and records what the component does to it.
class RecordingView : public TIEView {
public:
    // Keeps a reference, so the log must outlive the view.
    explicit RecordingView(std::vector<std::string>& log) : fLog(log) {}
    TIEBitmap* GetImageBitmap() override { return &Image; }
    void SetResolution(int32_t X, int32_t Y) override {
        // Notes the file type at the moment of the call, which shows whether the component sets
        // the resolution before or after it fills in the type. Without a Component the entry says
        // -1.
        fLog.push_back("SetViewDPI " + std::to_string(X) + " " + std::to_string(Y) + " type " +
                       std::to_string(Component ? Component->Params().FileType : -1));
        // Passed on to the base, because tests read ResolutionX afterwards and rely on the view's
        // own resolution being stored.
        TIEView::SetResolution(X, Y);
    }
    void Update() override {
        // Component is used without a null check here, so a test has to set it before attaching
        // the view.
        fLog.push_back("Update type " + std::to_string(Component->Params().FileType));
    }
    void NotifyImageChanged() override { fLog.push_back("OnImageChange"); }

    // The component works directly on this bitmap. It is destroyed with the view, so the component
    // must have let go of its pointer by then.
    TIEBitmap Image;
    TZazodEdIO* Component = nullptr;

private:
    std::vector<std::string>& fLog;
};

class IOComponent : public test::ImagingIOTest {
protected:
    void SetUp() override {
        test::ImagingIOTest::SetUp();
        // Both handlers capture the fixture and write to fLog, which places the component's events
        // among the view's calls in one sequence.
        fIO.OnProgress = [this](void*, int32_t percent) {
            fLog.push_back("OnProgress " + std::to_string(percent));
        };
        fIO.OnFinishWork = [this](void*) {
            // Records the name as it stands when the event fires. An empty name here, followed by
            // a filled one after the load, shows that FileName is set after the event.
            fLog.push_back("OnFinishWork name '" + fIO.Params().FileName + "'");
        };
    }
    // The log without the reader's intermediate progress.
    std::vector<std::string> Milestones() const {
        // How many intermediate steps a reader reports is its own affair, so those entries are
        // dropped and just the final 100 is kept for exact comparison.
        std::vector<std::string> out;
        for (const auto& entry : fLog)
            if (!entry.starts_with("OnProgress") || entry == "OnProgress 100")
                out.push_back(entry);
        return out;
    }
    std::string Rose24(const QString& name = "rose.bmp") {
        const std::string path = Path(name);
        // "rose:" is ImageMagick's built-in picture, 70 pixels wide, which is where the width 70
        // in the tests comes from. TrueColor keeps the file at 24 bits instead of a palette.
        test::MakeWithImageMagick({"rose:", "-type", "TrueColor"}, "BMP3", path);
        return path;
    }

    // Declared before fIO and therefore destroyed after it, so the handlers have a log for as long
    // as the component exists.
    std::vector<std::string> fLog;
    TZazodEdIO fIO;
};

// A tiny registered format: "TST1", width, height (one byte each), then red, green, blue bytes.
std::unique_ptr<TIEFileFormatInfo> TestFormat(std::vector<std::string>& calls) {
    auto row = std::make_unique<TIEFileFormatInfo>();
    row->FileType = 200;
    row->Description = "Test";
    row->Extensions = "TST";
    // The procedures hold calls by reference, so the vector has to live as long as the row can
    // still be called.
    row->ReadProc = [&calls](platform::TStream& s, TIEBitmap* bitmap, TIOParamsVals& params,
                             bool paramsOnly, TIEProgressRecord& progress) {
        calls.push_back(paramsOnly ? "read params" : "read");
        uint8_t head[6] = {};
        if (s.Read(head, 6) != 6 || std::string(reinterpret_cast<char*>(head), 4) != "TST1") {
            *progress.Aborting = true;
            return;
        }
        params.Width = head[4];
        params.Height = head[5];
        // The file stores no resolution, so a fixed 72 is reported, which a test can later
        // recognise as coming from this reader.
        params.SetDpiX(72);
        params.SetDpiY(72);
        // A header-only read stops here, with Params filled and the bitmap untouched.
        if (paramsOnly)
            return;
        bitmap->Allocate(head[4], head[5], ie24RGB);
        for (int y = 0; y < head[5]; ++y)
            for (int x = 0; x < head[4]; ++x) {
                uint8_t rgb[3];
                s.ReadBuffer(rgb, 3);
                // The file holds red, green, blue while the pixel is initialised blue first, hence
                // the reversed indexes.
                bitmap->WritePixel24(x, y, TIERGBPixel{rgb[2], rgb[1], rgb[0]});
            }
    };
    row->WriteProc = [&calls](platform::TStream& s, TIEBitmap* bitmap, TIOParamsVals&,
                              TIEProgressRecord&) {
        // Logging the pixel format reveals whether the writer was given the source bitmap or a
        // converted copy.
        calls.push_back("write format " + std::to_string(bitmap->PixelFormat()));
        s.WriteBuffer("TST1", 4);
        // One byte per side limits the format to 255 by 255 pixels, enough for the tiny images
        // used here.
        const uint8_t size[2] = {uint8_t(bitmap->Width()), uint8_t(bitmap->Height())};
        s.WriteBuffer(size, 2);
        for (int y = 0; y < bitmap->Height(); ++y)
            for (int x = 0; x < bitmap->Width(); ++x) {
                const TIERGBPixel p = bitmap->ReadPixel24(x, y);
                const uint8_t rgb[3] = {p.r, p.g, p.b};
                s.WriteBuffer(rgb, 3);
            }
    };
    // Reads four bytes and does not seek back, relying on detection to restore the position before
    // the reader starts.
    row->TryProc = [](platform::TStream& s, TIEFileFormat) {
        char head[4] = {};
        return s.Read(head, 4) == 4 && std::string(head, 4) == "TST1";
    };
    return row;
}

std::string ReadAll(const std::string& path) {
    QFile file(QString::fromStdString(path));
    file.open(QIODevice::ReadOnly);
    return file.readAll().toStdString();
}

void WriteAll(const std::string& path, const std::string& bytes) {
    QFile file(QString::fromStdString(path));
    // ASSERT leaves this helper only; the calling test goes on, with the failure recorded.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes.data(), qint64(bytes.size()));
}

} // namespace

// The crop window's road: a 24-bit BMP loaded into a view's image through its component.
TEST_F(IOComponent, MainRoadLoadsIntoTheViewInOrder) {
    RecordingView view(fLog);
    view.Component = &fIO;
    fIO.SetAttachedZazodEd(&view);
    // The same address, not a copy: a load writes straight into the view's image.
    EXPECT_EQ(fIO.IEBitmap(), &view.Image);
    const std::string path = Rose24("Frame.BMP");
    fIO.LoadFromFile(path);
    // The resolution reaches the view while the type is still 0, and the repaint comes once it is
    // 5. The change notice follows the repaint, and the final 100 precedes the finish event, at
    // which time the name is still empty.
    const std::vector<std::string> expected{"SetViewDPI 300 300 type 0", "Update type 5",
                                            "OnImageChange", "OnProgress 100",
                                            "OnFinishWork name ''"};
    EXPECT_EQ(Milestones(), expected);
    EXPECT_FALSE(fIO.Aborting);
    EXPECT_EQ(fIO.Params().FileName, path);
    EXPECT_EQ(fIO.Params().FileType, iefBMP);
    EXPECT_EQ(view.ResolutionX(), 300);
    EXPECT_EQ(view.Image.PixelFormat(), ie24RGB);
    EXPECT_EQ(test::BitmapRGB(view.Image), test::ImageMagickRGB(path));
}

// A client's progress procedure takes the codec's steps and the finish's 100 from OnProgress.
TEST_F(IOComponent, AReplacedProgressProcReceivesTheJobsProgress) {
    std::vector<int32_t> seen;
    fIO.ProgressProc = [&](void* sender, int32_t percent) {
        EXPECT_EQ(sender, &fIO);
        seen.push_back(percent);
    };
    fIO.LoadFromFile(Rose24());
    EXPECT_FALSE(fIO.Aborting);
    // At least three calls, so besides the closing 100 there were steps from the codec itself.
    ASSERT_GT(seen.size(), 2u);
    EXPECT_EQ(seen.back(), 100);
    // Milestones would keep an "OnProgress 100", so its absence proves that the replacement took
    // the place of the default route to OnProgress.
    EXPECT_EQ(Milestones(), std::vector<std::string>{"OnFinishWork name ''"});
}

TEST_F(IOComponent, AMissingFileRaisesBeforeAnythingChanges) {
    RecordingView view(fLog);
    view.Component = &fIO;
    fIO.SetAttachedZazodEd(&view);
    // The image, Params and Aborting get recognisable values, so that any reset done before the
    // file is opened would show below.
    view.Image.Allocate(3, 2, ie8g);
    fIO.Params().Width = 7;
    fIO.Params().GIFComments = {"kept"};
    fIO.Aborting = false;
    try {
        fIO.LoadFromFile(Path("missing.bmp"));
        FAIL() << "no exception";
    } catch (const platform::EFOpenError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Cannot open file \"" + Path("missing.bmp") + "\". No such file or directory");
    }
    // Not even OnFinishWork is reported: an exception replaces the finish event, unlike the
    // refused loads in the next tests.
    EXPECT_TRUE(fLog.empty());
    EXPECT_FALSE(fIO.Aborting);
    EXPECT_EQ(fIO.Params().Width, 7);
    EXPECT_EQ(fIO.Params().GIFComments.size(), 1u);
    EXPECT_EQ(view.Image.Width(), 3);
}

// Jobs that cannot run set Aborting; loads also report their end.
TEST_F(IOComponent, RefusedLoadsSetAbortingAndFinish) {
    const std::string rose = Rose24();
    const std::string noExtension = Path("frame");
    // The content is a valid BMP, so the refusal comes from the name alone: LoadFromFile does not
    // fall back on the content.
    WriteAll(noExtension, ReadAll(rose));
    const std::string notBMP = Path("bad.bmp");
    WriteAll(notBMP, std::string(100, 'x'));
    struct Case {
        const char* Name;
        std::function<void()> Job;
        TIEFileFormat FileType;
    };
    platform::TMemoryStream unknown;
    unknown.WriteBuffer("nothing known here", 18);
    // The last field is the type left in Params. A job refused before a format is settled leaves
    // 0, while bad.bmp is matched by extension, handed to the BMP reader and rejected there, so
    // its type stays. Several of the named files, such as clip.avi and a.wmf, are never created;
    // those loads must still end in Aborting and not in an open error.
    const Case cases[] = {
        {"empty name", [&] { fIO.LoadFromFile(""); }, 0},
        {"no extension", [&] { fIO.LoadFromFile(noExtension); }, 0},
        {"unknown extension", [&] { fIO.LoadFromFile(Path("x.zzz")); }, 0},
        // Nobody listens on port 1; the missing video still names its format.
        {"URL", [&] { fIO.LoadFromFile("HTTPS://127.0.0.1:1/a.bmp"); }, 0},
        {"video", [&] { fIO.LoadFromFile(Path("clip.avi")); }, iefAVI},
        {"a format without a reader", [&] { fIO.LoadFromFile(Path("a.wmf")); }, 0},
        {"PostScript", [&] { fIO.LoadFromFileFormat(Path("doc.ps"), iefPS); }, 0},
        {"no row", [&] { fIO.LoadFromFileFormat(rose, 99); }, 0},
        {"unknown content",
         [&] {
             // Writing left the position at the end, so the stream is rewound to give detection
             // something to read.
             unknown.SetPosition(0);
             fIO.LoadFromStream(unknown);
         },
         0},
        {"reader abort", [&] { fIO.LoadFromFile(notBMP); }, iefBMP},
    };
    for (const auto& c : cases) {
        // Log, flag and type are reset for each case, so a result cannot be left over from the one
        // before.
        fLog.clear();
        fIO.Aborting = false;
        fIO.Params().FileType = 0;
        c.Job();
        EXPECT_TRUE(fIO.Aborting) << c.Name;
        EXPECT_TRUE(fLog.back().starts_with("OnFinishWork")) << c.Name;
        EXPECT_EQ(fIO.Params().FileType, c.FileType) << c.Name;
    }
    // Without an image nothing runs at all, but the end is reported.
    fIO.ReplaceIEBitmap(nullptr);
    fLog.clear();
    fIO.LoadFromStreamBMP(unknown);
    EXPECT_TRUE(fIO.Aborting);
    EXPECT_TRUE(fLog.back().starts_with("OnFinishWork"));
}

TEST_F(IOComponent, StreamsBuffersAndHeaderOnlyReadsOfBMP) {
    const std::string path = Rose24();
    const std::string bytes = ReadAll(path);
    const QByteArray expected = test::ImageMagickRGB(path);
    // Format 0 asks for detection by content, and the type checked below shows that BMP was
    // recognised.
    fIO.LoadFromBuffer(bytes.data(), int64_t(bytes.size()), 0);
    EXPECT_FALSE(fIO.Aborting);
    EXPECT_EQ(test::BitmapRGB(*fIO.IEBitmap()), expected);
    EXPECT_EQ(fIO.Params().FileType, iefBMP);
    EXPECT_EQ(fIO.Params().FileName, "");

    TIEBitmap untouched;
    fIO.SetAttachedIEBitmap(&untouched);
    fIO.ParamsFromFile(path);
    EXPECT_EQ(fIO.Params().FileType, iefBMP);
    EXPECT_EQ(fIO.Params().Width, 70);
    EXPECT_EQ(fIO.Params().FileName, path);
    // Width, type and name were read, yet the attached bitmap received no pixels.
    EXPECT_TRUE(untouched.IsEmpty());
    // Unlike LoadFromFile, this does not raise for a missing file; the type falls back from BMP to
    // 0.
    fIO.ParamsFromFile(Path("missing.bmp"));
    EXPECT_EQ(fIO.Params().FileType, 0);
    test::ByteStream garbage(std::vector<uint8_t>(40, 7));
    fIO.ParamsFromStreamFormat(garbage, iefBMP);
    // The caller named BMP, but the reader rejected the bytes, so the requested code is not kept.
    EXPECT_EQ(fIO.Params().FileType, 0);

    // Without any image the readers are given one of their own to leave alone.
    fIO.ReplaceIEBitmap(nullptr);
    for (const auto& [format, type] :
         {std::pair{"PNG", iefPNG}, std::pair{"TIFF", iefTIFF}, std::pair{"JPEG", iefJPEG},
          std::pair{"GIF", iefGIF}, std::pair{"PSD", iefPSD}, std::pair{"BMP3", iefBMP}}) {
        // Turns "BMP3" into the name "rose.bmp": lower case first, then the 3 is removed.
        // ImageMagick is still given the original format name.
        const std::string file = Path(QString("rose.%1").arg(format).toLower().replace("3", ""));
        test::MakeWithImageMagick({"rose:"}, format, file);
        fIO.ParamsFromFile(file);
        EXPECT_EQ(fIO.Params().FileType, type) << format;
        EXPECT_EQ(fIO.Params().Width, 70) << format;
    }
    // The temporary bitmap must not stay behind as the component's image.
    EXPECT_EQ(fIO.IEBitmap(), nullptr);
}

TEST_F(IOComponent, ARegisteredFormatOnEveryPath) {
    std::vector<std::string> calls;
    IERegisterFileFormat(TestFormat(calls));
    TIEBitmap source;
    source.Allocate(3, 2, ie8g); // saved through an ie24RGB copy
    source.Fill(40);
    fIO.SetAttachedIEBitmap(&source);
    const std::string file = Path("one.tst");
    fIO.SaveToFile(file);
    EXPECT_FALSE(fIO.Aborting);
    // The conversion for the writer happens on a copy, so the caller's 8-bit bitmap keeps its
    // format.
    EXPECT_EQ(source.PixelFormat(), ie8g);
    EXPECT_EQ(fIO.Params().FileType, 200);
    EXPECT_EQ(ReadAll(file).substr(0, 6), std::string("TST1\3\2", 6));
    platform::TMemoryStream saved;
    fIO.SaveToStream(saved, 200);
    // Six bytes of head plus 3 by 2 pixels of three bytes, 24 in all.
    EXPECT_EQ(saved.Size(), 6 + 3 * 2 * 3);

    TIEBitmap target;
    fIO.SetAttachedIEBitmap(&target);
    const auto loaded = [&](const char* what) {
        EXPECT_FALSE(fIO.Aborting) << what;
        EXPECT_EQ(target.Width(), 3) << what;
        // (2, 1) is the last pixel of a 3 by 2 image, so a correct value means the whole body was
        // read in step.
        EXPECT_EQ(target.ReadPixel24(2, 1), (TIERGBPixel{40, 40, 40})) << what;
        EXPECT_EQ(fIO.Params().FileType, 200) << what;
        // Emptied after each check, so the next load has to fill the bitmap again to pass.
        target.FreeImage(true);
    };
    fIO.LoadFromFile(file);
    loaded("by extension");
    EXPECT_EQ(fIO.Params().FileName, file);
    fIO.LoadFromFileFormat(file, 200);
    loaded("by code");
    fIO.LoadFromFileAuto(file);
    loaded("by content");
    saved.SetPosition(0);
    fIO.LoadFromStream(saved);
    loaded("stream by content");
    saved.SetPosition(0);
    fIO.LoadFromStreamFormat(saved, 200);
    loaded("stream by code");
    // Takes the memory block from its start, so the stream's position does not matter and no
    // rewind is needed.
    fIO.LoadFromBuffer(saved.Memory(), saved.Size(), 200);
    loaded("buffer");
    fIO.ParamsFromFile(file);
    EXPECT_EQ(fIO.Params().FileType, 200);
    EXPECT_EQ(fIO.Params().DpiX(), 72);
    saved.SetPosition(0);
    fIO.ParamsFromStream(saved);
    EXPECT_EQ(fIO.Params().FileType, 200);
    // Two saves, six loads and two header-only reads in order. The writer saw format 5 both times
    // although the source is ie8g.
    EXPECT_EQ(calls,
              (std::vector<std::string>{"write format 5", "write format 5", "read", "read", "read",
                                        "read", "read", "read", "read params", "read params"}));
    // A reader that raises: the registry path swallows it into Aborting.
    WriteAll(Path("short.tst"), "TST1\5\5");
    // The head promises 5 by 5 pixels, 75 bytes, and none follow, so the first ReadBuffer raises.
    fIO.LoadFromFile(Path("short.tst"));
    EXPECT_TRUE(fIO.Aborting);
}

// A save writes beside the target and replaces it only when it worked.
TEST_F(IOComponent, FileSavesReplaceTheTargetOnlyWhenTheyWork) {
    std::vector<std::string> calls;
    auto row = TestFormat(calls);
    // Writes some bytes before it gives up, so the test can tell whether partial output ever
    // reaches the target.
    row->WriteProc = [](platform::TStream& s, TIEBitmap*, TIOParamsVals&,
                        TIEProgressRecord& progress) {
        s.WriteBuffer("partial", 7);
        *progress.Aborting = true;
    };
    IERegisterFileFormat(std::move(row));
    fIO.IEBitmap()->Allocate(2, 2, ie24RGB);
    const std::string target = Path("old.tst");
    WriteAll(target, "old contents");
    fIO.SaveToFile(target);
    EXPECT_TRUE(fIO.Aborting);
    EXPECT_EQ(ReadAll(target), "old contents");
    // One file, the old target: the partly written neighbour has been removed as well.
    EXPECT_EQ(QDir(fDir.path()).entryList(QDir::Files).size(), 1);

    const std::string bmp = Path("new.bmp");
    WriteAll(bmp, "old");
    fIO.SaveToFile(bmp);
    EXPECT_FALSE(fIO.Aborting);
    EXPECT_EQ(ReadAll(bmp).substr(0, 2), "BM");
    // old.tst and new.bmp, so a successful save leaves no extra file either.
    EXPECT_EQ(QDir(fDir.path()).entryList(QDir::Files).size(), 2);

    try {
        fIO.SaveToFile(Path("no/such/folder/x.bmp"));
        // ADD_FAILURE does not return, unlike FAIL, so the check of Aborting below still runs.
        ADD_FAILURE() << "no exception";
    } catch (const platform::EFCreateError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot create file \"" + Path("no/such/folder/x.bmp") +
                                             "\". No such file or directory");
    }
    // The save before this one had left the flag false, so the failed creation set it in addition
    // to raising.
    EXPECT_TRUE(fIO.Aborting);
}

TEST_F(IOComponent, SavesWithoutAWriterLeaveNoFile) {
    fIO.IEBitmap()->Allocate(2, 2, ie24RGB);
    // Two formats with no writer, an extension with no row and an empty name all have to be
    // refused before a file is created.
    for (const char* name : {"a.iev", "a.cur", "a.zzz", ""}) {
        fLog.clear();
        fIO.Aborting = false;
        // An empty name is passed on as it is, since Path would put the test folder in front of
        // it.
        fIO.SaveToFile(name[0] ? Path(name) : std::string());
        EXPECT_TRUE(fIO.Aborting) << name;
        // Refused saves stay silent, while refused loads report OnFinishWork.
        EXPECT_TRUE(fLog.empty()) << name;
    }
    EXPECT_TRUE(QDir(fDir.path()).entryList(QDir::Files).isEmpty());
    platform::TMemoryStream stream;
    fIO.SaveToStream(stream, iefIEV);
    EXPECT_TRUE(fIO.Aborting);
    EXPECT_EQ(stream.Size(), 0);
}

// The smaller side follows the other resolution (the width when both are equal).
TEST_F(IOComponent, AdjustDPIResamplesTheSmallerSide) {
    struct Case {
        int32_t Width, Height, DpiX, DpiY;
        int32_t NewWidth, NewHeight, NewDpi;
    };
    // 100 by 50 at 200 by 100 dpi: the height is smaller and becomes 50 * 200 / 100 = 100. 40 by
    // 40 at 300 by 100: the width gives way, 40 * 100 / 300 = 13. In the last case 50 * 1 /
    // 1000000 would leave no height at all, so the image has to keep its size.
    for (const Case& c :
         {Case{100, 50, 200, 100, 100, 100, 200}, Case{50, 100, 100, 200, 100, 100, 200},
          Case{40, 40, 300, 100, 13, 40, 100}, Case{100, 50, 1, 1000000, 100, 50, 1}}) {
        TIEBitmap image;
        image.Allocate(c.Width, c.Height, ie24RGB);
        image.Fill(0);
        fIO.SetAttachedIEBitmap(&image);
        // No load has filled Params here, so size and resolution are set by hand to match the
        // bitmap.
        fIO.Params().Width = c.Width;
        fIO.Params().Height = c.Height;
        fIO.Params().SetDpiX(c.DpiX);
        fIO.Params().SetDpiY(c.DpiY);
        fIO.AdjustDPI();
        EXPECT_EQ(image.Width(), c.NewWidth) << c.DpiX;
        EXPECT_EQ(image.Height(), c.NewHeight) << c.DpiX;
        EXPECT_EQ(fIO.Params().Height, c.NewHeight) << c.DpiX;
        // The resolution is compared only where the size changed, so the NewDpi of the last case
        // is not checked.
        if (c.NewWidth != c.Width || c.NewHeight != c.Height) {
            EXPECT_EQ(fIO.Params().DpiX(), c.NewDpi);
            EXPECT_EQ(fIO.Params().DpiY(), c.NewDpi);
        }
    }
}

TEST_F(IOComponent, AttachmentBackgroundAndTheViewsEnd) {
    std::vector<std::string> log;
    fIO.SetBackground(0x123456);
    {
        RecordingView view(log);
        view.Component = &fIO;
        view.SetBackground(0x00FF00);
        fIO.SetAttachedZazodEd(&view);
        EXPECT_EQ(fIO.Background(), 0x00FF00u);
        // While a view is attached, its background is the one reported. This value neither reaches
        // the view nor survives it: after the view's end the component answers 0x123456 again.
        fIO.SetBackground(0x0000FF);
        EXPECT_EQ(view.Background(), 0x00FF00u);
        view.SetResolution(150, 75);
        // The view's resolution is expected in Params once its listeners have been notified.
        view.NotifyListeners();
        EXPECT_EQ(fIO.Params().DpiX(), 150);
        EXPECT_EQ(fIO.Params().DpiY(), 75);
    }
    // The view and its image are gone: the component works on an own image again.
    EXPECT_EQ(fIO.AttachedZazodEd(), nullptr);
    ASSERT_NE(fIO.IEBitmap(), nullptr);
    // Being owned matters: the bitmap used until now was a member of the view and ended with it.
    EXPECT_TRUE(fIO.OwnsIEBitmap());
    EXPECT_EQ(fIO.Background(), 0x123456u);
    fIO.LoadFromFile(Rose24());
    EXPECT_FALSE(fIO.Aborting);
}

// However the component leaves a view, and whether the view offered its image or only a legacy
// platform bitmap, it keeps no address inside the view: once the view is gone a load and a save
// work on an own image. SetAttachedTImage (nil) empties the view's image (a legacy bitmap is only
// let go of); SetAttachedIEBitmap (nil) changes nothing while the view is attached, and after
// it leaves the component without an image, so that jobs are refused.
TEST_F(IOComponent, LeavingAViewInEveryOrderKeepsNothingOfIt) {
    enum TStep { ControlNil, BitmapNil, ViewNil, DropLegacy };
    // The views: a view base with an image, one with only a legacy bitmap, and the image view
    // itself, shown, which repaints its emptied image.
    enum TKind { Image, Legacy, Shown };
    // Every case starts from a picture 6 pixels wide, so a ViewWidthAfter of 6 means the view kept
    // it and 0 means it was emptied or dropped.
    const struct {
        const char* Name;
        TKind Kind;
        std::vector<TStep> Steps;
        int ViewWidthAfter; // of the view's image or legacy bitmap once the steps ran
        bool ImageLeft;
    } cases[] = {
        {"view's end", Image, {}, 6, true},
        {"control nil", Image, {ControlNil}, 0, true},
        {"bitmap nil, control nil", Image, {BitmapNil, ControlNil}, 0, true},
        {"control nil, bitmap nil", Image, {ControlNil, BitmapNil}, 0, false},
        {"view nil", Image, {ViewNil}, 6, true},
        {"legacy: view's end", Legacy, {}, 6, true},
        {"legacy: control nil", Legacy, {ControlNil}, 6, true},
        {"legacy: bitmap nil, control nil", Legacy, {BitmapNil, ControlNil}, 6, true},
        {"legacy: view nil", Legacy, {ViewNil}, 6, true},
        {"legacy: bitmap dropped by the view", Legacy, {DropLegacy}, 0, true},
        {"shown: view's end", Shown, {}, 6, true},
        {"shown: control nil", Shown, {ControlNil}, 0, true},
    };
    const std::string rose = Rose24();
    QWidget window;
    window.resize(100, 100);
    window.show();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // A new component for each case, declared before the view so that it outlives it.
        TZazodEdIO io;
        std::unique_ptr<TIEView> view;
        if (c.Kind == Legacy) {
            view = std::make_unique<test::TLegacyView>();
        } else if (c.Kind == Image) {
            view = std::make_unique<test::TImageView>();
        } else {
            view = std::make_unique<TZazodEdView>(&window);
            view->GetImageBitmap()->Allocate(6, 4, ie24RGB);
            view->resize(80, 80);
            view->show();
            view->Update();
        }
        io.SetAttachedZazodEd(view.get());
        EXPECT_EQ(io.IEBitmap()->Width(), 6);
        for (const TStep step : c.Steps) {
            if (step == ControlNil) {
                io.SetAttachedTImage(nullptr);
            } else if (step == BitmapNil) {
                io.SetAttachedIEBitmap(nullptr);
            } else if (step == ViewNil) {
                io.SetAttachedZazodEd(nullptr);
            } else {
                static_cast<test::TLegacyView&>(*view).DropLegacy();
            }
        }
        // Lets pending paint events run while the view still exists, so that a shown view really
        // repaints after its image was emptied.
        QCoreApplication::processEvents();
        if (c.Kind == Legacy) {
            const platform::TBitmap* legacy = static_cast<test::TLegacyView&>(*view).Legacy.get();
            // After DropLegacy the view holds no bitmap, which counts as width 0.
            EXPECT_EQ(legacy ? legacy->Width() : 0, c.ViewWidthAfter);
        } else {
            EXPECT_EQ(view->GetImageBitmap()->Width(), c.ViewWidthAfter);
        }
        // Ends the view explicitly, so that the checks and jobs below run with the view already
        // gone.
        view.reset();
        EXPECT_EQ(io.AttachedZazodEd(), nullptr);
        ASSERT_EQ(io.IEBitmap() != nullptr, c.ImageLeft);
        if (c.ImageLeft) {
            EXPECT_TRUE(io.OwnsIEBitmap());
            // The replacement is a fresh bitmap, not a copy of the view's 6-pixel picture.
            EXPECT_TRUE(io.IEBitmap()->IsEmpty());
        }
        io.LoadFromFile(rose);
        EXPECT_EQ(io.Aborting, !c.ImageLeft);
        const std::string saved = Path("saved.bmp");
        // The cases share this name, so a file from an earlier one would spoil the check that a
        // refused save leaves nothing.
        QFile::remove(QString::fromStdString(saved));
        io.SaveToFile(saved);
        EXPECT_EQ(io.Aborting, !c.ImageLeft);
        if (c.ImageLeft) {
            EXPECT_EQ(io.IEBitmap()->Width(), 70);
            // Compares decoded pixels, since the two BMP files may differ in their headers.
            EXPECT_EQ(test::ImageMagickRGB(saved), test::ImageMagickRGB(rose));
        } else {
            EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(saved)));
        }
    }

    // Nil for both with nothing attached: no image, and nothing freed that is not there.
    TZazodEdIO alone;
    alone.SetAttachedIEBitmap(nullptr);
    alone.SetAttachedTImage(nullptr);
    EXPECT_EQ(alone.IEBitmap(), nullptr);
    alone.LoadFromFile(rose);
    EXPECT_TRUE(alone.Aborting);
}

// The component handed its own image (alone, wrapping a control's picture, or a legacy view's
// bitmap) keeps it and its attachment: nothing is freed under the caller, and the attachment's
// end still reaches the component.
TEST_F(IOComponent, HandedItsOwnImageTheComponentKeepsIt) {
    const std::string rose = Rose24();
    // Six combinations: both ways of handing over the bitmap, with each of the three attachments.
    for (const bool replace : {false, true})
        for (const char* attached : {"nothing", "control", "legacy view"}) {
            SCOPED_TRACE(testing::Message() << attached << (replace ? ", replace" : ", attach"));
            TZazodEdIO io;
            auto control = std::make_unique<platform::TImage>();
            control->Picture().SetSize(6, 4);
            auto view = std::make_unique<test::TLegacyView>();
            // Converted to std::string because comparing two char pointers would compare
            // addresses.
            if (attached == std::string("control"))
                io.SetAttachedTImage(control.get());
            else if (attached == std::string("legacy view"))
                io.SetAttachedZazodEd(view.get());
            // Taken after attaching, so that it is the very bitmap the component made for that
            // attachment.
            TIEBitmap* own = io.IEBitmap();
            if (replace)
                io.ReplaceIEBitmap(own);
            else
                io.SetAttachedIEBitmap(own);
            EXPECT_EQ(io.IEBitmap(), own);
            // Handing over the same address must not count as an exchange, which would free the
            // bitmap just passed in or give up its ownership.
            EXPECT_TRUE(io.OwnsIEBitmap());
            control.reset();
            view.reset();
            // The control and the legacy view are gone by now, so this load works only if the
            // component has stopped writing to their pictures.
            io.LoadFromFile(rose);
            EXPECT_FALSE(io.Aborting);
            EXPECT_EQ(io.IEBitmap()->Width(), 70);
        }
}
