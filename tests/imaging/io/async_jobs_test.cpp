#include "imaging/support/IOTestSupport.h"

#include "imaging/core/iebitmap_render.h"
#include "imaging/io/iefileformats.h"
#include "imaging/io/zazodedio.h"
#include "imaging/view/ielayer.h"
#include "imaging/view/zazodedview.h"
#include "platform/gui/Bitmap.h"
#include "platform/gui/Dialogs.h"
#include "platform/gui/Image.h"
#include "platform/gui/Rect.h"
#include "platform/rtl/Stream.h"
#include "platform/sys/GuiThread.h"

#include <QCoreApplication>
#include <QFile>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace imaging;

namespace {

constexpr TIEFileFormat kLatchFormat = 201;

// A gate the test opens; readers of the latch format wait on it.
class Latch {
public:
    void Open() {
        {
            std::lock_guard guard(fLock);
            fOpen = true;
        }
        fChanged.notify_all();
    }
    void Close() {
        std::lock_guard guard(fLock);
        fOpen = false;
    }
    void Wait() {
        std::unique_lock guard(fLock);
        fChanged.wait(guard, [&] { return fOpen; });
    }

private:
    std::mutex fLock;
    std::condition_variable fChanged;
    bool fOpen = false;
};

// What the latch format's reader saw: files in the order read, the most readers at once, the
// threads they ran on.
struct ReaderLog {
    std::mutex Lock;
    std::vector<int> Order;
    std::vector<std::thread::id> Threads;
    std::atomic<int> Running{0}, MostAtOnce{0};
};

void FillColour(TIEBitmap& bitmap, int width, int height, TIERGBPixel colour) {
    bitmap.Allocate(width, height, ie24RGB);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            bitmap.WritePixel24(x, y, colour);
}

void FillGray(TIEBitmap& bitmap, int width, int height, uint8_t value) {
    FillColour(bitmap, width, height, TIERGBPixel{value, value, value});
}

// The layers of a view, one entry each: size, position and mask flag, then the pixels and the
// alpha bytes (none without an alpha channel), rows top first.
std::vector<std::string> LayerContents(TZazodEdView& view) {
    std::vector<std::string> layers;
    for (int32_t i = 0; i < view.GetLayerCount(); ++i) {
        TIELayer& layer = *view.GetLayer(i);
        TIEBitmap& bitmap = *layer.Bitmap();
        std::string entry = std::to_string(bitmap.Width()) + "x" + std::to_string(bitmap.Height()) +
                            " at " + std::to_string(layer.PosX) + "," + std::to_string(layer.PosY) +
                            (layer.MaskLayer ? " mask" : "") + ":";
        entry += test::BitmapRGB(bitmap).toStdString();
        if (bitmap.HasAlphaChannel())
            for (int32_t y = 0; y < bitmap.Height(); ++y)
                for (int32_t x = 0; x < bitmap.Width(); ++x)
                    entry += char(bitmap.ReadAlpha(x, y));
        layers.push_back(entry);
    }
    return layers;
}

// A view of a background and two layers, the top one with an alpha channel, in colours after
// Shade.
void FillLayers(TZazodEdView& view, uint8_t shade) {
    FillGray(*view.GetImageBitmap(), 12, 8, shade);
    view.AddLayer();
    FillColour(*view.CurrentLayer()->Bitmap(), 5, 4, TIERGBPixel{shade, 40, 200});
    view.CurrentLayer()->PosX = 2;
    view.CurrentLayer()->PosY = 1;
    view.AddLayer();
    TIEBitmap* top = view.CurrentLayer()->Bitmap();
    FillColour(*top, 6, 3, TIERGBPixel{10, uint8_t(255 - shade), 90});
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 6; ++x)
            top->EnsureAlphaChannel()->WritePixel8(x, y, uint8_t(x * 40 + y));
    view.CurrentLayer()->PosX = 5;
    view.CurrentLayer()->PosY = 4;
}

// The format ".lat": a file of one byte V gives a 4 x 3 ie24RGB image filled with V at 150 dpi;
// the byte 0xEE makes the reader raise. A save writes the red of the image's first pixel, read
// once the latch opens (logged as 0).
void RegisterLatchFormat(Latch& latch, ReaderLog& log) {
    auto row = std::make_unique<TIEFileFormatInfo>();
    row->FileType = kLatchFormat;
    row->Description = "Latch";
    row->Extensions = "LAT";
    row->ReadProc = [&latch, &log](platform::TStream& s, TIEBitmap* bitmap, TIOParamsVals& params,
                                   bool, TIEProgressRecord&) {
        const int running = ++log.Running;
        int most = log.MostAtOnce;
        while (running > most && !log.MostAtOnce.compare_exchange_weak(most, running)) {
        }
        uint8_t value = 0;
        s.ReadBuffer(&value, 1);
        {
            std::lock_guard guard(log.Lock);
            log.Order.push_back(value);
            log.Threads.push_back(std::this_thread::get_id());
        }
        latch.Wait();
        --log.Running;
        if (value == 0xEE)
            throw std::runtime_error("broken");
        FillGray(*bitmap, 4, 3, value);
        params.SetDpiX(150);
        params.SetDpiY(150);
    };
    row->WriteProc = [&latch, &log](platform::TStream& s, TIEBitmap* bitmap, TIOParamsVals&,
                                    TIEProgressRecord&) {
        {
            std::lock_guard guard(log.Lock);
            log.Order.push_back(0);
        }
        latch.Wait();
        const uint8_t red = bitmap->ReadPixel24(0, 0).r;
        s.WriteBuffer(&red, 1);
    };
    IERegisterFileFormat(std::move(row));
}

// An image kept in the caller's platform bitmap, 2x2 at 24 bits to start with.
struct HeldInAPlatformBitmap {
    HeldInAPlatformBitmap() {
        Outside.SetPixelFormat(platform::pf24bit);
        Outside.SetSize(2, 2);
        Shared.EncapsulateTBitmap(&Outside, true);
    }
    platform::TBitmap Outside;
    TIEBitmap Shared;
};

