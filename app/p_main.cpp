/*
 * Builds the main window in code: a menu bar, a client area of fixed size with a video page and an
 * audio page, the option panels under them and the mux button. The constructor drives everything:
 * the Build methods create widgets at fixed pixel positions and store them in the window's public
 * members, the Connect methods follow once those members are filled, and SetUp comes last. The
 * small helpers at the top give both pages the same sliders, track strips, time labels and path
 * bars. SetUp loads the media libraries into the four encoders and throws when one of them cannot
 * load, so a constructed window has working encoders.
 */
#include "app/p_main.h"

#include "app/p_jobs.h"
#include "app/p_main_engine.h"
#include "app/p_main_fields.h"
#include "app/p_main_range.h"
#include "audioeditor/AudioEditor2.h"
#include "controls/RXSlider.h"
#include "controls/RzPathBar.h"
#include "controls/RzTabs.h"
#include "platform/gui/FileDrop.h"
#include "platform/gui/Image.h"
#include "platform/gui/ImageList.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadioButton>
#include <cmath>

namespace app {

namespace {

// The client area excludes the menu bar; the constructor adds the bar's height to get the window's
// height.
constexpr int kClientWidth = 988;
constexpr int kClientHeight = 681;
// Ends at x 988, the client's right edge, and at y 448, just above the first option panels at 449.
constexpr QRect kPageControl{1, 1, 987, 447};
// In each page: the two range sliders, the track between them and the path bar at the end.
constexpr QRect kBeginSlider{4, 294, 967, 24};
// The begin slider covers rows 294 to 317, the track 322 to 332 and this slider 332 to 355. The
// shared row 332 shows the slider, because the sliders are created after the strips and so lie
// above them.
constexpr QRect kEndSlider{4, 332, 967, 24};
constexpr QRect kTrack{11, 322, 950, 11};
constexpr int kPathBarHeight = 20;
constexpr platform::TColor kPageColor = platform::RGB(247, 246, 245);
constexpr int kTabImageWidth = 220;
constexpr int kTabImageHeight = 59;

// Adds the picture above a tab's caption: a film strip for the video page, a wave for the
// audio page.
void AddTabPicture(platform::TImageList& images, bool video) {
    // The picture has no transparency, so its background repeats the values of kPageColor to blend
    // into the page; change both together.
    QImage picture(kTabImageWidth, kTabImageHeight, QImage::Format_RGB32);
    picture.fill(QColor(247, 246, 245));
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ink(4, 44, 79);
    if (video) {
        painter.fillRect(80, 8, 60, 43, ink);
        // Five holes down each edge, at y 11, 19, 27, 35 and 43; the last ends at 47, inside the
        // film's bottom at 51.
        for (int y = 11; y < 48; y += 8) {
            painter.fillRect(83, y, 5, 4, Qt::white);
            painter.fillRect(132, y, 5, 4, Qt::white);
        }
        painter.fillRect(92, 13, 36, 33, QColor(240, 155, 20));
    } else {
        QPainterPath wave;
        wave.moveTo(70, 30);
        // Two sine periods of 40 pixels each, fading from full height to a fifth. At x = 80 the
        // sine is 1 and the fade 0.9, so the point lies at 30 - 16.2 = 13.8. The divisor 100.0
        // keeps the fade from being cut to whole numbers.
        for (int x = 70; x <= 150; ++x)
            wave.lineTo(x, 30 - 18 * std::sin((x - 70) * 3.14159 / 20) * (1 - (x - 70) / 100.0));
        painter.setPen(QPen(ink, 3));
        painter.drawPath(wave);
    }
    // Painting has to be finished before the picture is read as the source of the copy below.
    painter.end();
    platform::TBitmap bitmap(kTabImageWidth, kTabImageHeight);
    bitmap.Canvas().DrawQImage(0, 0, picture);
    images.Add(bitmap);
}

// Returns the platform's font type; Qt widgets need ToQFont() on the result, while the path bar
// takes it as it is.
platform::TFont Verdana(int points, bool bold = false, bool italic = false) {
    platform::TFont font;
    font.Name = "Verdana";
    font.SetSize(points);
    if (bold)
        font.Style.Include(platform::fsBold);
    if (italic)
        font.Style.Include(platform::fsItalic);
    return font;
}

// As with the other widget helpers here, the parent owns the result, so the caller keeps a plain
// pointer and must not delete it.
QLabel* Label(QWidget* parent, const char* text, const QRect& place,
              Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter) {
    auto* label = new QLabel(QString::fromLatin1(text), parent);
    label->setGeometry(place);
    label->setAlignment(alignment);
    return label;
}

QPushButton* Button(QWidget* parent, const char* caption, const QRect& place) {
    auto* button = new QPushButton(QString::fromLatin1(caption), parent);
    button->setGeometry(place);
    return button;
}

// Radio buttons with the same parent exclude each other, so the parent passed here decides which
// choices form a group.
QRadioButton* Radio(QWidget* parent, const char* caption, const QRect& place, bool checked) {
    auto* radio = new QRadioButton(QString::fromLatin1(caption), parent);
    radio->setGeometry(place);
    radio->setChecked(checked);
    return radio;
}

QGroupBox* Panel(QWidget* parent, const char* caption, const QRect& place) {
    auto* panel = new QGroupBox(QString::fromLatin1(caption), parent);
    panel->setGeometry(place);
    return panel;
}

// The limits go in before the value, so that the end slider's 100 lies within the range when it is
// set. Until a file is loaded the scale is simply 0 to 100.
controls::TRxSlider* RangeSlider(QWidget* page, const QRect& place, int value) {
    auto* slider = new controls::TRxSlider(page);
    slider->BeginSetup();
    slider->SetMinValue(0);
    slider->SetMaxValue(100);
    slider->SetIncrement(1);
    slider->SetValue(value);
    slider->EndSetup();
    slider->setGeometry(place);
    return slider;
}

// A picture of one colour with a lighter top line, stretched over place.
platform::TImage* Strip(QWidget* page, const QRect& place, platform::TColor color,
                        platform::TColor highlight) {
    // The fills start at 0, 0 because the canvas has the image's own coordinates, not those of the
    // page.
    auto* strip = new platform::TImage(page);
    strip->setGeometry(place);
    strip->SetStretch(true);
    platform::TCanvas& canvas = strip->Canvas();
    canvas.Brush().Color = color;
    canvas.FillRect({0, 0, place.width(), place.height()});
    canvas.Brush().Color = highlight;
    canvas.FillRect({0, 0, place.width(), 1});
    return strip;
}

// Sets the bar's size but not its position.
controls::TRzPathBar* PathBar(QWidget* page) {
    auto* bar = new controls::TRzPathBar(page);
    platform::TFont font = Verdana(8);
    font.Color = platform::clGreen;
    bar->SetFont(font);
    bar->SetSeparator(">");
    bar->resize(page->width(), kPathBarHeight);
    return bar;
}

// The time labels of a page, with their captions before anything is loaded.
void TimeLabels(QWidget* page, QLabel*& begin, QLabel*& end, QLabel*& total) {
    // The pointers are taken by reference, so the caller's members receive the new labels. The
    // three areas lie side by side without overlap: 14 to 314, 320 to 660 and 660 to 960.
    begin = Label(page, "Start 00:00:00.0", {14, 272, 300, 20});
    end = Label(page, "End 00:00:00.0", {660, 272, 300, 20}, Qt::AlignRight | Qt::AlignVCenter);
    total = Label(page, "< Total Time 00:00:00.0 >", {320, 270, 340, 24}, Qt::AlignCenter);
    begin->setFont(Verdana(9, true).ToQFont());
    end->setFont(Verdana(9, true).ToQFont());
    total->setFont(Verdana(11, true).ToQFont());
}

} // namespace

// The flags name the title bar buttons one by one and leave out maximize, which suits a window of
// fixed size.
Tmain::Tmain()
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                           Qt::WindowCloseButtonHint) {
    setWindowTitle(QStringLiteral("Vantrel V5.6.4"));
    setFont(Verdana(8).ToQFont());
    BuildMenus();
    fClient = new QWidget(this);
    // Needs the menu bar's final height, so BuildMenus has to run first. With a bar of 22 pixels
    // the client starts at y 22 and the window is 703 high.
    fClient->setGeometry(0, MainMenu->height(), kClientWidth, kClientHeight);
    setFixedSize(kClientWidth, MainMenu->height() + kClientHeight);

    BuildPageControl();
    BuildVideoPage();
    BuildAudioPage();
    BuildOptionPanels();
    BitBtn9 = Button(fClient, "  Mux", {430, 625, 166, 48});
    // The widget pointers have no initial values in the class, so nothing may use one before its
    // Build method has run. That is why connecting starts only after the last widget exists.
    ConnectOptionControls();
    PlacePathBars();
    ConnectLoading();
    ConnectRangeSliders();
    ConnectAudioPage();
    ConnectJobs();
    // May throw EProgramEnd. The destructor's body does not run then, but the members and the
    // QWidget base are still destroyed, and the base deletes the child widgets.
    SetUp();
}

