#include "capture/ocr/compositeocrengine.h"
#include "tests/ocr/onnxfixture.h"
#include "tests/ocr/renderedtext.h"
#include "tests/support/testenv.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>

using namespace pelorin;

namespace {

const QString kModels = QStringLiteral(PELORIN_TEST_MODELS_DIR "/ocr");

enum class Models { Real, Missing, Corrupt, HalfFloatDetection };
enum class System { Tesseract, None };

// A models folder of the test's own: the real files, none, the right names holding garbage, or
// the real files with a detection model whose output is float16.
QString modelsFolder(Models models, const QTemporaryDir &dir)
{
    if (models == Models::Real)
        return kModels;
    if (models == Models::HalfFloatDetection) {
        for (const char *name : {"ch_PP-OCRv4_rec_infer.onnx", "ch_ppocr_mobile_v2.0_cls_infer.onnx", "ppocr_keys_v1.txt"})
            QFile::link(kModels + QLatin1Char('/') + QLatin1String(name), dir.filePath(QLatin1String(name)));
        test::writeFile(dir.filePath("ch_PP-OCRv4_det_infer.onnx"), test::castModel(test::OnnxElement::Float16));
    }
    if (models == Models::Corrupt) {
        for (const char *name : {"ch_PP-OCRv4_det_infer.onnx", "ch_PP-OCRv4_rec_infer.onnx",
                                 "ch_ppocr_mobile_v2.0_cls_infer.onnx"})
            test::writeFile(dir.filePath(QLatin1String(name)), QByteArray(4096, '\x7f'));
        QFile::copy(kModels + "/ppocr_keys_v1.txt", dir.filePath("ppocr_keys_v1.txt"));
    }
    return dir.path();
}

std::unique_ptr<CompositeOcrEngine> composite(const QString &folder, System system)
{
    CompositeOcrEngine::PlatformFactory platform;
    if (system == System::None)
        platform = [] { return makeUnavailablePlatform(); };
    return std::make_unique<CompositeOcrEngine>(folder, platform);
}

// Starts the load and waits for its one announcement.
QString loaded(CompositeOcrEngine &engine)
{
    QSignalSpy ready(&engine, &CompositeOcrEngine::engineReady);
    engine.startLoading();
    if (!ready.wait(60000) || ready.count() != 1)
        return QStringLiteral("<no engineReady>");
    return ready.at(0).at(0).toString();
}

OcrResult recognized(IOcrEngine &engine, const QImage &image)
{
    QSignalSpy spy(&engine, &IOcrEngine::recognizeFinished);
    engine.recognize(image);
    if (spy.isEmpty() && !spy.wait(60000))
        return OcrResult::failure(QStringLiteral("<no answer>"));
    return spy.at(0).at(0).value<OcrResult>();
}

} // namespace