class AsyncJobs : public test::ImagingIOTest {
protected:
    // Jobs that have reached the latch format's reader or writer.
    size_t Started() {
        std::lock_guard guard(fLog.Lock);
        return fLog.Order.size();
    }
    std::string LatchFile(uint8_t value) {
        const std::string path = Path(QString("f%1.lat").arg(value));
        QFile file(QString::fromStdString(path));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char*>(&value), 1);
        return path;
    }
    // Delivers what the jobs posted to the GUI thread.
    static void DeliverPosted() { QCoreApplication::sendPostedEvents(); }
    // Starts a load of LatchFile(70) or a save to Saved (the latch format's) and waits until it
    // has reached the closed latch; the thread returned opens the latch 50 ms later.
    std::thread HoldJob(TZazodEdIO& io, bool load, const std::string& saved) {
        fLatch.Close();
        {
            std::lock_guard guard(fLog.Lock);
            fLog.Order.clear();
        }
        QFile::remove(QString::fromStdString(saved));
        if (load)
            io.LoadFromFile(LatchFile(70));
        else
            io.SaveToFile(saved);
        EXPECT_TRUE(platform::WaitServingGuiCalls([&] { return Started() == 1; },
                                                  std::chrono::seconds(10)));
        return std::thread([this] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            fLatch.Open();
        });
    }

    // Saves the view's current image by a job Rounds times while the view paints it all along:
    // each file equals the one a save without painting writes.
    void SaveWhilePainting(TZazodEdView& view, int rounds) {
        TZazodEdIO* io = view.GetAttachedIO();
        const std::string unpainted = Path("unpainted.png"), painted = Path("painted.png");
        io->SaveToFile(unpainted);
        ASSERT_FALSE(io->Aborting);
        io->AsyncMode = true;
        const platform::TRect all{0, 0, view.GetImageBitmap()->Width(),
                                  view.GetImageBitmap()->Height()};
        for (int round = 0; round < rounds; ++round) {
            SCOPED_TRACE(round);
            io->SaveToFile(painted);
            while (io->ThreadCount() > 0) {
                view.InvalidateArea(all);
                view.viewport()->grab();
                platform::ServeGuiCalls();
            }
            io->WaitThreads(false);
            DeliverPosted();
            EXPECT_FALSE(io->Aborting);
            EXPECT_TRUE(test::FileBytes(painted) == test::FileBytes(unpainted));
        }
    }

    Latch fLatch;
    ReaderLog fLog;
};

// Records the view's posted messages as they arrive.
class MessageRecorder : public QObject {
public:
    explicit MessageRecorder(std::vector<std::string>& log) : fLog(log) {}
    bool eventFilter(QObject*, QEvent* event) override {
        const int type = int(event->type()) - int(QEvent::User);
        if (type == IEM_UPDATE)
            fLog.push_back("update message");
        return false;
    }

private:
    std::vector<std::string>& fLog;
};

TEST_F(AsyncJobs, ViewWithParentGetsItsMessagesInOrderOnTheGuiThread) {
    const std::string gif = Path("a.gif");
    {
        // Written by the library rather than a peer tool: see
        // SaveAndLoadWithTheViewResizedMeanwhile.
        TZazodEdIO writer;
        FillColour(*writer.IEBitmap(), 5, 4, TIERGBPixel{0, 0, 255});
        writer.SaveToFileGIF(gif);
    }
    QWidget parent;
    auto* view = new TZazodEdView(&parent);
    std::vector<std::string> log;
    MessageRecorder recorder(log);
    view->installEventFilter(&recorder);
    const auto gui = std::this_thread::get_id();
    bool offGui = false;
    view->OnImageChange = [&](TZazodEdView*) {
        log.push_back("image changed, dpi " + std::to_string(view->ResolutionX()));
        offGui |= std::this_thread::get_id() != gui;
    };
    view->SetOnProgress([&](void*, int32_t percent) {
        if (percent == 100)
            log.push_back("progress 100");
        offGui |= std::this_thread::get_id() != gui;
    });
    view->SetOnFinishWork([&](void*) {
        log.push_back("finish");
        offGui |= std::this_thread::get_id() != gui;
    });
    TZazodEdIO* io = view->GetAttachedIO();
    io->AsyncMode = true;
    view->SetResolution(10, 10);

    EXPECT_EQ(io->LoadFromFileGIF(gif), -1);
    // The job needs the GUI thread to take its own bitmap: it cannot have ended yet.
    EXPECT_EQ(io->ThreadCount(), 1);
    EXPECT_TRUE(log.empty());
    io->WaitThreads(false);
    EXPECT_EQ(io->ThreadCount(), 0);
    DeliverPosted();
    EXPECT_FALSE(io->Aborting);
    EXPECT_FALSE(offGui);
    // The reader's own progress comes first; the job's ending follows in this order.
    ASSERT_GE(log.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(log.end() - 4, log.end()),
              (std::vector<std::string>{"update message", "image changed, dpi 300", "progress 100",
                                        "finish"}));
    EXPECT_EQ(view->GetImageBitmap()->Width(), 5);
    EXPECT_EQ(view->GetImageBitmap()->ReadPixel24(4, 3), (TIERGBPixel{0, 0, 255}));
    EXPECT_EQ(io->Params().FileType, iefGIF);
}

// The view's progress and finish handlers, called on the GUI thread for a worker's job, raise:
// the jobs still end, the exception goes no further than the view's edge (a message, as any
// handler's), and the next jobs run and report as before.
TEST_F(AsyncJobs, RaisingViewHandlersOfWorkerJobs) {
    const std::string gif = Path("a.gif");
    {
        TZazodEdIO writer;
        FillColour(*writer.IEBitmap(), 5, 4, TIERGBPixel{0, 0, 255});
        writer.SaveToFileGIF(gif);
    }
    std::vector<std::string> shown;
    const auto previous =
        platform::SetMessageBoxHandler([&](const platform::TMessageBoxRequest& r) {
            shown.push_back(r.Text);
            return 1;
        });
    QWidget parent;
    auto* view = new TZazodEdView(&parent);
    TZazodEdIO* io = view->GetAttachedIO();
    io->AsyncMode = true;
    view->SetOnProgress([&](void*, int32_t) { throw std::runtime_error("progress handler"); });
    view->SetOnFinishWork([&](void*) { throw std::runtime_error("finish handler"); });
    bool escaped = false;
    try {
        io->LoadFromFileGIF(gif);
        io->SaveToFile(Path("b.gif"));
        io->WaitThreads(false);
        DeliverPosted();
    } catch (const std::exception&) {
        escaped = true;
    }
    EXPECT_FALSE(escaped);
    EXPECT_FALSE(shown.empty());
    io->WaitThreads(false);
    EXPECT_EQ(io->ThreadCount(), 0);
    int finished = 0;
    view->SetOnProgress(nullptr);
    view->SetOnFinishWork([&](void*) { ++finished; });
    io->LoadFromFileGIF(Path("b.gif"));
    io->WaitThreads(false);
    DeliverPosted();
    EXPECT_FALSE(io->Aborting);
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(view->GetImageBitmap()->ReadPixel24(4, 3), (TIERGBPixel{0, 0, 255}));
    platform::SetMessageBoxHandler(previous);
}

