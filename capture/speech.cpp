#include "capture/speech.h"

#include "capture/platform/espeaksynthesizer.h"
#include "capture/platform/speechsynthesizer.h"

#include <QtEndian>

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
        slot = EspeakSynthesizer::create();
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

namespace {

void put16(QByteArray &out, quint16 v)
{
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
}

void put32(QByteArray &out, quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

} // namespace

QByteArray wavFile(const SpokenAudio &audio)
{
    constexpr quint16 channels = 1;
    constexpr quint16 bitsPerSample = 16;
    const quint32 dataBytes = quint32(audio.samples.size()) * sizeof(qint16);
    const quint32 byteRate = quint32(audio.sampleRate) * channels * bitsPerSample / 8;

    QByteArray wav;
    wav.reserve(int(44 + dataBytes));
    wav.append("RIFF", 4);
    put32(wav, 36 + dataBytes);
    wav.append("WAVEfmt ", 8);
    put32(wav, 16);                 // size of the fmt chunk
    put16(wav, 1);                  // PCM
    put16(wav, channels);
    put32(wav, quint32(audio.sampleRate));
    put32(wav, byteRate);
    put16(wav, channels * bitsPerSample / 8);
    put16(wav, bitsPerSample);
    wav.append("data", 4);
    put32(wav, dataBytes);
    for (const short sample : audio.samples)
        put16(wav, quint16(sample));
    return wav;
}

} // namespace pelorin
