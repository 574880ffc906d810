#include "capture/ocr/paddleocrengine.h"
#include "capture/ocr/paddlepipeline.h"
#include "tests/ocr/onnxfixture.h"
#include "tests/ocr/renderedtext.h"
#include "tests/support/testenv.h"

#include <QFile>
#include <QFont>
#include <QPainter>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <memory>

using namespace pelorin;

namespace {

const QString kModels = QStringLiteral(PELORIN_TEST_MODELS_DIR "/ocr");
const QStringList kModelFiles{QStringLiteral("ch_PP-OCRv4_det_infer.onnx"), QStringLiteral("ch_PP-OCRv4_rec_infer.onnx"),
                              QStringLiteral("ch_ppocr_mobile_v2.0_cls_infer.onnx"),
                              QStringLiteral("ppocr_keys_v1.txt")};

// Only spaces: the paragraph keeps its line break.
QString withoutSpaces(QString text) { return text.remove(QLatin1Char(' ')); }

// A models folder with the real files linked in, one of them replaced by the given bytes.
bool makeModelsFolder(const QString &folder, const QString &replaced, const QByteArray &bytes)
{
    for (const QString &file : kModelFiles) {
        const QString target = folder + QLatin1Char('/') + file;
        if (file == replaced) {
            if (!test::writeFile(target, bytes))
                return false;
        } else if (!QFile::link(kModels + QLatin1Char('/') + file, target)) {
            return false;
        }
    }
    return true;
}

// A 420x110 tile: "42" at figurePx, and to its right a caption in two 14 px lines, both within
// the figure's height.
QImage figureWithCaption(int figurePx)
{
    QImage image(420, 110, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(Qt::black);
    QFont big(QStringLiteral("Noto Sans CJK SC"));
    big.setPixelSize(figurePx);
    painter.setFont(big);
    const QFontMetrics bigMetrics(big);
    const int baseline = 55 + bigMetrics.capHeight() / 2;
    painter.drawText(20, baseline, QStringLiteral("42"));
    QFont small(QStringLiteral("Noto Sans CJK SC"));
    small.setPixelSize(14);
    painter.setFont(small);
    const int left = 20 + bigMetrics.horizontalAdvance(QStringLiteral("42")) + 16;
    painter.drawText(left, baseline - bigMetrics.capHeight() + 14, QStringLiteral("Disk usage today"));
    painter.drawText(left, baseline, QStringLiteral("of 100 GB total"));
    return image;
}

} // namespace

class TestPaddleOcrEngine : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<PaddleOcrEngine> m_engine;