TEST_F(AsyncJobs, OwnBitmapRunsAtOnce) {
    RegisterLatchFormat(fLatch, fLog);
    fLatch.Open();
    TZazodEdIO io;
    io.AsyncMode = true;
    std::thread::id finishedOn;
    io.OnFinishWork = [&](void*) { finishedOn = std::this_thread::get_id(); };
    io.LoadFromFile(LatchFile(7));
    EXPECT_EQ(io.ThreadCount(), 0);
    EXPECT_EQ(finishedOn, std::this_thread::get_id());
    EXPECT_EQ(io.IEBitmap()->ReadPixel24(3, 2).r, 7);
}

// A view of the base class, which has no handlers of the component's messages.
class PlainView : public TIEView {
public:
    using TIEView::TIEView;
    TIEBitmap* GetImageBitmap() override { return &Image; }
    TIEBitmap Image;
};

// Without a view, with a view that has no parent widget, or with one that is not a TZazodEdView,
// the handlers run on the worker; jobs never overlap and run in the order queued; the last
// one's image stands.
TEST_F(AsyncJobs, QueuedJobsRunOneAtATimeWithHandlersOnTheWorker) {
    RegisterLatchFormat(fLatch, fLog);
    TZazodEdView view; // no parent
    QWidget parent;
    PlainView plain(&parent);
    TIEBitmap shared;
    for (int round = 0; round < 3; ++round) {
        TZazodEdIO io;
        if (round == 0)
            io.SetAttachedIEBitmap(&shared);
        else
            io.SetAttachedZazodEd(round == 1 ? static_cast<TIEView*>(&view) : &plain);
        io.AsyncMode = true;
        std::mutex lock;
        std::vector<std::thread::id> finishedOn;
        io.OnFinishWork = [&](void*) {
            std::lock_guard guard(lock);
            finishedOn.push_back(std::this_thread::get_id());
        };
        {
            std::lock_guard guard(fLog.Lock);
            fLog.Order.clear();
            fLog.Threads.clear();
        }
        for (uint8_t value : {11, 12, 13})
            io.LoadFromFile(LatchFile(uint8_t(value + round * 10)));
        EXPECT_GE(io.ThreadCount(), 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        fLatch.Open();
        io.WaitThreads(false);
        DeliverPosted();
        EXPECT_EQ(fLog.MostAtOnce, 1);
        EXPECT_EQ(fLog.Order,
                  (std::vector<int>{11 + round * 10, 12 + round * 10, 13 + round * 10}));
        ASSERT_EQ(finishedOn.size(), 3u);
        for (const auto id : finishedOn)
            EXPECT_NE(id, std::this_thread::get_id());
        TIEBitmap& image = round == 0 ? shared : round == 1 ? *view.GetImageBitmap() : plain.Image;
        EXPECT_EQ(image.ReadPixel24(0, 0).g, 13 + round * 10);
        EXPECT_FALSE(io.Aborting);
    }
}

// A job that raises sets Aborting and leaves the shared image as it was; a missing file of a
// format that opens before the job raises inside the job likewise.
TEST_F(AsyncJobs, ARaisingJobSetsAborting) {
    RegisterLatchFormat(fLatch, fLog);
    fLatch.Open();
    TIEBitmap shared;
    shared.Allocate(2, 2, ie8g);
    TZazodEdIO io;
    io.SetAttachedIEBitmap(&shared);
    io.AsyncMode = true;
    io.LoadFromFileBMP(Path("missing.bmp"));
    io.WaitThreads(false);
    EXPECT_TRUE(io.Aborting);
    EXPECT_EQ(shared.Width(), 2);
    platform::TMemoryStream empty; // the reader refuses it
    EXPECT_EQ(io.LoadFromStreamGIF(empty), -1);
    io.WaitThreads(false);
    EXPECT_TRUE(io.Aborting);
    EXPECT_EQ(io.LoadFromStreamTIFF(empty), -1);
    io.WaitThreads(false);
    EXPECT_TRUE(io.Aborting);
}

// The component's destruction waits for the running job; so does the view's, for a component
// attached to it from outside, before its images go.
TEST_F(AsyncJobs, DestructionWaitsForTheJob) {
    RegisterLatchFormat(fLatch, fLog);
    std::atomic<bool> opened{false};
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        opened = true;
        fLatch.Open();
    });
    TIEBitmap shared;
    {
        TZazodEdIO io;
        io.SetAttachedIEBitmap(&shared);
        io.AsyncMode = true;
        io.LoadFromFile(LatchFile(21));
    }
    EXPECT_TRUE(opened);
    EXPECT_EQ(shared.ReadPixel24(1, 1).b, 21);
    opener.join();

    fLatch.Close();
    QWidget parent;
    auto* view = new TZazodEdView(&parent);
    TZazodEdIO io;
    io.SetAttachedZazodEd(view);
    io.AsyncMode = true;
    io.LoadFromFile(LatchFile(22));
    std::thread late([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        fLatch.Open();
    });
    delete view;
    late.join();
    EXPECT_EQ(io.AttachedZazodEd(), nullptr);
    EXPECT_EQ(io.ThreadCount(), 0);
    DeliverPosted(); // messages to the gone view are dropped
}

// Leaving a view waits for the job on its image: the load lands in the view's image before the
// component lets go (SetAttachedTImage (nil) then empties it), and the view may go at once.
TEST_F(AsyncJobs, LeavingAViewWaitsForItsJob) {
    RegisterLatchFormat(fLatch, fLog);
    enum TLeave { ControlNil, ViewNil, CallersBitmap };
    for (const TLeave leave : {ControlNil, ViewNil, CallersBitmap}) {
        SCOPED_TRACE(int(leave));
        fLatch.Close();
        auto view = std::make_unique<PlainView>();
        TIEBitmap callers;
        TZazodEdIO io;
        io.SetAttachedZazodEd(view.get());
        io.AsyncMode = true;
        io.LoadFromFile(LatchFile(51));
        std::thread opener([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            fLatch.Open();
        });
        if (leave == ControlNil)
            io.SetAttachedTImage(nullptr);
        else if (leave == ViewNil)
            io.SetAttachedZazodEd(nullptr);
        else
            io.SetAttachedIEBitmap(&callers);
        EXPECT_EQ(io.ThreadCount(), 0);
        opener.join();
        EXPECT_EQ(view->Image.Width(), leave == ControlNil ? 0 : 4);
        view.reset();
        DeliverPosted();
        io.LoadFromFile(LatchFile(52));
        io.WaitThreads(false);
        EXPECT_FALSE(io.Aborting);
        EXPECT_EQ(io.IEBitmap()->ReadPixel24(0, 0).r, 52);
    }
}

