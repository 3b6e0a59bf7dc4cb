/*
 * Plays a range of a PCM buffer by wrapping its samples, uncopied, in a read-only QBuffer that a
 * QAudioSink pulls from. Start tears down the earlier run first, then checks the device, builds
 * source and sink and starts the timer that drives OnPosition. An end by itself or a device error
 * reaches Finish through a deferred call, while Stop disconnects the sink first and so reports
 * nothing. A live fSink is what marks a run as active.
 */
#include "audioeditor/AudioPlayer.h"

#include "platform/gui/Guard.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QMediaDevices>
#include <QTimer>
#include <algorithm>

namespace audioeditor {

namespace {

constexpr int kPositionIntervalMs = 30;

} // namespace

TAudioPlayer::TAudioPlayer(QObject* parent) : QObject(parent), fTimer(new QTimer(this)) {
    fTimer->setInterval(kPositionIntervalMs);
    connect(fTimer, &QTimer::timeout, this, platform::Guarded([this] {
                if (OnPosition)
                    OnPosition();
            }));
}

TAudioPlayer::~TAudioPlayer() {
    Stop();
}

bool TAudioPlayer::Start(const TPcmBuffer& audio, int64_t first, int64_t last) {
    Stop();
    fError.clear();
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) {
        fError = "No audio output device is available.";
        return false;
    }
    QAudioFormat format;
    format.setSampleRate(audio.Format.SampleRate);
    format.setChannelCount(audio.Format.Channels);
    format.setSampleFormat(QAudioFormat::Int16);
    if (!device.isFormatSupported(format)) {
        fError = "The audio output device cannot play this format.";
        return false;
    }
    const auto frames = audio.FrameSpan(first, last - first);
    fSource = std::make_unique<QBuffer>();
    // fromRawData takes no copy: if the caller's sample vector reallocated during playback, the
    // sink would read freed memory.
    fSource->setData(QByteArray::fromRawData(reinterpret_cast<const char*>(frames.data()),
                                             static_cast<qsizetype>(frames.size_bytes())));
    fSource->open(QIODevice::ReadOnly);
    fSink = std::make_unique<QAudioSink>(device, format);
    const int generation = ++fGeneration;
    connect(fSink.get(), &QAudioSink::stateChanged, this,
            platform::Guarded([this, generation](QAudio::State state) {
                // Idle means the whole range went out; a stop made by code arrives as StoppedState.
                // The sink is not destroyed inside its own signal: the end is handled afterwards.
                if (state == QAudio::IdleState ||
                    (state == QAudio::StoppedState && fSink->error() != QAudio::NoError))
                    QTimer::singleShot(0, this, [this, generation] {
                        if (generation == fGeneration)
                            Finish();
                    });
            }));
    fSampleRate = audio.Format.SampleRate;
    fFirst = first;
    fLast = last;
    fPaused = false;
    fSink->start(fSource.get());
    if (fSink->error() != QAudio::NoError) {
        Stop();
        fError = "The audio output device could not be opened.";
        return false;
    }
    fTimer->start();
    return true;
}

void TAudioPlayer::Pause() {
    if (fSink && !fPaused) {
        fSink->suspend();
        fPaused = true;
    }
}

void TAudioPlayer::Resume() {
    if (fSink && fPaused) {
        fSink->resume();
        fPaused = false;
    }
}

void TAudioPlayer::Stop() {
    fTimer->stop();
    if (fSink) {
        // Disconnected before stop(), whose state change would otherwise reach the handler set up
        // in Start.
        fSink->disconnect(this);
        fSink->stop();
    }
    // The sink goes before the source, because it reads from it.
    fSink.reset();
    fSource.reset();
    fPaused = false;
}

int64_t TAudioPlayer::Position() const {
    if (!fSink)
        return -1;
    // Microseconds to frames: 500000 at 44100 Hz give 22050, counted from fFirst.
    const int64_t played = fSink->processedUSecs() * fSampleRate / 1000000;
    return std::min(fFirst + played, fLast);
}

void TAudioPlayer::Finish() {
    // An end may arrive after Stop with no new Start; the generation still matches then, and only
    // the missing sink makes the call do nothing.
    if (!fSink)
        return;
    Stop();
    // The sink is gone by now, so a handler that asks Position() gets -1 and can tell the end from
    // a move.
    if (OnPosition)
        OnPosition();
}

} // namespace audioeditor
