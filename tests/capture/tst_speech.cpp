#include "capture/platform/espeaksynthesizer.h"
#include "capture/speech.h"
#include "tests/capture/recordingsynthesizer.h"
#include "tests/support/testenv.h"

#include <QMap>

#include <mutex>

using namespace pelorin;

namespace {

// Counts the samples each utterance delivered; the sink runs on the synthesiser's worker thread.
class SampleCounter
{
public:
    AudioSink sink()
    {
        return [this](int utterance, const short *, int count) {
            std::lock_guard lock(mutex);
            samples[utterance] += count;
        };
    }
    qint64 of(int utterance) const
    {
        std::lock_guard lock(mutex);
        return samples.value(utterance);
    }

private:
    mutable std::mutex mutex;
    QMap<int, qint64> samples;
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

        // say() returns before the speech ends; the next request cuts it off.
        QVERIFY(synthesizer->say(longText(), nullptr));
        QVERIFY(synthesizer->isSpeaking());
        QVERIFY(synthesizer->say("hello", nullptr));
        QVERIFY(waitUntilQuiet(*synthesizer));
        QVERIFY2(counter.of(3) < whole, qPrintable(QStringLiteral("%1 of %2").arg(counter.of(3)).arg(whole)));
        // The second is spoken whole (espeak-ng's output varies by a few samples between runs).
        QVERIFY2(qAbs(counter.of(4) - hello) < hello / 10,
                 qPrintable(QStringLiteral("%1 vs %2").arg(counter.of(4)).arg(hello)));
    }

    void goingAwayWhileSpeakingStopsAtOnce()
    {
        SampleCounter counter;
        auto synthesizer = EspeakSynthesizer::create(counter.sink());
        QVERIFY(synthesizer);
        QVERIFY(synthesizer->say(longText() + longText(), nullptr));
        synthesizer.reset();
        // The process's one espeak-ng state is free again.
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

    void sharedVoiceReturnsAtOnceWithoutSoundDevice()
    {
        // Here there is no sound device: the shared voice synthesises into nothing, and speak()
        // neither fails nor waits for the speech.
        QString error;
        QVERIFY2(speak(longText(), &error), qPrintable(error));
        auto *voice = dynamic_cast<EspeakSynthesizer *>(&sharedSynthesizer());
        QVERIFY(voice);
        QVERIFY(voice->isSpeaking());
        QVERIFY(speak("hello", &error));
        QVERIFY(waitUntilQuiet(*voice));
        setSharedSynthesizerForTesting(nullptr);
    }
};

PELORIN_TEST_GUILESS_MAIN(TestSpeech)

#include "tst_speech.moc"