// Every setter that moves the component off a caller's bitmap first lets the job on it end: a
// load lands in the bitmap it started on, a save reads it to the end, the caller may free it as
// soon as the setter returns, and the component stays on the image it was moved to.
TEST_F(AsyncJobs, MovingOffABitmapWaitsForItsJob) {
    RegisterLatchFormat(fLatch, fLog);
    TIEBitmap next;
    PlainView view;
    platform::TImage control;
    struct Setter {
        const char* Name;
        std::function<void(TZazodEdIO&)> Move;
        TIEBitmap* Target; // nil: an own bitmap over the control's picture
    } setters[] = {
        {"SetAttachedIEBitmap", [&](TZazodEdIO& io) { io.SetAttachedIEBitmap(&next); }, &next},
        {"ReplaceIEBitmap", [&](TZazodEdIO& io) { io.ReplaceIEBitmap(&next); }, &next},
        {"SetAttachedZazodEd", [&](TZazodEdIO& io) { io.SetAttachedZazodEd(&view); }, &view.Image},
        {"SetAttachedTImage", [&](TZazodEdIO& io) { io.SetAttachedTImage(&control); }, nullptr},
    };
    for (const bool load : {true, false}) {
        for (const Setter& setter : setters) {
            SCOPED_TRACE(std::string(setter.Name) + (load ? " during a load" : " during a save"));
            auto old = std::make_unique<TIEBitmap>();
            FillGray(*old, 4, 3, 60);
            TZazodEdIO io;
            io.SetAttachedIEBitmap(old.get());
            io.AsyncMode = true;
            const std::string saved = Path("saved.lat");
            std::thread opener = HoldJob(io, load, saved);
            setter.Move(io);
            EXPECT_EQ(io.ThreadCount(), 0);
            EXPECT_EQ(old->ReadPixel24(3, 2).r, load ? 70 : 60);
            old.reset();
            opener.join();
            io.WaitThreads(false);
            DeliverPosted();
            EXPECT_FALSE(io.Aborting);
            if (setter.Target) {
                EXPECT_EQ(io.IEBitmap(), setter.Target);
            } else {
                EXPECT_TRUE(io.OwnsIEBitmap());
            }
            if (!load) {
                EXPECT_EQ(test::FileBytes(saved), std::vector<uint8_t>{60});
            }
        }
    }
}

// ResumeThreads wakes the jobs waiting at the gate of the queue: one whose turn has not come
// waits again, and goes on as soon as the job before it ends.
TEST_F(AsyncJobs, AJobWaitingAtTheGateGoesOnInItsTurn) {
    RegisterLatchFormat(fLatch, fLog);
    TIEBitmap shared;
    TZazodEdIO io;
    io.SetAttachedIEBitmap(&shared);
    io.AsyncMode = true;
    io.LoadFromFile(LatchFile(41));
    io.LoadFromFile(LatchFile(42));
    ASSERT_TRUE(
        platform::WaitServingGuiCalls([&] { return Started() == 1; }, std::chrono::seconds(10)));
    io.ResumeThreads();
    platform::WaitServingGuiCalls([] { return false; }, std::chrono::milliseconds(30));
    EXPECT_EQ(Started(), 1u);
    EXPECT_EQ(io.ThreadCount(), 2);
    fLatch.Open();
    io.WaitThreads(false);
    EXPECT_EQ(fLog.Order, (std::vector<int>{41, 42}));
    EXPECT_EQ(shared.ReadPixel24(0, 0).r, 42);
    EXPECT_FALSE(io.Aborting);
}

// A save reads the shared image; a load during a resize of the view lands in the view's image.
// Loads of one size in a row hand their images over by swapping storages; the storage kept for
// the next load brings none of an older image's alpha channel or pixels.
TEST_F(AsyncJobs, LoadsOfOneSizeInARowShowOnlyTheirOwnImage) {
    RegisterLatchFormat(fLatch, fLog);
    fLatch.Open();
    TIEBitmap shared;
    FillGray(shared, 4, 3, 1);
    shared.EnsureAlphaChannel()->Fill(0);
    TZazodEdIO io;
    io.SetAttachedIEBitmap(&shared);
    io.AsyncMode = true;
    for (const int value : {10, 20, 30, 40}) {
        io.LoadFromFile(LatchFile(uint8_t(value)));
        io.WaitThreads(false);
        EXPECT_FALSE(io.Aborting);
        EXPECT_FALSE(shared.HasAlphaChannel()) << value;
        EXPECT_EQ(shared.ReadPixel24(0, 0).r, value);
        EXPECT_EQ(shared.ReadPixel24(3, 2).g, value);
    }
}

// A shared image over the caller's platform bitmap gets each load into that bitmap, which never
// becomes the storage a later load writes into on its worker.
TEST_F(AsyncJobs, LoadsIntoAPlatformBitmapLandInIt) {
    RegisterLatchFormat(fLatch, fLog);
    fLatch.Open();
    HeldInAPlatformBitmap held;
    platform::TBitmap& outside = held.Outside;
    TIEBitmap& shared = held.Shared;
    TZazodEdIO io;
    io.SetAttachedIEBitmap(&shared);
    io.AsyncMode = true;
    for (const int value : {10, 20, 30}) {
        io.LoadFromFile(LatchFile(uint8_t(value)));
        io.WaitThreads(false);
        EXPECT_FALSE(io.Aborting);
        ASSERT_TRUE(shared.EncapsulatedTBitmap()) << value;
        EXPECT_EQ(outside.Width(), shared.Width());
        EXPECT_EQ(shared.ReadPixel24(0, 0).r, value);
        EXPECT_EQ(shared.ReadPixel24(shared.Width() - 1, shared.Height() - 1).g, value);
    }
}

// A document in a format a platform bitmap cannot hold (CMYK read in its native format) reaches
// the caller's platform bitmap through a job as it does through a plain load: converted, whole.
TEST_F(AsyncJobs, ANativeCMYKJobIntoAPlatformBitmapEqualsAPlainLoad) {
    const std::string psd = Path("cmyk.psd");
    {
        TZazodEdIO writer;
        TIEBitmap& image = *writer.IEBitmap();
        image.Allocate(37, 23, ieCMYK);
        for (int y = 0; y < 23; ++y) {
            uint8_t* ink = image.GetScanline(y);
            for (int n = 0; n < 37 * 4; ++n)
                ink[n] = uint8_t(n * 7 + y * 11);
        }
        writer.SaveToFile(psd);
        ASSERT_FALSE(writer.Aborting);
    }
    QByteArray pixels[2];
    for (const bool async : {false, true}) {
        HeldInAPlatformBitmap held;
        platform::TBitmap& outside = held.Outside;
        TIEBitmap& shared = held.Shared;
        TZazodEdIO io;
        io.SetAttachedIEBitmap(&shared);
        io.SetNativePixelFormat(true);
        io.AsyncMode = async;
        io.LoadFromFile(psd);
        io.WaitThreads(false);
        EXPECT_FALSE(io.Aborting) << async;
        EXPECT_EQ(outside.Width(), 37) << async;
        EXPECT_EQ(outside.Height(), 23) << async;
        pixels[async] = test::BitmapRGB(shared);
    }
    EXPECT_EQ(pixels[true], pixels[false]);
}

