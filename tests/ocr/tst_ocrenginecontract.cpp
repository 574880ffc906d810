#include "capture/ocr/compositeocrengine.h"
#include "capture/ocr/paddleocrengine.h"
#include "capture/ocr/paddlepipeline.h"
#include "capture/ocr/systemocrengine.h"
#include "tests/ocr/renderedtext.h"
#include "tests/support/testenv.h"

#include <QPointer>
#include <QSignalSpy>
#include <QThread>

#include <functional>
#include <memory>

using namespace pelorin;

namespace {

// One engine under the contract: how to make it ready and made unavailable, and the messages it
// gives where engines are free to word them. Another engine joins by one more row in engines().
struct EngineRow
{
    const char *name;
    std::function<std::unique_ptr<IOcrEngine>()> makeReady;
    std::function<std::unique_ptr<IOcrEngine>()> makeUnavailable;
    QString nullImageError;
    QStringList blankImageErrors;
};

QList<EngineRow> engines()
{
    return {
        {"Tesseract", [] { return std::make_unique<SystemOcrEngine>(); },
         [] { return std::make_unique<SystemOcrEngine>(makeUnavailablePlatform()); },
         QStringLiteral("截图为空"), {QStringLiteral("未识别到文字，请框选更清晰的文字区域")}},
        {"PaddleOCR",
         [] {
             auto engine = std::make_unique<PaddleOcrEngine>();
             engine->loadModels(QStringLiteral(PELORIN_TEST_MODELS_DIR "/ocr"));
             return engine;
         },
         [] { return std::make_unique<PaddleOcrEngine>(); },   // never loaded
         PaddleMessages::nullImage(), {PaddleMessages::noTextDetected(), PaddleMessages::emptyResult()}},
        {"Composite",
         [] {
             auto engine = std::make_unique<CompositeOcrEngine>(QStringLiteral(PELORIN_TEST_MODELS_DIR "/ocr"));
             QSignalSpy ready(engine.get(), &CompositeOcrEngine::engineReady);
             engine->startLoading();
             ready.wait(60000);
             return engine;
         },
         [] { return std::make_unique<CompositeOcrEngine>(); },   // never loaded
         PaddleMessages::nullImage(), {PaddleMessages::noTextDetected(), PaddleMessages::emptyResult()}},
    };
}

const EngineRow &rowNamed(const QString &name)
{
    static const QList<EngineRow> rows = engines();
    for (const EngineRow &row : rows) {
        if (name == QLatin1String(row.name))
            return row;
    }
    qFatal("no engine row %s", qPrintable(name));
}

std::unique_ptr<IOcrEngine> readyEngine(const EngineRow &row)
{
    std::unique_ptr<IOcrEngine> engine = row.makeReady();
    if (!engine->isReady())
        qWarning("%s is not ready: %s", row.name, qPrintable(engine->name()));
    return engine;
}

// Asks through the meta-object, as the window's queued connections do.
void request(IOcrEngine &engine, const QImage &image)
{
    QMetaObject::invokeMethod(&engine, "recognize", Qt::DirectConnection, Q_ARG(QImage, image));
}

} // namespace

class TestOcrEngineContract : public QObject
{
    Q_OBJECT

private:
    void engineColumn()
    {
        QTest::addColumn<QString>("engine");
        for (const EngineRow &row : engines())
            QTest::newRow(row.name) << QString::fromLatin1(row.name);
    }

private slots:
    void initTestCase() { registerOcrMetaTypes(); }

    void answers_data()
    {
        engineColumn();
    }

