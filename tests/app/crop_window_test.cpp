#include "KeyInput.h"
#include "MuxFixture.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTimer>

#include <cstdlib>
#include <functional>

#include "app/p_crop.h"
#include "app/p_effects.h"
#include "app/p_main_codec.h"
#include "app/p_main_range.h"
#include "imaging/view/zazodedview.h"
#include "platform/gui/Bitmap.h"
#include "platform/rtl/Round.h"

namespace app {

bool operator==(const CropSelection& a, const CropSelection& b) {
    return a.Left == b.Left && a.Top == b.Top && a.Right == b.Right && a.Bottom == b.Bottom;
}

std::ostream& operator<<(std::ostream& out, const CropSelection& s) {
    return out << s.Left << "," << s.Top << "-" << s.Right << "," << s.Bottom;
}

} // namespace app

// The crop window: its edit texts, and end to end from "Set Cropping Area" through a drawn and
// a typed rectangle to the cropped video that "  Mux" writes.

namespace {

using test::MainWindowTest;
using test::MuxTest;

// 2 s of SMPTE colour bars at 280 x 160 (seven bars of 40 columns) with a 300 Hz tone, in MP4.
const test::TMediaRecipe kColourBars{
    .FileName = "colour_bars.mp4",
    .Format = "mp4",
    .Source = "smptebars=size=280x160:rate=25:duration=2,format=yuv420p[out0];"
              "sine=frequency=300:sample_rate=44100:duration=2[out1]",
    .VideoEncoder = "libx264",
    .VideoOptions = "crf=10",
    .AudioEncoder = "aac"};

// Red, green, blue of pixel (x, y) of a 32-bit bitmap.
std::array<int, 3> Rgb(const platform::TBitmap& bitmap, int x, int y) {
    const uint8_t* p = bitmap.ScanLine(y) + x * 4;
    return {p[2], p[1], p[0]};
}

bool Near(const std::array<int, 3>& a, const std::array<int, 3>& b, int tolerance) {
    for (int c = 0; c < 3; ++c)
        if (std::abs(a[c] - b[c]) > tolerance)
            return false;
    return true;
}

// The frame at `time` (flags 0) of a file, as 32-bit pixels.
void DecodeFrame(const std::string& file, int64_t time, platform::TBitmap& frame) {
    engine::TFFDecoder decoder;
    ASSERT_TRUE(decoder.LoadFile(file)) << decoder.LastErrMsg;
    frame.SetPixelFormat(platform::pf32bit);
    ASSERT_TRUE(decoder.Seek(0, time));
    ASSERT_TRUE(decoder.Decode(-1));
    ASSERT_TRUE(decoder.CopyToBitmap(frame));
}

void SendMouse(QWidget* target, QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
    QMouseEvent event(type, QPointF(at), target->mapToGlobal(QPointF(at)), Qt::LeftButton, buttons,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(target, &event);
}

// Draws a rectangle on a view at 100 % with the mouse: pressed on its top left pixel and
// released past its bottom right one.
void Draw(imaging::TZazodEdView& view, const app::CropSelection& r) {
    const auto client = [&](int64_t bx, int64_t by) {
        return QPoint(view.BitmapToClientX(int(bx)), view.BitmapToClientY(int(by)));
    };
    QWidget* viewport = view.viewport();
    SendMouse(viewport, QEvent::MouseButtonPress, client(r.Left, r.Top), Qt::LeftButton);
    SendMouse(viewport, QEvent::MouseMove, client(r.Right + 1, r.Bottom + 1), Qt::LeftButton);
    SendMouse(viewport, QEvent::MouseButtonRelease, client(r.Right + 1, r.Bottom + 1),
              Qt::NoButton);
}

// The texts the four edits show for a selection.
std::vector<std::string> EditTexts(const app::CropSelection& s) {
    return {std::to_string(s.Left), std::to_string(s.Top), std::to_string(s.Right - s.Left),
            std::to_string(s.Bottom - s.Top)};
}

std::vector<std::string> EditTexts(const app::Tsetcrop& crop) {
    std::vector<std::string> texts;
    for (const QLineEdit* edit : {crop.ed_hp, crop.ed_vp, crop.ed_w, crop.ed_h})
        texts.push_back(edit->text().toStdString());
    return texts;
}

// The average PSNR in dB of the video of file `a` against that of file `b`, as the `ffmpeg`
// tool's psnr filter measures it over the whole clip; 0 when the tool fails.
double AveragePsnr(const std::string& a, const std::string& b) {
    QProcess tool;
    tool.start("ffmpeg", {"-nostdin", "-i", QString::fromStdString(a), "-i",
                          QString::fromStdString(b), "-lavfi", "psnr", "-f", "null", "-"});
    tool.waitForFinished(60000);
    const QString log = QString::fromUtf8(tool.readAllStandardError());
    const QRegularExpressionMatch average =
        QRegularExpression(QStringLiteral("average:(inf|[0-9.]+)")).match(log);
    if (tool.exitCode() != 0 || !average.hasMatch())
        return 0;
    return average.captured(1).toDouble();
}

} // namespace

TEST(CropEdits, TextsAsTheWindowReadsAndRepairsThem) {
    struct Case {
        const char* text;
        std::optional<int32_t> value;
        const char* position; // kept text when a position edit is left
        const char* size;     // kept text when a size edit is left
    };
    const Case cases[] = {
        {"120", 120, "120", "120"},
        {" 7 ", 7, " 7 ", " 7 "},
        {"0", 0, "0", "1"},
        {"", std::nullopt, "0", "1"},
        {"12a", std::nullopt, "0", "1"},
        {"1.5", std::nullopt, "1.5", "1.5"},
        {"99999999999", std::nullopt, "99999999999", "99999999999"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(app::CropEditValue(c.text), c.value) << c.text;
        EXPECT_EQ(app::RepairedCropText(c.text, false), c.position) << c.text;
        EXPECT_EQ(app::RepairedCropText(c.text, true), c.size) << c.text;
    }
}

TEST_F(MainWindowTest, CropRectangleTyped) {
    // The view shows a 640 x 373 frame at 100 %.
    platform::TBitmap frame;
    frame.SetPixelFormat(platform::pf24bit);
    frame.SetSize(640, 373);
    using Field = QLineEdit* app::Tsetcrop::*;
    const Field hp = &app::Tsetcrop::ed_hp, vp = &app::Tsetcrop::ed_vp;
    const Field w = &app::Tsetcrop::ed_w, h = &app::Tsetcrop::ed_h;
    struct Typed {
        Field edit;
        QString value; // typed digit by digit over the selected text
    };
    struct Case {
        app::CropSelection drawn;
        std::vector<Typed> typed;
        app::CropSelection selected;
    };
    const Case cases[] = {
        // The edits show a drawn rectangle: 10, 20, 100, 50.
        {{10, 20, 110, 70}, {}, {10, 20, 110, 70}},
        // A width counts from the left: 200 from 10 selects columns 10 to 210.
        {{10, 20, 110, 70}, {{w, "200"}}, {10, 20, 210, 70}},
        // A position before the opposite edge moves one edge.
        {{10, 20, 110, 70}, {{hp, "50"}, {vp, "60"}}, {50, 60, 110, 70}},
        // Past it ("30" leaves 80 columns, "300" is past 110), the rectangle moves whole.
        {{10, 20, 110, 70}, {{hp, "300"}}, {300, 20, 380, 70}},
        // Sizes count from the positions the edits show.
        {{17, 19, 57, 57},
         {{hp, "300"}, {vp, "200"}, {w, "100"}, {h, "100"}},
         {300, 200, 400, 300}},
        {{0, 0, 47, 47}, {{hp, "101"}, {vp, "81"}, {w, "320"}, {h, "240"}}, {101, 81, 421, 321}},
        // A rectangle moved past the frame's edge ends at it.
        {{10, 20, 110, 70}, {{hp, "600"}}, {600, 20, 639, 70}},
        {{10, 20, 110, 70}, {{vp, "350"}}, {10, 350, 110, 372}},
    };
    app::Tsetcrop& crop = *app::Windows().setcrop;
    const auto drive = [&] {
        ASSERT_DOUBLE_EQ(crop.ZazodEdView1->ZoomX(), 100.0);
        for (const Case& c : cases) {
            crop.ZazodEdView1->Deselect();
            Draw(*crop.ZazodEdView1, c.drawn);
            ASSERT_EQ(crop.Selection(), c.drawn);
            EXPECT_EQ(EditTexts(crop), EditTexts(c.drawn)) << c.drawn;
            for (const Typed& t : c.typed) {
                test::Send(crop.*t.edit, {test::kSelectAll, t.value});
                EXPECT_EQ(EditTexts(crop), EditTexts(crop.Selection()))
                    << c.drawn << " " << t.value.toStdString();
            }
            EXPECT_EQ(crop.Selection(), c.selected) << c.drawn;
        }
    };
    test::DriveCropWindow([&] { crop.ShowFrame(frame); }, drive);
}

TEST_F(MuxTest, CropWindowEndToEnd) {
    test::TempFolder folder;
    const std::string video = test::MediaFixture(kColourBars);
    Main().loadvideofile(video);
    Main().openaudiofile(test::MediaFixture(test::kTone1k));
    ASSERT_TRUE(Messages.empty()) << Messages[0].Text;
    Main().radio_crop->click();
    ASSERT_TRUE(Main().bt_setcrop->isEnabled());

    // The middle frame as the decoder gives it.
    platform::TBitmap middle;
    DecodeFrame(video, platform::Round(double(Main().videoduration) / 2.0), middle);
    ASSERT_EQ(middle.Width(), 280);

    app::Tsetcrop& crop = *app::Windows().setcrop;
    imaging::TZazodEdView& view = *crop.ZazodEdView1;
    const auto drive = [&] {
        // "test.bmp" holds the middle frame.
        platform::TBitmap saved;
        saved.LoadFromFile(platform::WorkFile("test.bmp"));
        ASSERT_EQ(saved.Width(), 280);
        ASSERT_EQ(saved.Height(), 160);
        for (int y = 0; y < 160; y += 7)
            for (int x = 0; x < 280; x += 5)
                ASSERT_EQ(Rgb(saved, x, y), Rgb(middle, x, y)) << x << "," << y;
        EXPECT_FALSE(crop.ed_w->isEnabled());

        // The frame fits the 672 x 373 draw area: zoom 373 / 160, in percent.
        EXPECT_DOUBLE_EQ(view.ZoomX(), 100.0 * 373 / 160);
        const auto client = [&](int bx, int by) {
            return QPoint(view.BitmapToClientX(bx) + 1, view.BitmapToClientY(by) + 1);
        };
        QWidget* viewport = view.viewport();
        SendMouse(viewport, QEvent::MouseButtonPress, client(40, 20), Qt::LeftButton);
        SendMouse(viewport, QEvent::MouseMove, client(90, 60), Qt::LeftButton);
        SendMouse(viewport, QEvent::MouseMove, client(120, 100), Qt::LeftButton);
        const app::CropSelection dragged = crop.Selection();
        EXPECT_EQ(crop.ed_hp->text().toStdString(), std::to_string(dragged.Left));
        EXPECT_EQ(crop.ed_w->text().toStdString(), std::to_string(dragged.Right - dragged.Left));
        EXPECT_EQ(dragged.Left, 40);
        EXPECT_EQ(dragged.Top, 20);
        SendMouse(viewport, QEvent::MouseButtonRelease, client(120, 100), Qt::NoButton);
        EXPECT_TRUE(crop.ed_w->isEnabled());
        const app::CropSelection released = crop.Selection();
        EXPECT_EQ(crop.ed_h->text().toStdString(), std::to_string(released.Bottom - released.Top));

        // A letter does not reach the width; a typed width keeps the left edge.
        test::Type(crop.ed_w, "a");
        EXPECT_EQ(crop.ed_w->text().toStdString(), std::to_string(released.Right - released.Left));
        crop.ed_w->setText("100");
        const app::CropSelection typed = crop.Selection();
        EXPECT_EQ(typed.Left, 40);
        EXPECT_EQ(typed.Right, 140);
        EXPECT_EQ(typed.Bottom, released.Bottom);

        // A left typed past the right edge moves the rectangle, and the size typed next counts
        // from that left: the Mux crops what the window shows.
        test::Send(crop.ed_hp, {test::kSelectAll, "160"});
        test::Send(crop.ed_w, {test::kSelectAll, "100"});
        test::Send(crop.ed_vp, {test::kSelectAll, "50"});
        test::Send(crop.ed_h, {test::kSelectAll, "60"});
        EXPECT_EQ(crop.Selection(), (app::CropSelection{160, 50, 260, 110}));
        EXPECT_EQ(EditTexts(crop), EditTexts(crop.Selection()));
    };
    test::DriveCropWindow([&] { Main().bt_setcrop->click(); }, drive);
    ASSERT_TRUE(Messages.empty()) << Messages[0].Text;
    const app::CropSelection selection = crop.Selection();
    const int64_t height = selection.Bottom - selection.Top;

    // The cropped video: its size by the frame-size rules, its bars where the crop put them,
    // and mirrored with "Flip Horizontal".
    const app::FrameSize size =
        app::ffframesize(100, height, folder.File("a.mp4"), Main().JobState().Video);
    ASSERT_EQ(size.Text(), "100:60");
    for (const bool flip : {false, true}) {
        app::Windows().effects->ck_hflip->setChecked(flip);
        const std::string target = folder.File(flip ? "flipped.mp4" : "cropped.mp4");
        Messages.clear();
        RunJob(Main().BitBtn9, target);
        ASSERT_EQ(MessageTexts(), std::vector<std::string>{"Process is finished!"});
        engine::TFFDecoder decoder;
        ASSERT_TRUE(decoder.LoadFile(target)) << decoder.LastErrMsg;
        engine::TVideoStreamInfo info;
        decoder.GetFirstVideoStreamInfo(info);
        EXPECT_EQ(info.Width, size.W);
        EXPECT_EQ(info.Height, size.H);

        platform::TBitmap frame;
        DecodeFrame(target, 1000000, frame);
        const int y = int(height / 2);
        for (const int x : {10, 30, 50, 70, 90}) {
            const int from = flip ? int(selection.Left) + 99 - x : int(selection.Left) + x;
            EXPECT_TRUE(Near(Rgb(frame, x, y), Rgb(middle, from, int(selection.Top) + y), 40))
                << (flip ? "flipped " : "") << x;
        }
    }
    app::Windows().effects->ck_hflip->setChecked(false);

    // The unflipped video beside the `ffmpeg` tool's crop of the same rectangle.
    const std::string tool = folder.File("tool.mp4");
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-nostdin", "-v", "error", "-i", QString::fromStdString(video), "-vf",
                            "crop=100:60:160:50", QString::fromStdString(tool)});
    ffmpeg.waitForFinished(60000);
    ASSERT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().toStdString();
    // The mux writes at a low bit rate: about 35 dB; a rectangle two pixels off gives 26.
    EXPECT_GT(AveragePsnr(folder.File("cropped.mp4"), tool), 32);
}