// A failed load leaves the caller's image as the same failure leaves it when loaded into
// directly: after good loads (the second with an alpha channel, the third none), a load that
// fails with or without reaching a reader shows neither an older image nor the one before the
// failure in another state, and a reader's rows that the file does not reach are the same.
TEST_F(AsyncJobs, AFailedLoadLeavesTheImageAsAFailedPlainLoad) {
    RegisterLatchFormat(fLatch, fLog);
    fLatch.Open();
    const std::string latch = LatchFile(10);
    const std::string translucent = Path("translucent.png");
    {
        TZazodEdIO writer;
        FillColour(*writer.IEBitmap(), 5, 2, TIERGBPixel{30, 60, 90});
        writer.IEBitmap()->EnsureAlphaChannel()->Fill(128);
        writer.SaveToFile(translucent);
        ASSERT_FALSE(writer.Aborting);
    }
    // A BMP cut inside its header.
    const std::string cut = Path("cut.bmp");
    {
        TZazodEdIO writer;
        FillGray(*writer.IEBitmap(), 6, 5, 200);
        writer.SaveToFile(cut);
        QFile file(QString::fromStdString(cut));
        ASSERT_TRUE(file.resize(20));
    }
    // A PNG of the translucent one's size, cut inside its image data (its last 8 bytes, then
    // the end chunk's 12).
    const std::string cutPNG = Path("cut.png");
    {
        TZazodEdIO writer;
        FillColour(*writer.IEBitmap(), 5, 2, TIERGBPixel{90, 20, 160});
        writer.SaveToFile(cutPNG);
        QFile file(QString::fromStdString(cutPNG));
        ASSERT_TRUE(file.resize(file.size() - 20));
    }
    const char junk[] = "no image format starts like this";
    const struct {
        const char* Name;
        std::function<void(TZazodEdIO&)> Load;
    } failures[] = {
        {"an empty GIF stream",
         [](TZazodEdIO& io) {
             platform::TMemoryStream empty;
             io.LoadFromStreamGIF(empty);
             io.WaitThreads(false);
         }},
        {"a cut file", [&](TZazodEdIO& io) { io.LoadFromFile(cut); }},
        {"a PNG cut inside its image data", [&](TZazodEdIO& io) { io.LoadFromFile(cutPNG); }},
        {"an unknown format",
         [&](TZazodEdIO& io) {
             platform::TMemoryStream stream;
             stream.Write(junk, sizeof(junk));
             stream.SetPosition(0);
             io.LoadFromStream(stream);
             io.WaitThreads(false);
         }},
    };
    // The caller's image after the good loads and the failure, and the outcome.
    const auto run = [&](size_t goodLoads, const std::function<void(TZazodEdIO&)>& fail,
                         bool async) {
        TIEBitmap shared;
        FillGray(shared, 2, 2, 1);
        TZazodEdIO io;
        io.SetAttachedIEBitmap(&shared);
        io.AsyncMode = async;
        for (const std::string& good : {latch, translucent, latch}) {
            if (goodLoads-- == 0)
                break;
            io.LoadFromFile(good);
            io.WaitThreads(false);
        }
        fail(io);
        io.WaitThreads(false);
        return std::to_string(shared.Width()) + "x" + std::to_string(shared.Height()) + " format " +
               std::to_string(int(shared.PixelFormat())) +
               (shared.HasAlphaChannel() ? " with alpha" : "") + (io.Aborting ? " aborted " : " ") +
               test::BitmapRGB(shared).toHex().toStdString();
    };
    for (const auto& failure : failures) {
        for (const size_t goodLoads : {1, 2, 3}) {
            SCOPED_TRACE(std::string(failure.Name) + " after " + std::to_string(goodLoads) +
                         " good loads");
            const std::string plain = run(goodLoads, failure.Load, false);
            EXPECT_NE(plain.find(" aborted "), std::string::npos) << plain;
            EXPECT_EQ(run(goodLoads, failure.Load, true), plain);
        }
    }
}

TEST_F(AsyncJobs, SaveAndLoadWithTheViewResizedMeanwhile) {
    RegisterLatchFormat(fLatch, fLog);
    QWidget parent;
    parent.resize(200, 200);
    parent.show();
    auto* view = new TZazodEdView(&parent);
    FillGray(*view->GetImageBitmap(), 6, 5, 90);
    TZazodEdIO* io = view->GetAttachedIO();
    io->AsyncMode = true;
    const std::string bmp = Path("saved.bmp");
    io->SaveToFile(bmp);
    io->WaitThreads(false);
    EXPECT_FALSE(io->Aborting);

    io->LoadFromFile(LatchFile(33));
    for (int size = 50; size < 120; size += 10) {
        view->resize(size, size);
        view->Update();
        QCoreApplication::processEvents();
    }
    fLatch.Open();
    io->WaitThreads(false);
    DeliverPosted();
    EXPECT_FALSE(io->Aborting);
    EXPECT_EQ(view->GetImageBitmap()->Width(), 4);
    EXPECT_EQ(view->GetImageBitmap()->ReadPixel24(2, 2).r, 33);
    EXPECT_EQ(view->ResolutionX(), 150);
    // Peer tools run last: under ThreadSanitizer, starting a child process through Qt leaves
    // the starting thread's later locks unseen by the sanitizer, so every job after it would
    // report false races against the GUI thread.
    EXPECT_EQ(test::ImageMagickRGB(bmp), QByteArray(6 * 5 * 3, char(90)));
}

