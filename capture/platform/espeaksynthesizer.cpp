#include "capture/platform/espeaksynthesizer.h"

#include <espeak-ng/espeak_ng.h>
#include <espeak-ng/speak_lib.h>
#include <pcaudiolib/audio.h>

#include <cstdint>

namespace pelorin {

namespace {

// espeak-ng's callback carries no object, and espeak-ng allows one instance anyway.
std::atomic<EspeakSynthesizer *> liveInstance{nullptr};
std::atomic<bool> claimed{false};

int synthCallback(short *samples, int count, espeak_EVENT *)
{
    EspeakSynthesizer *self = liveInstance.load();
    return self ? self->deliver(samples, count) : 1;
}

// Plain text: no espeakSSML (angle brackets are read out) and no espeakPHONEMES ("[[" too).
constexpr unsigned kTextFlags = espeakCHARS_UTF8;

// espeak-ng's voices speak at this rate, in mono.
constexpr uint32_t kVoiceSampleRate = 22050;

// espeak-ng is initialised once per process and stays so: a second initialisation after its
// termination hangs.
bool initializeOnce()
{
    static const bool ok = [] {
        espeak_ng_InitializePath(nullptr);
        espeak_ng_ERROR_CONTEXT context = nullptr;
        const espeak_ng_STATUS status = espeak_ng_Initialize(&context);
        espeak_ng_ClearErrorContext(&context);
        return status == ENS_OK;
    }();
    return ok;
}

audio_object *openSoundOutput()
{
    audio_object *output = create_audio_device_object(nullptr, "Pelorin", "Text-to-Speech");
    if (!output)
        return nullptr;
    if (audio_object_open(output, AUDIO_OBJECT_FORMAT_S16LE, kVoiceSampleRate, 1) != 0) {
        audio_object_destroy(output);
        return nullptr;
    }
    return output;
}

void closeSoundOutput(audio_object *output)
{
    audio_object_close(output);
    audio_object_destroy(output);
}

} // namespace

std::unique_ptr<EspeakSynthesizer> EspeakSynthesizer::create(AudioSink sink)
{
    // Reserve the process's one espeak-ng state before touching it.
    if (claimed.exchange(true))
        return nullptr;

    if (!initializeOnce() || espeak_ng_InitializeOutput(ENOUTPUT_MODE_SYNCHRONOUS, 0, nullptr) != ENS_OK) {
        claimed = false;
        return nullptr;
    }

    // From here on the destructor gives the claim back.
    std::unique_ptr<EspeakSynthesizer> synthesizer(new EspeakSynthesizer(std::move(sink)));
    liveInstance = synthesizer.get();
    espeak_SetSynthCallback(synthCallback);
    synthesizer->worker = std::thread([s = synthesizer.get()] { s->runWorker(); });
    return synthesizer;
}

EspeakSynthesizer::EspeakSynthesizer(AudioSink sink)
    : sink(std::move(sink))
{
}

// An output that cannot be opened would otherwise only show as silence: this opens it through
// the same library and the same default device, then closes it again.
bool EspeakSynthesizer::soundOutputOpens()
{
    audio_object *output = openSoundOutput();
    if (!output)
        return false;
    closeSoundOutput(output);
    return true;
}

// Opened by the first request to speak (recording needs no output); it stays open for the rest
// of the run once it opened.
bool EspeakSynthesizer::startPlayback()
{
    output = openSoundOutput();
    if (!output)
        return false;
    playback = true;
    return true;
}

EspeakSynthesizer::~EspeakSynthesizer()
{
    {
        std::lock_guard lock(mutex);
        stopping = true;
        ++newestUtterance; // cuts off what is being synthesised
    }
    wake.notify_all();
    if (worker.joinable())
        worker.join();
    if (output) {
        audio_object_flush(output);
        closeSoundOutput(output);
    }
    liveInstance = nullptr;
    claimed = false;
}

const char *EspeakSynthesizer::voiceFor(const QString &text)
{
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if ((u >= 0x4E00 && u <= 0x9FFF) || (u >= 0x3400 && u <= 0x4DBF) || (u >= 0xF900 && u <= 0xFAFF))
            return "cmn";
    }
    return "en";
}

