/*
 * Checks the acquisition side of TZazodEdIO without a scanner or camera: default scanner
 * parameters, WIA events, received bitmaps, the video graph holder and the scanner log. Each test
 * builds its own component and drives it directly, feeding in a GUID, a bitmap or a grab record
 * where a device would. Results are read back through the objects the component hands out, so the
 * tests rely on those references and pointers staying valid while the component lives. The log
 * test also sets a global file name, which it clears again before reading the file.
 */
#include "imaging/support/IOTestSupport.h"

#include "imaging/io/ieacquisition.h"
#include "imaging/io/zazodedio.h"
#include "imaging/view/zazodedview.h"

#include <QFile>

#include <string>
#include <vector>

using namespace imaging;

namespace {

class Acquisition : public test::ImagingIOTest {};

TEST_F(Acquisition, ScannerParametersStartAndResetToTheirDefaults) {
    TZazodEdIO io;
    TIETWainParams& p = io.TWainParams();
    // Runs once on the fresh record and once after Reset, through the same reference, so Reset has
    // to restore the record in place. SCOPED_TRACE puts "created" or "reset" into a failure
    // message.
    const auto expectDefaults = [&](const char* when) {
        SCOPED_TRACE(when);
        EXPECT_DOUBLE_EQ(p.Gamma, 2.2);
        EXPECT_EQ(p.PhysicalWidth, 0);
        EXPECT_EQ(p.Highlight, -1.0);
        EXPECT_EQ(p.Shadow, -1.0);
        // The pairs copy the flags at the moment of the call, so the list must be built inside the
        // lambda; built outside, the second run would compare stale values. A failure names only
        // the index, which counts from 0 in this order: "flag 5" is ProgressIndicators.
        const std::vector<std::pair<bool, bool>> flags = {{p.FeederEnabled, false},
                                                          {p.DuplexEnabled, false},
                                                          {p.AutoFeed, false},
                                                          {p.AutoDeskew, false},
                                                          {p.AcquireFrameEnabled, false},
                                                          {p.ProgressIndicators, true},
                                                          {p.BufferedTransfer, true},
                                                          {p.UseMemoryHandle, true},
                                                          {p.FileTransfer, false},
                                                          {p.UndefinedImageSize, false},
                                                          {p.VisibleDialog, true},
                                                          {p.CompatibilityMode, false}};
        for (size_t i = 0; i < flags.size(); ++i)
            EXPECT_EQ(flags[i].first, flags[i].second) << "flag " << i;
        EXPECT_EQ(p.SelectedSource, 0);
        EXPECT_TRUE(p.XResolution.empty());
        EXPECT_TRUE(p.Sources.empty());
        EXPECT_EQ(p.LastError, 0);
        EXPECT_EQ(p.AppProductName, "");
    };
    expectDefaults("created");
    // Each value set here differs from its default, otherwise the second check would pass even if
    // Reset did nothing.
    p.Gamma = 1.0;
    p.VisibleDialog = false;
    p.XResolution = {300, 600};
    p.Sources.push_back({});
    p.AppProductName = "x";
    p.Highlight = 5;
    p.Reset();
    expectDefaults("reset");
}

TEST_F(Acquisition, WiaEventsByTheirGuids) {
    TZazodEdIO io;
    TIEWia* wia = io.GetWIAParams();
    EXPECT_EQ(io.GetWIAParams(), wia);
    EXPECT_EQ(wia->DeviceManager(), nullptr);
    EXPECT_TRUE(wia->Devices.empty());
    EXPECT_EQ(wia->RootItem, nullptr);
    int fired = 0;
    wia->OnDeviceEvent = [&](TIEWia* sender) {
        EXPECT_EQ(sender, wia);
        ++fired;
    };
    TWiaEventCallBack callback(wia);
    // The rows depend on their order, because fired is a running total. The all-zero GUID matches
    // no event: the total stays at 2 and LastDeviceEvent keeps iewItemCreated from the row before.
    // The second GUID is spelled in lower case and the others in upper case, and both spellings
    // must be recognised.
    const struct {
        const char* guid;
        int32_t event;
        int fired;
    } cases[] = {
        {"{C9859B91-4AB2-4CD6-A1FC-582EEC55E585}", iewTreeUpdated, 1},
        {"{4c8f4ef5-e14f-11d2-b326-00c04f68ce61}", iewItemCreated, 2},
        {"{00000000-0000-0000-0000-000000000000}", iewItemCreated, 2},
        {"{1D22A559-E14F-11D2-B326-00C04F68CE61}", iewItemDeleted, 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(callback.ImageEventCallback(c.guid), 0) << c.guid;
        EXPECT_EQ(wia->LastDeviceEvent, c.event) << c.guid;
        EXPECT_EQ(fired, c.fired) << c.guid;
    }
    // A callback without an owner must still return 0, although it has no object to record the
    // event in.
    EXPECT_EQ(TWiaEventCallBack(nullptr).ImageEventCallback(kWiaEventTreeUpdated), 0);

    // Progress goes to the component's event; an abort stops the transfer.
    std::vector<int32_t> seen;
    io.OnProgress = [&](void*, int32_t percent) { seen.push_back(percent); };
    EXPECT_TRUE(wia->OnProgress(wia, 40));
    // Aborting changes only the return value: the 60 is still reported to the handler, so seen
    // ends up with both percentages.
    io.Aborting = true;
    EXPECT_FALSE(wia->OnProgress(wia, 60));
    EXPECT_EQ(seen, (std::vector<int32_t>{40, 60}));
}

// A source's image through the acquisition entry: the view shows it unless the event takes it.
TEST_F(Acquisition, ReceivedBitmapsBecomeTheImageUnlessTheEventHandlesThem) {
    class ShowingView : public TIEView {
    public:
        TIEBitmap* GetImageBitmap() override { return &Image; }
        void NotifyImageChanged() override { ++Changes; }
        TIEBitmap Image;
        int Changes = 0;
    } view;
    // Declared after the view, so it is destroyed first and never outlives the view it is attached
    // to.
    TZazodEdIO io;
    io.SetAttachedZazodEd(&view);
    TIEBitmap scan(4, 2, ie24RGB);
    scan.Fill(0);
    // Marks the last pixel of the black 4 x 2 scan, so that its position after resampling can be
    // checked.
    scan.WritePixel24(3, 1, TIERGBPixel{1, 2, 3});
    // Starts as null to show whether the call sets it: it stays null when the event handles the
    // bitmap and otherwise points to the component's own parameters.
    TIOParamsVals* params = nullptr;
    io.OnAcquireBitmap = [&](void* sender, TIEBitmap* bitmap, bool& handled) {
        EXPECT_EQ(sender, &io);
        EXPECT_EQ(bitmap, &scan);
        handled = true;
    };
    io.ReceiveAcquiredBitmap(scan, params);
    EXPECT_EQ(params, nullptr);
    EXPECT_TRUE(view.Image.IsEmpty());
    EXPECT_EQ(view.Changes, 0);

    // Not handled: copied, resampled to equal resolutions (the 2-pixel side grows to 4), shown.
    io.OnAcquireBitmap = [](void*, TIEBitmap*, bool&) {};
    io.AutoAdjustDPI = true;
    io.Params().Width = 4;
    io.Params().Height = 2;
    // At 200 x 100 dpi the height is scaled by 200 / 100, so 2 rows become 4 while the width stays
    // 4. Source row 1 then covers the bottom row, which moves the marked pixel from (3, 1) to (3,
    // 3), and its neighbour (2, 3) stays black.
    io.Params().SetDpiX(200);
    io.Params().SetDpiY(100);
    io.ReceiveAcquiredBitmap(scan, params);
    EXPECT_EQ(params, &io.Params());
    ASSERT_EQ(view.Image.Width(), 4);
    ASSERT_EQ(view.Image.Height(), 4);
    EXPECT_EQ(view.Image.ReadPixel24(3, 3), (TIERGBPixel{1, 2, 3}));
    EXPECT_EQ(view.Image.ReadPixel24(2, 3), (TIERGBPixel{0, 0, 0}));
    EXPECT_EQ(io.Params().DpiY(), 200);
    // Copying and resampling together give a single notification.
    EXPECT_EQ(view.Changes, 1);
    // The resampling works on the view's copy; the caller's scan keeps its 2 rows.
    EXPECT_EQ(scan.Height(), 2);
}

TEST_F(Acquisition, VideoGraphHolderFollowsTheView) {
    TZazodEdView first, second;
    TZazodEdIO io;
    io.SetAttachedZazodEd(&first);
    TIEDirectShow* graph = io.GetDShowParams();
    EXPECT_EQ(graph->NotifyWindow, &first);
    EXPECT_EQ(graph->NewFrameMessage, 0x1F59);
    EXPECT_EQ(graph->EventMessage, 0x1F5A);
    EXPECT_FALSE(graph->Connected());
    EXPECT_EQ(graph->GetState(), 0);
    EXPECT_TRUE(graph->AcceptNextFrame);
    EXPECT_EQ(graph->ClockErrorTolerance, -1);
    io.SetAttachedZazodEd(&second);
    // The graph pointer was fetched while the first view was attached. The check below reads
    // through that same pointer, so the holder must be updated and not replaced.
    io.SyncDShowNotifyWindow();
    EXPECT_EQ(graph->NotifyWindow, &second);
    io.CloseMediaFile();
}

// The grab record and the six texts of the scanner log.
TEST_F(Acquisition, GrabRecordAndScannerLog) {
    TWainShared shared;
    TIETWainGrab grab;
    IETW_InitGrabRecord(grab, &shared);
    EXPECT_EQ(grab.State, 1);
    EXPECT_EQ(grab.Shared, &shared);
    EXPECT_EQ(grab.AppId.MajorNum, 1);
    EXPECT_EQ(grab.AppId.Language, 13);
    EXPECT_EQ(grab.AppId.Country, 1);
    EXPECT_EQ(grab.AppId.ProtocolMajor, 1);
    EXPECT_EQ(grab.AppId.ProtocolMinor, 9);
    EXPECT_EQ(grab.AppId.SupportedGroups, 3u);

    // A non-empty name turns logging on; clearing it further down turns it off, which is why "not
    // written" is missing from the expected texts.
    IETWainLogFileName = Path("twain.log");
    // With false the window is kept for later use and only the log shows the call; with true it is
    // deleted, and the shared pointer must then read as null.
    DestroyProxyWindow(grab, false);
    shared.ProxyWindow = new QWidget;
    DestroyProxyWindow(grab, true);
    EXPECT_TRUE(shared.ProxyWindow.isNull());
    grab.State = 2;
    EXPECT_TRUE(IETW_UnloadSourceManager(grab, false));
    // Any loadable library will do in place of a scanner source manager, since only loading,
    // symbol lookup and unloading matter here. The assertion ends the test if zlib is not
    // installed under this name.
    ASSERT_TRUE(shared.SourceManager.Load("libz.so.1"));
    shared.EntryPoint = shared.SourceManager.Symbol("zlibVersion");
    EXPECT_TRUE(IETW_UnloadSourceManager(grab, true));
    EXPECT_FALSE(shared.SourceManager.Loaded());
    IETWainLogFileName.clear();
    IETW_DebugLog("not written");

    QFile log(QString::fromStdString(Path("twain.log")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    std::vector<std::string> texts;
    // Cuts each line after its first " : ", dropping the prefix the logger adds. Searching from
    // the left matters because some texts contain " : " themselves, such as "  DestroyProxyWindow
    // : destroyed", and must stay whole.
    for (const QByteArray& line : log.readAll().split('\n'))
        if (!line.isEmpty())
            texts.push_back(line.mid(line.indexOf(" : ") + 3).toStdString());
    // Two lines for each of the four calls, in call order: eight lines but six distinct texts,
    // since each function's name is logged twice. The leading two spaces belong to the text.
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "DestroyProxyWindow",
                         "  DestroyProxyWindow : not destroyed, for future uses",
                         "DestroyProxyWindow",
                         "  DestroyProxyWindow : destroyed",
                         "IETW_UnloadSourceManager",
                         "  IETW_UnloadSourceManager not Unloaded, for future uses",
                         "IETW_UnloadSourceManager",
                         "  IETW_UnloadSourceManager : Unload OK",
                     }));
}

} // namespace
