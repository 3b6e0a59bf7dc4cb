#include "MainWindowFixture.h"

#include <QApplication>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QUrl>
#include <filesystem>
#include <fstream>
#include <functional>

#include "app/p_batchaudioc.h"
#include "app/p_main_fields.h"
#include "app/p_main_options.h"
#include "app/p_main_rules.h"
#include "audioeditor/AudioEditor2.h"
#include "controls/RXSlider.h"
#include "controls/RzPathBar.h"
#include "controls/RzTabs.h"
#include "platform/gui/Image.h"
#include "platform/rtl/FileUtils.h"
#include "support/TestSupport.h"

// Loading videos and audio into the main window, the range sliders and the thumbnails.

namespace {

using test::MainWindowTest;

void Drop(QWidget* page, const std::vector<std::string>& files) {
    QList<QUrl> urls;
    for (const std::string& file : files)
        urls.push_back(QUrl::fromLocalFile(QString::fromStdString(file)));
    QMimeData data;
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(page, &enter);
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(page, &drop);
}

struct Rgb {
    int r, g, b;
};
Rgb PixelOf(platform::TImage& image, int x, int y) {
    const platform::TColor c = image.Canvas().Pixel(x, y);
    return {int(c & 0xFF), int(c >> 8 & 0xFF), int(c >> 16 & 0xFF)};
}

void Press(QWidget* widget, Qt::Key key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &press);
}

void Click(QWidget* widget, QPoint at) {
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, at, widget->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(widget, &event);
    }
}

// Every 8th pixel of every 8th row of a width x height canvas is black.
bool AllBlack(platform::TCanvas& canvas, int width, int height) {
    for (int y = 0; y < height; y += 8)
        for (int x = 0; x < width; x += 8)
            if ((canvas.Pixel(x, y) & 0xFFFFFF) != 0)
                return false;
    return true;
}

std::string Caption(const QLabel* label) {
    return label->text().toStdString();
}

} // namespace

TEST_F(MainWindowTest, LoadingAVideoSetsSlidersSizeAndThumbnails) {
    const std::string video = test::MediaFixture(test::RedThenBlue(true));
    Main().loadvideofile(video);
    EXPECT_TRUE(Messages.empty());

    EXPECT_EQ(Main().videoduration, 10000000);
    EXPECT_EQ(Main().split_begin->MaxValue(), 250);
    EXPECT_EQ(Main().split_begin->Value(), 0);
    EXPECT_EQ(Main().split_end->MaxValue(), 250);
    EXPECT_EQ(Main().split_end->Value(), 250);
    EXPECT_TRUE(Main().split_begin->isEnabled());
    EXPECT_TRUE(Main().radio_mix->isEnabled());
    EXPECT_TRUE(Main().BitBtn8->isEnabled());
    EXPECT_EQ(Main().label_videoname->Text(), video);
    EXPECT_EQ(Main().EdCustomWidth2->value(), 160);
    EXPECT_EQ(Main().EdCustomHeight2->value(), 120);
    EXPECT_EQ(Caption(Main().label_begintime), "Start 00:00:00.000");
    EXPECT_EQ(Caption(Main().label_endtime), "End 00:00:10.000");
    EXPECT_EQ(Caption(Main().label_totaltime), "Total Time 00:00:10.000");

    // A 160 x 120 frame fitted into 465 x 219 fills columns 86 to 378; beside it stays black.
    for (platform::TImage* image : {Main().Image_start, Main().Image_end}) {
        const Rgb border = PixelOf(*image, 40, 110);
        EXPECT_EQ(border.r + border.g + border.b, 0);
    }
    const Rgb start = PixelOf(*Main().Image_start, 232, 110);
    EXPECT_GT(start.r, 200);
    EXPECT_LT(start.b, 60);
    const Rgb end = PixelOf(*Main().Image_end, 232, 110);
    EXPECT_GT(end.b, 200);
    EXPECT_LT(end.r, 60);
}