// Defined here and not in the header because fJobTarget's unique_ptr needs the complete TJobTarget
// to delete it, and the header only declares that class.
Tmain::~Tmain() = default;

void Tmain::BuildMenus() {
    MainMenu = new QMenuBar(this);
    QMenu* file = MainMenu->addMenu(QStringLiteral(" File "));
    Exit1 = file->addAction(QStringLiteral("  Exit"));
    connect(Exit1, &QAction::triggered, this, &QWidget::close);
    QMenu* help = MainMenu->addMenu(QStringLiteral("Help"));
    HelpContents = help->addAction(QStringLiteral("Help Contents"));
    HelpContents->setShortcut(Qt::Key_F1);
    About1 = help->addAction(QStringLiteral("About"));
    // The size hint is asked after both menus are added, so it accounts for their captions. The
    // bar is placed by hand, since the window uses no layout.
    MainMenu->setGeometry(0, 0, kClientWidth, MainMenu->sizeHint().height());
}

void Tmain::BuildPageControl() {
    TabImages = new platform::TImageList(kTabImageWidth, kTabImageHeight, this);
    // The order fixes the image indexes: video becomes 0 and audio 1, which the sheets below refer
    // to.
    for (const bool video : {true, false})
        AddTabPicture(*TabImages, video);

    RzPageControl1 = new controls::TRzPageControl(fClient);
    RzPageControl1->BeginSetup();
    RzPageControl1->setGeometry(kPageControl);
    RzPageControl1->SetUseColoredTabs(true);
    RzPageControl1->SetFlatColor(platform::RGB(145, 155, 156));
    RzPageControl1->TabColors().SetHighlightBar(platform::RGB(240, 155, 20));
    RzPageControl1->SetImages(TabImages);
    RzPageControl1->SetImagePosition(controls::ipTop);
    RzPageControl1->SetMargin(2);
    RzPageControl1->SetFixedDimension(67);
    RzPageControl1->SetColor(kPageColor);
    // The pages have no captions: their pictures name them.
    for (controls::TRzTabSheet** page : {&TabSheet1, &TabSheet2}) {
        *page = new controls::TRzTabSheet(RzPageControl1);
        (*page)->SetImageIndex(page == &TabSheet1 ? 0 : 1);
        (*page)->SetColor(kPageColor);
    }
    RzPageControl1->SetActivePage(TabSheet1);
    RzPageControl1->EndSetup();
}

