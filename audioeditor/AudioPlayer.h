#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "audioeditor/PcmBuffer.h"

class QAudioSink;
class QBuffer;
class QTimer;

namespace audioeditor {

// Plays a range of PCM frames through the default audio output of Qt Multimedia. Lives on the
// GUI thread; its event fires there.
class TAudioPlayer : public QObject {
public:
    explicit TAudioPlayer(QObject* parent = nullptr);
    ~TAudioPlayer() override;

    // Starts playing frames [first, last) of `audio`, which the caller keeps unchanged until
    // Stop(). Answers false, with Error() set and nothing else done, when there is no audio
    // output device or it cannot play this format.
    bool Start(const TPcmBuffer& audio, int64_t first, int64_t last);
    void Pause();
    void Resume();
    void Stop();

    bool Active() const { return fSink != nullptr; } // playing or paused
    bool Paused() const { return fPaused; }
    // The frame being played; -1 when not active.
    int64_t Position() const;
    // Why the last Start() played nothing; empty after a successful start.
    const std::string& Error() const { return fError; }

    // Fired while playing as the position moves, and once when playback ends by itself.
    std::function<void()> OnPosition;

private:
    void Finish();

    std::unique_ptr<QAudioSink> fSink;
    std::unique_ptr<QBuffer> fSource;
    QTimer* fTimer;
    int fSampleRate = 0;
    int64_t fFirst = 0;
    int64_t fLast = 0;
    bool fPaused = false;
    int fGeneration = 0; // counts starts, so a late end report of an old run is ignored
    std::string fError;
};

} // namespace audioeditor