bool EspeakSynthesizer::say(const QString &text, QString *error)
{
    if (!sink && !playback && !startPlayback()) {
        if (error)
            *error = QStringLiteral("朗读失败：没有可用的声音输出设备");
        return false;
    }
    {
        std::lock_guard lock(mutex);
        pendingText = text.toUtf8();
        pendingVoice = voiceFor(text);
        hasPending = true;
        ++newestUtterance;
    }
    wake.notify_all();
    return true;
}

bool EspeakSynthesizer::record(const QString &text, SpokenAudio *audio, QString *error)
{
    const char *voice = voiceFor(text);
    QList<short> samples;
    bool ok = false;
    {
        std::lock_guard lock(synthesis);
        recording = &samples;
        ok = synthesize(text.toUtf8(), voice);
        recording = nullptr;
    }
    if (!ok || samples.isEmpty()) {
        if (error)
            *error = QStringLiteral("朗读失败");
        return false;
    }
    audio->sampleRate = int(kVoiceSampleRate);
    audio->samples = std::move(samples);
    audio->voice = QStringLiteral("espeak-ng/") + QLatin1String(voice);
    return true;
}

// Called with the synthesis lock held.
bool EspeakSynthesizer::synthesize(const QByteArray &utf8, const char *voice)
{
    if (currentVoice != voice) {
        if (espeak_ng_SetVoiceByName(voice) != ENS_OK)
            return false;
        currentVoice = voice;
    }
    const espeak_ng_STATUS status = espeak_ng_Synthesize(utf8.constData(), size_t(utf8.size()) + 1, 0,
                                                         POS_CHARACTER, 0, kTextFlags, nullptr, nullptr);
    // A synthesis stopped for a newer request has done its part.
    return status == ENS_OK || status == ENS_SPEECH_STOPPED;
}

bool EspeakSynthesizer::isSpeaking() const
{
    std::lock_guard lock(mutex);
    return hasPending || working;
}

void EspeakSynthesizer::runWorker()
{
    for (;;) {
        QByteArray text;
        const char *voice = nullptr;
        int utterance = 0;
        {
            std::unique_lock lock(mutex);
            wake.wait(lock, [this] { return stopping || hasPending; });
            if (stopping)
                return;
            text = pendingText;
            voice = pendingVoice;
            hasPending = false;
            working = true;
            utterance = newestUtterance.load();
        }
        {
            std::lock_guard lock(synthesis);
            // What the output still holds of the previous utterance gives way to this one.
            if (playback)
                audio_object_flush(output);
            currentUtterance = utterance;
            synthesize(text, voice);
            currentUtterance = 0;
        }
        std::lock_guard lock(mutex);
        working = false;
    }
}

int EspeakSynthesizer::deliver(const short *samples, int count)
{
    if (recording) {
        if (samples && count > 0)
            recording->append(QList<short>(samples, samples + count));
        return 0;
    }
    // A newer request is waiting: stop this one where it is.
    if (currentUtterance != newestUtterance.load()) {
        if (playback)
            audio_object_flush(output);
        return 1;
    }
    if (sink) {
        sink(currentUtterance, samples, count);
    } else if (playback && samples && count > 0) {
        audio_object_write(output, samples, size_t(count) * sizeof(short));
    }
    return 0;
}

std::unique_ptr<SpeechSynthesizer> createSystemSynthesizer()
{
    return EspeakSynthesizer::create();
}

QString systemSynthesizerUnavailableText()
{
    return QStringLiteral("无法初始化 espeak-ng 语音引擎（libespeak-ng）");
}

} // namespace pelorin
