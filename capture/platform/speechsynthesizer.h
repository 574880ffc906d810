#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace pelorin {

// Audio of one utterance handed over instead of played: utterances are numbered from 1 in the
// order they were asked for; a null sample pointer with count 0 may mark an utterance's end.
using AudioSink = std::function<void(int utterance, const short *samples, int count)>;

// One utterance read into memory: 16-bit mono samples at sampleRate, and the voice that read it
// (named so that audio of another voice can be told apart).
struct SpokenAudio
{
    int sampleRate = 0;
    QList<short> samples;
    QString voice;
};

// A text-to-speech voice of the platform. say() returns at once and the text is spoken in the
// background, literally (no markup); a new text cuts off the one still being spoken.
class SpeechSynthesizer
{
public:
    virtual ~SpeechSynthesizer() = default;

    // text is already trimmed and not empty. On failure error (may be null) gets the reason.
    virtual bool say(const QString &text, QString *error) = 0;

    // Reads text into memory instead of playing it, and returns when it is done; needs no sound
    // output and leaves what is being spoken alone. A voice that cannot do this says so.
    virtual bool record(const QString &text, SpokenAudio *audio, QString *error)
    {
        Q_UNUSED(text);
        Q_UNUSED(audio);
        if (error)
            *error = QStringLiteral("此语音引擎不能把发音存为文件");
        return false;
    }
};

// Stands in when no synthesiser could be initialised: every request fails with the same reason.
class UnavailableSynthesizer : public SpeechSynthesizer
{
public:
    bool say(const QString &text, QString *error) override;
    bool record(const QString &text, SpokenAudio *audio, QString *error) override;
};

// The system's own voice: espeak-ng on Linux, SAPI on Windows; null when it cannot be
// initialised. At most one exists at a time.
std::unique_ptr<SpeechSynthesizer> createSystemSynthesizer();
// The reason every request fails with when that voice could not be initialised.
QString systemSynthesizerUnavailableText();

} // namespace pelorin
