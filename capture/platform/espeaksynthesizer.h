#pragma once

#include "capture/platform/speechsynthesizer.h"

#include <QByteArray>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

struct audio_object;

namespace pelorin {

// The espeak-ng voice (libespeak-ng). espeak-ng keeps one global state per process, so at most
// one instance may exist at a time.
//
// espeak-ng runs in its synchronous mode only, always on a thread of ours: it hands each piece of
// audio to our callback, which plays it on the sound output (through pcaudiolib, the library
// espeak-ng itself plays with), passes it to a sink, or keeps it for record(). espeak-ng's own
// playing mode is never used: its output mode cannot be changed back and forth safely, and
// recording needs the synchronous one. A newer request makes the callback stop the older one
// and drop what the sound output still holds of it. While no sound output can be opened, every
// request to speak fails with that reason, and the next one looks again; recording needs none.
class EspeakSynthesizer : public SpeechSynthesizer
{
public:
    // Null when espeak-ng cannot be initialised (no data files, or another instance exists).
    // With a sink, the audio goes there instead of to the sound output.
    static std::unique_ptr<EspeakSynthesizer> create(AudioSink sink = {});
    ~EspeakSynthesizer() override;

    bool say(const QString &text, QString *error) override;
    // On the calling thread; waits for an utterance being synthesised, then reads text alone.
    bool record(const QString &text, SpokenAudio *audio, QString *error) override;

    // True when the sound output plays the speech, false while there is none or the audio goes
    // to a sink.
    bool playsAudio() const { return playback; }
    // Whether the sound output espeak-ng plays on can be opened now; it is closed again at once.
    static bool soundOutputOpens();
    // Still speaking or with a request waiting (for callers that must not return before the end).
    bool isSpeaking() const;

    // "cmn" for text with Chinese characters, "en" for everything else.
    static const char *voiceFor(const QString &text);

    // Called by espeak-ng's synthesis callback; non-zero stops the synthesis.
    int deliver(const short *samples, int count);

private:
    explicit EspeakSynthesizer(AudioSink sink);

    bool startPlayback();
    void runWorker();
    // One synthesis; holds the synthesis lock, so espeak-ng's one state serves one caller at a time.
    bool synthesize(const QByteArray &utf8, const char *voice);

    const AudioSink sink;
    std::atomic<bool> playback{false};
    audio_object *output = nullptr; // open while playback is on

    // The newest request to speak waits here for the worker.
    mutable std::mutex mutex;
    std::condition_variable wake;
    QByteArray pendingText;
    const char *pendingVoice = nullptr;
    bool hasPending = false;
    bool working = false;
    bool stopping = false;
    std::atomic<int> newestUtterance{0};

    // Taken around every synthesis; what the callback does with the audio is decided under it.
    std::mutex synthesis;
    QByteArray currentVoice;
    int currentUtterance = 0;            // the utterance being spoken, 0 while recording
    QList<short> *recording = nullptr;   // the samples of the utterance being recorded
    std::thread worker;
};

} // namespace pelorin
