#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "platform/sys/DynamicLibrary.h"

// The acquisition objects of the I/O component: the video-graph holder, the scanner-event
// object and the scanner parameters. This platform has no component object services: the
// objects hold their settings and tear down what exists, but never connect to a device
// (no graph, no device manager, no source manager is ever had). GUI thread only.
namespace imaging {

class TZazodEdIO;

// Whether the component object library was initialised by this process; never set here, so
// the unit's end has nothing to undo.
inline bool IEOleInitializedFlag = false;
void IEWiaUnitInit();
void IEWiaUnitFinal();

// ---- video graphs ----

struct TIEVideoFormatInfo {
    std::string Format;
    int32_t Width = 0, Height = 0;
    double FrameRate = 0;
};

class TIEDirectShow {
public:
    TIEDirectShow();
    ~TIEDirectShow();
    TIEDirectShow(const TIEDirectShow&) = delete;
    TIEDirectShow& operator=(const TIEDirectShow&) = delete;

    // Stops and releases the graph; without one nothing.
    void Disconnect();
    // A graph exists.
    bool Connected() const { return false; }
    // 0 stopped, 1 paused, 2 running; 0 without a graph.
    int32_t GetState() const { return 0; }
    // Stores where the graph posts its new-frame and event messages.
    void SetNotifyWindow(QWidget* Window, int32_t NewFrameMessage, int32_t EventMessage);
    // Forwarded to the graph's windowless renderer; without one nothing.
    void SetVideoPosition(const QRect& Source, const QRect& Destination);
    void GetNativeVideoSize(int32_t& Width, int32_t& Height);
    void RepaintVideo(QWidget* Window);

    std::vector<std::string> VideoCodecs, AudioCodecs, VideoInputs, AudioInputs;
    std::vector<TIEVideoFormatInfo> VideoFormats;
    std::vector<std::string> VideoInputSources;
    std::string OutputFileName, InputFileName, DVDInputPath;
    bool SampleGrabber = false, RenderAudio = false, RenderVideo = false;
    bool AcceptNextFrame = true;
    QPointer<QWidget> NotifyWindow;
    int32_t NewFrameMessage = 0, EventMessage = 0;
    bool ReferenceClock = false;
    int32_t ClockErrorTolerance = -1;
};

// ---- scanner events ----

// The events of the device manager.
inline constexpr const char* kWiaEventItemCreated = "{4C8F4EF5-E14F-11D2-B326-00C04F68CE61}";
inline constexpr const char* kWiaEventItemDeleted = "{1D22A559-E14F-11D2-B326-00C04F68CE61}";
inline constexpr const char* kWiaEventTreeUpdated = "{C9859B91-4AB2-4CD6-A1FC-582EEC55E585}";
// LastDeviceEvent values.
constexpr int32_t iewTreeUpdated = 1, iewItemCreated = 2, iewItemDeleted = 3;

// A device the device manager lists.
struct TIEWiaDeviceInfo {
    std::string ID;
    std::string Name;
};

// An item of a device's tree (the device itself at the root).
struct TIEWiaItem {
    std::string Name;
    std::vector<std::unique_ptr<TIEWiaItem>> Children;
};

class TIEWia {
public:
    // Without a device manager no event callbacks are registered.
    explicit TIEWia(TZazodEdIO* Owner);

    TZazodEdIO* Owner() const { return fOwner; }
    // Nil: this platform has no device manager.
    void* DeviceManager() const { return nullptr; }

