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
// With a sound device, espeak-ng plays by itself on its own thread: a request cancels the one
// playing and queues the new text. Without one (or when a sink is given), the audio is
// synthesised on a worker thread of ours into the sink (a discarding one when none is given);
// a newer request makes the synthesis callback stop the older one.
class EspeakSynthesizer : public SpeechSynthesizer
{
public:
    // Null when espeak-ng cannot be initialised (no data files, or another instance exists).
    static std::unique_ptr<EspeakSynthesizer> create(AudioSink sink = {});
    ~EspeakSynthesizer() override;

    bool say(const QString &text, QString *error) override;

    // True when the sound device plays the speech, false when the audio goes to a sink.
    bool playsAudio() const { return playback; }
    // Still speaking or with a request waiting (for callers that must not return before the end).
    bool isSpeaking() const;

    // "cmn" for text with Chinese characters, "en" for everything else.
    static const char *voiceFor(const QString &text);

    // Called by espeak-ng's synthesis callback on the worker thread; non-zero stops the synthesis.
    int deliver(const short *samples, int count);

private:
    explicit EspeakSynthesizer(bool playback, AudioSink sink);

    bool sayAloud(const QByteArray &utf8, const char *voice, QString *error);
    void runWorker();

    const bool playback;
    const AudioSink sink;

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
