#include "capture/speech.h"

#include "capture/platform/speechsynthesizer.h"

#include <QDataStream>
#include <QIODevice>

namespace pelorin {

namespace {

// Created once and kept for the rest of the run; a failed creation is not tried again.
std::unique_ptr<SpeechSynthesizer> &sharedSlot()
{
    static std::unique_ptr<SpeechSynthesizer> slot;
    return slot;
}

} // namespace

SpeechSynthesizer &sharedSynthesizer()
{
    std::unique_ptr<SpeechSynthesizer> &slot = sharedSlot();
    if (!slot) {
        slot = createSystemSynthesizer();
        if (!slot)
            slot = std::make_unique<UnavailableSynthesizer>();
    }
    return *slot;
}

void setSharedSynthesizerForTesting(std::unique_ptr<SpeechSynthesizer> synthesizer)
{
    sharedSlot() = std::move(synthesizer);
}

bool speak(const QString &text, QString *error)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        if (error)
            *error = QStringLiteral("没有可朗读的文本");
        return false;
    }
    return sharedSynthesizer().say(trimmed, error);
}

bool recordSpeech(const QString &text, QByteArray *wav, QString *voice, QString *error)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        if (error)
            *error = QStringLiteral("没有可朗读的文本");
        return false;
    }
    SpokenAudio audio;
    if (!sharedSynthesizer().record(trimmed, &audio, error))
        return false;
    *wav = wavFile(audio);
    if (voice)
        *voice = audio.voice;
    return true;
}

QByteArray wavFile(const SpokenAudio &audio)
{
    constexpr quint16 channels = 1;
    constexpr quint16 bitsPerSample = 16;
    const quint32 dataBytes = quint32(audio.samples.size()) * sizeof(qint16);

    QByteArray wav;
    QDataStream out(&wav, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("RIFF", 4);
    out << quint32(36 + dataBytes);
    out.writeRawData("WAVEfmt ", 8);
    out << quint32(16)                                          // size of the fmt chunk
        << quint16(1)                                           // PCM
        << channels << quint32(audio.sampleRate)
        << quint32(audio.sampleRate) * channels * bitsPerSample / 8 // bytes per second
        << quint16(channels * bitsPerSample / 8) << bitsPerSample;
    out.writeRawData("data", 4);
    out << dataBytes;
    for (const short sample : audio.samples)
        out << qint16(sample);
    return wav;
}

} // namespace pelorin