    // Fired with this object after a device event.
    std::function<void(TIEWia* Sender)> OnDeviceEvent;
    // Transfer progress; answers False to stop the transfer.
    std::function<bool(void* Sender, int32_t Percent)> OnProgress;
    int32_t LastDeviceEvent = 0;
    // The devices and the tree of the device in use: empty and nil, with no device manager.
    std::vector<TIEWiaDeviceInfo> Devices;
    std::unique_ptr<TIEWiaItem> RootItem;

private:
    TZazodEdIO* fOwner;
};

// The device manager's event callback, reporting to a TIEWia (may be nil).
class TWiaEventCallBack {
public:
    explicit TWiaEventCallBack(TIEWia* Wia) : fWia(Wia) {}
    // The event entry: the GUID (text in braces, any case) picks LastDeviceEvent and fires
    // OnDeviceEvent; other events change nothing. Always 0 (success).
    int32_t ImageEventCallback(const std::string& EventGUID);

private:
    TIEWia* fWia;
};

// ---- scanner parameters ----

// What all scanner sessions of a component share: the source manager and its proxy window.
struct TWainShared {
    platform::DynamicLibrary SourceManager;
    void* EntryPoint = nullptr;
    QPointer<QWidget> ProxyWindow;
};

struct TIETWainIdentity {
    uint32_t Id = 0;
    uint16_t MajorNum = 0, MinorNum = 0, Language = 0, Country = 0;
    std::string Info;
    uint16_t ProtocolMajor = 0, ProtocolMinor = 0;
    uint32_t SupportedGroups = 0;
    std::string Manufacturer, ProductFamily, ProductName;
};

// One acquisition's record.
struct TIETWainGrab {
    QWidget* ParentWindow = nullptr;
    int32_t State = 0; // 1 source manager not loaded, 2 loaded
    TIETWainIdentity AppId;
    TWainShared* Shared = nullptr;
};

// The record at its start: parent the active window, state 1, the application identity of
// version 1.0, language 13, country 1, protocol 1.9, groups 3 (control and image).
void IETW_InitGrabRecord(TIETWainGrab& Grab, TWainShared* Shared);
// Destroys the proxy window and unloads the source manager of Shared.
void IETW_FreeResources(TWainShared& Shared, QWidget* Window);
// Unload: frees the library; else a loaded one is only forgotten. True when the state is 1.
bool IETW_UnloadSourceManager(TIETWainGrab& Grab, bool Unload);
void DestroyProxyWindow(TIETWainGrab& Grab, bool Destroy);
// With IETWainLogFileName set, appends a line as IEDebugLog does.
void IETW_DebugLog(const std::string& Message);
inline std::string IETWainLogFileName;

struct TIETWainSource {
    TIETWainIdentity Identity;
    bool Valid = false;
};

class TIETWainParams {
public:
    explicit TIETWainParams(TZazodEdIO* Owner);
    // Frees the shared resources, then Reset.
    ~TIETWainParams();
    TIETWainParams(const TIETWainParams&) = delete;
    TIETWainParams& operator=(const TIETWainParams&) = delete;

    // Every setting back to its default; the sources and capability lists emptied.
    void Reset();

    std::vector<TIETWainSource> Sources;
    bool CapabilitiesValid = false;
    TWainShared Shared;
    std::vector<double> XResolution, YResolution, XScaling, YScaling;
    std::vector<int32_t> PixelType, BitDepth;
    std::vector<double> Contrast, Brightness;
    std::vector<int32_t> Orientation, StandardSize;
    std::vector<double> Threshold, Rotation;
    double Gamma = 2.2;
    double PhysicalWidth = 0, PhysicalHeight = 0;
    bool FeederEnabled = false, DuplexEnabled = false, AutoFeed = false;
    bool AutoDeskew = false, AutoBorderDetection = false, AutoBright = false, AutoRotate = false,
         AutoDiscardBlankPages = false;
    double Highlight = -1.0, Shadow = -1.0;
    bool AcquireFrameEnabled = false;
    double AcquireFrameLeft = 0, AcquireFrameTop = 0, AcquireFrameRight = 0, AcquireFrameBottom = 0;
    bool ProgressIndicators = true, BufferedTransfer = true, UseMemoryHandle = true;
    bool FileTransfer = false, UndefinedImageSize = false, VisibleDialog = true;
    bool CompatibilityMode = false;
    int32_t SelectedSource = 0;
    std::string AppVersionInfo, AppManufacturer, AppProductFamily, AppProductName;
    int32_t LastError = 0;
    std::string LastErrorText;

private:
    TZazodEdIO* fOwner;
};

} // namespace imaging
