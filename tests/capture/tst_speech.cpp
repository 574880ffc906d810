#include "capture/platform/espeaksynthesizer.h"
#include "capture/speech.h"
#include "tests/capture/recordingsynthesizer.h"
#include "tests/capture/soundoutput.h"
#include "tests/support/testenv.h"

#include <QMap>
#include <QtEndian>
#include <QScopeGuard>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace pelorin;
using namespace pelorin::test;

namespace {

// Counts the samples each utterance delivered; the sink runs on the synthesiser's worker thread.
// One utterance can be held at its first samples until released, so that a test acts while it
// is certainly being spoken.
class SampleCounter
{
public:
    AudioSink sink()
    {
        return [this](int utterance, const short *, int count) {
            if (slow)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            std::unique_lock lock(mutex);
            samples[utterance] += count;
            if (utterance != heldUtterance || count == 0)
                return;
            holding = true;
            changed.notify_all();
            changed.wait(lock, [this] { return heldUtterance == 0; });
            holding = false;
        };
    }
    qint64 of(int utterance) const
    {
        std::lock_guard lock(mutex);
        return samples.value(utterance);
    }

    // Each delivery takes a while, as a sound device that plays in real time does.
    void slowDown() { slow = true; }

    void holdAtStart(int utterance)
    {
        std::lock_guard lock(mutex);
        heldUtterance = utterance;
    }
    bool isHolding() const
    {
        std::lock_guard lock(mutex);
        return holding;
    }
    void release()
    {
        {
            std::lock_guard lock(mutex);
            heldUtterance = 0;
        }
        changed.notify_all();
    }

private:
    mutable std::mutex mutex;
    std::condition_variable changed;
    QMap<int, qint64> samples;
    int heldUtterance = 0;
    bool holding = false;
    std::atomic<bool> slow{false};
};

bool waitUntilQuiet(const EspeakSynthesizer &synthesizer)
{
    return QTest::qWaitFor([&] { return !synthesizer.isSpeaking(); }, 60000);
}

QString longText()
{
    QString text;
    for (int i = 0; i < 40; ++i)
        text += QStringLiteral("The quick brown fox jumps over the lazy dog number %1. ").arg(i);
    return text;
}

} // namespace

