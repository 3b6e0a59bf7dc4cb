// "Set Cropping Area": the crop window on one still frame of the loaded video.
#include "app/p_crop.h"
#include "app/p_main.h"
#include "app/p_windows.h"
#include "controls/RXSlider.h"
#include "platform/gui/Bitmap.h"
#include "platform/gui/Dialogs.h"
#include "platform/rtl/Round.h"

namespace app {

void Tmain::bt_setcropClick() {
    engine::TFFDecoder& decoder = FFvideo.Decoder();
    if (decoder.VideoStreamCount < 1) {
        platform::MessageBox("The source video file is NOT loaded!", "Error",
                             platform::MB_ICONERROR);
        return;
    }
    // The whole video: its middle frame (the first of a video whose container tells no length,
    // which is found by time at its start only); a range: the frame its sliders showed last.
    platform::TBitmap middle;
    const platform::TBitmap* frame = &framebitmap;
    if (split_begin->Value() <= split_begin->MinValue() &&
        split_end->Value() >= split_end->MaxValue()) {
        middle.SetPixelFormat(platform::pf32bit);
        const int64_t time =
            ContainerTellsLength() ? platform::Round(double(videoduration) / 2.0) : 0;
        if (decoder.Seek(0, time) && decoder.Decode(-1) && decoder.CopyToBitmap(middle))
            frame = &middle;
    }
    Windows().setcrop->ShowFrame(*frame);
}

} // namespace app
