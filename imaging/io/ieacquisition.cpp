/*
 * Holds the state behind video capture and scanner acquisition. The video graph methods only keep
 * notification settings or do nothing. A scanner event travels from its GUID to a kind number
 * stored in the TIEWia object, whose handler is then called. TIETWainParams owns the settings and
 * the shared TWain record; its destructor releases the proxy window and source manager through a
 * temporary grab record before clearing the settings.
 */
#include "imaging/io/ieacquisition.h"

#include "imaging/io/zazodedio.h"
#include "imaging/io/zazodedio_globals.h"
#include "imaging/view/ieview.h"
#include "platform/rtl/StrUtils.h"

#include <QApplication>

namespace imaging {

void IEWiaUnitInit() {
    IEOleInitializedFlag = false;
}

void IEWiaUnitFinal() {
    // Nothing initialised the component object library, so nothing is uninitialised.
    IEOleInitializedFlag = false;
}

// ---- video graphs ----

TIEDirectShow::TIEDirectShow() = default;

TIEDirectShow::~TIEDirectShow() {
    Disconnect();
}

void TIEDirectShow::Disconnect() {
    // No graph is ever built here: there is nothing to stop or release.
}

// Only stores the window and the two message numbers; nothing is sent from here.
void TIEDirectShow::SetNotifyWindow(QWidget* Window, int32_t NewFrame, int32_t Event) {
    NotifyWindow = Window;
    NewFrameMessage = NewFrame;
    EventMessage = Event;
}

void TIEDirectShow::SetVideoPosition(const QRect&, const QRect&) {}

// Leaves both arguments as they were, so a caller has to initialise them before the call.
void TIEDirectShow::GetNativeVideoSize(int32_t&, int32_t&) {}

void TIEDirectShow::RepaintVideo(QWidget*) {}

// ---- scanner events ----

TIEWia::TIEWia(TZazodEdIO* Owner) : fOwner(Owner) {}

// The result is 0 on every path, so a caller can't tell a handled event from an ignored one. An
// unlisted GUID leaves LastDeviceEvent at its earlier value and calls no handler.
int32_t TWiaEventCallBack::ImageEventCallback(const std::string& EventGUID) {
    if (!fWia)
        return 0;
    struct TEvent {
        const char* GUID;
        int32_t Kind;
    };
    static constexpr TEvent kEvents[] = {{kWiaEventTreeUpdated, iewTreeUpdated},
                                         {kWiaEventItemCreated, iewItemCreated},
                                         {kWiaEventItemDeleted, iewItemDeleted}};
    // Only the incoming text is upper-cased, so the GUID constants in the table must be upper case
    // to match.
    const std::string upper = platform::UpperCase(EventGUID);
    for (const TEvent& event : kEvents) {
        if (upper != event.GUID)
            continue;
        // Stored before the handler runs, because the handler receives only the TIEWia object and
        // reads the kind from it.
        fWia->LastDeviceEvent = event.Kind;
        if (fWia->OnDeviceEvent)
            fWia->OnDeviceEvent(fWia);
        return 0;
    }
    return 0;
}

// ---- scanner parameters ----

void IETW_DebugLog(const std::string& Message) {
    IEAppendLogLine(IETWainLogFileName, Message);
}

void IETW_InitGrabRecord(TIETWainGrab& Grab, TWainShared* Shared) {
    // Wipes whatever the record held, so Shared and the other fields have to be set after this
    // line.
    Grab = {};
    // Null when no window of the application is active.
    Grab.ParentWindow = QApplication::activeWindow();
    Grab.State = 1;
    Grab.AppId.MajorNum = 1;
    Grab.AppId.MinorNum = 0;
    Grab.AppId.Language = 13;
    Grab.AppId.Country = 1;
    Grab.AppId.ProtocolMajor = 1;
    Grab.AppId.ProtocolMinor = 9;
    Grab.AppId.SupportedGroups = 3;
    Grab.Shared = Shared;
}

// Unloading needs both the flag and an entry point, and then ignores the current state. Otherwise
// only State 2 is stepped down to 1, keeping the library for later. With Unload false and State 3,
// for example, nothing changes and the result is false; a record already at 1 gives true.
bool IETW_UnloadSourceManager(TIETWainGrab& Grab, bool Unload) {
    IETW_DebugLog("IETW_UnloadSourceManager");
    TWainShared& shared = *Grab.Shared;
    if (Unload && shared.EntryPoint) {
        shared.SourceManager.Unload();
        shared.EntryPoint = nullptr;
        Grab.State = 1;
        IETW_DebugLog("  IETW_UnloadSourceManager : Unload OK");
    } else if (Grab.State == 2) {
        shared.SourceManager.Keep();
        shared.EntryPoint = nullptr;
        Grab.State = 1;
        IETW_DebugLog("  IETW_UnloadSourceManager not Unloaded, for future uses");
    }
    return Grab.State == 1;
}

// Grab.Shared is read only when Destroy is true.
void DestroyProxyWindow(TIETWainGrab& Grab, bool Destroy) {
    IETW_DebugLog("DestroyProxyWindow");
    if (!Destroy) {
        IETW_DebugLog("  DestroyProxyWindow : not destroyed, for future uses");
        return;
    }
    TWainShared& shared = *Grab.Shared;
    delete shared.ProxyWindow.data();
    // Cleared so that later tests of ProxyWindow, as in IETW_FreeResources, see that it is gone.
    shared.ProxyWindow = nullptr;
    IETW_DebugLog("  DestroyProxyWindow : destroyed");
}

void IETW_FreeResources(TWainShared& Shared, QWidget* Window) {
    TIETWainGrab grab;
    // Both helpers below expect a grab record, so a temporary one is built around Shared.
    IETW_InitGrabRecord(grab, &Shared);
    if (Window)
        grab.ParentWindow = Window;
    if (Shared.ProxyWindow)
        DestroyProxyWindow(grab, true);
    if (Shared.SourceManager.Loaded())
        IETW_UnloadSourceManager(grab, true);
}

TIETWainParams::TIETWainParams(TZazodEdIO* Owner) : fOwner(Owner) {
    Reset();
}

TIETWainParams::~TIETWainParams() {
    // fOwner may be null, but otherwise must still be alive here, since it is asked for its
    // window.
    IETW_FreeResources(Shared, fOwner ? fOwner->AttachedZazodEd() : nullptr);
    Reset();
}

// A new setting needs its default here too, or it would keep its old value after a reset.
void TIETWainParams::Reset() {
    // Every setting to its default; the shared record stays.
    Sources.clear();
    CapabilitiesValid = false;
    XResolution.clear();
    YResolution.clear();
    XScaling.clear();
    YScaling.clear();
    PixelType.clear();
    BitDepth.clear();
    Contrast.clear();
    Brightness.clear();
    Orientation.clear();
    StandardSize.clear();
    Threshold.clear();
    Rotation.clear();
    Gamma = 2.2;
    PhysicalWidth = PhysicalHeight = 0;
    FeederEnabled = DuplexEnabled = AutoFeed = false;
    AutoDeskew = AutoBorderDetection = AutoBright = AutoRotate = AutoDiscardBlankPages = false;
    Highlight = Shadow = -1.0;
    AcquireFrameEnabled = false;
    AcquireFrameLeft = AcquireFrameTop = AcquireFrameRight = AcquireFrameBottom = 0;
    ProgressIndicators = BufferedTransfer = UseMemoryHandle = true;
    FileTransfer = UndefinedImageSize = false;
    VisibleDialog = true;
    CompatibilityMode = false;
    SelectedSource = 0;
    AppVersionInfo.clear();
    AppManufacturer.clear();
    AppProductFamily.clear();
    AppProductName.clear();
    LastError = 0;
    LastErrorText.clear();
}

} // namespace imaging
