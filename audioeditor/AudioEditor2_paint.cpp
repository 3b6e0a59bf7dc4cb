// The editor's view: which frames it shows, painting from the min/max summary, the mouse.
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <vector>

#include "audioeditor/AudioEditor2.h"
#include "audioeditor/AudioPlayer.h"
#include "platform/rtl/Format.h"

namespace audioeditor {

namespace {

// The closest zoom: pixels per frame.
constexpr double kMaxPixelsPerFrame = 16;
// Keeps the scroll bar's pixel range within its int.
constexpr double kMaxScrollPixels = 1e9;
// PaintRulers compares against half of this, so the small ticks appear once they stand at least 7
// pixels apart.
constexpr int kMinTickSpacing = 14;

// The lowest byte is red and the third is blue: 0x00FF8000 gives red 0, green 128, blue 255.
QColor ToQColor(uint32_t color) {
    return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

// Steps of the time ruler in milliseconds, from which the smallest that leaves room for its
// labels is taken.
constexpr int64_t kTimeStepsMs[] = {1,      2,      5,      10,     20,      50,      100,    200,
                                    500,    1000,   2000,   5000,   10000,   15000,   30000,  60000,
                                    120000, 300000, 600000, 900000, 1800000, 3600000, 7200000};

// The step decides how many decimals are shown: 3723450 ms with a step of 50 gives "1:02:03.45".
// The cut-off digits are zero as long as ms is a multiple of a step from kTimeStepsMs, which is
// what PaintRulers passes.
std::string TimeLabel(int64_t ms, int64_t stepMs) {
    const int64_t h = ms / 3600000, m = ms / 60000 % 60, s = ms / 1000 % 60, f = ms % 1000;
    const std::string whole = platform::Format("%d:%.2d:%.2d", h, m, s);
    if (stepMs >= 1000)
        return whole;
    if (stepMs >= 100)
        return whole + platform::Format(".%d", f / 100);
    if (stepMs >= 10)
        return whole + platform::Format(".%.2d", f / 10);
    return whole + platform::Format(".%.3d", f);
}

} // namespace

// ---- geometry and view ----

QRect TAudioEditor2::WaveRect() const {
    // The margins follow the font: the left one holds the widest level label, the top one a line
    // of text. QRect's corners are inclusive, hence the -1 on both. In a very small widget the
    // width can drop to zero or below, so the zoom code limits it to at least 1.
    const QFontMetrics metrics = fontMetrics();
    const int left = metrics.horizontalAdvance(QStringLiteral("-32768")) + 10;
    const int top = metrics.height() + 8;
    const int bottom = height() - fScrollBar->sizeHint().height();
    return QRect(QPoint(left, top), QPoint(width() - 1, bottom - 1));
}

int64_t TAudioEditor2::FrameAtX(int x) const {
    // With the view at frame 1000 and 4 frames per pixel, 10 pixels into the waveform is frame
    // 1040. The clamp includes Length() itself, so the cursor can stand behind the last frame;
    // code that indexes samples must not use the result unchecked.
    const double frame = fViewFirst + (x - WaveRect().left()) * fFramesPerPixel;
    return std::clamp<int64_t>(static_cast<int64_t>(std::llround(frame)), 0, fDocument.Length());
}

double TAudioEditor2::XOfFrame(int64_t frame) const {
    // Neither rounded nor limited to the waveform: frames outside the view give positions outside
    // WaveRect(), and callers round and clip.
    return WaveRect().left() + (frame - fViewFirst) / fFramesPerPixel;
}

void TAudioEditor2::FitView() {
    fFitView = true;
    fViewFirst = 0;
    // The lower limit keeps short audio from being stretched without end: 20 frames in 800 pixels
    // stay at 1/16 frame per pixel and fill 320 pixels. It also keeps the value above zero for
    // empty audio, which the divisions by it depend on.
    fFramesPerPixel =
        std::max<double>(1.0 / kMaxPixelsPerFrame,
                         static_cast<double>(fDocument.Length()) / std::max(1, WaveRect().width()));
    UpdateScrollBar();
    update();
}

void TAudioEditor2::SetView(int64_t first, double framesPerPixel) {
    const double width = std::max(1, WaveRect().width());
    const double length = static_cast<double>(fDocument.Length());
    // The second term takes over above 62,500,000 frames, where 16 pixels per frame would make the
    // audio wider than kMaxScrollPixels.
    const double closest = std::max(1.0 / kMaxPixelsPerFrame, length / kMaxScrollPixels);
    // Zooming out ends in the fitted view: 48000 frames in 800 pixels switch over at 60 frames per
    // pixel. From then on the zoom follows the widget's width again.
    if (framesPerPixel * width >= length) {
        FitView();
        return;
    }
    fFitView = false;
    fFramesPerPixel = std::max(framesPerPixel, closest);
    const int64_t shown = static_cast<int64_t>(fFramesPerPixel * width);
    // The last page ends with the audio: of 48000 frames, 800 pixels at 10 frames per pixel show
    // 8000, so the view starts at 40000 at the latest. The inner max covers the case where the
    // limited zoom shows more than the whole audio.
    fViewFirst = std::clamp<int64_t>(first, 0, std::max<int64_t>(0, fDocument.Length() - shown));
    UpdateScrollBar();
    update();
}

void TAudioEditor2::UpdateScrollBar() {
    // The bar is only following the view here; without the blocker its valueChanged would fire as
    // if the user had scrolled.
    const QSignalBlocker blocker(fScrollBar);
    const int width = std::max(1, WaveRect().width());
    // The bar counts pixels at the current zoom, not frames: 48000 frames at 10 per pixel are 4800
    // pixels, which in a width of 800 leaves a range of 0 to 4000. fViewFirst and fFramesPerPixel
    // must therefore be set before this call.
    const int total = static_cast<int>(std::ceil(fDocument.Length() / fFramesPerPixel));
    fScrollBar->setRange(0, std::max(0, total - width));
    fScrollBar->setPageStep(width);
    fScrollBar->setSingleStep(std::max(1, width / 20));
    fScrollBar->setValue(static_cast<int>(fViewFirst / fFramesPerPixel));
    fScrollBar->setEnabled(!fFitView);
}

void TAudioEditor2::resizeEvent(QResizeEvent*) {
    const QRect wave = WaveRect();
    fScrollBar->setGeometry(wave.left(), wave.bottom() + 1, wave.width(),
                            height() - wave.bottom() - 1);
    // A fitted view is scaled to the new width. Otherwise the first frame and zoom are kept, and
    // SetView moves the start back or changes to the fitted view if the wider window now reaches
    // past the end.
    if (fFitView)
        FitView();
    else
        SetView(fViewFirst, fFramesPerPixel);
}

void TAudioEditor2::UpdateFrames(int64_t first, int64_t last) {
    const QRect wave = WaveRect();
    // The two extra pixels on each side cover the rounding of the line's position when it is
    // painted.
    const int left = static_cast<int>(std::floor(XOfFrame(first))) - 2;
    const int right = static_cast<int>(std::ceil(XOfFrame(last))) + 2;
    update(QRect(QPoint(std::max(left, wave.left()), wave.top()),
                 QPoint(std::min(right, wave.right()), wave.bottom())));
}

void TAudioEditor2::UpdatePlayPosition() {
    // -1 stands for no play position, and PaintMarkers then draws no line.
    const int64_t position = fPlayer->Active() ? fPlayer->Position() : -1;
    if (position == fPlayPosition)
        return;
    // The strip of the old line must be requested before fPlayPosition is overwritten. update()
    // only schedules the painting, so by then PaintMarkers uses the new position and the old line
    // disappears.
    if (fPlayPosition >= 0)
        UpdateFrames(fPlayPosition, fPlayPosition);
    fPlayPosition = position;
    if (position < 0)
        return;
    // Playback leaving a zoomed view turns the page.
    const int64_t shown = static_cast<int64_t>(fFramesPerPixel * WaveRect().width());
    // At 10 frames per pixel and 800 pixels from frame 0, reaching frame 8000 makes it the new
    // left edge. Near the end SetView starts the page earlier, with the position still inside it.
    if (!fFitView && (position < fViewFirst || position >= fViewFirst + shown))
        SetView(position, fFramesPerPixel);
    else
        UpdateFrames(position, position);
}

// ---- painting ----

void TAudioEditor2::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const QRect dirty = event->rect();
    // The order matters: PaintWave fills its background, so the markers have to come after it.
    PaintRulers(painter, dirty);
    PaintWave(painter, dirty);
    PaintMarkers(painter);
}

void TAudioEditor2::PaintRulers(QPainter& painter, const QRect& dirty) const {
    const QRect wave = WaveRect();
    const QColor back = ToQColor(fColors[ecRulerBack]);
    const QColor text = ToQColor(fColors[ecRulerText]);
    const QFontMetrics metrics = fontMetrics();
    const QRect top(0, 0, width(), wave.top());
    const QRect left(0, wave.top(), wave.left(), height() - wave.top());
    // Both strips are filled whole, as Qt clips the painter to the region being repainted. The
    // left one runs down to the widget's lower edge, beside the scroll bar.
    painter.fillRect(top, back);
    painter.fillRect(left, back);
    painter.setPen(ToQColor(fColors[ecFrame]));
    // The frame lines lie one pixel outside the waveform, where PaintWave's fill does not reach
    // them.
    painter.drawLine(wave.left(), wave.top() - 1, wave.right(), wave.top() - 1);
    painter.drawLine(wave.left() - 1, wave.top(), wave.left() - 1, wave.bottom());
    if (!fDocument.Loaded())
        return;
    painter.setPen(text);

    // Level ruler: the top, middle and bottom of each channel's lane.
    if (dirty.intersects(left)) {
        const int channels = fDocument.Format().Channels;
        const double lane = static_cast<double>(wave.height()) / channels;
        const bool percent = fScaleY == syPercent;
        for (int c = 0; c < channels; ++c) {
            // Lane edges are computed from the fractional lane height, so lanes meet without gaps:
            // 401 pixels for two channels give rows 0 to 199 and 200 to 400. PaintWave uses the
            // same formula, and the two must stay alike for the labels to match the waveform.
            const int laneTop = wave.top() + static_cast<int>(c * lane);
            const int laneBottom = wave.top() + static_cast<int>((c + 1) * lane) - 1;
            // drawText takes the baseline, so the offsets keep the outer labels inside the lane
            // and centre the zero.
            const std::pair<int, const char*> marks[] = {
                {laneTop + metrics.ascent(), percent ? "100%" : "32767"},
                {(laneTop + laneBottom) / 2 + metrics.ascent() / 2, "0"},
                {laneBottom - metrics.descent(), percent ? "-100%" : "-32768"}};
            // Three labels need three lines of text; lower lanes get none.
            if (lane < 3 * metrics.height())
                continue;
            for (const auto& [y, label] : marks) {
                const QString caption = QString::fromLatin1(label);
                painter.drawText(wave.left() - 5 - metrics.horizontalAdvance(caption), y, caption);
            }
        }
    }

    // Time ruler: a labelled tick at every step and four small ones between.
    if (!dirty.intersects(top))
        return;
    const int rate = fDocument.Format().SampleRate;
    // The longest time label sets the spacing for all three scales.
    const int labelWidth =
        metrics.horizontalAdvance(QStringLiteral("0:00:00.000")) + metrics.averageCharWidth() * 2;
    double stepFrames = 0;
    int64_t stepMs = 0;
    if (fScaleX == sxFrames) {
        // Tries 1, 2, 5, 10, 20, 50 and so on until a label fits. At 10 frames per pixel and a
        // label width of 80 the step is 1000 frames, since 500 would give only 50 pixels.
        for (double step = 1;; step *= 10) {
            const double candidates[] = {step, step * 2, step * 5};
            const auto fit =
                std::find_if(std::begin(candidates), std::end(candidates),
                             [&](double s) { return s / fFramesPerPixel >= labelWidth; });
            if (fit != std::end(candidates)) {
                stepFrames = *fit;
                break;
            }
        }
    } else {
        stepMs = kTimeStepsMs[std::size(kTimeStepsMs) - 1];
        // At 44100 Hz, 100 frames per pixel and a label width of 80, 100 ms is 44.1 pixels and too
        // narrow, so 200 ms with 88.2 is taken. If nothing fits, the largest step set above
        // remains.
        for (const int64_t ms : kTimeStepsMs)
            if (ms * rate / 1000.0 / fFramesPerPixel >= labelWidth) {
                stepMs = ms;
                break;
            }
        stepFrames = stepMs * rate / 1000.0;
    }
    const double lastFrame = fViewFirst + wave.width() * fFramesPerPixel;
    // Kept fractional, as 1 ms at 44100 Hz is 44.1 frames; multiplying by the tick number avoids a
    // growing error.
    const double minor = stepFrames / 5;
    const bool showMinor = minor / fFramesPerPixel >= kMinTickSpacing / 2;
    // Ticks are counted from frame 0, not from the view's edge, so they move with the audio when
    // it scrolls. The first one may lie left of the view and is skipped below.
    for (int64_t tick = static_cast<int64_t>(fViewFirst / minor); tick * minor <= lastFrame;
         ++tick) {
        const double frame = tick * minor;
        // Rounding to a whole frame first puts the tick at the same pixel as that frame's sample
        // in PaintWave.
        const int x =
            static_cast<int>(std::lround(XOfFrame(static_cast<int64_t>(std::llround(frame)))));
        if (x < wave.left() || x > wave.right())
            continue;
        if (tick % 5 != 0) {
            if (showMinor)
                painter.drawLine(x, wave.top() - 4, x, wave.top() - 2);
            continue;
        }
        painter.drawLine(x, wave.top() - 8, x, wave.top() - 2);
        // Labels come from the step number, not from the rounded frame: tick 15 with a step of 200
        // ms is major 3, exactly 600 ms.
        const int64_t major = tick / 5;
        std::string label;
        if (fScaleX == sxFrames)
            label = std::to_string(static_cast<int64_t>(std::llround(frame)));
        else if (fScaleX == sxSeconds)
            label = platform::Format(stepMs >= 1000  ? "%.0f"
                                     : stepMs >= 100 ? "%.1f"
                                     : stepMs >= 10  ? "%.2f"
                                                     : "%.3f",
                                     major * stepMs / 1000.0);
        else
            label = TimeLabel(major * stepMs, stepMs);
        painter.drawText(x + 3, metrics.ascent() + 2, QString::fromStdString(label));
    }
}

void TAudioEditor2::PaintWave(QPainter& painter, const QRect& dirty) const {
    const QRect wave = WaveRect();
    const QRect area = dirty.intersected(wave);
    if (area.isEmpty())
        return;
    // Filled before the check for audio, so an empty editor still shows its background.
    painter.fillRect(area, ToQColor(fColors[ecWaveBack]));
    if (!fDocument.Loaded())
        return;
    const TSelection selection = fDocument.Selection();
    const int selLeft = static_cast<int>(std::lround(XOfFrame(selection.Start)));
    const int selRight = static_cast<int>(std::lround(XOfFrame(selection.End)));
    // End is exclusive, hence the -1. A selection that rounds to no pixel column is not filled.
    const QRect selected =
        QRect(QPoint(selLeft, wave.top()), QPoint(selRight - 1, wave.bottom())).intersected(area);
    if (!selection.Empty() && !selected.isEmpty())
        painter.fillRect(selected, ToQColor(fColors[ecSelectionBack]));

    const TPcmBuffer& audio = fDocument.Audio();
    const int channels = audio.Format.Channels;
    const double lane = static_cast<double>(wave.height()) / channels;
    // Lines are collected by colour over all channels and drawn in three calls, with the centre
    // lines beneath the waveform.
    std::vector<QLine> plain, highlighted, frame;
    for (int c = 0; c < channels; ++c) {
        const int laneTop = wave.top() + static_cast<int>(c * lane);
        const int laneBottom = wave.top() + static_cast<int>((c + 1) * lane) - 1;
        const double middle = (laneTop + laneBottom) / 2.0;
        const double half = (laneBottom - laneTop) / 2.0;
        auto yOf = [&](int sample) {
            // In a lane from 0 to 200, sample 16384 lands at 50, 0 at 100 and -32768 at 200.
            return static_cast<int>(std::lround(middle - sample * half / 32768.0));
        };
        frame.emplace_back(area.left(), static_cast<int>(middle), area.right(),
                           static_cast<int>(middle));
        if (c > 0)
            frame.emplace_back(area.left(), laneTop, area.right(), laneTop);
        if (fFramesPerPixel >= 1) {
            // One vertical stroke per column from the column's min/max; each column shares its
            // first frame with the previous one, so the strokes join.
            for (int x = area.left(); x <= area.right(); ++x) {
                const double from = fViewFirst + (x - wave.left()) * fFramesPerPixel;
                const int64_t first = static_cast<int64_t>(from);
                // At 4 frames per pixel the column starting at frame 1000 ends before 1005, and
                // the next starts at 1004.
                const int64_t last = static_cast<int64_t>(from + fFramesPerPixel) + 1;
                const TPeak peak = fDocument.Summary().Peak(audio, c, first, last);
                if (peak.Empty())
                    continue;
                auto& lines = (x >= selLeft && x < selRight) ? highlighted : plain;
                lines.emplace_back(x, yOf(peak.Max), x, yOf(peak.Min));
            }
        } else {
            // Zoomed in past one frame per pixel: a line through the samples.
            const int64_t first = std::max<int64_t>(0, FrameAtX(area.left()) - 1);
            // The extra frames on both sides draw the lines that cross the area's edges. The limit
            // to Length() matters because FrameAtX can return it, and the loop reads frame f + 1.
            const int64_t last = std::min(fDocument.Length(), FrameAtX(area.right()) + 2);
            for (int64_t f = first; f + 1 < last; ++f) {
                // Samples are interleaved: frame 10 of the second channel in stereo is index 21.
                const QLine line(static_cast<int>(std::lround(XOfFrame(f))),
                                 yOf(audio.Samples[f * channels + c]),
                                 static_cast<int>(std::lround(XOfFrame(f + 1))),
                                 yOf(audio.Samples[(f + 1) * channels + c]));
                // For a selection from 10 to 20, the segments 10-11 up to 19-20 are highlighted,
                // which matches the filled background.
                const bool inSelection = f >= selection.Start && f + 1 <= selection.End;
                (inSelection ? highlighted : plain).push_back(line);
            }
        }
    }
    painter.save();
    // Zoomed-in lines begin and end outside the area; restore() removes the clip before
    // PaintMarkers runs.
    painter.setClipRect(area);
    painter.setPen(ToQColor(fColors[ecFrame]));
    painter.drawLines(frame.data(), static_cast<int>(frame.size()));
    painter.setPen(ToQColor(fColors[ecWave]));
    painter.drawLines(plain.data(), static_cast<int>(plain.size()));
    painter.setPen(ToQColor(fColors[ecSelectionWave]));
    painter.drawLines(highlighted.data(), static_cast<int>(highlighted.size()));
    painter.restore();
}

void TAudioEditor2::PaintMarkers(QPainter& painter) const {
    if (!fDocument.Loaded())
        return;
    const QRect wave = WaveRect();
    painter.save();
    // Without the clip, a marker scrolled out of view would be drawn across the level ruler.
    painter.setClipRect(wave);
    // The cursor dashed at the selection start, the play position solid.
    const int cursor = static_cast<int>(std::lround(XOfFrame(fDocument.Selection().Start)));
    QPen pen(ToQColor(fColors[ecCursor]));
    pen.setStyle(Qt::DashLine);
    painter.setPen(pen);
    painter.drawLine(cursor, wave.top(), cursor, wave.bottom());
    if (fPlayPosition >= 0) {
        const int play = static_cast<int>(std::lround(XOfFrame(fPlayPosition)));
        // A pen made from a colour alone is solid, which replaces the dashed one.
        painter.setPen(ToQColor(fColors[ecCursor]));
        painter.drawLine(play, wave.top(), play, wave.bottom());
    }
    painter.restore();
}

// ---- mouse ----

void TAudioEditor2::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !fDocument.Loaded() ||
        !WaveRect().contains(event->position().toPoint()))
        return;
    const int64_t frame = FrameAtX(event->position().toPoint().x());
    const TSelection selection = fDocument.Selection();
    if (event->modifiers() & Qt::ShiftModifier) {
        // Shift moves the nearer end and keeps the other as the anchor.
        fDragAnchor =
            frame - selection.Start < selection.End - frame ? selection.End : selection.Start;
        // With 100 to 200 selected, a click at 120 keeps 200 and gives 120 to 200; a click at 250
        // keeps 100 and gives 100 to 250.
        Select({std::min(fDragAnchor, frame), std::max(fDragAnchor, frame)});
    } else {
        // mouseMoveEvent extends the selection from this frame while the button is held.
        fDragAnchor = frame;
        SetCursor(frame);
    }
}

