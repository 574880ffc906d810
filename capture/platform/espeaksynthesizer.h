#pragma once

#include "capture/platform/speechsynthesizer.h"

#include <QByteArray>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace pelorin {

// The espeak-ng voice (libespeak-ng). espeak-ng keeps one global state per process, so at most
// one instance may exist at a time.
//
// Without a sink, espeak-ng plays on the sound output by itself, on its own thread: a request
// cancels the one playing and queues the new text. While no sound output can be opened, every
// request fails with that reason, and the next request looks again. With a sink, the audio is
// synthesised on a worker thread of ours into the sink; a newer request makes the synthesis
// callback stop the older one.
class EspeakSynthesizer : public SpeechSynthesizer
{
public:
    // Null when espeak-ng cannot be initialised (no data files, or another instance exists).
    static std::unique_ptr<EspeakSynthesizer> create(AudioSink sink = {});
    ~EspeakSynthesizer() override;

    bool say(const QString &text, QString *error) override;

    // True when the sound output plays the speech, false while there is none or the audio goes
    // to a sink.
    bool playsAudio() const { return playback; }
    // Whether the sound output espeak-ng plays on can be opened now; it is closed again at once.
    static bool soundOutputOpens();
    // Still speaking or with a request waiting (for callers that must not return before the end).
    bool isSpeaking() const;

    // "cmn" for text with Chinese characters, "en" for everything else.
    static const char *voiceFor(const QString &text);

    // Called by espeak-ng's synthesis callback on the worker thread; non-zero stops the synthesis.
    int deliver(const short *samples, int count);

private:
    explicit EspeakSynthesizer(AudioSink sink);

    bool startPlayback();
    bool sayAloud(const QByteArray &utf8, const char *voice, QString *error);
    void runWorker();

    const AudioSink sink;
    bool playback = false;

    // Retrieval mode: the newest request waits here for the worker.
    mutable std::mutex mutex;
    std::condition_variable wake;
    QByteArray pendingText;
    const char *pendingVoice = nullptr;
    bool hasPending = false;
    bool working = false;
    bool stopping = false;
    std::atomic<int> newestUtterance{0};
    int currentUtterance = 0; // worker thread and synthesis callback only
    std::thread worker;
};

} // namespace pelorin