    // Blank, null and rendered images, each answered once on the GUI thread.
    void answers()
    {
        QFETCH(QString, engine);
        const EngineRow &row = rowNamed(engine);
        std::unique_ptr<IOcrEngine> e = readyEngine(row);
        QVERIFY(e->isReady());

        const QImage line = test::renderText({QStringLiteral("Hello world")});
        const QList<QImage> images{test::blankImage(), QImage(), line};
        QList<QThread *> deliveredOn;
        QList<OcrResult> results;
        connect(e.get(), &IOcrEngine::recognizeFinished, this,
                [&](const OcrResult &r) {
                    deliveredOn << QThread::currentThread();
                    results << r;
                },
                Qt::DirectConnection);
        for (const QImage &image : images) {
            const qsizetype before = results.size();
            request(*e, image);
            QTRY_COMPARE_WITH_TIMEOUT(results.size(), before + 1, 60000);
        }
        QTest::qWait(50); // a second answer to any request would arrive by now
        QCOMPARE(results.size(), images.size());
        for (QThread *thread : deliveredOn)
            QCOMPARE(thread, qApp->thread());

        QVERIFY(!results[0].ok);
        QVERIFY2(row.blankImageErrors.contains(results[0].error), qPrintable(results[0].error));
        QVERIFY(results[0].text.isEmpty());
        QVERIFY(!results[1].ok);
        QCOMPARE(results[1].error, row.nullImageError);
        QVERIFY2(results[2].ok, qPrintable(results[2].error));
        QVERIFY(results[2].error.isEmpty());
        QCOMPARE(test::withoutSpaces(results[2].text).toLower(), QStringLiteral("helloworld"));
    }

    void notReadyIsAnsweredBeforeTheCallReturns_data()
    {
        engineColumn();
    }

    void notReadyIsAnsweredBeforeTheCallReturns()
    {
        QFETCH(QString, engine);
        std::unique_ptr<IOcrEngine> e = rowNamed(engine).makeUnavailable();
        QVERIFY(!e->isReady());
        QSignalSpy spy(e.get(), &IOcrEngine::recognizeFinished);
        request(*e, test::renderText({QStringLiteral("Hello world")}));
        QCOMPARE(spy.count(), 1);
        const OcrResult r = spy.at(0).at(0).value<OcrResult>();
        QVERIFY(!r.ok);
        QVERIFY(!r.error.isEmpty());
        QVERIFY(e->findChildren<QThread *>().isEmpty());
        QTest::qWait(50);
        QCOMPARE(spy.count(), 1);
    }

    void oneThreadPerRequestAndNoneLeftAtDestruction_data()
    {
        engineColumn();
    }

    void oneThreadPerRequestAndNoneLeftAtDestruction()
    {
        QFETCH(QString, engine);
        std::unique_ptr<IOcrEngine> e = readyEngine(rowNamed(engine));
        QVERIFY(e->isReady());
        QSignalSpy spy(e.get(), &IOcrEngine::recognizeFinished);
        const QImage line = test::renderText({QStringLiteral("Hello world")});
        const int requests = 3;
        for (int i = 0; i < requests; ++i)
            request(*e, line);

        const QList<QThread *> threads = e->findChildren<QThread *>();
        QCOMPARE(threads.size(), requests);
        QList<QPointer<QThread>> watched;
        for (QThread *thread : threads) {
            QVERIFY(thread != qApp->thread());
            watched << thread;
        }
        QCOMPARE(spy.count(), 0); // accepted requests are answered later, not inside the call

        // Destroyed while the requests run: it waits for them, deletes their threads and
        // delivers nothing afterwards: what the ended requests posted is handled here and now,
        // and must not touch the engine.
        e.reset();
        for (const QPointer<QThread> &thread : watched)
            QVERIFY(thread.isNull());
        QCoreApplication::sendPostedEvents();
    }

    void finishedRequestsLeaveNoThreadBehind_data()
    {
        engineColumn();
    }

    void finishedRequestsLeaveNoThreadBehind()
    {
        QFETCH(QString, engine);
        std::unique_ptr<IOcrEngine> e = readyEngine(rowNamed(engine));
        QSignalSpy spy(e.get(), &IOcrEngine::recognizeFinished);
        request(*e, test::blankImage());
        request(*e, test::blankImage());
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 2, 60000);
        QTRY_VERIFY(e->findChildren<QThread *>().isEmpty());
    }
};

PELORIN_TEST_MAIN(TestOcrEngineContract)
#include "tst_ocrenginecontract.moc"