// An asynchronous PSD save of a view composes the layers on the GUI thread: while that thread
// paints but serves no calls the job waits, and painting while the job writes changes nothing it
// writes. The merged image read back by ImageMagick shows the layer through its mask.
TEST_F(AsyncJobs, APSDSaveOfAViewComposesOnTheGuiThread) {
    QWidget parent;
    parent.resize(100, 100);
    parent.show();
    auto* view = new TZazodEdView(&parent);
    view->resize(100, 100);
    FillGray(*view->GetImageBitmap(), 8, 4, 0);
    view->AddLayer();
    FillGray(*view->CurrentLayer()->Bitmap(), 8, 4, 255);
    view->AddLayer();
    TIELayer* mask = view->CurrentLayer();
    mask->MaskLayer = true;
    mask->Visible = false;
    mask->Bitmap()->Allocate(8, 4, ie8g);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            mask->Bitmap()->WritePixel8(x, y, x < 4 ? 0 : 255);
    view->Update();
    const auto paint = [view] {
        view->InvalidateArea(platform::TRect{0, 0, 100, 100});
        view->viewport()->grab();
    };
    TZazodEdIO* io = view->GetAttachedIO();
    io->AsyncMode = true;
    const std::string psd = Path("masked.psd");
    io->SaveToFile(psd);
    for (int i = 0; i < 20; ++i) {
        paint();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(io->ThreadCount(), 1);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(psd)));
    platform::WaitServingGuiCalls([&] {
        paint();
        return io->ThreadCount() == 0;
    });
    io->WaitThreads(false);
    DeliverPosted();
    EXPECT_FALSE(io->Aborting);
    EXPECT_EQ(view->GetLayerCount(), 3);
    QByteArray merged;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            merged.append(3, char(x < 4 ? 0 : 255));
    EXPECT_EQ(test::ImageMagickRGB(psd + "[0]"), merged);
}

// A layered PSD loaded by a job puts into the view the layers a load on the GUI thread gives,
// load after load, whether the layers keep their pixels in memory or in temporary files; a
// document cut short fails both ways alike, after the layers are cleared. The documents are
// written by the library (see SaveAndLoadWithTheViewResizedMeanwhile).
TEST_F(AsyncJobs, ALayeredPSDLoadedByAJobGivesTheLayersOfAPlainLoad) {
    std::vector<std::string> documents;
    for (const uint8_t shade : {30, 160}) {
        TZazodEdView source;
        FillLayers(source, shade);
        documents.push_back(Path(QString("layers%1.psd").arg(shade)));
        source.GetAttachedIO()->SaveToFile(documents.back());
        ASSERT_FALSE(source.GetAttachedIO()->Aborting);
    }
    std::vector<uint8_t> cut = test::FileBytes(documents.front());
    cut.resize(20); // inside the header
    documents.push_back(Path("cut.psd"));
    test::WriteFile(documents.back(), cut);

    // The layers in memory, then each in a temporary file.
    for (const int64_t threshold : {int64_t(-1), int64_t(0)}) {
        SCOPED_TRACE(threshold);
        IEStorageThreshold = threshold;
        TZazodEdView plain, queued;
        for (TZazodEdView* view : {&plain, &queued}) {
            TZazodEdIO* io = view->GetAttachedIO();
            io->Params().PSDReadLayers = true;
            io->Params().PSDLayersReplace = true;
            io->AsyncMode = view == &queued;
        }
        for (const std::string& document : documents) {
            SCOPED_TRACE(document);
            for (TZazodEdView* view : {&plain, &queued}) {
                TZazodEdIO* io = view->GetAttachedIO();
                io->LoadFromFile(document);
                io->WaitThreads(false);
                DeliverPosted();
                EXPECT_EQ(io->Aborting, document == documents.back());
            }
            EXPECT_EQ(queued.GetLayerCount(), document == documents.back() ? 1 : 3);
            EXPECT_TRUE(LayerContents(queued) == LayerContents(plain));
        }
    }
    IEStorageThreshold = -1;
}

// A save of a view's image while the view keeps painting it through the mask layer above it:
// the file holds the image's own alpha, byte for byte what a save with no painting writes.
TEST_F(AsyncJobs, ASaveWhileTheViewPaintsAMaskedImageWritesTheImageItself) {
    constexpr int kWidth = 1200, kHeight = 800;
    QWidget parent;
    parent.resize(kWidth, kHeight);
    parent.show();
    auto* view = new TZazodEdView(&parent);
    view->resize(kWidth, kHeight);
    view->SetBackground(0);
    TIEBitmap* image = view->GetImageBitmap();
    FillColour(*image, kWidth, kHeight, TIERGBPixel{20, 120, 220});
    TIEBitmap* alpha = image->EnsureAlphaChannel();
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            alpha->GetScanline(y)[x] = uint8_t(100 + (x + y) % 150);
    alpha->Full = false;
    view->AddLayer();
    TIELayer* mask = view->CurrentLayer();
    mask->MaskLayer = true;
    mask->Visible = false;
    mask->Bitmap()->Allocate(kWidth, kHeight, ie8g);
    mask->Bitmap()->Fill(30);
    view->SetCurrentLayer(0);
    SaveWhilePainting(*view, 6);
    // The painting showed the image through its mask, over the black background.
    const platform::TRect shown = view->GetLayer(0)->DisplayRect;
    EXPECT_EQ(view->BackBuffer()->ReadPixel24(shown.Left, shown.Top).r, IEBlendByte(220, 0, 30));
}