    OcrResult recognizeAsync(PaddleOcrEngine &engine, const QImage &image)
    {
        QSignalSpy spy(&engine, &IOcrEngine::recognizeFinished);
        engine.recognize(image);
        // A refusal has already arrived; an accepted request arrives later.
        if (spy.isEmpty() && !spy.wait(60000))
            return OcrResult::failure(QStringLiteral("timed out"));
        return spy.first().first().value<OcrResult>();
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!QFile::exists(kModels + QStringLiteral("/ch_PP-OCRv4_det_infer.onnx")))
            QSKIP("the PP-OCRv4 models are not installed");
        m_engine = std::make_unique<PaddleOcrEngine>();
        QVERIFY(m_engine->loadModels(kModels));
        QVERIFY(m_engine->isReady());
        QCOMPARE(m_engine->name(), QStringLiteral("PaddleOCR PP-OCRv4 ONNX · det+cls+rec · 离线"));
    }

    void readsRenderedText_data()
    {
        QTest::addColumn<QImage>("image");
        QTest::addColumn<QString>("expected");
        // The recogniser drops most spaces between Latin words; the comparison ignores spaces.
        QTest::newRow("English line") << test::renderText({QStringLiteral("Translate this sentence")})
                                      << QStringLiteral("Translatethissentence");
        QTest::newRow("Chinese line") << test::renderText({QStringLiteral("青笺离线翻译助手")})
                                      << QStringLiteral("青笺离线翻译助手");
        QTest::newRow("paragraph in order")
            << test::renderText({QStringLiteral("第一行是标题"), QStringLiteral("第二行是正文")})
            << QStringLiteral("第一行是标题\n第二行是正文");
        QTest::newRow("upside down") << turnedHalfway(test::renderText({QStringLiteral("今天天气很好")}))
                                     << QStringLiteral("今天天气很好");
    }

    void readsRenderedText()
    {
        QFETCH(QImage, image);
        QFETCH(QString, expected);
        const OcrResult result = m_engine->recognizeSync(image);
        QVERIFY2(result.ok, qPrintable(result.error));
        QCOMPARE(withoutSpaces(result.text), expected);
        QVERIFY(result.error.isEmpty());
    }

    // Each line once and whole: cases that came back in overlapping pieces, with a line or its word
    // spaces lost. A reading may miss a character or two; a piece read twice or a lost line costs
    // far more, so each line is compared with and without its word spaces.
    void readsEachLineOnceAndWhole_data()
    {
        QTest::addColumn<QImage>("image");
        QTest::addColumn<QStringList>("lines");
        const QStringList sentence{QStringLiteral("Offline translation keeps every document you open on this computer private.")};
        QTest::newRow("long line at 14 px") << test::renderFitted(sentence, 14) << sentence;
        const QStringList wide{QStringLiteral("Batch translation reads TXT, Markdown, Word and PDF files one by one,"),
                               QStringLiteral("and writes the Chinese text into a new file beside each of them.")};
        QTest::newRow("wide paragraph at 14 px") << test::renderFitted(wide, 14) << wide;
        const QStringList dialog{QStringLiteral("Are you sure you want to delete this item? This action cannot be undone.")};
        QTest::newRow("light on dark at 14 px")
            << test::renderFitted(dialog, 14, QStringLiteral("Noto Sans CJK SC"), QColor(0xdc, 0xdc, 0xdc),
                                  QColor(0x1e, 0x1f, 0x22))
            << dialog;
        const QStringList digits{QStringLiteral("2024-03-18 14:25:07  ID 804217536  #00172")};
        QTest::newRow("monospaced digits at 16 px")
            << test::renderFitted(digits, 16, QStringLiteral("Noto Sans Mono CJK SC")) << digits;
        const QStringList addresses{QStringLiteral("Contact li.ming@example.org or support@pelorin.org for help.")};
        QTest::newRow("addresses at 16 px") << test::renderFitted(addresses, 16) << addresses;
        // A dashboard tile: a large figure with a two-line caption beside it, which came back
        // as one line ("42r"), or with a caption line lost.
        for (int figure : {56, 44}) {
            QTest::addRow("%d px figure beside a 14 px caption", figure)
                << figureWithCaption(figure) << QStringList{QStringLiteral("42"), QStringLiteral("Disk usage today"),
                                                            QStringLiteral("of 100 GB total")};
        }
    }

    void readsEachLineOnceAndWhole()
    {
        QFETCH(QImage, image);
        QFETCH(QStringList, lines);
        const OcrResult result = m_engine->recognizeSync(image);
        QVERIFY2(result.ok, qPrintable(result.error));
        const QStringList read = result.text.split(QLatin1Char('\n'));
        QVERIFY2(read.size() == lines.size(), qPrintable(result.text));
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const int edits = test::editDistance(test::withoutSpaces(read.at(i)), test::withoutSpaces(lines.at(i)));
            const int spacedEdits = test::editDistance(read.at(i).simplified(), lines.at(i).simplified());
            QVERIFY2(edits <= 2 && spacedEdits <= 3,
                     qPrintable(QStringLiteral("%1/%2 edits: %3").arg(edits).arg(spacedEdits).arg(read.at(i))));
        }
    }

    void blankImageHasNoText()
    {
        const OcrResult result = m_engine->recognizeSync(test::blankImage());
        QVERIFY(!result.ok);
        QVERIFY(result.text.isEmpty());
        QVERIFY2(result.error == QStringLiteral("未检测到文字") || result.error == QStringLiteral("文字识别结果为空"),
                 qPrintable(result.error));
    }

    void notReadyAnswersBeforeReturning()
    {
        PaddleOcrEngine engine;
        QCOMPARE(engine.name(), QStringLiteral("PaddleOCR 待加载"));
        QSignalSpy spy(&engine, &IOcrEngine::recognizeFinished);
        engine.recognize(test::renderText({QStringLiteral("text")}));
        QCOMPARE(spy.size(), 1);
        const auto result = spy.first().first().value<OcrResult>();
        QVERIFY(!result.ok);
        QCOMPARE(result.error, QStringLiteral("PaddleOCR 待加载"));
    }

    void answersOnceOnTheGuiThread()
    {
        QList<QThread *> threads;
        const auto connection = connect(m_engine.get(), &IOcrEngine::recognizeFinished, this,
                                        [&] { threads << QThread::currentThread(); }, Qt::DirectConnection);
        m_engine->recognize(test::renderText({QStringLiteral("青笺")}));
        m_engine->recognize(QImage());
        QTRY_COMPARE_WITH_TIMEOUT(threads.size(), 2, 60000);
        QTest::qWait(200);
        disconnect(connection);
        QCOMPARE(threads.size(), 2);
        for (QThread *thread : threads)
            QCOMPARE(thread, qApp->thread());
    }

    void badModelFiles_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("loads");
        QTest::addColumn<QString>("name");
        QTest::newRow("truncated detection") << kModelFiles.at(0) << "truncated" << false
                                             << QStringLiteral("PaddleOCR 模型加载失败");
        QTest::newRow("garbage recognition") << kModelFiles.at(1) << "garbage" << false
                                             << QStringLiteral("PaddleOCR 模型加载失败");
        QTest::newRow("truncated classifier") << kModelFiles.at(2) << "truncated" << true
                                              << QStringLiteral("PaddleOCR PP-OCRv4 ONNX · det+rec · 离线");
        QTest::newRow("keys not UTF-8") << kModelFiles.at(3) << "badutf8" << true
                                        << QStringLiteral("PaddleOCR PP-OCRv4 ONNX · det+cls+rec · 离线");
    }

    void badModelFiles()
    {
        QFETCH(QString, file);
        QFETCH(QString, kind);
        QFETCH(bool, loads);
        QFETCH(QString, name);
        QByteArray bytes;
        if (kind == QLatin1String("truncated")) {
            bytes = test::readFile(kModels + QLatin1Char('/') + file);
            QVERIFY(!bytes.isEmpty());
            bytes.truncate(bytes.size() / 2);
        } else if (kind == QLatin1String("garbage")) {
            bytes = QByteArray(4096, '\x5a');
        } else {
            bytes = test::readFile(kModels + QLatin1Char('/') + file);
            for (int i = 0; i < bytes.size(); i += 7)
                bytes[i] = char(0xff);
        }
        QTemporaryDir dir;
        QVERIFY(makeModelsFolder(dir.path(), file, bytes));
        PaddleOcrEngine engine;
        QCOMPARE(engine.loadModels(dir.path()), loads);
        QCOMPARE(engine.isReady(), loads);
        QCOMPARE(engine.name(), name);
        const OcrResult result = recognizeAsync(engine, test::renderText({QStringLiteral("青笺离线翻译助手")}));
        QCOMPARE(result.ok, !result.text.isEmpty());
        QCOMPARE(result.ok, result.error.isEmpty());
        if (!loads)
            QCOMPARE(result.error, name);
    }

    // A model whose first output is not float32 would be read past its buffer: it is refused when
    // it loads, with the reason. The classifier is optional, so without it recognition goes on.
    void modelsWithOtherOutputs_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("output");
        QTest::addColumn<bool>("loads");
        QTest::addColumn<QString>("name");
        const QString refused = QStringLiteral("PaddleOCR 模型加载失败：模型 %1 的第一个输出是 %2 张量，需要 float32 张量");
        QTest::newRow("detection gives float16") << kModelFiles.at(0) << int(test::OnnxElement::Float16) << false
                                                 << refused.arg(kModelFiles.at(0), "float16");
        QTest::newRow("recognition gives int64") << kModelFiles.at(1) << int(test::OnnxElement::Int64) << false
                                                 << refused.arg(kModelFiles.at(1), "int64");
        QTest::newRow("classifier gives uint8") << kModelFiles.at(2) << int(test::OnnxElement::Uint8) << true
                                                << QStringLiteral("PaddleOCR PP-OCRv4 ONNX · det+rec · 离线");
        // The same hand-written model with float output loads: the ones above fail for their type.
        QTest::newRow("classifier gives float32") << kModelFiles.at(2) << int(test::OnnxElement::Float) << true
                                                  << QStringLiteral("PaddleOCR PP-OCRv4 ONNX · det+cls+rec · 离线");
    }

    void modelsWithOtherOutputs()
    {
        QFETCH(QString, file);
        QFETCH(int, output);
        QFETCH(bool, loads);
        QFETCH(QString, name);
        QTemporaryDir dir;
        QVERIFY(makeModelsFolder(dir.path(), file, test::castModel(test::OnnxElement(output))));
        PaddleOcrEngine engine;
        QCOMPARE(engine.loadModels(dir.path()), loads);
        QCOMPARE(engine.name(), name);
        if (loads)
            return;
        const OcrResult result = engine.recognizeSync(test::renderText({QStringLiteral("青笺")}));
        QVERIFY(!result.ok);
        QCOMPARE(result.error, name);
    }

    void missingFilesAreReported()
    {
        QTemporaryDir dir;
        PaddleOcrEngine engine;
        QVERIFY(!engine.loadModels(dir.path()));
        QCOMPARE(engine.name(), QStringLiteral("缺少 models/ocr 下 PP-OCRv4 ONNX（det/rec/keys）"));
        QCOMPARE(engine.recognizeSync(test::renderText({QStringLiteral("text")})).error, engine.name());
    }

    void badImages_data()
    {
        QTest::addColumn<QImage>("image");
        QImage tiny(1, 1, QImage::Format_RGB32);
        tiny.fill(Qt::black);
        QImage noise(640, 480, QImage::Format_RGB32);
        auto *random = QRandomGenerator::global();
        for (int y = 0; y < noise.height(); ++y)
            for (int x = 0; x < noise.width(); ++x)
                noise.setPixel(x, y, random->generate() | 0xff000000u);
        QTest::newRow("null") << QImage();
        QTest::newRow("1x1") << tiny;
        QTest::newRow("noise") << noise;
        // One bit per pixel keeps the fixture at 50 MB; the pipeline must not blow it up to gigabytes.
        QImage huge(20000, 20000, QImage::Format_Mono);
        huge.fill(Qt::white);
        QTest::newRow("20000x20000") << huge;
    }

    void badImages()
    {
        QFETCH(QImage, image);
        const OcrResult result = recognizeAsync(*m_engine, image);
        QCOMPARE(result.ok, !result.text.isEmpty());
        QCOMPARE(result.ok, result.error.isEmpty());
        QVERIFY(result.error != QStringLiteral("timed out"));
    }
};

PELORIN_TEST_MAIN(TestPaddleOcrEngine)
#include "tst_paddleocrengine.moc"
