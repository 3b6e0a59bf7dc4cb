#pragma once

// The shared types and routines the panel, the path bar and the tab control draw with:
// colour arithmetic, the themed look's scheme colours, frame styles, glyphs, text helpers and
// version tests; and the frame controller and settings store that panels link to.

#include "platform/gui/Canvas.h"
#include "platform/gui/Color.h"
#include "platform/gui/Font.h"
#include "platform/gui/Rect.h"
#include "platform/rtl/Set.h"

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace controls {

using platform::TCanvas;
using platform::TColor;
using platform::TRect;

enum TAlignmentVertical : uint8_t { avTop, avCenter, avBottom };
enum TOrientation : uint8_t { orHorizontal, orVertical };
enum TFrameStyleEx : uint8_t {
    fsNone,
    fsFlat,
    fsGroove,
    fsBump,
    fsLowered,
    fsButtonDown,
    fsRaised,
    fsButtonUp,
    fsStatus,
    fsPopup,
    fsFlatBold,
    fsFlatRounded
};
// The styles fsNone..fsFlatBold.
using TFrameStyle = TFrameStyleEx;
enum TFramingPreference : uint8_t { fpCustomFraming, fpXPThemes };
enum TGradientDirection : uint8_t {
    gdDiagonalUp,
    gdDiagonalDown,
    gdHorizontalEnd,
    gdHorizontalCenter,
    gdHorizontalBox,
    gdVerticalEnd,
    gdVerticalCenter,
    gdVerticalBox,
    gdSquareBox,
    gdBigSquareBox
};
enum TSide : uint8_t { sdLeft, sdTop, sdRight, sdBottom };
using TSides = platform::Set<TSide>;
inline constexpr TSides sdAllSides{sdLeft, sdTop, sdRight, sdBottom};
enum TRzHotTrackColorType : uint8_t { htctComplement, htctActual };
enum TRzAboutInfo : uint8_t { aiComponentSet };
enum TRzGradientColorStyle : uint8_t { gcsSystem, gcsMSOffice, gcsCustom };
enum TRzVisualStyle : uint8_t { vsClassic, vsWinXP, vsGradient };
enum TAlignment : uint8_t { taLeftJustify, taRightJustify, taCenter };

// Text flags of captions: the horizontal alignment and the word-wrap switch.
uint32_t AlignmentTextFlag(TAlignment alignment);
uint32_t WordWrapTextFlag(bool wordWrap);

// ---- Colours. Every routine resolves system colours to their RGB value first. ----

// Hue, saturation and luminance on a 0..240 scale.
void SplitColorHSL(TColor color, uint8_t& hue, uint8_t& saturation, uint8_t& luminance);
uint8_t HueOfColor(TColor color);
// The hue is taken over 239 (not 240); components above 1 are clipped.
TColor ColorFromHSL(uint8_t hue, uint8_t saturation, uint8_t luminance);
TColor ShadeDarker(TColor color, uint8_t amount);
// The luminance is capped at 255, so a light colour may turn white.
TColor ShadeLighter(TColor color, uint8_t amount);
// Darker for a negative amount, lighter for a positive one; amounts beyond 255 count as 255.
TColor ShadeByAmount(TColor color, int32_t amount);
// weight 255 gives color1, 0 gives color2.
TColor MixColors(TColor color1, TColor color2, uint8_t weight);
TColor XorColors(TColor color1, TColor color2);
// Hues closer than 20 and luminances closer than 60.
bool ColorsAlike(TColor color1, TColor color2);
TColor OppositeHueColor(TColor color, uint8_t luminance);

// What the desktop tells about its theme. This desktop has no theme manager: themes are off
// and the scheme name is empty unless someone (a test) sets them.
struct TDesktopTheme {
    bool ThemesEnabled = false;
    std::string ColorName;
};
TDesktopTheme& DesktopTheme();

// The scheme index of the desktop's colour name: "HOMESTEAD" 1, "METALLIC" 2, else 0.
int ReadXPColorScheme();
// The scheme index read at start-up, and reading it again after a theme change.
int XPColorScheme();
void RereadXPColorScheme();
// Whether the screen shows more than 256 colours (settable for tests of the reduced look).
bool ScreenHasFullColor();
void SetScreenHasFullColor(bool fullColor);

void SelectionColorsFor(TRzGradientColorStyle source, TColor& frame, TColor& start, TColor& stop);
void GradientColorsFor(TRzGradientColorStyle source, TColor& start, TColor& stop);
TColor FlatFrameColorFor(TRzGradientColorStyle source);

// ---- Frames. Each routine answers the rectangle inside what it drew. ----

TRect PaintFrameSides(TCanvas& canvas, const TRect& rect, TColor upperLeft, TColor lowerRight,
                      TSides sides);
TRect PaintFrameRings(TCanvas& canvas, const TRect& rect, TColor upperLeft, TColor lowerRight,
                      int rings, TSides sides);
TRect PaintFrameStyle(TCanvas& canvas, const TRect& rect, TFrameStyleEx style, TSides sides);
TRect PaintBoxOutline(TCanvas& canvas, const TRect& rect, TColor color);
TRect PaintRoundedFlatFrame(TCanvas& canvas, const TRect& rect, TColor color, TSides sides);

// What PaintPanelBorders draws.
struct TPanelBorders {
    TFrameStyleEx OuterStyle = fsNone;
    TFrameStyleEx InnerStyle = fsNone;
    int BorderWidth = 0;
    TSides Sides = sdAllSides;
    int BevelWidth = 1;
    TColor BorderColor = platform::clBtnFace;
    TColor Highlight = platform::clBtnHighlight;
    TColor Shadow = platform::clBtnShadow;
    TColor FlatColor = platform::clBtnShadow;
    int32_t FlatColorAdjustment = 30;
    TColor ControlColor = platform::clBtnFace;
    TColor ParentColor = platform::clBtnFace;
    bool Transparent = false;
    bool SoftCorners = false;
};
TRect PaintPanelBorders(TCanvas& canvas, const TRect& rect, const TPanelBorders& borders);

// Invalidates every child of container whose "Transparent" property is true.
void InvalidateTransparentChildren(QWidget* container);

// ---- Glyphs, centred in rect. style 0 is the plain look; pressed changes nothing. ----

void PaintArrowGlyph(TCanvas& canvas, const TRect& rect, int style, bool enabled, bool pressed,
                     int direction);
void PaintCrossGlyph(TCanvas& canvas, const TRect& rect, TColor color, bool enabled, bool pressed);
void PaintCloseGlyph(TCanvas& canvas, const TRect& rect, int style, bool enabled, bool pressed);

// ---- Text and fonts. ----

// A copy of font turned by angle degrees counter-clockwise.
platform::TFont CreateRotatedFont(const platform::TFont& font, int angle);
// Whether the font is a scalable outline font.
bool FontIsTrueType(const platform::TFont& font);
bool CharInCharSet(unsigned char c, const std::array<uint8_t, 32>& charSet);
// Drops accelerator marks: a single "&" goes, "&&" gives one "&", a final "&" stays.
std::string StripAccelerators(const std::string& text);
// Draws text into rect with the DrawText flags; answers the height of the text.
int DrawTextInRect(TCanvas& canvas, const std::string& text, TRect& rect, uint32_t flags);
inline int32_t MinInteger(int32_t a, int32_t b) {
    return a < b ? a : b;
}
inline int32_t MaxInteger(int32_t a, int32_t b) {
    return a > b ? a : b;
}
// A form designer does not exist here: nothing to tell.
void NotifyDesignerModified(QWidget* control);

// ---- Version tests by code 0..7. The reported version is settable (tests). ----

struct TWindowsVersion {
    int Platform = 2; // 1 the 9x family, 2 the NT family
    int Major = 6;
    int Minor = 1;
};
TWindowsVersion& ReportedWindowsVersion();
bool IsWindowsVersion(int code);
bool IsWindowsVersionAtLeast(int code);

// ---- Frame controller and settings store. ----

enum TRzFrameControllerProperty : uint8_t {
    fcpColor,
    fcpFocusColor,
    fcpDisabledColor,
    fcpReadOnlyColor,
    fcpReadOnlyColorOnFocus,
    fcpParentColor,
    fcpFlatButtonColor,
    fcpFlatButtons,
    fcpFrameColor,
    fcpFrameHotColor,
    fcpFrameHotTrack,
    fcpFrameHotStyle,
    fcpFrameSides,
    fcpFrameStyle,
    fcpFrameVisible,
    fcpFramingPreference,
    fcpAll
};
using TRzFrameControllerNotifications = platform::Set<TRzFrameControllerProperty>;
inline constexpr TRzFrameControllerNotifications fcpAllNotifications =
    TRzFrameControllerNotifications::FromBits(0xFFFF);

// Implemented by a control that reads the controller's settings itself.
class IRzFrameNotify {
public:
    virtual ~IRzFrameNotify() = default;
    virtual void FrameControllerChanged() = 0;
};

enum TRzIniFileEncoding : uint8_t { feDefault, feUTF8, feUnicode };
enum TRzPathType : uint8_t { ptIniFile, ptRegistry };
enum TRzRegKey : uint8_t {
    hkeyClassesRoot,
    hkeyCurrentUser,
    hkeyLocalMachine,
    hkeyUsers,
    hkeyPerformanceData,
    hkeyCurrentConfig,
    hkeyDynData
};
enum TRzRegAccessKey : uint8_t {
    keyQueryValue,
    keySetValue,
    keyCreateSubKey,
    keyEnumerateSubKeys,
    keyNotify,
    keyCreateLink,
    keyRead,
    keyWrite,
    keyExecute,
    keyAllAccess
};
using TRzRegAccess = platform::Set<TRzRegAccessKey>;
enum TRzSpecialFolder : uint8_t {
    sfNone,
    sfUserAppDataRoaming,
    sfUserAppDataLocal,
    sfUserDocuments,
    sfProgramData
};

// Names where settings are stored (an ini file or a registry key). The program reads and
// writes no settings through it: it holds the names, and a change marks the storage for
// reopening on its next use.
class TRzRegIniFile : public QObject {
    Q_OBJECT
public:
    explicit TRzRegIniFile(QObject* owner = nullptr);

    TRzIniFileEncoding FileEncoding() const { return fFileEncoding; }
    void SetFileEncoding(TRzIniFileEncoding value);
    const std::string& Path() const { return fPath; }
    void SetPath(const std::string& value);
    TRzPathType PathType() const { return fPathType; }
    void SetPathType(TRzPathType value);
    TRzRegKey RegKey() const { return fRegKey; }
    void SetRegKey(TRzRegKey value);
    TRzRegAccess RegAccess() const { return fRegAccess; }
    void SetRegAccess(TRzRegAccess value);
    TRzSpecialFolder SpecialFolder() const { return fSpecialFolder; }
    void SetSpecialFolder(TRzSpecialFolder value);
    // True after construction and after every change: the storage is reopened on next use.
    bool NeedsRefresh() const { return fRefresh; }

private:
    template <typename T> void Store(T& field, const T& value);

    TRzIniFileEncoding fFileEncoding = feDefault;
    std::string fPath;
    TRzPathType fPathType = ptIniFile;
    TRzRegKey fRegKey = hkeyCurrentUser;
    TRzRegAccess fRegAccess{keyAllAccess};
    TRzSpecialFolder fSpecialFolder = sfNone;
    bool fRefresh = true;
};

// One set of frame and colour settings pushed to every linked control. A control that
// implements IRzFrameNotify is told and reads them itself; any other control gets each
// setting written into its Qt property of the same name, when it has one ("Color",
// "FrameStyle", ...; FrameSides as the set's bits), limited by its own
// "FrameControllerNotifications" property when it has that.
class TRzFrameController : public QObject {
    Q_OBJECT
public:
    explicit TRzFrameController(QObject* owner = nullptr);
    ~TRzFrameController() override;

    TColor Color() const { return fColor; }
    void SetColor(TColor value);
    bool ParentColor() const { return fParentColor; }
    void SetParentColor(bool value);
    TColor DisabledColor() const { return fDisabledColor; }
    void SetDisabledColor(TColor value);
    TColor ReadOnlyColor() const { return fReadOnlyColor; }
    void SetReadOnlyColor(TColor value);
    bool ReadOnlyColorOnFocus() const { return fReadOnlyColorOnFocus; }
    void SetReadOnlyColorOnFocus(bool value);
    TColor FlatButtonColor() const { return fFlatButtonColor; }
    void SetFlatButtonColor(TColor value);
    bool FlatButtons() const { return fFlatButtons; }
    void SetFlatButtons(bool value);
    TColor FocusColor() const { return fFocusColor; }
    void SetFocusColor(TColor value);
    TColor FrameColor() const { return fFrameColor; }
    void SetFrameColor(TColor value);
    TColor FrameHotColor() const { return fFrameHotColor; }
    void SetFrameHotColor(TColor value);
    bool FrameHotTrack() const { return fFrameHotTrack; }
    void SetFrameHotTrack(bool value);
    TFrameStyle FrameHotStyle() const { return fFrameHotStyle; }
    void SetFrameHotStyle(TFrameStyle value);
    TSides FrameSides() const { return fFrameSides; }
    void SetFrameSides(TSides value);
    TFrameStyle FrameStyle() const { return fFrameStyle; }
    void SetFrameStyle(TFrameStyle value);
    bool FrameVisible() const { return fFrameVisible; }
    void SetFrameVisible(bool value);
    TFramingPreference FramingPreference() const { return fFramingPreference; }
    void SetFramingPreference(TFramingPreference value);
    TRzRegIniFile* RegIniFile() const { return fRegIniFile; }
    void SetRegIniFile(TRzRegIniFile* value);

    // Adds control (once) and pushes every setting to it; the control unlinks itself before
    // it goes. A destroyed control is dropped from the list in any case.
    void LinkControl(QWidget* control);
    void UnlinkControl(QWidget* control);
    int LinkedCount() const { return static_cast<int>(fLinked.size()); }

    // Brackets several changes: nothing is pushed until the last EndChanges, which pushes all.
    void BeginChanges();
    void EndChanges();

    // Copies the sixteen settings of another controller and pushes them once.
    void Assign(const TRzFrameController& source);

    // The settings as they stand, pushed again (the end of setting up).
    void Loaded();

    virtual void PushToControl(QWidget* control, TRzFrameControllerProperty property);
    virtual void PushToAll(TRzFrameControllerProperty property);

private:
    template <typename T>
    void Change(T& field, const T& value, TRzFrameControllerProperty property);
    void PushOne(QWidget* control, TRzFrameControllerProperty property,
                 TRzFrameControllerNotifications allowed);

    TColor fColor = platform::clWindow;
    TColor fDisabledColor = platform::clBtnFace;
    TColor fReadOnlyColor = platform::clInfoBk;
    bool fReadOnlyColorOnFocus = false;
    TColor fFlatButtonColor = platform::clBtnFace;
    bool fFlatButtons = true;
    TColor fFocusColor = platform::clWindow;
    TColor fFrameColor = platform::clBtnShadow;
    TColor fFrameHotColor = platform::clBtnShadow;
    TFrameStyle fFrameHotStyle = fsFlatBold;
    bool fFrameHotTrack = false;
    TSides fFrameSides = sdAllSides;
    TFrameStyle fFrameStyle = fsFlat;
    bool fFrameVisible = false;
    TFramingPreference fFramingPreference = fpXPThemes;
    bool fParentColor = false;
    QPointer<TRzRegIniFile> fRegIniFile;
    int fUpdateCount = 0;
    std::vector<QPointer<QWidget>> fLinked;
};

} // namespace controls