void Tmain::BuildVideoPage() {
    QWidget* page = TabSheet1;
    BitBtn4 = Button(page, "Open", {4, 12, 98, 34});
    BitBtn7 = Button(page, "Cut Video", {627, 12, 98, 34});
    BitBtn8 = Button(page, "Cut Audio", {729, 13, 99, 34});
    BitBtn10 = Button(page, "Cut Mute Video", {831, 12, 128, 34});

    Image_start = new platform::TImage(page);
    Image_start->setGeometry(14, 52, 465, 219);
    Image_end = new platform::TImage(page);
    Image_end->setGeometry(494, 52, 465, 219);
    for (platform::TImage* image : {Image_start, Image_end})
        image->setCursor(Qt::PointingHandCursor);

    TimeLabels(page, label_begintime, label_endtime, label_totaltime);
    // Both strips have the same place. The front one is created second and therefore covers the
    // back one.
    split_position_back =
        Strip(page, kTrack, platform::RGB(145, 155, 156), platform::RGB(200, 205, 206));
    split_position_front =
        Strip(page, kTrack, platform::RGB(240, 155, 20), platform::RGB(250, 200, 120));
    // The sliders start at the two ends, so the whole range is selected.
    split_begin = RangeSlider(page, kBeginSlider, 0);
    split_end = RangeSlider(page, kEndSlider, 100);
    label_videoname = PathBar(page);
}

