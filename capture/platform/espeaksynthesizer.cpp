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

espeak_ng_STATUS synthesize(const QByteArray &utf8)
{
    return espeak_ng_Synthesize(utf8.constData(), size_t(utf8.size()) + 1, 0, POS_CHARACTER, 0, kTextFlags,
                                nullptr, nullptr);
}

// espeak-ng's voices speak at this rate, in mono.
constexpr uint32_t kVoiceSampleRate = 22050;

// espeak-ng is initialised once per process and stays so: its termination waits for a playing
// thread that the synchronous mode never starts, and a second initialisation after it hangs.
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

} // namespace

std::unique_ptr<EspeakSynthesizer> EspeakSynthesizer::create(AudioSink sink)
{
    // Reserve the process's one espeak-ng state before touching it.
    if (claimed.exchange(true))
        return nullptr;

    if (!initializeOnce()) {
        claimed = false;
        return nullptr;
    }

    // From here on the destructor gives the claim back.
    std::unique_ptr<EspeakSynthesizer> synthesizer(new EspeakSynthesizer(std::move(sink)));
    if (!synthesizer->sink) {
        // Without a sound output yet, the first request looks again.
        synthesizer->startPlayback();
        return synthesizer;
    }
    if (espeak_ng_InitializeOutput(ENOUTPUT_MODE_SYNCHRONOUS, 0, nullptr) != ENS_OK)
        return nullptr;
    liveInstance = synthesizer.get();
    espeak_SetSynthCallback(synthCallback);
    synthesizer->worker = std::thread([s = synthesizer.get()] { s->runWorker(); });
    return synthesizer;
}

EspeakSynthesizer::EspeakSynthesizer(AudioSink sink)
    : sink(std::move(sink))
{
}

// espeak-ng opens its output only when it first plays, on its own thread, and reports nowhere
// that it could not: without this check a request would be accepted and nothing heard. The
// check opens the output through the same library and the same default device, then closes it
// again, since espeak-ng cannot open what is still open.
bool EspeakSynthesizer::soundOutputOpens()
{
    audio_object *output = create_audio_device_object(nullptr, "Pelorin", "Text-to-Speech");
    if (!output)
        return false;
    const bool opens = audio_object_open(output, AUDIO_OBJECT_FORMAT_S16LE, kVoiceSampleRate, 1) == 0;
    if (opens)
        audio_object_close(output);
    audio_object_destroy(output);
    return opens;
}

// Hands the speech to espeak-ng's own playing thread, once a sound output opens; the switch is
// for the rest of the run.
bool EspeakSynthesizer::startPlayback()
{
    if (!soundOutputOpens() || espeak_ng_InitializeOutput(ENOUTPUT_MODE_SPEAK_AUDIO, 0, nullptr) != ENS_OK)
        return false;
    playback = true;
    return true;
}

EspeakSynthesizer::~EspeakSynthesizer()
{
    if (worker.joinable()) {
        {
            std::lock_guard lock(mutex);
            stopping = true;
            ++newestUtterance; // cuts off what is being synthesised
        }
        wake.notify_all();
        worker.join();
    }
    // Cancelling waits for espeak-ng's own playing thread, which only exists in playback mode.
    if (playback)
        espeak_ng_Cancel();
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
    const QByteArray utf8 = text.toUtf8();
    const char *voice = voiceFor(text);
    if (!sink && !playback && !startPlayback()) {
        if (error)
            *error = QStringLiteral("朗读失败：没有可用的声音输出设备");
        return false;
    }
    if (playback)
        return sayAloud(utf8, voice, error);

    {
        std::lock_guard lock(mutex);
        pendingText = utf8;
        pendingVoice = voice;
        hasPending = true;
        ++newestUtterance;
    }
    wake.notify_all();
    return true;
}

bool EspeakSynthesizer::sayAloud(const QByteArray &utf8, const char *voice, QString *error)
{
    // espeak-ng's own thread plays; cancelling first cuts off the utterance still playing.
    espeak_ng_Cancel();
    if (espeak_ng_SetVoiceByName(voice) != ENS_OK || synthesize(utf8) != ENS_OK) {
        if (error)
            *error = QStringLiteral("朗读失败");
        return false;
    }
    return true;
}

bool EspeakSynthesizer::isSpeaking() const
{
    if (playback)
        return espeak_IsPlaying() != 0;
    std::lock_guard lock(mutex);
    return hasPending || working;
}

void EspeakSynthesizer::runWorker()
{
    QByteArray lastVoice;
    for (;;) {
        QByteArray text;
        const char *voice = nullptr;
        {
            std::unique_lock lock(mutex);
            wake.wait(lock, [this] { return stopping || hasPending; });
            if (stopping)
                return;
            text = pendingText;
            voice = pendingVoice;
            hasPending = false;
            working = true;
            currentUtterance = newestUtterance.load();
        }
        if (lastVoice != voice && espeak_ng_SetVoiceByName(voice) == ENS_OK)
            lastVoice = voice;
        synthesize(text);
        std::lock_guard lock(mutex);
        working = false;
    }
}

int EspeakSynthesizer::deliver(const short *samples, int count)
{
    // A newer request is waiting: stop this one where it is.
    if (currentUtterance != newestUtterance.load())
        return 1;
    sink(currentUtterance, samples, count);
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
