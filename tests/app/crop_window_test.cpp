#include "MuxFixture.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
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

// The crop window: its edit texts, and end to end from "Set Cropping Area" through a drawn and
// a typed rectangle to the cropped video that "  Mux" writes.

namespace {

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

void SendKey(QWidget* target, int key, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(target, &press);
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
    bool driven = false;
    // Runs inside the window's exec(); OK is clicked whatever the checks find.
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
        SendKey(crop.ed_w, Qt::Key_A, "a");
        EXPECT_EQ(crop.ed_w->text().toStdString(), std::to_string(released.Right - released.Left));
        crop.ed_w->setText("100");
        const app::CropSelection typed = crop.Selection();
        EXPECT_EQ(typed.Left, 40);
        EXPECT_EQ(typed.Right, 140);
        EXPECT_EQ(typed.Bottom, released.Bottom);
    };
    QTimer::singleShot(0, &crop, [&] {
        driven = true;
        drive();
        crop.Button1->click();
    });
    Main().bt_setcrop->click();
    ASSERT_TRUE(driven);
    ASSERT_TRUE(Messages.empty()) << Messages[0].Text;
    const app::CropSelection selection = crop.Selection();
    const int64_t height = selection.Bottom - selection.Top;

    // The cropped video: its size by the frame-size rules, its bars where the crop put them,
    // and mirrored with "Flip Horizontal".
    const app::FrameSize size =
        app::ffframesize(100, height, folder.File("a.mp4"), Main().JobState().Video);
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
}