// Mirrors the video page with a second set of members, the editor standing where the thumbnails
// are. Both pages use the same slider and track positions.
void Tmain::BuildAudioPage() {
    QWidget* page = TabSheet2;
    BitBtn11 = Button(page, "Open", {4, 12, 98, 34});
    AudioEditor1 = new audioeditor::TAudioEditor2(page);
    AudioEditor1->setGeometry(4, 51, 975, 224);
    TimeLabels(page, label_begintime2, label_endtime2, label_totaltime2);
    split_position_back2 =
        Strip(page, kTrack, platform::RGB(145, 155, 156), platform::RGB(200, 205, 206));
    split_position_front2 =
        Strip(page, kTrack, platform::RGB(240, 155, 20), platform::RGB(250, 200, 120));
    split_begin2 = RangeSlider(page, kBeginSlider, 0);
    split_end2 = RangeSlider(page, kEndSlider, 100);
    label_audioname = PathBar(page);
    BuildAudioEditing(page);

    // A child of the client area, not of the page. Hiding it explicitly matters: Qt shows a
    // window's children along with it unless they were hidden before.
    AudioEditor2 = new audioeditor::TAudioEditor2(fClient);
    AudioEditor2->setVisible(false);
}

void Tmain::BuildOptionPanels() {
    panel_sound = Panel(fClient, "Original Sound of Video File", {51, 449, 262, 51});
    radio_remove = Radio(panel_sound, "Remove", {10, 22, 80, 20}, true);
    radio_mix = Radio(panel_sound, "Mix with Audio File", {96, 22, 160, 20}, false);

    // Volume, tempo and motion: "Original" or "Change To" a percentage.
    struct Percent {
        // References to the window's pointer members, so the loop below fills the members
        // themselves. This works through a const Percent because const does not reach what a
        // reference refers to.
        QGroupBox*& panel;
        const char* caption;
        QRect place;
        QRadioButton*& original;
        QRadioButton*& change;
        TSpinEdit*& spin;
    };
    const Percent percents[] = {
        {panel_volume,
         "Sound Volume",
         {51, 509, 262, 51},
         radio_originalvolume,
         radio_changevolume,
         spin_volume},
        {panel_tempo,
         "Sound Tempo",
         {51, 567, 262, 51},
         radio_originaltempo,
         radio_changetempo,
         spin_tempo},
        {panel_motion,
         "Image Motion",
         {675, 535, 266, 52},
         radio_originalmotion,
         radio_changemotion,
         spin_motion},
    };
    for (const Percent& p : percents) {
        p.panel = Panel(fClient, p.caption, p.place);
        p.original = Radio(p.panel, "Original", {10, 22, 76, 20}, true);
        p.change = Radio(p.panel, "Change To", {90, 22, 90, 20}, false);
        p.spin = new TSpinEdit(p.panel, 20, 800, 100);
        p.spin->setGeometry(182, 20, 56, 22);
        // Matches the checked "Original" button, which needs no percentage.
        p.spin->setEnabled(false);
        Label(p.panel, "%", {242, 22, 14, 20});
    }

    panel_sync = Panel(fClient, "Sync", {674, 450, 268, 80});
    radio_delay = Radio(panel_sync, "Original", {10, 20, 70, 20}, true);
    radio_delayvideo = Radio(panel_sync, "Delay Video", {80, 20, 92, 20}, false);
    radio_delayaudio = Radio(panel_sync, "Delay Audio", {172, 20, 92, 20}, false);
    Label(panel_sync, "Delay Time", {10, 50, 76, 20});
    edit_delaytime = new TRepairingEdit(panel_sync);
    edit_delaytime->setGeometry(90, 48, 50, 22);
    edit_delaytime->setText(QStringLiteral("1"));
    // At most four characters, so 9999 is the largest whole number that fits.
    edit_delaytime->setMaxLength(4);
    edit_delaytime->setEnabled(false);
    Label(panel_sync, "Seconds", {146, 50, 70, 20});

    panel_size = Panel(fClient, "Frame Size", {324, 449, 341, 117});
    // This button, "Custom" and "Crop Frame" share the panel as parent and so form one choice of
    // three.
    radio_original2 = Radio(panel_size, "Original", {10, 20, 80, 20}, true);
    radio_custom2 = Radio(panel_size, "Custom", {10, 44, 70, 20}, false);
    EdCustomWidth2 = new TSpinEdit(panel_size, 2, 10000, 2, 5);
    EdCustomWidth2->setGeometry(84, 42, 66, 22);
    Label(panel_size, "X", {154, 44, 12, 20});
    EdCustomHeight2 = new TSpinEdit(panel_size, 2, 10000, 2, 5);
    EdCustomHeight2->setGeometry(168, 42, 66, 22);
    cb_proportion2 = new QCheckBox(QStringLiteral("Proportion"), panel_size);
    cb_proportion2->setGeometry(242, 44, 94, 20);
    cb_proportion2->setChecked(true);
    cb_pad = new QCheckBox(QStringLiteral("Add padding to fit customize frame size"), panel_size);
    cb_pad->setGeometry(26, 66, 310, 20);
    cb_pad->setChecked(true);
    radio_crop = Radio(panel_size, "Crop Frame", {10, 90, 100, 20}, false);
    bt_setcrop = Button(panel_size, "Set Cropping Area", {120, 88, 150, 24});
    // The list's type is spelled out because the pointers have different classes and none could be
    // deduced. All five start disabled to agree with "Original"; the two check boxes keep their
    // ticks meanwhile.
    for (QWidget* control : std::initializer_list<QWidget*>{EdCustomWidth2, EdCustomHeight2,
                                                            cb_proportion2, cb_pad, bt_setcrop})
        control->setEnabled(false);

    panel_effects = Panel(fClient, "Image Effects", {324, 571, 341, 47});
    Button3 = Button(panel_effects, "Set Transform Effects", {80, 16, 180, 26});
}