// Every view change that moves the component off its image (frees it, replaces it, or makes
// another one current) or gives that image new storage first lets the job on that image end: a
// save reads the image it started with to the end, and the component then works on the view's
// new current image.
TEST_F(AsyncJobs, AViewChangeWaitsForTheJobOnTheImageItLeaves) {
    RegisterLatchFormat(fLatch, fLog);
    TIEBitmap external;
    FillGray(external, 3, 2, 5);
    platform::TMemoryStream layersStream;
    {
        TZazodEdView source;
        FillLayers(source, 90);
        source.WriteLayersStream(layersStream, -1);
    }
    TZazodEdView donor;
    FillGray(*donor.GetImageBitmap(), 5, 4, 33);
    platform::TBitmap donorBitmap(5, 4, platform::pf24bit);
    struct Change {
        const char* Name;
        std::function<void(TZazodEdView&)> Make;
    } changes[] = {
        {"RemoveLayer", [](TZazodEdView& v) { v.RemoveLayer(1); }},
        {"ClearLayers", [](TZazodEdView& v) { v.ClearLayers(); }},
        {"SetCurrentLayer", [](TZazodEdView& v) { v.SetCurrentLayer(0); }},
        {"AddLayer", [](TZazodEdView& v) { v.AddLayer(); }},
        {"SetExternalBitmap", [&](TZazodEdView& v) { v.SetExternalBitmap(&external); }},
        {"SetLegacyBitmap", [](TZazodEdView& v) { v.SetLegacyBitmap(false); }},
        {"ReadLayersStream",
         [&](TZazodEdView& v) {
             layersStream.SetPosition(0);
             v.ReadLayersStream(layersStream);
         }},
        {"ApplyLayerSizes",
         [](TZazodEdView& v) {
             v.CurrentLayer()->Width = 9;
             v.CurrentLayer()->Height = 7;
             v.ApplyLayerSizes(-1);
         }},
        {"CropLayerBorders", [](TZazodEdView& v) { v.CropLayerBorders(1); }},
        {"BakeLayerRotations",
         [](TZazodEdView& v) {
             v.CurrentLayer()->SetRotate(30);
             v.BakeLayerRotations(1);
         }},
        {"ResetToBlank", [](TZazodEdView& v) { v.ResetToBlank(); }},
        {"Assign a view", [&](TZazodEdView& v) { v.Assign(&donor); }},
        {"Assign a platform bitmap", [&](TZazodEdView& v) { v.Assign(&donorBitmap); }},
        {"DiscardAlpha", [](TZazodEdView& v) { v.DiscardAlpha(true); }},
    };
    for (const bool load : {false, true}) {
        for (const Change& change : changes) {
            SCOPED_TRACE(std::string(change.Name) + (load ? " during a load" : " during a save"));
            TZazodEdView view;
            FillGray(*view.GetImageBitmap(), 4, 3, 60);
            view.AddLayer();
            FillGray(*view.CurrentLayer()->Bitmap(), 4, 3, 80);
            // A transparent left column: a border to crop.
            TIEBitmap* alpha = view.CurrentLayer()->Bitmap()->EnsureAlphaChannel();
            for (int y = 0; y < 3; ++y)
                alpha->WritePixel8(0, y, 0);
            alpha->Full = false;
            TZazodEdIO* io = view.GetAttachedIO();
            io->AsyncMode = true;
            const std::string saved = Path("saved.lat");
            std::thread opener = HoldJob(*io, load, saved);
            change.Make(view);
            EXPECT_EQ(io->ThreadCount(), 0);
            opener.join();
            DeliverPosted();
            EXPECT_FALSE(io->Aborting);
            if (!load) {
                EXPECT_EQ(test::FileBytes(saved), std::vector<uint8_t>{80});
            }
            io->LoadFromFile(LatchFile(71));
            io->WaitThreads(false);
            DeliverPosted();
            EXPECT_EQ(view.GetImageBitmap()->ReadPixel24(3, 2).g, 71);
        }
    }
}

// The layers stream takes each layer image through the view's component and reads its outcome
// at once: with the component queueing its jobs too, written and read back, and read by a job
// of the component itself (whose work on the view waits for no job).
TEST_F(AsyncJobs, ALayersStreamGoesThroughAnAsynchronousComponent) {
    TZazodEdView source;
    FillLayers(source, 70);
    source.GetAttachedIO()->AsyncMode = true;
    platform::TMemoryStream stream;
    source.WriteLayersStream(stream, iefPNG);
    const std::string file = Path("layers.lyr");
    {
        platform::TFileStream saved(file, platform::fmCreate);
        saved.CopyFrom(stream, 0);
    }
    for (const bool byJob : {false, true}) {
        SCOPED_TRACE(byJob ? "a job's load" : "read by the view");
        TZazodEdView target;
        TZazodEdIO* io = target.GetAttachedIO();
        io->AsyncMode = true;
        if (byJob) {
            io->LoadFromFile(file);
            io->WaitThreads(false);
            DeliverPosted();
            EXPECT_FALSE(io->Aborting);
        } else {
            stream.SetPosition(0);
            EXPECT_TRUE(target.ReadLayersStream(stream));
        }
        EXPECT_TRUE(LayerContents(target) == LayerContents(source));
    }
}

// FlattenLayers while a load runs on the current layer composes the layers that load leaves,
// as FlattenLayers after a plain load does.
TEST_F(AsyncJobs, FlattenLayersDuringALoadComposesTheLoadedImage) {
    RegisterLatchFormat(fLatch, fLog);
    const auto flattened = [&](bool async) {
        TZazodEdView view;
        FillGray(*view.GetImageBitmap(), 6, 5, 60);
        view.AddLayer();
        FillGray(*view.CurrentLayer()->Bitmap(), 5, 4, 80);
        TZazodEdIO* io = view.GetAttachedIO();
        io->AsyncMode = async;
        if (async) {
            std::thread opener = HoldJob(*io, true, Path("unused.lat"));
            view.FlattenLayers();
            opener.join();
        } else {
            fLatch.Open();
            io->LoadFromFile(LatchFile(70));
            view.FlattenLayers();
        }
        io->WaitThreads(false);
        DeliverPosted();
        EXPECT_FALSE(io->Aborting);
        return LayerContents(view);
    };
    const std::vector<std::string> plain = flattened(false);
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_TRUE(flattened(true) == plain);
}

// A DICOM load, whose reader fills the image by Assign, run by a job into a layer of a view
// whose images are platform bitmaps gives the layers a plain load gives, also after a load of
// another size has left the job a platform bitmap to load into. The DICOM file is made by
// dcmtk's img2dcm from a BMP the library writes.
TEST_F(AsyncJobs, ADICOMJobIntoAPlatformBitmapLayerEqualsAPlainLoad) {
    const std::string bmp = Path("picture.bmp"), dicom = Path("picture.dcm");
    {
        TZazodEdIO writer;
        TIEBitmap& image = *writer.IEBitmap();
        image.Allocate(7, 5, ie24RGB);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 7; ++x)
                image.WritePixel24(x, y, TIERGBPixel{uint8_t(x * 30), uint8_t(y * 50), 90});
        writer.SaveToFile(bmp);
        ASSERT_FALSE(writer.Aborting);
    }
    test::RunPeer("img2dcm",
                  {"-i", "BMP", QString::fromStdString(bmp), QString::fromStdString(dicom)});
    const std::string other = Path("other.bmp");
    {
        TZazodEdIO writer;
        FillGray(*writer.IEBitmap(), 3, 2, 200);
        writer.SaveToFile(other);
    }
    TZazodEdView plain, queued;
    for (TZazodEdView* view : {&plain, &queued}) {
        FillGray(*view->GetImageBitmap(), 9, 6, 40);
        view->AddLayer();
        ASSERT_EQ(view->CurrentLayer()->Bitmap()->Location(), ieTBitmap);
        TZazodEdIO* io = view->GetAttachedIO();
        io->AsyncMode = view == &queued;
        for (const std::string& file : {dicom, other, dicom}) {
            io->LoadFromFile(file);
            io->WaitThreads(false);
            DeliverPosted();
            EXPECT_FALSE(io->Aborting) << file;
        }
    }
    EXPECT_EQ(plain.CurrentLayer()->Bitmap()->Width(), 7);
    EXPECT_TRUE(LayerContents(queued) == LayerContents(plain));
}