void TAudioEditor2::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton) || !fDocument.Loaded())
        return;
    const int64_t frame = FrameAtX(event->position().toPoint().x());
    // Dragging back over the anchor swaps the ends: anchor 500 and pointer at 300 select 300 to
    // 500.
    Select({std::min(fDragAnchor, frame), std::max(fDragAnchor, frame)});
}

void TAudioEditor2::wheelEvent(QWheelEvent* event) {
    const int delta = event->angleDelta().y();
    if (delta == 0 || !fDocument.Loaded())
        return;
    if (event->modifiers() & Qt::ControlModifier) {
        // Zoom around the frame under the pointer.
        const int x = event->position().toPoint().x();
        // With the view at 1000 and 10 frames per pixel, a pointer 200 pixels in is over frame
        // 3000. Zooming in to 8 starts the view at 1400, which leaves 3000 under the pointer
        // unless SetView has to limit the start or the zoom.
        const double anchor = fViewFirst + (x - WaveRect().left()) * fFramesPerPixel;
        // The factors are reciprocal, so one step in and one step out restore the zoom.
        const double framesPerPixel = fFramesPerPixel * (delta > 0 ? 0.8 : 1.25);
        SetView(static_cast<int64_t>(anchor - (x - WaveRect().left()) * framesPerPixel),
                framesPerPixel);
    } else if (!fFitView) {
        // Each event scrolls an eighth of the view, whatever the size of delta; turning up moves
        // towards the start. A fitted view has nothing to scroll.
        const double step = WaveRect().width() * fFramesPerPixel / 8;
        SetView(static_cast<int64_t>(fViewFirst + (delta > 0 ? -step : step)), fFramesPerPixel);
    }
    event->accept();
}

} // namespace audioeditor