// The thumbnails show the key frame at or before their slider's time, as the same stream in
// MP4 shows it, also where the demuxer seeks by estimates (transport and program streams,
// FLV), and the end thumbnail the last key frame; the crop window shows the start thumbnail's
// picture. Each is the ffmpeg tool's picture at that key frame's time.
TEST_F(MainWindowTest, ThumbnailsShowTheKeyFrameAtOrBeforeTheirTime) {
    test::TempFolder folder;
    for (const test::TKeyFrameClip& c : test::kKeyFrameClips) {
        SCOPED_TRACE(c.Extension);
        const std::string video = test::KeyFrameClip(folder.Path(), c.Extension);
        const auto toolPicture = [&](int frame) {
            return test::ToolPictureAt(video, frame / 25.0);
        };
        Main().loadvideofile(video);
        ASSERT_TRUE(Messages.empty()) << Messages.front().Text;
        // Loading draws the end thumbnail last.
        EXPECT_FALSE(AllBlack(Main().Image_end->Canvas(), 465, 219));
        EXPECT_TRUE(test::SamePicture(Main().framebitmap.Image(), toolPicture(c.End)));
        const int32_t range = Main().split_begin->MaxValue();
        for (const auto& [value, frame] : {std::pair{range / 4, c.Quarter}, {range / 2, c.Half}}) {
            Main().split_begin->SetValue(value);
            EXPECT_TRUE(test::SamePicture(Main().framebitmap.Image(), toolPicture(frame)))
                << Caption(Main().label_begintime) << ", not picture " << frame;
        }
        Main().radio_crop->click();
        test::DriveCropWindow([&] { Main().bt_setcrop->click(); },
                              [&] {
                                  platform::TBitmap shown;
                                  shown.LoadFromFile(platform::WorkFile("test.bmp"));
                                  EXPECT_TRUE(
                                      test::SamePicture(shown.Image(), toolPicture(c.Half)));
                              });
        Main().radio_original2->click();
    }
}

TEST_F(MainWindowTest, AVideoWithoutSoundAllowsOnlyRemove) {
    Main().loadvideofile(test::MediaFixture(test::RedThenBlue(true)));
    Main().radio_mix->setChecked(true);
    Main().loadvideofile(test::MediaFixture(test::RedThenBlue(false)));
    EXPECT_FALSE(Main().radio_mix->isEnabled());
    EXPECT_FALSE(Main().BitBtn8->isEnabled());
    EXPECT_TRUE(Main().radio_remove->isChecked());
}

TEST_F(MainWindowTest, FailedLoadsKeepTheLoadedVideo) {
    test::TempFolder folder;
    const std::string video = test::MediaFixture(test::RedThenBlue(false));
    Main().loadvideofile(video);
    const std::string notMedia = folder.File("notes.avi");
    std::ofstream(notMedia) << "not a media file";

    Main().loadvideofile(notMedia);
    Main().loadvideofile(test::MediaFixture(test::kWave));
    ASSERT_EQ(Messages.size(), 2u);
    EXPECT_EQ(Messages[0].Text.rfind("File load error! ", 0), 0u) << Messages[0].Text;
    EXPECT_EQ(Messages[1].Text, "No Video Stream! ");
    for (const auto& message : Messages) {
        EXPECT_EQ(message.Caption, "");
        EXPECT_EQ(message.Flags, platform::MB_ICONERROR);
    }
    EXPECT_EQ(Main().label_videoname->Text(), video);
    EXPECT_EQ(Main().videoduration, 10000000);
    EXPECT_EQ(Main().split_end->MaxValue(), 250);
    // The decoder still holds the video, so the controls that work on it go on working.
    engine::TFFDecoder& decoder = Main().FFvideo.Decoder();
    EXPECT_EQ(decoder.GetFileName(), video);
    EXPECT_EQ(decoder.VideoStreamCount, 1);
    Main().split_begin->SetValue(150);
    EXPECT_EQ(Caption(Main().label_begintime), "Start 00:00:06.000");
    const Rgb start = PixelOf(*Main().Image_start, 232, 110); // blue from 5 s
    EXPECT_GT(start.b, 200);
    EXPECT_LT(start.r, 60);
}

