// Speech on Windows: SAPI's voice. Under Wine nothing can be heard, so the checks are the ones a
// machine without a voice or a sound device sees: the failure text, never a claim of speech.
#include "capture/platform/speechsynthesizer.h"
#include "capture/speech.h"
#include "tests/support/testenv.h"

#include <windows.h>
#include <mmsystem.h>

using namespace pelorin;

class TestSpeechWin : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void emptyTextIsNotSpoken_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString();
        QTest::newRow("white space") << QStringLiteral(" \t\n");
    }
    void emptyTextIsNotSpoken()
    {
        QFETCH(QString, text);
        QString error;
        QVERIFY(!speak(text, &error));
        QCOMPARE(error, QStringLiteral("没有可朗读的文本"));
    }

    // Wine has a SAPI voice object but, on the test machine, no sound device.
    void withoutASoundDeviceEveryRequestFails()
    {
        if (waveOutGetNumDevs() != 0)
            QSKIP("this machine has a sound output");
        QString error;
        for (int i = 0; i < 2; ++i) {
            QVERIFY(!speak(QStringLiteral("privacy <b>"), &error));
            QCOMPARE(error, QStringLiteral("朗读失败：没有可用的声音输出设备"));
        }
    }

    void withoutAVoiceEveryRequestFails()
    {
        setSharedSynthesizerForTesting(std::make_unique<UnavailableSynthesizer>());
        QString error;
        QVERIFY(!speak(QStringLiteral("privacy"), &error));
        QCOMPARE(error, QStringLiteral("无法初始化 Windows 语音引擎（SAPI）"));
        setSharedSynthesizerForTesting(nullptr);
    }
};

PELORIN_TEST_MAIN(TestSpeechWin)
#include "tst_speech_win.moc"
