// The video range sliders, their bar and labels, and the thumbnails of the range's ends.
#include "app/p_main.h"

#include "app/p_forms.h"
#include "app/p_main_range.h"
#include "app/p_main_rules.h"
#include "controls/RXSlider.h"
#include "platform/gui/Image.h"
#include "platform/rtl/Format.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <cstring>

namespace app {

namespace {

QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

} // namespace

void drawfitted(platform::TCanvas& canvas, const platform::TBitmap& bitmap) {
    // Either side being zero makes the product zero, and there is then nothing to stretch.
    if (bitmap.Width() * bitmap.Height() == 0)
        return;
    // The picture keeps its proportions: a 1920x1080 frame in a 160x120 area is drawn 160x90, with
    // 15 rows left free above and below.
    canvas.StretchDraw(fitrect({0, 0, bitmap.Width(), bitmap.Height()}, canvas.ClipRect()), bitmap);
}

void Tmain::ConnectRangeSliders() {
    split_begin->OnChange = [this](QObject*) { split_beginChange(); };
    split_end->OnChange = [this](QObject*) { split_endChange(); };
    Image_start->OnClick = [this](platform::TImage&) { Image_startClick(); };
    Image_end->OnClick = [this](platform::TImage&) { Image_endClick(); };
}

void Tmain::split_beginChange() {
    const int64_t b = split_begin->Value();
    const int64_t e = split_end->Value();
    const int64_t M = split_begin->MaxValue();
    // The begin may not pass the end. With the end at 300, a begin moved to 450 is put back to
    // 300, and this call leaves before it uses the rejected value for the bar, the labels or the
    // frame.
    if (e < b) {
        split_begin->SetValue(static_cast<int32_t>(e));
        return;
    }
    // The bar is placed relative to the background strip, so its left edge and its width both
    // follow from that strip's position and size. Moving the begin changes both.
    const RangeBar bar =
        RangeBarOf(b, e, M, split_position_back->x(), split_position_back->width());
    split_position_front->setGeometry(int(bar.Left), split_position_front->y(), int(bar.Width),
                                      split_position_front->height());
    // Without a video stream there is no time to tell and no frame to fetch, so only the bar
    // follows the slider.
    if (FFvideo.Decoder().VideoStreamCount > 0) {
        // A video of unknown length is taken whole: it starts at its beginning.
        const int64_t start =
            videoduration == UnknownVideoDuration ? 0 : SliderTime(b, M, videoduration);
        label_begintime->setText(Text("Start " + formatmicrotime(start)));
        label_totaltime->setText(Text("Total Time " + RangeTimeText(e - b, M, videoduration)));
        ShowFrameAt(start, *Image_start);
    }
}

void Tmain::split_endChange() {
    const int64_t b = split_begin->Value();
    const int64_t e = split_end->Value();
    const int64_t M = split_end->MaxValue();
    // The mirror of the check in split_beginChange: an end moved below the begin is put back onto
    // it, which leaves an empty range at worst.
    if (e < b) {
        split_end->SetValue(static_cast<int32_t>(b));
        return;
    }
    const RangeBar bar =
        RangeBarOf(b, e, M, split_position_back->x(), split_position_back->width());
    // Only the width changes here, as the left edge depends on the begin slider alone.
    split_position_front->resize(int(bar.Width), split_position_front->height());
    if (FFvideo.Decoder().VideoStreamCount > 0) {
        label_endtime->setText(Text("End " + RangeTimeText(e, M, videoduration)));
        label_totaltime->setText(Text("Total Time " + RangeTimeText(e - b, M, videoduration)));
        // The end of a video whose container tells no length is not looked for: such a file
        // is found by time at its start only. Its thumbnail stays black.
        if (ContainerTellsLength())
            ShowFrameAt(SliderTime(e, M, videoduration), *Image_end);
    }
}

// Seeks to time, decodes one frame and draws it into image. The frame also stays in framebitmap,
// which both thumbnails share and ShowBigView reads, so it holds whichever frame was fetched last.
void Tmain::ShowFrameAt(int64_t time, platform::TImage& image) {
    try {
        bool sought = false;
        // The seek modes are tried in their listed order, and the first one that works ends the
        // loop.
        for (const int flags : SeekFlagSequence)
            if (FFvideo.Decoder().Seek(static_cast<uint8_t>(flags), time)) {
                sought = true;
                break;
            }
        // Decoded into a bitmap of its own: a failed copy leaves the last good frame shown.
        platform::TBitmap picture;
        picture.SetPixelFormat(platform::pf32bit);
        // The order matters: without a successful seek nothing is decoded, and without a decoded
        // frame nothing is copied. A step that returns false is passed over silently; only an
        // exception brings up the message below.
        if (sought && FFvideo.Decoder().Decode(-1) && FFvideo.Decoder().CopyToBitmap(picture)) {
            framebitmap.Assign(picture);
            drawfitted(image.Canvas(), framebitmap);
        }
    } catch (const std::exception&) {
        platform::MessageBox("Read frame failed: " + FFvideo.Decoder().LastErrMsg, "",
                             platform::MB_ICONERROR);
    }
}

void Tmain::Image_startClick() {
    // The handler is run again to fetch the start frame, since framebitmap may hold the end's
    // frame from the last slider move. It also brings the decoder's FrameTime in line with the
    // picture for the big view's title.
    split_beginChange();
    ShowBigView();
}

void Tmain::Image_endClick() {
    split_endChange();
    ShowBigView();
}

void Tmain::ShowBigView() {
    // No frame has been fetched so far, so there is nothing to show.
    if (framebitmap.Width() == 0 || framebitmap.Height() == 0)
        return;
    QDialog view(this, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    // Enter and Escape close the window through a button that cannot be seen.
    auto* closer = new QPushButton(&view);
    closer->setGeometry(0, 0, 0, 0);
    closer->setDefault(true);
    QObject::connect(closer, &QPushButton::clicked, &view, &QDialog::reject);

    auto* image = new platform::TImage(&view);
    image->setGeometry(0, 0, framebitmap.Width(), framebitmap.Height());
    image->Picture().Assign(framebitmap);
    // Capturing view by reference holds because the image is its child and exec returns before
    // view goes out of scope.
    image->OnClick = [&view](platform::TImage&) { view.close(); };

    // The time is that of the frame actually decoded, which can differ from the slider's. A
    // 1280x720 frame at 65250000 microseconds gives "1280x720 @ 00:01:05.250".
    view.setWindowTitle(
        Text(platform::Format("%dx%d @ %s", framebitmap.Width(), framebitmap.Height(),
                              formatmicrotime(FFvideo.Decoder().FrameTime))));
    view.setFixedSize(framebitmap.Width(), framebitmap.Height());
    // Closing this view must not count as closing the application's last window.
    view.setAttribute(Qt::WA_QuitOnClose, false);
    CentreOnScreen(view);
    view.exec();
}

} // namespace app