// A video whose container tells no duration (a WMV cut short, a raw stream) is taken whole,
// whatever was loaded before it: the sliders are off, and its length is read from its packets,
// so that the labels show it and every job ends where the video ends. Where no packet tells the
// length, the labels say that it is unknown and no job takes a start or a length. The picture
// that the ffmpeg tool decodes first shows in the start thumbnail and in the crop window.
TEST_F(MainWindowTest, AVideoOfUnknownDurationIsTakenWhole) {
    test::TempFolder folder;
    const std::string tenSeconds = test::MediaFixture(test::RedThenBlue(false));
    const std::string cutWmv = test::CutShortWmv(folder.Path());
    struct Case {
        const char* name;
        std::string before; // loaded first; empty: the window as it starts
        std::string video;
        int width, height;
        bool lengthKnown;
    };
    // The fresh start comes first, while the window has loaded nothing.
    const Case cases[] = {
        {"a WMV cut short after a fresh start", "", cutWmv, 160, 120, true},
        {"a WMV cut short after a 10 s video", tenSeconds, cutWmv, 160, 120, true},
        {"a raw MPEG-2 stream after a 10 s video", tenSeconds,
         test::MediaFixture(test::kElementaryStream), 176, 144, true},
        {"a raw H.264 stream after a 10 s video", tenSeconds, test::MediaFixture(test::kRawH264),
         160, 120, true},
        {"a raw MPEG-4 stream after a 10 s video", tenSeconds, test::MediaFixture(test::kRawMpeg4),
         160, 120, true},
        {"a WMV without a packet after a 10 s video", tenSeconds,
         test::HeaderOnlyWmv(folder.Path()), 160, 120, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.before.empty()) {
            Main().loadvideofile(c.before);
            EXPECT_TRUE(Main().split_begin->isEnabled());
            EXPECT_TRUE(Main().split_end->isEnabled());
        }
        Main().loadvideofile(c.video);
        ASSERT_TRUE(Messages.empty()) << Messages.front().Text;
        EXPECT_FALSE(Main().split_begin->isEnabled());
        EXPECT_FALSE(Main().split_end->isEnabled());
        EXPECT_EQ(Caption(Main().label_begintime), "Start 00:00:00.000");
        EXPECT_EQ(Main().label_videoname->Text(), c.video);
        EXPECT_EQ(Main().EdCustomWidth2->value(), c.width);
        EXPECT_EQ(Main().EdCustomHeight2->value(), c.height);

        app::MainState state = Main().JobState();
        state.Sound = app::SoundMode::Mix;
        const app::MuxRequest request = app::ReadMuxRequest(state, folder.File("new.wmv"));
        const app::CutOptions cut =
            app::cutoptions(state, app::ExtractMode::v2v, folder.File("cut.wmv"));
        const app::PrepareOptions prepare = app::prepareoptions(request, "/work/prepare.mkv");
        const app::MuxOptions mux = app::muxoptions(request, 0, 0);
        if (c.lengthKnown) {
            // The length of the video as ffprobe reads it from the frames, within a frame.
            const double seconds = test::StreamEnds(c.video, test::TimesOf::Frames).at("video");
            EXPECT_NEAR(double(Main().videoduration) / 1e6, seconds, 0.04);
            const std::string length = app::formatmicrotime(Main().videoduration);
            EXPECT_EQ(Caption(Main().label_endtime), "End " + length);
            EXPECT_EQ(Caption(Main().label_totaltime), "Total Time " + length);
            // Every job works on the whole file and ends with its video.
            for (const std::string& options : {cut.Input, prepare.Input, mux.VideoInput})
                EXPECT_EQ(options, " -ss 00:00:00.000");
            for (const std::string& options : {cut.Output, prepare.WavOutput, mux.Output})
                EXPECT_NE((options + " ").find(" -t " + length + " "), std::string::npos)
                    << options;

            // The first picture, in the start thumbnail (drawn from the window's frame, as
            // the end thumbnail is not drawn) and in the crop window.
            const QImage first = test::ToolFirstPicture(c.video);
            EXPECT_FALSE(AllBlack(Main().Image_start->Canvas(), 465, 219));
            EXPECT_TRUE(test::SamePicture(Main().framebitmap.Image(), first));
            Main().radio_crop->click();
            test::DriveCropWindow([&] { Main().bt_setcrop->click(); },
                                  [&] {
                                      platform::TBitmap shown;
                                      shown.LoadFromFile(platform::WorkFile("test.bmp"));
                                      ASSERT_EQ(shown.Width(), c.width);
                                      ASSERT_EQ(shown.Height(), c.height);
                                      EXPECT_TRUE(test::SamePicture(shown.Image(), first));
                                  });
            Main().radio_original2->click();
        } else {
            EXPECT_EQ(Main().videoduration, app::UnknownVideoDuration);
            EXPECT_EQ(Caption(Main().label_endtime), "End unknown");
            EXPECT_EQ(Caption(Main().label_totaltime), "Total Time unknown");
            // Every job works on the whole file: no start, no length.
            for (const std::string& options : {cut.Input, cut.Output, prepare.Input,
                                               prepare.WavOutput, mux.VideoInput, mux.Output}) {
                EXPECT_EQ(options.find(" -ss "), std::string::npos) << options;
                EXPECT_EQ(options.find(" -t "), std::string::npos) << options;
            }
        }
    }
}