void Tmain::SetUp() {
    // Each encoder loads the libraries for itself. The first failure ends the loop, so the user
    // sees one message at most.
    for (engine::TFFEncoder* encoder : {&FFvideo, &FFaudio, &FFprepare, &FFmux})
        if (!LoadEngineLibraries(*encoder)) {
            platform::MessageBox("load DLL error!", "", platform::MB_ICONERROR);
            throw EProgramEnd("load DLL error!");
        }
    // Asks the loaded libraries, so it has to stay after the loop above.
    HasAmrNbEncoder = LibrariesHaveAmrNbEncoder();
    // No frame is decoded yet; drawfitted draws nothing for an empty bitmap.
    framebitmap.SetSize(0, 0);
    for (platform::TImage* image : {Image_start, Image_end}) {
        platform::TCanvas& canvas = image->Canvas();
        canvas.Brush().Color = platform::clBlack;
        canvas.FillRect(canvas.ClipRect());
    }

    // The visible editor's colours, in the order of its colour roles, and its scales.
    constexpr platform::TColor kEditorColors[audioeditor::kEditorColorCount] = {
        platform::RGB(128, 183, 187), platform::RGB(128, 183, 187), platform::RGB(255, 255, 255),
        platform::RGB(4, 44, 79),     platform::RGB(73, 221, 2),    platform::RGB(255, 244, 51),
        platform::RGB(111, 135, 159), platform::RGB(224, 227, 228)};
    // The position in the table decides the role, so the table must follow the order of
    // TEditorColor. If the count grew without a new entry here, the code would still compile and
    // the last role would get a value-initialized colour.
    for (int role = 0; role < audioeditor::kEditorColorCount; ++role)
        AudioEditor1->SetColor(static_cast<audioeditor::TEditorColor>(role), kEditorColors[role]);
    AudioEditor1->SetScaleY(audioeditor::syPercent);
    AudioEditor1->SetScaleX(audioeditor::sxTime);

    // The page is captured by value because the handler runs long after the loop variable is gone;
    // DropFiles needs it to tell which page's file types apply.
    for (QWidget* page : {TabSheet1, TabSheet2})
        platform::RegisterFileDrop(
            page, [this, page](const std::vector<std::string>& names) { DropFiles(page, names); });
    // Takes the audio slider's maximum, which RangeSlider set to 100, so the length and the
    // slider's scale agree before any audio is loaded.
    audiolength = split_begin2->MaxValue();
}

// The menu's Exit arrives here too, since it triggers close(). The base handler accepts the event,
// which lets the window close.
void Tmain::closeEvent(QCloseEvent* event) {
    HideDropHints();
    QWidget::closeEvent(event);
}

} // namespace app