class TestCompositeOcrEngine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { registerOcrMetaTypes(); }

    void requestDuringLoadingIsRefusedAtOnce()
    {
        auto engine = composite(kModels, System::Tesseract);
        QCOMPARE(engine->name(), QStringLiteral("PaddleOCR 待加载"));
        QVERIFY(!engine->isReady());

        QSignalSpy ready(engine.get(), &CompositeOcrEngine::engineReady);
        QSignalSpy answers(engine.get(), &IOcrEngine::recognizeFinished);
        engine->startLoading();
        engine->recognize(test::renderText({QStringLiteral("Hello world")}));
        QCOMPARE(answers.count(), 1);
        const OcrResult refused = answers.at(0).at(0).value<OcrResult>();
        QVERIFY(!refused.ok);
        QVERIFY(refused.text.isEmpty());
        QCOMPARE(refused.error, QStringLiteral("OCR 尚未就绪，请稍后再试；或检查 models/ocr 模型文件。"));

        QVERIFY(ready.wait(60000));
        QCOMPARE(answers.count(), 1);
        QCOMPARE(ready.count(), 1);
        QVERIFY(ready.at(0).at(0).toString().startsWith("PaddleOCR PP-OCRv4 ONNX"));
        QCOMPARE(engine->name(), ready.at(0).at(0).toString());
    }

    // Which engine serves after the load, and that its answers come through the composite.
    void choice_data()
    {
        QTest::addColumn<int>("models");
        QTest::addColumn<int>("system");
        QTest::addColumn<QString>("announced");
        QTest::addColumn<bool>("ready");
        const QString paddle = QStringLiteral("PaddleOCR PP-OCRv4 ONNX · det+cls+rec · 离线");
        const QString tesseract = QStringLiteral("Tesseract (zh-Hans-CN)");
        QTest::newRow("models present") << int(Models::Real) << int(System::Tesseract) << paddle << true;
        QTest::newRow("models present, no system OCR") << int(Models::Real) << int(System::None) << paddle << true;
        QTest::newRow("models missing") << int(Models::Missing) << int(System::Tesseract) << tesseract << true;
        QTest::newRow("models corrupt") << int(Models::Corrupt) << int(System::Tesseract) << tesseract << true;
        QTest::newRow("detection output float16") << int(Models::HalfFloatDetection) << int(System::Tesseract)
                                                  << tesseract << true;
        QTest::newRow("neither") << int(Models::Missing) << int(System::None) << "OCR unavailable" << false;
        QTest::newRow("corrupt, neither") << int(Models::Corrupt) << int(System::None) << "OCR unavailable" << false;
    }

    void choice()
    {
        QFETCH(int, models);
        QFETCH(int, system);
        QFETCH(QString, announced);
        QFETCH(bool, ready);
        QTemporaryDir dir;
        auto engine = composite(modelsFolder(Models(models), dir), System(system));

        QCOMPARE(loaded(*engine), announced);
        QCOMPARE(engine->name(), announced);
        QCOMPARE(engine->isReady(), ready);

        QSignalSpy answers(engine.get(), &IOcrEngine::recognizeFinished);
        const OcrResult r = recognized(*engine, test::renderText({QStringLiteral("Hello world")}));
        if (ready) {
            QVERIFY2(r.ok, qPrintable(r.error));
            QCOMPARE(test::withoutSpaces(r.text).toLower(), QStringLiteral("helloworld"));
        } else {
            QVERIFY(!r.ok);
            QCOMPARE(r.error, CompositeOcrEngine::notReadyMessage());
        }
        QTest::qWait(50);
        QCOMPARE(answers.count(), 1);

        QString error;
        const QString text = engine->recognizeSync(test::renderText({QStringLiteral("你好世界")}), &error);
        if (ready) {
            QCOMPARE(test::withoutSpaces(text), QStringLiteral("你好世界"));
            QVERIFY(error.isEmpty());
        } else {
            QVERIFY(text.isEmpty());
            QCOMPARE(error, CompositeOcrEngine::notReadyMessage());
        }
    }

    // Before any load, the synchronous path already serves with the system OCR.
    void recognizeSyncBeforeLoadingUsesTheSystemOcr()
    {
        auto engine = composite(kModels, System::Tesseract);
        QString error;
        QCOMPARE(test::withoutSpaces(engine->recognizeSync(test::renderText({QStringLiteral("Hello world")}), &error))
                     .toLower(),
                 QStringLiteral("helloworld"));
        QVERIFY(error.isEmpty());
        QCOMPARE(engine->recognizeSync(test::blankImage()), QString());
        engine->recognizeSync(test::blankImage(), &error);
        QCOMPARE(error, QStringLiteral("未识别到文字，请框选更清晰的文字区域"));
    }

    // Destroyed while its models load: it waits for the loader, and nothing is announced.
    void destroyedDuringLoading()
    {
        auto engine = composite(kModels, System::Tesseract);
        QSignalSpy ready(engine.get(), &CompositeOcrEngine::engineReady);
        engine->startLoading();
        engine->startLoading(); // a second call starts nothing
        engine.reset();
        QTest::qWait(50);
        QCOMPARE(ready.count(), 0);
    }
};

PELORIN_TEST_MAIN(TestCompositeOcrEngine)
#include "tst_compositeocrengine.moc"