// A length that takes long to read shows the progress window, which closes by itself when
// the read ends; Cancel leaves the length unknown.
TEST_F(MainWindowTest, ReadingAVideosLengthShowsItsProgress) {
    const std::string video = test::MediaFixture(test::kRawH264);
    Main().VideoLengthQuietTime = std::chrono::milliseconds(0);
    app::Tbatchaudioc& window = *app::Windows().batchaudioc;
    std::string caption;
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancelled" : "read");
        caption.clear();
        QTimer::singleShot(0, &window, [&] {
            caption = window.Label1->text().toStdString();
            if (cancel)
                window.Button1->click();
        });
        Main().loadvideofile(video);
        EXPECT_TRUE(Messages.empty());
        EXPECT_EQ(caption, "Read Video Length......");
        EXPECT_FALSE(window.isVisible());
        EXPECT_EQ(Main().runningjob, app::MainJob::None);
        if (cancel) {
            EXPECT_EQ(Main().videoduration, app::UnknownVideoDuration);
            EXPECT_EQ(Caption(Main().label_endtime), "End unknown");
        } else {
            EXPECT_EQ(Main().videoduration, 3000000);
            EXPECT_EQ(Caption(Main().label_endtime), "End 00:00:03.000");
        }
    }
}

TEST_F(MainWindowTest, DroppedFilesLoadByPage) {
    test::TempFolder folder;
    std::vector<std::string> videos;
    for (const char* name : {"a.avi", "b.avi", "c.avi"}) {
        videos.push_back(folder.File(name));
        std::filesystem::copy_file(test::MediaFixture(test::RedThenBlue(false)), videos.back());
    }
    // A long path loads like any other.
    const std::string longFolder = folder.File(std::string(90, 'x'));
    std::filesystem::create_directory(longFolder);
    const std::string longVideo = longFolder + "/d.avi";
    std::filesystem::copy_file(videos[0], longVideo);
    const std::string mp3 = test::MediaFixture(test::kToneMp3);
    Main().show();

    Drop(Main().TabSheet1, videos);
    EXPECT_EQ(Main().label_videoname->Text(), videos[2]);
    Drop(Main().TabSheet1, {mp3});
    EXPECT_EQ(Main().label_videoname->Text(), videos[2]);
    Drop(Main().TabSheet1, {longVideo});
    EXPECT_EQ(Main().label_videoname->Text(), longVideo);
    EXPECT_TRUE(Messages.empty()) << Messages.front().Text;

    Main().RzPageControl1->SetActivePage(Main().TabSheet2);
    Drop(Main().TabSheet2, {videos[0]});
    EXPECT_EQ(Main().label_audioname->Text(), "");
    Drop(Main().TabSheet2, {mp3});
    EXPECT_EQ(Main().label_audioname->Text(), mp3);
    EXPECT_TRUE(Messages.empty()) << Messages.front().Text;
}

TEST_F(MainWindowTest, AudioOpensInTheEditor) {
    const std::string wave = test::MediaFixture(test::kWave);
    Main().openaudiofile(wave);
    EXPECT_TRUE(Messages.empty());
    EXPECT_EQ(Main().label_audioname->Text(), wave);
    EXPECT_EQ(Main().audiolength, 1000);
    EXPECT_EQ(Main().split_begin2->MaxValue(), 1000);
    EXPECT_EQ(Main().split_end2->MaxValue(), 1000);
    EXPECT_EQ(Main().AudioEditor1->GetSelStart(), 0);
    EXPECT_EQ(Main().AudioEditor1->GetSelEnd(), Main().AudioEditor1->GetLength());
}