class TestSpeech : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void voiceFollowsTheScript_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("voice");
        QTest::newRow("English word") << "apple" << "en";
        QTest::newRow("Latin with accents") << "café" << "en";
        QTest::newRow("Chinese") << "苹果" << "cmn";
        QTest::newRow("mixed") << "apple 苹果" << "cmn";
        QTest::newRow("extension A character") << QString(QChar(0x3400)) << "cmn";
    }

    void voiceFollowsTheScript()
    {
        QFETCH(QString, text);
        QFETCH(QString, voice);
        QCOMPARE(QString::fromLatin1(EspeakSynthesizer::voiceFor(text)), voice);
    }

    void textIsSpokenLiterally_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("angle brackets are not markup") << "<b>hello</b>";
        QTest::newRow("double brackets are not phonemes") << "[[h@l'oU]]";
    }

    void textIsSpokenLiterally()
    {
        QFETCH(QString, text);
        SampleCounter counter;
        auto synthesizer = EspeakSynthesizer::create(counter.sink());
        QVERIFY(synthesizer);
        QVERIFY(!synthesizer->playsAudio());

        QString error;
        QVERIFY(synthesizer->say("hello", &error));
        QVERIFY(waitUntilQuiet(*synthesizer));
        QVERIFY(synthesizer->say(text, &error));
        QVERIFY(waitUntilQuiet(*synthesizer));

        // Read out, the brackets and letters take clearly longer than the word alone would;
        // taken as markup or phonemes, they would leave about "hello".
        const qint64 plain = counter.of(1);
        QVERIFY(plain > 0);
        QVERIFY2(counter.of(2) > plain * 3 / 2, qPrintable(QStringLiteral("%1 vs %2").arg(counter.of(2)).arg(plain)));
    }

    void chineseIsSpokenToo()
    {
        SampleCounter counter;
        auto synthesizer = EspeakSynthesizer::create(counter.sink());
        QVERIFY(synthesizer);
        QVERIFY(synthesizer->say("苹果", nullptr));
        QVERIFY(waitUntilQuiet(*synthesizer));
        QVERIFY(counter.of(1) > 0);
    }

    void secondRequestCutsOffTheFirst()
    {
        SampleCounter counter;
        auto synthesizer = EspeakSynthesizer::create(counter.sink());
        QVERIFY(synthesizer);

        QVERIFY(synthesizer->say(longText(), nullptr));
        QVERIFY(waitUntilQuiet(*synthesizer));
        const qint64 whole = counter.of(1);
        QVERIFY(synthesizer->say("hello", nullptr));
        QVERIFY(waitUntilQuiet(*synthesizer));
        const qint64 hello = counter.of(2);

        // say() returns before the speech ends; the next request, made while it is being
        // spoken, cuts it off.
        counter.holdAtStart(3);
        const auto released = qScopeGuard([&] { counter.release(); }); // also when a check fails
        QVERIFY(synthesizer->say(longText(), nullptr));
        QVERIFY(synthesizer->isSpeaking());
        QVERIFY(QTest::qWaitFor([&] { return counter.isHolding(); }, 60000));
        QVERIFY(synthesizer->say("hello", nullptr));
        counter.release();
        QVERIFY(waitUntilQuiet(*synthesizer));
        QVERIFY2(counter.of(3) < whole, qPrintable(QStringLiteral("%1 of %2").arg(counter.of(3)).arg(whole)));
        // The second is spoken whole (espeak-ng's output varies by a few samples between runs).
        QVERIFY2(qAbs(counter.of(4) - hello) < hello / 10,
                 qPrintable(QStringLiteral("%1 vs %2").arg(counter.of(4)).arg(hello)));
    }

    // Going away in the middle of a long text ends the speech there: the rest is not produced
    // first (at the speed of a real sound device that would take minutes).
    void goingAwayWhileSpeakingStopsAtOnce()
    {
        const QString text = longText() + longText();
        qint64 whole = 0;
        {
            SampleCounter fast;
            auto synthesizer = EspeakSynthesizer::create(fast.sink());
            QVERIFY(synthesizer);
            QVERIFY(synthesizer->say(text, nullptr));
            QVERIFY(waitUntilQuiet(*synthesizer));
            whole = fast.of(1);
            QVERIFY(whole > 0);
        }

        SampleCounter counter;
        counter.slowDown();
        auto synthesizer = EspeakSynthesizer::create(counter.sink());
        QVERIFY(synthesizer);
        QVERIFY(synthesizer->say(text, nullptr));
        QVERIFY(QTest::qWaitFor([&] { return counter.of(1) > 0; }, 60000));
        synthesizer.reset();
        const qint64 produced = counter.of(1);
        QVERIFY2(produced < whole / 4, qPrintable(QStringLiteral("%1 of %2 samples").arg(produced).arg(whole)));
        // Nothing more comes after the synthesiser has gone, and the process's one espeak-ng
        // state is free again.
        QTest::qWait(100);
        QCOMPARE(counter.of(1), produced);
        QVERIFY(EspeakSynthesizer::create(counter.sink()));
    }

    void oneInstanceAtATime()
    {
        auto first = EspeakSynthesizer::create(SampleCounter().sink());
        QVERIFY(first);
        QVERIFY(!EspeakSynthesizer::create());
    }

    void speakChecksTheTextFirst_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "";
        QTest::newRow("white space") << " \n\t ";
    }

    void speakChecksTheTextFirst()
    {
        QFETCH(QString, text);
        QStringList said;
        setSharedSynthesizerForTesting(std::make_unique<RecordingSynthesizer>(&said));
        QString error;
        QVERIFY(!speak(text, &error));
        QCOMPARE(error, QStringLiteral("没有可朗读的文本"));
        QVERIFY(!speak(text, nullptr));
        QVERIFY(said.isEmpty());
        setSharedSynthesizerForTesting(nullptr);
    }

    void speakTrimsAndHandsOver()
    {
        QStringList said;
        setSharedSynthesizerForTesting(std::make_unique<RecordingSynthesizer>(&said));
        QString error;
        QVERIFY(speak("  <b>apple</b>\n", &error));
        QCOMPARE(said, QStringList{"<b>apple</b>"});
        setSharedSynthesizerForTesting(nullptr);
    }

    void unavailableVoiceNamesEspeak()
    {
        setSharedSynthesizerForTesting(std::make_unique<UnavailableSynthesizer>());
        QString error;
        QVERIFY(!speak("apple", &error));
        QCOMPARE(error, QStringLiteral("无法初始化 espeak-ng 语音引擎（libespeak-ng）"));
        setSharedSynthesizerForTesting(nullptr);
    }

    // Recording reads into memory: no sound output is needed, and the result is a WAV file of
    // 16-bit mono PCM at espeak-ng's rate, named after its voice.
    void recordingNeedsNoSoundOutput_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("voice");
        QTest::newRow("English") << "serendipity" << "espeak-ng/en";
        QTest::newRow("Chinese") << "意外发现" << "espeak-ng/cmn";
        QTest::newRow("markup read out") << "<b>&amp;</b>" << "espeak-ng/en";
    }
    void recordingNeedsNoSoundOutput()
    {
        QFETCH(QString, text);
        QFETCH(QString, voice);
        useSoundOutput(noSoundOutput);
        setSharedSynthesizerForTesting(nullptr);
        QByteArray wav;
        QString named;
        QString error;
        QVERIFY2(recordSpeech(text, &wav, &named, &error), qPrintable(error));
        QCOMPARE(named, voice);
        QVERIFY(wav.size() > 44 + 22050 / 10); // a tenth of a second at least
        QCOMPARE(wav.left(4), QByteArray("RIFF"));
        QCOMPARE(qFromLittleEndian<quint32>(wav.constData() + 4), quint32(wav.size() - 8));
        QCOMPARE(wav.mid(8, 8), QByteArray("WAVEfmt "));
        QCOMPARE(qFromLittleEndian<quint16>(wav.constData() + 20), quint16(1));     // PCM
        QCOMPARE(qFromLittleEndian<quint16>(wav.constData() + 22), quint16(1));     // mono
        QCOMPARE(qFromLittleEndian<quint32>(wav.constData() + 24), quint32(22050));
        QCOMPARE(qFromLittleEndian<quint16>(wav.constData() + 34), quint16(16));
        QCOMPARE(wav.mid(36, 4), QByteArray("data"));
        QCOMPARE(qFromLittleEndian<quint32>(wav.constData() + 40), quint32(wav.size() - 44));
        // Not silence.
        short loudest = 0;
        for (qsizetype i = 44; i + 1 < wav.size(); i += 2)
            loudest = std::max<short>(loudest, short(qAbs(qFromLittleEndian<qint16>(wav.constData() + i))));
        QVERIFY(loudest > 1000);
        setSharedSynthesizerForTesting(nullptr);
    }

    // A recording made while a text is being spoken neither cuts it off nor mixes into it.
    void recordingLeavesSpeechAlone()
    {
        SampleCounter counter;
        auto synthesizer = EspeakSynthesizer::create(counter.sink());
        QVERIFY(synthesizer);
        QVERIFY(synthesizer->say(longText(), nullptr));
        QVERIFY(waitUntilQuiet(*synthesizer));
        const qint64 whole = counter.of(1);

        QVERIFY(synthesizer->say(longText(), nullptr));
        SpokenAudio audio;
        QString error;
        QVERIFY2(synthesizer->record(QStringLiteral("hello"), &audio, &error), qPrintable(error));
        QVERIFY(waitUntilQuiet(*synthesizer));
        QVERIFY2(qAbs(counter.of(2) - whole) < whole / 10,
                 qPrintable(QStringLiteral("%1 vs %2").arg(counter.of(2)).arg(whole)));
        QVERIFY(audio.samples.size() > 0 && audio.samples.size() < whole / 10);
        QCOMPARE(audio.sampleRate, 22050);
    }

    void unavailableVoiceRecordsNothing()
    {
        setSharedSynthesizerForTesting(std::make_unique<UnavailableSynthesizer>());
        QByteArray wav;
        QString error;
        QVERIFY(!recordSpeech("apple", &wav, nullptr, &error));
        QCOMPARE(error, QStringLiteral("无法初始化 espeak-ng 语音引擎（libespeak-ng）"));
        QVERIFY(!recordSpeech(" ", &wav, nullptr, &error));
        QCOMPARE(error, QStringLiteral("没有可朗读的文本"));
        setSharedSynthesizerForTesting(nullptr);
    }

    // Without a sound output nothing would be heard: the request fails and says why. The next one
    // looks for an output again, and plays on one that has turned up. (Last: espeak-ng then plays
    // by itself for the rest of the process.)
    void sharedVoiceNeedsASoundOutput()
    {
        useSoundOutput(noSoundOutput);
        QVERIFY(!EspeakSynthesizer::soundOutputOpens());
        setSharedSynthesizerForTesting(nullptr);
        for (int attempt = 0; attempt < 2; ++attempt) {
            QString error;
            QVERIFY(!speak(QStringLiteral("hello"), &error));
            QCOMPARE(error, QStringLiteral("朗读失败：没有可用的声音输出设备"));
        }
        auto *voice = dynamic_cast<EspeakSynthesizer *>(&sharedSynthesizer());
        QVERIFY(voice);
        QVERIFY(!voice->playsAudio());
        QVERIFY(!voice->isSpeaking());

        useSoundOutput(nullSoundOutput);
        QVERIFY(EspeakSynthesizer::soundOutputOpens());
        QVERIFY(EspeakSynthesizer::soundOutputOpens()); // the first check closed it again
        QString error;
        QVERIFY2(speak(QStringLiteral("hello"), &error), qPrintable(error));
        QVERIFY(voice->playsAudio());
        QVERIFY(waitUntilQuiet(*voice));
        setSharedSynthesizerForTesting(nullptr);
    }
};

PELORIN_TEST_GUILESS_MAIN(TestSpeech)

#include "tst_speech.moc"
