// The frame controller that pushes one look to many controls, and the settings store it names.
#include "controls/RzCommon.h"

#include <QVariant>
#include <algorithm>

namespace controls {

// ---- TRzRegIniFile ----

TRzRegIniFile::TRzRegIniFile(QObject* owner) : QObject(owner) {}

// The setters below all go through here. fRefresh is raised just on a real change, so storing an
// equal value again costs the store nothing; the flag is set here and is not lowered by any of the
// setters.
template <typename T> void TRzRegIniFile::Store(T& field, const T& value) {
    if (field == value)
        return;
    field = value;
    fRefresh = true;
}

void TRzRegIniFile::SetFileEncoding(TRzIniFileEncoding value) {
    Store(fFileEncoding, value);
}
void TRzRegIniFile::SetPath(const std::string& value) {
    Store(fPath, value);
}
void TRzRegIniFile::SetPathType(TRzPathType value) {
    Store(fPathType, value);
}
void TRzRegIniFile::SetRegKey(TRzRegKey value) {
    Store(fRegKey, value);
}
void TRzRegIniFile::SetRegAccess(TRzRegAccess value) {
    Store(fRegAccess, value);
}
void TRzRegIniFile::SetSpecialFolder(TRzSpecialFolder value) {
    Store(fSpecialFolder, value);
}

// ---- TRzFrameController ----

namespace {

// The Qt property each setting is pushed into, by TRzFrameControllerProperty.
constexpr const char* kPropertyNames[fcpAll] = {"Color",
                                                "FocusColor",
                                                "DisabledColor",
                                                "ReadOnlyColor",
                                                "ReadOnlyColorOnFocus",
                                                "ParentColor",
                                                "FlatButtonColor",
                                                "FlatButtons",
                                                "FrameColor",
                                                "FrameHotColor",
                                                "FrameHotTrack",
                                                "FrameHotStyle",
                                                "FrameSides",
                                                "FrameStyle",
                                                "FrameVisible",
                                                "FramingPreference"};

// The order in which a full push writes the settings (Color is skipped while ParentColor is on).
constexpr TRzFrameControllerProperty kFullPushOrder[fcpAll] = {
    fcpParentColor,          fcpColor,         fcpDisabledColor,   fcpReadOnlyColor,
    fcpReadOnlyColorOnFocus, fcpFocusColor,    fcpFlatButtonColor, fcpFlatButtons,
    fcpFrameColor,           fcpFrameHotColor, fcpFrameHotTrack,   fcpFrameHotStyle,
    fcpFrameSides,           fcpFrameStyle,    fcpFrameVisible,    fcpFramingPreference};

// Tells which settings a control lets the controller write. A control without the property accepts
// them all. Otherwise the low 16 bits count, as many as there are settings, and a value that Qt
// cannot turn into a number reads as 0, which admits none.
TRzFrameControllerNotifications NotificationsOf(const QWidget* control) {
    const QVariant value = control->property("FrameControllerNotifications");
    if (!value.isValid())
        return fcpAllNotifications;
    return TRzFrameControllerNotifications::FromBits(value.toUInt() & 0xFFFF);
}

// The check against the meta-object matters because QObject::setProperty on an undeclared name
// would add a dynamic property to the widget instead of failing. A control that lacks a setting is
// thus passed over without a trace.
void SetPropIfPublished(QWidget* control, const char* name, const QVariant& value) {
    if (control->metaObject()->indexOfProperty(name) >= 0)
        control->setProperty(name, value);
}

} // namespace

TRzFrameController::TRzFrameController(QObject* owner) : QObject(owner) {}

TRzFrameController::~TRzFrameController() = default;

// Shared body of the plain setters. The field must be written before the push, because PushOne
// reads the value back from the fields rather than being handed it. Between BeginChanges and
// EndChanges the field still changes at once and the push is dropped; the closing full push makes
// up for it.
template <typename T>
void TRzFrameController::Change(T& field, const T& value, TRzFrameControllerProperty property) {
    if (field == value)
        return;
    field = value;
    PushToAll(property);
}

void TRzFrameController::SetColor(TColor value) {
    if (fColor == value)
        return;
    // The focus colour follows the main colour for as long as the two are equal, so this
    // comparison has to come before fColor is overwritten. With both white, setting yellow turns
    // both yellow; with white and a blue focus colour, the focus colour stays blue.
    if (fFocusColor == fColor)
        fFocusColor = value;
    fColor = value;
    // An explicit colour ends the use of the parent's colour. It has to be cleared before the next
    // full push, which would otherwise leave Color out.
    fParentColor = false;
    PushToAll(fcpColor);
}

// Switching off needs a second push: after ParentColor has gone out as false, the controller's own
// colour is sent so that the controls take it up again. Switching on sends the flag alone.
void TRzFrameController::SetParentColor(bool value) {
    if (fParentColor == value)
        return;
    fParentColor = value;
    PushToAll(fcpParentColor);
    if (!value)
        PushToAll(fcpColor);
}

void TRzFrameController::SetDisabledColor(TColor value) {
    Change(fDisabledColor, value, fcpDisabledColor);
}
void TRzFrameController::SetReadOnlyColor(TColor value) {
    Change(fReadOnlyColor, value, fcpReadOnlyColor);
}
void TRzFrameController::SetReadOnlyColorOnFocus(bool value) {
    Change(fReadOnlyColorOnFocus, value, fcpReadOnlyColorOnFocus);
}
void TRzFrameController::SetFlatButtonColor(TColor value) {
    Change(fFlatButtonColor, value, fcpFlatButtonColor);
}
void TRzFrameController::SetFlatButtons(bool value) {
    Change(fFlatButtons, value, fcpFlatButtons);
}
void TRzFrameController::SetFocusColor(TColor value) {
    Change(fFocusColor, value, fcpFocusColor);
}
void TRzFrameController::SetFrameColor(TColor value) {
    Change(fFrameColor, value, fcpFrameColor);
}
void TRzFrameController::SetFrameHotColor(TColor value) {
    Change(fFrameHotColor, value, fcpFrameHotColor);
}
void TRzFrameController::SetFrameHotStyle(TFrameStyle value) {
    Change(fFrameHotStyle, value, fcpFrameHotStyle);
}
void TRzFrameController::SetFrameSides(TSides value) {
    Change(fFrameSides, value, fcpFrameSides);
}
void TRzFrameController::SetFrameStyle(TFrameStyle value) {
    Change(fFrameStyle, value, fcpFrameStyle);
}
void TRzFrameController::SetFrameVisible(bool value) {
    Change(fFrameVisible, value, fcpFrameVisible);
}
void TRzFrameController::SetFramingPreference(TFramingPreference value) {
    Change(fFramingPreference, value, fcpFramingPreference);
}

void TRzFrameController::SetFrameHotTrack(bool value) {
    if (fFrameHotTrack == value)
        return;
    fFrameHotTrack = value;
    // Hot tracking brings a visible frame on all sides with it. Turning it off undoes neither:
    // visibility and sides stay as they were set here. SetFrameVisible does its own push, and does
    // nothing when the frame is already visible.
    if (value) {
        SetFrameVisible(true);
        fFrameSides = sdAllSides;
    }
    PushToAll(fcpFrameHotTrack);
}

void TRzFrameController::SetRegIniFile(TRzRegIniFile* value) {
    fRegIniFile = value; // a QPointer: a destroyed store is forgotten
}

// Null and already linked controls are ignored, so a control is held once and is pushed to once
// per change. The list holds QPointers and does not own the controls.
void TRzFrameController::LinkControl(QWidget* control) {
    if (!control)
        return;
    const auto found = std::find(fLinked.begin(), fLinked.end(), control);
    if (found != fLinked.end())
        return;
    fLinked.emplace_back(control);
    // Goes straight to the control, past the fUpdateCount test in PushToAll, so a control linked
    // in the middle of a BeginChanges block gets the current settings at once.
    PushToControl(control, fcpAll);
}

// Clears out links to destroyed controls on the way. The control keeps whatever look was last
// pushed to it; nothing is reset.
void TRzFrameController::UnlinkControl(QWidget* control) {
    std::erase_if(fLinked, [control](const QPointer<QWidget>& linked) {
        return linked.isNull() || linked == control;
    });
}

// Calls nest: each one must be matched by an EndChanges, and pushes to the linked controls stay
// off until the outermost one is closed.
void TRzFrameController::BeginChanges() {
    ++fUpdateCount;
}

// Begin, Begin, End, End gives one push, at the last End. That push sends the full set, since no
// record is kept of which settings changed. A surplus call does not take the count below zero, but
// it does push everything again.
void TRzFrameController::EndChanges() {
    if (fUpdateCount > 0)
        --fUpdateCount;
    if (fUpdateCount == 0)
        PushToAll(fcpAll);
}

// Copies the fields directly instead of calling the setters, whose side effects would disturb the
// result: SetColor can move the focus colour and clears ParentColor, and SetFrameHotTrack alters
// visibility and sides. The linked controls and the settings store are not copied. If the caller
// has a BeginChanges open, the push waits for its EndChanges.
void TRzFrameController::Assign(const TRzFrameController& source) {
    BeginChanges();
    fColor = source.fColor;
    fDisabledColor = source.fDisabledColor;
    fReadOnlyColor = source.fReadOnlyColor;
    fReadOnlyColorOnFocus = source.fReadOnlyColorOnFocus;
    fFlatButtonColor = source.fFlatButtonColor;
    fFlatButtons = source.fFlatButtons;
    fFocusColor = source.fFocusColor;
    fFrameColor = source.fFrameColor;
    fFrameHotColor = source.fFrameHotColor;
    fFrameHotStyle = source.fFrameHotStyle;
    fFrameHotTrack = source.fFrameHotTrack;
    fFrameSides = source.fFrameSides;
    fFrameStyle = source.fFrameStyle;
    fFrameVisible = source.fFrameVisible;
    fFramingPreference = source.fFramingPreference;
    fParentColor = source.fParentColor;
    EndChanges();
}

void TRzFrameController::Loaded() {
    PushToAll(fcpAll);
}

void TRzFrameController::PushToAll(TRzFrameControllerProperty property) {
    if (fUpdateCount > 0)
        return;
    // Controls need not unlink before they are destroyed: their QPointers turn null and are
    // dropped here, at the next push.
    std::erase_if(fLinked, [](const QPointer<QWidget>& linked) { return linked.isNull(); });
    // A push may unlink controls (a control that reacts by changing its controller): walk a copy.
    const std::vector<QPointer<QWidget>> linked = fLinked;
    // The copy holds QPointers too, so a control destroyed by an earlier step of this walk reads
    // as null and is skipped. One that was merely unlinked during the walk still receives this
    // push.
    for (const QPointer<QWidget>& control : linked)
        if (control)
            PushToControl(control, property);
}

void TRzFrameController::PushToControl(QWidget* control, TRzFrameControllerProperty property) {
    if (!control)
        return;
    // A control with this interface is told that something changed, but not what, and is expected
    // to fetch the values itself. No property is written to it, and its notification set is not
    // consulted.
    if (auto* notify = dynamic_cast<IRzFrameNotify*>(control)) {
        notify->FrameControllerChanged();
        return;
    }
    const TRzFrameControllerNotifications allowed = NotificationsOf(control);
    if (property != fcpAll) {
        PushOne(control, property, allowed);
        return;
    }
    // The single-setting path above needs no ParentColor test: SetColor and SetParentColor, which
    // push fcpColor by itself, both do so when fParentColor is already false.
    for (TRzFrameControllerProperty each : kFullPushOrder)
        if (each != fcpColor || !fParentColor)
            PushOne(control, each, allowed);
}

void TRzFrameController::PushOne(QWidget* control, TRzFrameControllerProperty property,
                                 TRzFrameControllerNotifications allowed) {
    if (!allowed.Contains(property))
        return;
    QVariant value;
    switch (property) {
    case fcpColor:
        value = fColor;
        break;
    case fcpFocusColor:
        value = fFocusColor;
        break;
    case fcpDisabledColor:
        value = fDisabledColor;
        break;
    case fcpReadOnlyColor:
        value = fReadOnlyColor;
        break;
    case fcpReadOnlyColorOnFocus:
        value = fReadOnlyColorOnFocus;
        break;
    case fcpParentColor:
        value = fParentColor;
        break;
    case fcpFlatButtonColor:
        value = fFlatButtonColor;
        break;
    case fcpFlatButtons:
        value = fFlatButtons;
        break;
    case fcpFrameColor:
        value = fFrameColor;
        break;
    case fcpFrameHotColor:
        value = fFrameHotColor;
        break;
    case fcpFrameHotTrack:
        value = fFrameHotTrack;
        break;
    case fcpFrameHotStyle:
        // Enumerations and the side set travel as plain int, so the receiving properties can be
        // declared without registering these types with Qt.
        value = static_cast<int>(fFrameHotStyle);
        break;
    case fcpFrameSides:
        value = static_cast<int>(fFrameSides.Bits());
        break;
    case fcpFrameStyle:
        value = static_cast<int>(fFrameStyle);
        break;
    case fcpFrameVisible:
        value = fFrameVisible;
        break;
    case fcpFramingPreference:
        value = static_cast<int>(fFramingPreference);
        break;
    // fcpAll is the number of settings, not one of them; it would index one past the end of
    // kPropertyNames.
    case fcpAll:
        return;
    }
    // The name is looked up by enum value, so a setting added to or moved within the enumeration
    // needs the same change in kPropertyNames, in kFullPushOrder and in the switch above.
    SetPropIfPublished(control, kPropertyNames[property], value);
}

} // namespace controls
