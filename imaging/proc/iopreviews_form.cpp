// The controls of the save-parameters dialog, at their places, and their signals.

#include "imaging/proc/iopreviews.h"

#include "imaging/view/zazodedview.h"

#include "platform/gui/Color.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>

#include <initializer_list>

namespace imaging {

namespace {

// Builds the dialog by hand at fixed pixel positions and routes the controls' signals to the
// handlers of TfIOPreviews. BuildForm is the entry: it makes the views, the page control and the
// buttons, lets the page builders add their pages in tab order, and calls Connect last. That order
// matters, because Connect reads the control members the builders fill, and adding tabs or list
// entries already emits change signals. Widgets get their parent at construction or through
// addTab, so Qt deletes them with the form and the members are plain non-owning pointers.
constexpr int kClientWidth = 527;
constexpr int kClientHeight = 425;
// Shared by the edits, lists, spins and colour panels. Rows within a page or group lie at least 24
// pixels apart, so raising this by more than 3 makes neighbouring rows overlap.
constexpr int kRowHeight = 21;

// Callers pass the same Y as for the edit or list beside the label; the 3 added pixels centre the
// text roughly in the 21-pixel row, so row 8 puts the label at 11. No layout manages the form,
// hence adjustSize to give the label the size of its caption.
QLabel* Text(QWidget* Parent, int X, int Y, const char* Caption) {
    auto* label = new QLabel(Caption, Parent);
    label->move(X, Y + 3);
    label->adjustSize();
    return label;
}

// Without Items the list starts empty and has to be filled later. The first entry added to an
// empty list makes it current and emits currentIndexChanged, which is harmless only while nothing
// is connected.
QComboBox* List(QWidget* Parent, int X, int Y, int Width,
                std::initializer_list<const char*> Items = {}) {
    auto* list = new QComboBox(Parent);
    for (const char* item : Items)
        list->addItem(item);
    list->setGeometry(X, Y, Width, kRowHeight);
    return list;
}

QLineEdit* Edit(QWidget* Parent, int X, int Y, int Width) {
    auto* edit = new QLineEdit(Parent);
    edit->setGeometry(X, Y, Width, kRowHeight);
    return edit;
}

// An edit with an up-down.
QSpinBox* Spin(QWidget* Parent, int X, int Y, int Width, int Maximum) {
    auto* spin = new QSpinBox(Parent);
    // QSpinBox clamps to its range, so a negative value set later shows as 0 and one above Maximum
    // as Maximum.
    spin->setRange(0, Maximum);
    spin->setGeometry(X, Y, Width, kRowHeight);
    return spin;
}

// The track is 26 pixels high, 5 more than a row, so callers place it 2 pixels above its edit: Y 6
// beside Y 8 gives centres at 19 and 18.5.
QSlider* Track(QWidget* Parent, int X, int Y, int Width, int Maximum, int Tick) {
    auto* track = new QSlider(Qt::Horizontal, Parent);
    track->setRange(0, Maximum);
    track->setTickPosition(QSlider::TicksBelow);
    track->setTickInterval(Tick);
    track->setGeometry(X, Y, Width, 26);
    return track;
}

QCheckBox* Check(QWidget* Parent, int X, int Y, const char* Caption) {
    auto* check = new QCheckBox(Caption, Parent);
    check->move(X, Y);
    check->adjustSize();
    return check;
}

QGroupBox* Group(QWidget* Parent, int X, int Y, int Width, int Height, const char* Caption) {
    auto* group = new QGroupBox(Caption, Parent);
    group->setGeometry(X, Y, Width, Height);
    return group;
}

// Position n stands for 2 to the power n + 1 colours, so "B/W" at 0 is 1 bit and "256" at 7 is 8
// bits. Both GIF pages use this list. The strings live as long as this namespace-scope object, so
// passing it by value copies no text.
const std::initializer_list<const char*> kGIFColors = {"B/W", "4",  "8",   "16",
                                                       "32",  "64", "128", "256"};
// Shared by the PNG and TGA pages, whose working copies keep the position itself: the default 2 is
// "16M". Reordering the entries would change the meaning of those fields.
const std::initializer_list<const char*> kPaletteColors = {"B/W", "256", "16M"};

} // namespace

TIEColorPanel::TIEColorPanel(QWidget* Parent) : QFrame(Parent) {
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // A child widget does not fill its own background by default; without this the Window colour
    // set by SetColor would not be painted.
    setAutoFillBackground(true);
    // fColor already holds its initial 0 here, so the painted colour and Color() agree before
    // anyone sets a colour.
    SetColor(fColor);
}

// Stores the colour and changes just the Window role of the panel's palette. It does not call
// OnClick, so a handler may set the colour from within a click without starting another one.
void TIEColorPanel::SetColor(platform::TColor Color) {
    fColor = Color;
    QPalette colours = palette();
    colours.setColor(QPalette::Window, platform::ToQColor(Color));
    setPalette(colours);
}

// A click counts on release of the left button inside the panel, so dragging off before letting go
// cancels it. OnClick is tested because calling an empty std::function throws.
void TIEColorPanel::mouseReleaseEvent(QMouseEvent* Event) {
    if (Event->button() == Qt::LeftButton && rect().contains(Event->position().toPoint()) &&
        OnClick)
        OnClick();
}

void TfIOPreviews::BuildForm() {
    setWindowTitle("Parameters preview");
    setFixedSize(kClientWidth, kClientHeight);
    // Siblings stack in order of creation, so this label, which covers the whole client area, must
    // be made first to stay behind the other controls.
    Image1 = new QLabel(this);
    Image1->setGeometry(0, 0, kClientWidth, kClientHeight);
    // The Y of -2 offsets the 3 pixels Text adds, which puts the captions at 1, above the views
    // that start at 17.
    Label1 = Text(this, 5, -2, "Source:");
    Label2 = Text(this, 227, -2, "Result:");
    ZazodEd1 = new TZazodEdView(this);
    ZazodEd1->setGeometry(6, 17, 191, 135);
    ZazodEd2 = new TZazodEdView(this);
    ZazodEd2->setGeometry(227, 17, 191, 135);
    for (TZazodEdView* view : {ZazodEd1, ZazodEd2})
        view->SetBackground(platform::clWhite);
    // Zooming and scrolling are switched on for the source view alone. ZazodEd1ViewChange is the
    // handler named for its view changes, and this function does not connect it.
    ZazodEd1->SetMouseInteract(IEMI(miZoom) | IEMI(miScroll));
    ProgressBar1 = new QProgressBar(this);
    // Spans both views: 6 + 412 = 418, the right edge of ZazodEd2 at 227 + 191.
    ProgressBar1->setGeometry(6, 157, 412, 10);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    PageControl1 = new QTabWidget(this);
    PageControl1->setGeometry(8, 172, 417, 217);
    const auto button = [this](int Y, const char* Caption) {
        auto* b = new QPushButton(Caption, this);
        b->setGeometry(432, Y, 75, 25);
        // Push buttons in a QDialog are auto-default unless told otherwise, and the focused one
        // would then take the Enter key. With this off, Enter goes to OK, the explicit default.
        b->setAutoDefault(false);
        return b;
    };
    Button1 = button(15, "OK");
    Button1->setDefault(true);
    Button2 = button(43, "Cancel");
    Button3 = button(76, "&Preview");
    Button4 = button(106, "&Apply");
    chkLockPreview = Check(this, 12, 398, "Lock Preview");
    chkLockPreview->setToolTip(
        "Automatically updates your preview with the changes you have selected");

    // The order of these calls is the tab order and also the order of the entries in
    // OriginalSizeTitles and CompressedSizeTitles.
    BuildJPEGPages();
    BuildTIFFPages();
    BuildGIFPages();
    BuildSinglePages();
    Connect();
}

// A page with its two size rows: titles at X 8, values at X 110.
static QWidget* NewPage(QTabWidget* Control, const char* Caption, int SizeRow, QLabel*& Original,
                        QLabel*& Compressed, std::vector<QLabel*>& OriginalTitles,
                        std::vector<QLabel*>& CompressedTitles) {
    // Created without a parent; addTab hands the page over to the tab widget, which owns it from
    // then on.
    auto* page = new QWidget;
    Control->addTab(page, Caption);
    OriginalTitles.push_back(Text(page, 8, SizeRow, "Original size:"));
    Original = Text(page, 110, SizeRow, "---");
    CompressedTitles.push_back(Text(page, 8, SizeRow + 16, "Compressed size:"));
    Compressed = Text(page, 110, SizeRow + 16, "---");
    // The labels were sized for "---" and no layout widens them when the text changes, so the
    // minimum width reserves room for a real size text.
    for (QLabel* value : {Original, Compressed})
        value->setMinimumWidth(150);
    return page;
}

void TfIOPreviews::BuildJPEGPages() {
    auto& orig = OriginalSizeTitles;
    auto& comp = CompressedSizeTitles;
    TabSheetJPEG1 = NewPage(PageControl1, "JPEG", 150, Label4, Label25, orig, comp);
    QWidget* p = TabSheetJPEG1;
    Label23 = Text(p, 8, 8, "Quality:");
    Edit22 = Edit(p, 110, 8, 40);
    TrackBar13 = Track(p, 156, 6, 240, 100, 5);
    GroupBox5 = Group(p, 8, 38, 393, 106, " Advanced ");
    QWidget* g = GroupBox5;
    Label26 = Text(g, 8, 18, "DCT method:");
    ComboBox1 = List(g, 110, 18, 90, {"ISLOW", "IFAST", "FLOAT"});
    Label27 = Text(g, 8, 44, "Smoothing factor:");
    Edit23 = Spin(g, 110, 44, 60, 100);
    Label57 = Text(g, 8, 70, "Photometric:");
    ComboBox13 = List(g, 110, 70, 90, {"RGB", "GrayScale", "YCbCr", "CMYK", "YCbCrK"});
    CheckBox2 = Check(g, 220, 18, "&Optimal Huffman");
    CheckBox3 = Check(g, 220, 44, "P&rogressive");

    // The second page of a format places its size rows at 61 instead of 150. With the page control
    // cut to Trunc(1.2708333 x 96) = 121 pixels at 96 dpi, rows at 150 would fall outside it.
    TabSheetJPEG2 = NewPage(PageControl1, "JPEG", 61, Label74, Label76, orig, comp);
    // The controls that follow must get the new page as parent; left on the old pointer they would
    // land on the first JPEG page.
    p = TabSheetJPEG2;
    Label72 = Text(p, 8, 8, "Quality:");
    Edit16 = Edit(p, 110, 8, 40);
    TrackBar2 = Track(p, 156, 6, 240, 100, 5);
}

void TfIOPreviews::BuildTIFFPages() {
    auto& orig = OriginalSizeTitles;
    auto& comp = CompressedSizeTitles;
    TabSheetTIFF1 = NewPage(PageControl1, "TIFF", 150, Label11, Label18, orig, comp);
    QWidget* p = TabSheetTIFF1;
    Label5 = Text(p, 8, 4, "Compression:");
    // Left without entries because the choice depends on HasTIFFLZW at run time. ComboBox16 on the
    // second TIFF page starts empty as well.
    ComboBox2 = List(p, 90, 4, 110);
    Label6 = Text(p, 210, 4, "Image index:");
    Edit1 = Spin(p, 310, 4, 60, 1000);
    Label7 = Text(p, 8, 28, "Photometric:");
    ComboBox3 = List(p, 90, 28, 110,
                     {"WHITEISZERO/Gray", "BLACKISZERO/Gray", "RGB", "RGBPALETTE", "TRANSPMASK",
                      "CMYK", "YCBCR", "CIELAB"});
    Label19 = Text(p, 210, 28, "Colors:");
    // Five entries, against four in ComboBox17 on the second page, which has no 65536. Position 3
    // is therefore 65536 here and 16777216 there, so a position must not be carried from one list
    // to the other.
    ComboBox4 = List(p, 310, 28, 80, {"B/W", "16", "256", "65536", "16M"});
    GroupBox1 = Group(p, 4, 52, 401, 96, " Scanned document info ");
    QWidget* g = GroupBox1;
    Label12 = Text(g, 6, 16, "Name:");
    Edit4 = Edit(g, 80, 16, 110);
    Label13 = Text(g, 200, 16, "Description:");
    Edit5 = Edit(g, 280, 16, 114);
    Label14 = Text(g, 6, 42, "Page name:");
    Edit6 = Edit(g, 80, 42, 110);
    Label15 = Text(g, 200, 42, "Page number:");
    // A plain edit can hold the -1 that TIFFPageNumber starts with; a control from Spin would
    // clamp it to 0.
    Edit7 = Edit(g, 280, 42, 44);
    Label16 = Text(g, 328, 42, "of");
    Edit8 = Edit(g, 350, 42, 44);
    Label8 = Text(g, 6, 68, "Horiz. Position (inch):");
    Edit2 = Edit(g, 140, 68, 50);
    Label10 = Text(g, 200, 68, "Vert. Position (inch):");
    Edit3 = Edit(g, 344, 68, 50);

    TabSheetTIFF2 = NewPage(PageControl1, "TIFF", 61, Label78, Label80, orig, comp);
    p = TabSheetTIFF2;
    Label81 = Text(p, 8, 8, "Compression:");
    ComboBox16 = List(p, 110, 8, 120);
    Label82 = Text(p, 8, 34, "Colors:");
    ComboBox17 = List(p, 110, 34, 120, {"2", "16", "256", "16777216"});
}

void TfIOPreviews::BuildGIFPages() {
    auto& orig = OriginalSizeTitles;
    auto& comp = CompressedSizeTitles;
    TabSheetGIF1 = NewPage(PageControl1, "GIF", 150, Label28, Label30, orig, comp);
    QWidget* p = TabSheetGIF1;
    Label20 = Text(p, 8, 4, "Image index:");
    Edit9 = Spin(p, 110, 4, 60, 1000);
    Label21 = Text(p, 200, 4, "Colors:");
    ComboBox5 = List(p, 300, 4, 80, kGIFColors);
    CheckBox4 = Check(p, 8, 30, "&Transparent:");
    Label34 = Text(p, 200, 30, "Transparent color:");
    Panel3 = new TIEColorPanel(p);
    Panel3->setGeometry(320, 30, 40, kRowHeight);
    CheckBox5 = Check(p, 8, 56, "I&nterlaced:");
    Label35 = Text(p, 200, 56, "Background:");
    Panel4 = new TIEColorPanel(p);
    Panel4->setGeometry(320, 56, 40, kRowHeight);
    GroupBox2 = Group(p, 4, 80, 401, 66, " Advanced ");
    QWidget* g = GroupBox2;
    Label31 = Text(g, 6, 16, "Delay time:");
    Edit12 = Edit(g, 100, 16, 50);
    LabelDelayUnit = Text(g, 154, 16, "1/100 s");
    Label32 = Text(g, 6, 40, "Horiz. Position:");
    Edit10 = Edit(g, 100, 40, 50);
    Label33 = Text(g, 200, 40, "Vert. Position:");
    Edit11 = Edit(g, 300, 40, 50);

    TabSheetGIF2 = NewPage(PageControl1, "GIF", 61, Label84, Label86, orig, comp);
    p = TabSheetGIF2;
    Label87 = Text(p, 8, 8, "Colors:");
    ComboBox18 = List(p, 110, 8, 90, kGIFColors);
}

void TfIOPreviews::BuildSinglePages() {
    auto& orig = OriginalSizeTitles;
    auto& comp = CompressedSizeTitles;
    TabSheetBMP1 = NewPage(PageControl1, "BMP", 150, Label40, Label42, orig, comp);
    QWidget* p = TabSheetBMP1;
    Label37 = Text(p, 8, 8, "Compression:");
    ComboBox6 = List(p, 110, 8, 120, {"UNCOMPRESSED", "RLE"});
    Label38 = Text(p, 8, 34, "Colors:");
    // BMPColors keeps this position, and its default 3 is "16M". The 32-bit entry exists for BMP
    // alone; the PCX list ends at position 3.
    ComboBox7 = List(p, 110, 34, 120, {"B/W", "16", "256", "16M", "16M (32bit)"});

    TabSheetPCX1 = NewPage(PageControl1, "PCX", 150, Label46, Label48, orig, comp);
    p = TabSheetPCX1;
    Label43 = Text(p, 8, 8, "Compression:");
    ComboBox8 = List(p, 110, 8, 120, {"UNCOMPRESSED", "RLE"});
    Label44 = Text(p, 8, 34, "Colors:");
    ComboBox9 = List(p, 110, 34, 120, {"B/W", "16", "256", "16M"});

    TabSheetPNG1 = NewPage(PageControl1, "PNG", 150, Label51, Label53, orig, comp);
    p = TabSheetPNG1;
    Label49 = Text(p, 8, 8, "Colors:");
    // Here position 2 is "16M", while in the BMP and PCX lists it is "256". This is why
    // IEPreviewColorsChoice needs the format along with the position.
    ComboBox10 = List(p, 110, 8, 90, kPaletteColors);
    Label54 = Text(p, 220, 8, "Background:");
    Panel1 = new TIEColorPanel(p);
    Panel1->setGeometry(320, 8, 40, kRowHeight);
    GroupBox3 = Group(p, 4, 38, 401, 100, " Advanced ");
    QWidget* g = GroupBox3;
    Label55 = Text(g, 6, 18, "Filter:");
    ComboBox11 = List(g, 106, 18, 90, {"None", "Sub", "Paeth"});
    CheckBox6 = Check(g, 216, 18, "I&nterlaced:");
    Label56 = Text(g, 6, 46, "Compression:");
    // Each digit sits at its own position, with "None" at 0 and "Max" at 9, matching zlib's levels
    // 0 to 9. The default PNGCompressionLevel of 5 thus falls on "5".
    ComboBox12 = List(g, 106, 46, 90, {"None", "1", "2", "3", "4", "5", "6", "7", "8", "Max"});

    TabSheetTGA1 = NewPage(PageControl1, "TGA", 150, Label59, Label61, orig, comp);
    p = TabSheetTGA1;
    Label62 = Text(p, 8, 8, "Colors:");
    ComboBox14 = List(p, 110, 8, 90, kPaletteColors);
    Label63 = Text(p, 220, 8, "Background:");
    Panel5 = new TIEColorPanel(p);
    Panel5->setGeometry(320, 8, 40, kRowHeight);
    CheckBox1 = Check(p, 8, 36, "Compression:");
    Label64 = Text(p, 8, 62, "Name:");
    Edit13 = Edit(p, 110, 62, 280);
    Label65 = Text(p, 8, 88, "Description:");
    Edit14 = Edit(p, 110, 88, 280);

    TabSheetJ20001 = NewPage(PageControl1, "JPEG2000", 150, Label68, Label70, orig, comp);
    p = TabSheetJ20001;
    Label66 = Text(p, 8, 8, "Rate:");
    Edit15 = Edit(p, 110, 8, 40);
    // Ten times finer than the quality tracks: 1000 steps with a tick every 20 give 50 intervals,
    // against 20 intervals for 100 steps by 5.
    TrackBar1 = Track(p, 156, 6, 240, 1000, 20);
    Label71 = Text(p, 8, 36, "Photometric:");
    ComboBox15 = List(p, 110, 36, 90, {"GrayScale", "RGB", "YCbCr"});
}

void TfIOPreviews::Connect() {
    // Wraps a handler in a slot that runs it through Guard. The slot holds copies of this and the
    // member pointer, so it stays valid after Connect returns. It takes no arguments, which Qt
    // accepts for signals that carry an index, a text or a state; the handler has to read the
    // controls itself.
    const auto guarded = [this](void (TfIOPreviews::*Handler)()) {
        return [this, Handler] { Guard([this, Handler] { (this->*Handler)(); }); };
    };
    // As guarded, but binds the control at connection time, for handlers that several controls
    // share and that need to know which one changed.
    const auto fromList = [this](void (TfIOPreviews::*Handler)(QObject*), QObject* Sender) {
        return [this, Handler, Sender] { Guard([=, this] { (this->*Handler)(Sender); }); };
    };
    // This and the next four helpers pass the form as context, so Qt drops the connections when it
    // is destroyed. The signals they use also fire when code sets a value, not just on user input;
    // the handlers' own check of the updating state has to filter those calls.
    const auto onList = [&](QComboBox* List, auto Slot) {
        connect(List, &QComboBox::currentIndexChanged, this, Slot);
    };
    const auto onCheck = [&](QCheckBox* Check, auto Slot) {
        connect(Check, &QCheckBox::toggled, this, Slot);
    };
    const auto onEdit = [&](QLineEdit* Edit, auto Slot) {
        connect(Edit, &QLineEdit::textChanged, this, Slot);
    };
    const auto onSpin = [&](QSpinBox* Spin, auto Slot) {
        connect(Spin, &QSpinBox::valueChanged, this, Slot);
    };
    const auto onTrack = [&](QSlider* Track, auto Slot) {
        connect(Track, &QSlider::valueChanged, this, Slot);
    };

    // JPEG
    onTrack(TrackBar13, guarded(&TfIOPreviews::TrackBar13Change));
    // The lists and check boxes share the quality track's handler, which gets no sender and so
    // cannot tell which of them changed.
    for (QComboBox* list : {ComboBox1, ComboBox13})
        onList(list, guarded(&TfIOPreviews::TrackBar13Change));
    for (QCheckBox* check : {CheckBox2, CheckBox3})
        onCheck(check, guarded(&TfIOPreviews::TrackBar13Change));
    onEdit(Edit22, guarded(&TfIOPreviews::Edit22Change));
    onSpin(Edit23, guarded(&TfIOPreviews::Edit22Change));
    onTrack(TrackBar2, guarded(&TfIOPreviews::TrackBar2Change));
    onEdit(Edit16, guarded(&TfIOPreviews::Edit16Change));
    // TIFF
    for (QComboBox* list : {ComboBox2, ComboBox3, ComboBox4})
        onList(list, fromList(&TfIOPreviews::ComboBox2Click, list));
    onSpin(Edit1, fromList(&TfIOPreviews::ComboBox2Click, Edit1));
    for (QLineEdit* edit : {Edit2, Edit3, Edit4, Edit5, Edit6, Edit7, Edit8})
        onEdit(edit, fromList(&TfIOPreviews::ComboBox2Click, edit));
    for (QComboBox* list : {ComboBox16, ComboBox17})
        onList(list, fromList(&TfIOPreviews::ComboBox16Change, list));
    // GIF
    onList(ComboBox5, guarded(&TfIOPreviews::ComboBox5Click));
    onSpin(Edit9, guarded(&TfIOPreviews::ComboBox5Click));
    for (QLineEdit* edit : {Edit10, Edit11, Edit12})
        onEdit(edit, guarded(&TfIOPreviews::ComboBox5Click));
    for (QCheckBox* check : {CheckBox4, CheckBox5})
        onCheck(check, guarded(&TfIOPreviews::ComboBox5Click));
    onList(ComboBox18, guarded(&TfIOPreviews::ComboBox18Change));
    // BMP, PCX, PNG, TGA, JPEG 2000
    for (QComboBox* list : {ComboBox6, ComboBox7})
        onList(list, guarded(&TfIOPreviews::ComboBox6Change));
    for (QComboBox* list : {ComboBox8, ComboBox9})
        onList(list, guarded(&TfIOPreviews::ComboBox8Change));
    for (QComboBox* list : {ComboBox10, ComboBox11, ComboBox12})
        onList(list, guarded(&TfIOPreviews::ComboBox10Change));
    onCheck(CheckBox6, guarded(&TfIOPreviews::ComboBox10Change));
    onList(ComboBox14, guarded(&TfIOPreviews::ComboBox14Click));
    onCheck(CheckBox1, guarded(&TfIOPreviews::ComboBox14Click));
    for (QLineEdit* edit : {Edit13, Edit14})
        onEdit(edit, guarded(&TfIOPreviews::ComboBox14Click));
    onTrack(TrackBar1, guarded(&TfIOPreviews::TrackBar1Change));
    onList(ComboBox15, guarded(&TfIOPreviews::TrackBar1Change));
    onEdit(Edit15, guarded(&TfIOPreviews::Edit15Change));
    // Colour panels
    Panel3->OnClick = guarded(&TfIOPreviews::Panel3Click);
    // OnClick is a plain std::function and not a Qt connection: it holds one handler, and
    // assigning again replaces it. The stored form pointer is valid because the panels are
    // descendants of the form.
    Panel4->OnClick = guarded(&TfIOPreviews::Panel4Click);
    Panel1->OnClick = guarded(&TfIOPreviews::Panel1Click);
    Panel5->OnClick = guarded(&TfIOPreviews::Panel5Click);
    // The form
    connect(PageControl1, &QTabWidget::currentChanged, this, [this] {
        PageControl1Changing();
        Guard([this] { PageControl1Change(); });
    });
    // The handler runs before done, so the parameters are written by the time exec returns
    // Accepted to the opener.
    connect(Button1, &QPushButton::clicked, this, [this] {
        Guard([this] { Button1Click(); });
        done(QDialog::Accepted);
    });
    // Goes straight to reject, as the Escape key does in a QDialog. Nothing is rolled back here:
    // values written by an earlier Apply stay in the record.
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
    connect(Button3, &QPushButton::clicked, this, guarded(&TfIOPreviews::Button3Click));
    connect(Button4, &QPushButton::clicked, this, guarded(&TfIOPreviews::Button4Click));
    connect(chkLockPreview, &QCheckBox::toggled, this, guarded(&TfIOPreviews::SpeedButton1Click));
}

} // namespace imaging