// Headerless pixels loaded by a job give the image a plain load gives, load after load: a whole
// file over an image with an alpha channel keeps that channel; a short file leaves the rows it
// does not reach as the load before left them.
TEST_F(AsyncJobs, RawPixelsLoadedByAJobEqualAPlainLoad) {
    constexpr int kWidth = 7, kHeight = 6, kRow = kWidth * 3;
    const auto rawFile = [&](const char* name, int rows, int seed) {
        std::vector<uint8_t> bytes(size_t(kRow * rows));
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = uint8_t(i * 7 + size_t(seed));
        const std::string path = Path(name);
        test::WriteFile(path, bytes);
        return path;
    };
    const std::string whole = rawFile("whole.raw", kHeight, 1);
    const std::string cut = rawFile("short.raw", 2, 100);
    // The caller's image after a whole load and then File, with its alpha channel.
    const auto run = [&](const std::string& file, bool withAlpha, bool async) {
        TIEBitmap shared;
        FillColour(shared, kWidth, kHeight, TIERGBPixel{5, 6, 7});
        if (withAlpha)
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x)
                    shared.EnsureAlphaChannel()->WritePixel8(x, y, uint8_t(x * 20 + y));
        TZazodEdIO io;
        io.SetAttachedIEBitmap(&shared);
        io.AsyncMode = async;
        io.Params().RawPixelsBGR = true;
        for (const std::string& load : {whole, file}) {
            io.LoadFromFileRawPixels(load);
            io.WaitThreads(false);
            EXPECT_FALSE(io.Aborting);
        }
        std::string image = test::BitmapRGB(shared).toHex().toStdString();
        if (shared.HasAlphaChannel())
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x)
                    image += " " + std::to_string(shared.ReadAlpha(x, y));
        return image;
    };
    for (const std::string& file : {whole, cut}) {
        for (const bool withAlpha : {false, true}) {
            SCOPED_TRACE(file + (withAlpha ? " with alpha" : " without alpha"));
            EXPECT_EQ(run(file, withAlpha, true), run(file, withAlpha, false));
        }
    }
}

// A save of a file-backed image (past its own storage threshold, or past the library's) while
// the view keeps painting it: the file holds, byte for byte, what a save with no painting
// writes, and the painting shows the image.
TEST_F(AsyncJobs, ASaveOfAFileBackedImageWhileTheViewPaintsItWritesTheImage) {
    constexpr int kWidth = 600, kHeight = 400;
    for (const bool libraryWide : {false, true}) {
        SCOPED_TRACE(libraryWide ? "the library's threshold" : "the image's own threshold");
        IEStorageThreshold = libraryWide ? 0 : -1;
        QWidget parent;
        parent.resize(kWidth, kHeight);
        parent.show();
        auto* view = new TZazodEdView(&parent);
        view->resize(kWidth, kHeight);
        TIEBitmap* image = view->GetImageBitmap();
        if (!libraryWide)
            image->FileThreshold = 0;
        view->SetLegacyBitmap(false);
        image->Allocate(kWidth, kHeight, ie24RGB);
        ASSERT_EQ(image->Location(), ieFile);
        for (int y = 0; y < kHeight; ++y) {
            uint8_t* row = image->GetScanline(y);
            for (int x = 0; x < kWidth * 3; ++x)
                row[x] = uint8_t(x * 5 + y * 3);
        }
        view->Update();
        SaveWhilePainting(*view, 3);
        const platform::TRect shown = view->GetLayer(0)->DisplayRect;
        EXPECT_EQ(view->BackBuffer()->ReadPixel24(shown.Left + 10, shown.Top + 20),
                  image->ReadPixel24(10, 20));
        IEStorageThreshold = -1;
    }
}

// A load by a job gives the caller's image what a plain load into it gives, whatever loads came
// before: an image owning a platform bitmap keeps it, takes 16-bit gray as 8-bit gray and
// refuses a 48-bit TIFF (in strips or tiles) read in its native format, which that bitmap
// cannot hold; an image with rows aligned to 8 bits keeps them so. The files are ImageMagick's.
TEST_F(AsyncJobs, AJobLoadGivesWhatAPlainLoadGivesWhateverCameBefore) {
    const QStringList picture = {"-size", "37x23", "gradient:red-blue", "-depth", "16"};
    const std::string gray = Path("gray16.png"), strips = Path("rgb48.tif"),
                      tiles = Path("rgb48-tiles.tif"), colour = Path("rgb8.png");
    test::MakeWithImageMagick(picture + QStringList{"-colorspace", "gray"}, "PNG", gray);
    test::MakeWithImageMagick(picture, "TIFF", strips);
    test::MakeWithImageMagick(picture + QStringList{"-define", "tiff:tile-geometry=16x16"}, "TIFF",
                              tiles);
    test::MakeWithImageMagick(picture + QStringList{"-depth", "8"}, "PNG", colour);
    const std::vector<std::string> files = {gray, strips, tiles, colour};
    // The caller's image: one owning a platform bitmap, or one in memory with 8-bit row
    // alignment.
    const auto prepare = [](TIEBitmap& image, bool platformBitmap) {
        if (platformBitmap) {
            image.ChangeLocation(ieTBitmap);
        } else {
            FillGray(image, 2, 2, 1);
            image.ChangeBitAlignment(8);
            ASSERT_EQ(image.RowAlignment(), 8);
        }
    };
    const auto outcome = [](TZazodEdIO& io, TIEBitmap& image) {
        return std::to_string(image.Width()) + "x" + std::to_string(image.Height()) + " format " +
               std::to_string(int(image.PixelFormat())) + " location " +
               std::to_string(int(image.Location())) + " rows aligned to " +
               std::to_string(image.RowAlignment()) + (io.Aborting ? " aborted " : " ") +
               test::BitmapRGB(image).toHex().toStdString();
    };
    for (const bool platformBitmap : {true, false}) {
        SCOPED_TRACE(platformBitmap ? "owning a platform bitmap" : "rows aligned to 8 bits");
        std::vector<std::string> plain;
        for (const std::string& file : files) {
            TIEBitmap image;
            prepare(image, platformBitmap);
            TZazodEdIO io;
            io.SetAttachedIEBitmap(&image);
            io.SetNativePixelFormat(true);
            io.LoadFromFile(file);
            plain.push_back(outcome(io, image));
        }
        TIEBitmap image;
        prepare(image, platformBitmap);
        TZazodEdIO io;
        io.SetAttachedIEBitmap(&image);
        io.SetNativePixelFormat(true);
        io.AsyncMode = true;
        for (int round = 0; round < 2; ++round)
            for (size_t i = 0; i < files.size(); ++i) {
                io.LoadFromFile(files[i]);
                io.WaitThreads(false);
                EXPECT_EQ(outcome(io, image), plain[i]) << files[i] << " in round " << round;
            }
    }
}

} // namespace
