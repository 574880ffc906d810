#include "app/core/appsettings.h"
#include "tests/app/windowharness.h"
#include "tests/support/testenv.h"

#include <QElapsedTimer>
#include <QSettings>
#include <QSystemTrayIcon>

class TestWindowTranslate : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        QSettings().clear();
        QDir(pelorin::userDataDir()).removeRecursively();
    }

    void startUpShowsWaitingTextsThenEachStatus()
    {
        WindowHarness h("tiny.gguf");
        h.start();
        // Nothing is opened before the event loop runs: the window shows first.
        const QStringList waiting = h.statusLines();
        QCOMPARE(waiting.size(), 6);
        QCOMPARE(waiting.mid(0, 5),
                 (QStringList{"模型等待加载", "词典等待加载", "生词本等待加载", "历史等待加载", "术语库等待加载"}));
        QVERIFY(waiting.at(5).startsWith("GPU："));
        QCOMPARE(h.statusBarText(), QStringLiteral("离线模式 · 正在初始化…"));

        QVERIFY(h.waitForModel());
        QCOMPARE(h.statusLines().at(0), QStringLiteral("已就绪 · tiny.gguf · GPU层0 · 本地 llama.cpp · 默认不上网"));
        QCOMPARE(h.statusBarText(), QStringLiteral("模型已就绪 · 可翻译 / 生成例句"));
        QCOMPARE(h.statusLines().at(5), waiting.at(5));
    }

    void missingModelAnswersEveryRequest()
    {
        WindowHarness h;
        h.start();
        QVERIFY(h.waitForModel());
        const QString missing = h.statusLines().at(0);
        QVERIFY2(missing.startsWith("未找到模型：请将 Hy-MT2-1.8B-Q4_K_M.gguf"), qPrintable(missing));
        h.setMode(Mode::Translate);
        h.type("Hello");
        h.clickPrimary();
        QCOMPARE(h.resultText(), missing);
        QCOMPARE(h.statusBarText(), QStringLiteral("翻译未完成"));
    }

    // A model file that would make llama.cpp abort: the window starts, says what is wrong with
    // the file, translates nothing, and the other services work. The next start is no different.
    void modelThatWouldAbortTheProcessIsNeverLoaded()
    {
        for (int start = 0; start < 2; ++start) {
            WindowHarness h("tiny-abort.gguf");
            h.start();
            QVERIFY(h.waitForModel());
            const QString failure = h.statusLines().at(0);
            QVERIFY2(failure.startsWith("模型加载失败：tiny-abort.gguf（") && failure.contains("llama.cpp"),
                     qPrintable(failure));
            QCOMPARE(h.statusLines().at(3), QStringLiteral("历史 · 0 条 · 仅本地"));
            h.setMode(Mode::Translate);
            h.type("Hello");
            h.clickPrimary();
            QCOMPARE(h.resultText(), failure);
            QCOMPARE(h.statusBarText(), QStringLiteral("翻译未完成"));
            QVERIFY(h.historyRows().isEmpty());
        }
    }

    void gpuLayersAreClampedForTheEngine_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<QString>("shown");
        QTest::newRow("-5") << -5 << "GPU层0";
        QTest::newRow("5000") << 5000 << "GPU层999";
    }
    void gpuLayersAreClampedForTheEngine()
    {
        QFETCH(int, stored);
        QFETCH(QString, shown);
        QSettings().setValue("engine/gpuLayers", stored);
        WindowHarness h("tiny.gguf");
        h.start();
        QVERIFY(h.waitForModel());
        QVERIFY2(h.statusLines().at(0).contains(" · " + shown + " · "), qPrintable(h.statusLines().at(0)));
    }

    void typedTranslationEndToEnd()
    {
        WindowHarness h("tiny.gguf");
        h.start();
        QVERIFY(h.waitForModel());
        h.setMode(Mode::Translate);
        h.type("  Hello world\n");
        h.clickPrimary();
        QCOMPARE(h.resultText(), QStringLiteral("翻译中…"));
        QVERIFY(h.waitForStatusBar("翻译完成（本地）"));
        const QString translation = h.resultText();
        QVERIFY(!translation.isEmpty());
        QCOMPARE(translation, translation.trimmed());
        QCOMPARE(h.historyRows(), QStringList{"0|Hello world|" + translation});
    }

    void emptyTextIsRefusedAndNotRecorded()
    {
        WindowHarness h("tiny.gguf");
        h.start();
        QVERIFY(h.waitForModel());
        h.setMode(Mode::Translate);
        h.type(" \n\t ");
        h.clickPrimary();
        QCOMPARE(h.resultText(), QStringLiteral("没有可翻译的文本"));
        QCOMPARE(h.statusBarText(), QStringLiteral("翻译未完成"));
        QTest::qWait(50);
        QVERIFY(h.historyRows().isEmpty());
    }

    void secondClickWhileRunningKeepsFirstContext()
    {
        WindowHarness h("tiny-endless.gguf");
        h.start();
        QVERIFY(h.waitForModel());
        h.setMode(Mode::Translate);
        h.type("first request");
        h.clickPrimary();
        h.type("second request");
        h.clickPrimary();
        // The refusal arrives before the click returns.
        QCOMPARE(h.resultText(), QStringLiteral("上一次推理尚未完成，请稍候"));
        QCOMPARE(h.statusBarText(), QStringLiteral("翻译未完成"));

        QVERIFY(h.waitForStatusBar("翻译完成（本地）" + limitNote, 120000));
        const QStringList rows = h.historyRows();
        QCOMPARE(rows.size(), 1);
        QVERIFY2(rows.first().startsWith("0|first request|"), qPrintable(rows.first().left(80)));
        QCOMPARE(rows.first() + "\n" + limitNote, "0|first request|" + h.resultText());
    }

    void quittingWhileTranslatingNeitherCrashesNorHangs()
    {
        WindowHarness h("tiny-endless.gguf");
        h.start();
        QVERIFY(h.waitForModel());
        h.setMode(Mode::Translate);
        h.type("a long answer");
        h.clickPrimary();
        QTest::qWait(20);
        QElapsedTimer clock;
        clock.start();
        h.window.reset(); // waits for the running generation, nothing more
        QVERIFY(clock.elapsed() < 60000);
    }

    void withoutATrayClosingEndsTheProgram()
    {
        QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
        WindowHarness h;
        Pelorin &window = h.start();
        bool closed = false;
        QVERIFY(runUntilQuit([&] { closed = window.close(); }));
        QVERIFY(closed);
    }

    void closingDuringModelLoadWaitsForIt()
    {
        WindowHarness h("tiny.gguf");
        h.start();
        QCoreApplication::processEvents(); // the deferred start runs: the load thread starts
        h.window.reset();
    }
};

PELORIN_TEST_MAIN(TestWindowTranslate)
#include "tst_window_translate.moc"