TEST_F(MainWindowTest, AudioThatTheEditorCannotOpen) {
    test::TempFolder folder;
    const std::string noExtension = folder.File("sound");
    const std::string broken = folder.File("broken.wav");
    std::filesystem::copy_file(test::MediaFixture(test::kWave), noExtension);
    std::ofstream(broken) << "not audio";
    const std::string wave = test::MediaFixture(test::kWave);
    Main().openaudiofile(wave);

    Main().openaudiofile(noExtension);
    Main().openaudiofile(broken);
    ASSERT_EQ(Messages.size(), 2u);
    EXPECT_EQ(Messages[0].Text, "Please load audio file");
    EXPECT_EQ(Messages[0].Caption, "");
    EXPECT_EQ(Messages[1].Text, "The audio file is invalid or the format is not supported!");
    EXPECT_EQ(Messages[1].Caption, "Open Error");
    // The broken file cleared the editor, and with it the path bar and the audio sliders.
    EXPECT_EQ(Main().AudioEditor1->GetLength(), 0);
    EXPECT_EQ(Main().label_audioname->Text(), "");
    EXPECT_EQ(Main().audiolength, 0);
    EXPECT_EQ(Main().split_end2->Value(), 0);
}

TEST_F(MainWindowTest, OpenButtonsUseTheirDialogs) {
    const std::string video = test::MediaFixture(test::RedThenBlue(false));
    const std::string wave = test::MediaFixture(test::kWave);
    std::vector<platform::TFileDialogRequest> asked;
    const auto previous = platform::SetFileDialogRunner([&](platform::TFileDialogRequest& r) {
        asked.push_back(r);
        r.FileName = asked.size() == 1 ? video : wave;
        return true;
    });
    Main().BitBtn4->click();
    Main().BitBtn11->click();
    platform::SetFileDialogRunner(previous);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].Filters.size(), 1u);
    EXPECT_EQ(asked[0].Filters[0].rfind("Video Files (", 0), 0u);
    EXPECT_EQ(asked[1].Filters[0].rfind("Audio Files (", 0), 0u);
    EXPECT_EQ(Main().label_videoname->Text(), video);
    EXPECT_EQ(Main().label_audioname->Text(), wave);
}

TEST_F(MainWindowTest, RangeSlidersLabelsBarAndOrder) {
    Main().loadvideofile(test::MediaFixture(test::RedThenBlue(false)));
    Main().split_end->SetValue(200);
    Main().split_begin->SetValue(50);
    EXPECT_EQ(Caption(Main().label_begintime), "Start 00:00:02.000");
    EXPECT_EQ(Caption(Main().label_endtime), "End 00:00:08.000");
    EXPECT_EQ(Caption(Main().label_totaltime), "Total Time 00:00:06.000");
    // The bar over the 950-pixel track at 11: from 50 / 250 to 200 / 250 of it.
    EXPECT_EQ(Main().split_position_front->x(), 11 + 190);
    EXPECT_EQ(Main().split_position_front->width(), 570);

    Main().split_begin->SetValue(230);
    EXPECT_EQ(Main().split_begin->Value(), 200);
    Main().split_end->SetValue(10);
    EXPECT_EQ(Main().split_end->Value(), 200);
    EXPECT_EQ(Main().split_position_front->width(), 0);
}

TEST_F(MainWindowTest, BigViewOfTheLastFrame) {
    // Before any frame was decoded a click shows nothing.
    Main().ShowBigView();

    Main().loadvideofile(test::MediaFixture(test::RedThenBlue(false)));
    Main().split_begin->SetValue(125); // 5 s, the first blue frame
    // Enter, Escape and a click on the picture each close the view.
    const std::function<void(QWidget*)> closers[] = {
        [](QWidget* view) { Press(view, Qt::Key_Return); },
        [](QWidget* view) { Press(view, Qt::Key_Escape); },
        [](QWidget* view) {
            QWidget* picture = view->childAt(80, 60);
            ASSERT_NE(picture, nullptr);
            Click(picture, {80, 60});
        },
    };
    for (const auto& close : closers) {
        std::string caption;
        QSize size;
        bool closed = false;
        QTimer::singleShot(0, [&] {
            QWidget* view = QApplication::activeModalWidget();
            ASSERT_NE(view, nullptr);
            caption = view->windowTitle().toStdString();
            size = view->size();
            close(view);
            closed = !view->isVisible();
            if (!closed) // not to hold the test
                view->close();
        });
        Main().Image_startClick();
        EXPECT_EQ(caption, "160x120 @ 00:00:05.000");
        EXPECT_EQ(size, QSize(160, 120));
        EXPECT_TRUE(closed);
    }
}
